#!/usr/bin/python3
"""Drawings made with python3-ezdxf of what an import must keep byte for byte, or leave out and count, and
what ezdxf reads of a DXF.

    left_out_drawings.py make FOLDER     writes the drawings below
    left_out_drawings.py facts FILE.dxf  prints one JSON object of what ezdxf reads

blanks.dxf          TEXT, MTEXT and an ATTRIB value with leading and trailing blanks, and a TEXT of blanks only
only_blanks.dxf     one TEXT of blanks only, nothing else
zero_radius.dxf     a CIRCLE and an ARC of radius 0 beside a LINE
paper.dxf           a LINE in model space, a TEXT and a LINE in the paper space of Layout1
missing.dxf         200 INSERTs of a block the file does not define, and a LINE
cyclic.dxf          a block A that places itself, placed once, and a LINE
linetypes.dxf       linetypes the drawing cannot take (a name of 300 bytes, 257 dash elements, a dash of 1e12),
                    each drawn by a LINE
linetypes_many.dxf  4,100 linetypes, the last drawn by a LINE

Facts: "layouts": per layout (Model first, then the paper layouts by name) its entities as [kind, text] in
file order, the text being a TEXT's or MTEXT's own, or for an INSERT its ATTRIB values joined by "|".
"""

import json
import sys

import ezdxf


def new():
    return ezdxf.new("R2010")


def blanks(folder):
    doc = new()
    block = doc.blocks.new("TAGGED")
    block.add_line((0, 0), (10, 0))
    block.add_attdef("T", (0, 2), dxfattribs={"height": 2.5})
    msp = doc.modelspace()
    msp.add_text("  lead", dxfattribs={"insert": (0, 0), "height": 2.5})
    msp.add_text("trail   ", dxfattribs={"insert": (0, 10), "height": 2.5})
    msp.add_text("   ", dxfattribs={"insert": (0, 20), "height": 2.5})
    msp.add_mtext("  two  words ", dxfattribs={"insert": (0, 30), "char_height": 2.5})
    msp.add_blockref("TAGGED", (20, 40)).add_attrib("T", "  att  ", (20, 42), dxfattribs={"height": 2.5})
    doc.saveas("%s/blanks.dxf" % folder)
    doc = new()
    doc.modelspace().add_text("   ", dxfattribs={"insert": (5, 5), "height": 2.5})
    doc.saveas("%s/only_blanks.dxf" % folder)


def zero_radius(folder):
    doc = new()
    msp = doc.modelspace()
    msp.add_circle((5, 5), 0)
    msp.add_arc((1, 1), 0, 0, 90)
    msp.add_line((0, 0), (10, 0))
    doc.saveas("%s/zero_radius.dxf" % folder)


def paper(folder):
    doc = new()
    doc.modelspace().add_line((0, 0), (10, 0))
    layout = doc.layouts.get("Layout1")
    layout.add_text("paper", dxfattribs={"insert": (5, 5), "height": 2.5})
    layout.add_line((0, 0), (100, 0))
    doc.saveas("%s/paper.dxf" % folder)


def blocks(folder):
    doc = new()
    msp = doc.modelspace()
    for i in range(200):
        msp.add_blockref("MISSING", (i, 0))
    msp.add_line((0, 0), (10, 0))
    doc.saveas("%s/missing.dxf" % folder)
    doc = new()
    a = doc.blocks.new("A")
    a.add_line((0, 0), (5, 5))
    a.add_blockref("A", (1, 1))
    doc.modelspace().add_blockref("A", (0, 0))
    doc.modelspace().add_line((0, 0), (10, 0))
    doc.saveas("%s/cyclic.dxf" % folder)


def linetypes(folder):
    doc = new()
    msp = doc.modelspace()
    for y, (name, pattern) in enumerate((("L" * 300, [2.0, 1.0, -1.0]),
                                         ("ELEMENTS", [257.0] + [0.5, -0.5] * 128 + [0.5]),
                                         ("HUGE", [2e12, 1e12, -1e12]))):
        doc.linetypes.add(name, pattern, description=name[:20])
        msp.add_line((0, y), (10, y), dxfattribs={"linetype": name})
    doc.saveas("%s/linetypes.dxf" % folder)
    doc = new()
    for i in range(4100):
        doc.linetypes.add("LT%04d" % i, [2.0, 1.0, -1.0])
    doc.modelspace().add_line((0, 0), (10, 0), dxfattribs={"linetype": "LT4099"})
    doc.saveas("%s/linetypes_many.dxf" % folder)


def facts(path):
    doc = ezdxf.readfile(path)
    layouts = {}
    for layout in [doc.modelspace()] + sorted((l for l in doc.layouts if l.name != "Model"), key=lambda l: l.name):
        rows = []
        for e in layout:
            kind = e.dxftype()
            if kind == "TEXT":
                text = e.dxf.text
            elif kind == "MTEXT":
                text = e.text
            elif kind == "INSERT":
                text = "|".join(a.dxf.text for a in e.attribs)
            else:
                text = ""
            rows.append([kind, text])
        layouts[layout.name] = rows
    print(json.dumps({"layouts": layouts}))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        for make in (blanks, zero_radius, paper, blocks, linetypes):
            make(sys.argv[2])
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "facts":
        facts(sys.argv[2])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
