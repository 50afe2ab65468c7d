#!/usr/bin/python3
"""Writes drawings with external references through python3-ezdxf (add_xref_def, flags 20 and overlay 28).

Usage: make_xref_sets.py OUT SET...  Each set is written below OUT/SET. Every drawing is in millimetres and
holds one LINE (0,0)-(10,0) of its own, so a placed reference inks a known segment. The set "drawn" also
writes drawn/expected.txt: points along the referenced LINE (40 long) under each INSERT, "NAME x y" a line,
computed with ezdxf's own INSERT matrix.
"""

import os
import sys

import ezdxf
import ezdxf.math

XREF = 20  # external reference, resolved
OVERLAY = 28  # external reference attached as an overlay


def drawing(path, refs=(), color=7, line=((0, 0), (10, 0)), extra_lines=0, more=()):
    """refs: (block name, recorded path, flags, insert point, rotation degrees, scale); more: further lines."""
    doc = ezdxf.new("R2013")
    doc.header["$INSUNITS"] = 4
    msp = doc.modelspace()
    msp.add_line(line[0], line[1], dxfattribs={"color": color})
    for a, b in more:
        msp.add_line(a, b, dxfattribs={"color": color})
    for k in range(extra_lines):
        msp.add_line((k, 20), (k, 21))
    inserts = []
    for name, recorded, flags, point, rotation, scale in refs:
        doc.add_xref_def(recorded, name, flags=flags)
        inserts.append(msp.add_blockref(name, point, dxfattribs={"rotation": rotation, "xscale": scale,
                                                                 "yscale": scale}))
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    doc.saveas(path)
    return inserts


def write_expected(d, placements):
    """placements: (name, INSERT matrices from the innermost out) of each placed 40-unit LINE; writes
    "NAME x y" at five points along it."""
    with open(f"{d}/expected.txt", "w") as f:
        for name, matrices in placements:
            for x in (0, 10, 20, 30, 40):
                p = ezdxf.math.Vec3(x, 0, 0)
                for m in matrices:
                    p = m.transform(p)
                f.write(f"{name} {p.x!r} {p.y!r}\n")


def ref(name, recorded, point=(50, 50), flags=XREF, rotation=0, scale=1):
    return (name, recorded, flags, point, rotation, scale)


def make(out, name):
    d = os.path.join(out, name)
    if name == "relative":
        drawing(f"{d}/parts/part.dxf")
        drawing(f"{d}/host.dxf", [ref("PART", "parts/part.dxf")])
    elif name == "absolute":
        drawing(f"{d}/lib/part.dxf")
        drawing(f"{d}/host/host.dxf", [ref("PART", os.path.abspath(f"{d}/lib/part.dxf"))])
    elif name == "moved":
        drawing(f"{d}/site/parts/part.dxf")
        drawing(f"{d}/site/parts/win.dxf")
        drawing(f"{d}/host.dxf", [ref("OLD", "/old/site/parts/part.dxf"),
                                  ref("WIN", "C:\\Projects\\site\\parts\\win.dxf", (80, 50))])
    elif name == "env":
        drawing(f"{d}/library/lib.dxf")
        drawing(f"{d}/host/host.dxf", [ref("LIB", "lib.dxf")])
    elif name == "recovery":
        drawing(f"{d}/sub/name.dxf")
        drawing(f"{d}/host.dxf", [ref("NAME", "gone/deep/name.dxf")])
    elif name == "ambiguous":
        drawing(f"{d}/r1/PLAN.DXF")
        drawing(f"{d}/r2/plan.dxf")
        drawing(f"{d}/host.dxf", [ref("PLAN", "x/plan.dxf")])
    elif name == "cycle":
        drawing(f"{d}/a.dxf", [ref("B", "b.dxf")])
        drawing(f"{d}/b.dxf", [ref("A", "a.dxf")])
    elif name == "self":
        drawing(f"{d}/host.dxf", [ref("SELF", "host.dxf"), ref("LINK", "link.dxf", (80, 50)),
                                  ref("HARD", "hard.dxf", (110, 50))])
        os.symlink("host.dxf", f"{d}/link.dxf")
        os.link(f"{d}/host.dxf", f"{d}/hard.dxf")
    elif name == "overlay":
        drawing(f"{d}/nested.dxf")
        drawing(f"{d}/ov.dxf", [ref("N", "nested.dxf")])
        drawing(f"{d}/host.dxf", [ref("OV", "ov.dxf", flags=OVERLAY)])
    elif name == "twice":
        drawing(f"{d}/q.dxf")
        drawing(f"{d}/p.dxf", [ref("Q", "q.dxf")])
        drawing(f"{d}/host.dxf", [ref("P1", "p.dxf"), ref("P2", "./p.dxf", (80, 50))])
    elif name == "chain":
        for k in range(300):
            refs = [ref("NEXT", f"c{k + 1:03d}.dxf")] if k + 1 < 300 else []
            drawing(f"{d}/c{k:03d}.dxf", refs)
    elif name == "missing":
        drawing(f"{d}/host.dxf", [ref("GONE", "gone/part.dxf")])
    elif name == "nesteddwg":
        # The test puts a real DWG beside the host as part.dwg.
        drawing(f"{d}/host.dxf", [ref("PART", "part.dwg")])
    elif name == "missing200":
        drawing(f"{d}/host.dxf", [ref(f"M{k:03d}", f"m{k:03d}.dxf", (k, 0)) for k in range(200)])
    elif name == "fan":
        for k in range(12):
            drawing(f"{d}/f{k:02d}.dxf", [ref("LEAF", "leaf.dxf")] if k % 3 == 0 else [])
        drawing(f"{d}/leaf.dxf")
        drawing(f"{d}/host.dxf", [ref(f"F{k:02d}", f"f{k:02d}.dxf", (20 * k, 0)) for k in range(12)] +
                [ref("GONE", "gone.dxf"), ref("SELF", "host.dxf")])
    elif name == "budget":
        for part in ("a", "b", "c"):
            drawing(f"{d}/{part}.dxf")
        drawing(f"{d}/host.dxf", [ref("A", "a.dxf"), ref("B", "b.dxf", (80, 50)), ref("C", "c.dxf", (110, 50))])
    elif name == "large":
        # Enough model-space rows before the INSERT that the import builds the drawing part by part.
        drawing(f"{d}/part.dxf")
        drawing(f"{d}/host.dxf", [ref("PART", "part.dxf")], extra_lines=5000)
    elif name in ("drawn", "window"):
        # "window" spans 200 x 200 units with a second line at its far corner, as a view fitted to it shows
        # all three places; the host's own line is 40 long, so a cycle drawn in would ink SELF's place too.
        window = name == "window"
        drawing(f"{d}/part.dxf", line=((0, 0), (40, 0)))
        inserts = drawing(f"{d}/host.dxf", [ref("PART", "part.dxf", (100, 60), rotation=30, scale=2),
                                            ref("MISS", "missing.dxf", (20, 160) if window else (40, 160)),
                                            ref("SELF", "host.dxf", (120, 160) if window else (160, 160))],
                          line=((0, 0), (40, 0) if window else (20, 0)),
                          more=[((196, 200), (200, 200))] if window else ())
        write_expected(d, [(insert.dxf.name, [insert.matrix44()]) for insert in inserts])
    elif name == "drawnnested":
        # host places B, B places C: C's line lies under both INSERT matrices.
        long = ((0, 0), (40, 0))
        drawing(f"{d}/c.dxf", line=long)
        (c,) = drawing(f"{d}/b.dxf", [ref("C", "c.dxf", (0, 60), rotation=45, scale=1.5)], line=long)
        (b,) = drawing(f"{d}/host.dxf", [ref("B", "b.dxf", (30, 30))], line=long)
        write_expected(d, [("INK", [b.matrix44()]), ("INK", [c.matrix44(), b.matrix44()])])
    elif name == "drawnarray":
        # An ordinary block places the reference; the block is placed as a 3 x 2 array.
        drawing(f"{d}/part.dxf", line=((0, 0), (40, 0)))
        doc = ezdxf.new("R2013")
        doc.header["$INSUNITS"] = 4
        doc.add_xref_def("part.dxf", "PART", flags=XREF)
        holder = doc.blocks.new("HOLDER")
        inner = holder.add_blockref("PART", (5, 0))
        outer = doc.modelspace().add_blockref("HOLDER", (20, 150))
        outer.dxf.column_count, outer.dxf.row_count = 3, 2
        outer.dxf.column_spacing, outer.dxf.row_spacing = 70, 40
        doc.saveas(f"{d}/host.dxf")
        write_expected(d, [("INK", [inner.matrix44(), cell.matrix44()]) for cell in outer.multi_insert()])
    elif name == "drawnoverlay":
        # The overlay is drawn; the reference attached inside it is not followed.
        long = ((0, 0), (40, 0))
        drawing(f"{d}/nested.dxf", line=long)
        (n,) = drawing(f"{d}/ov.dxf", [ref("N", "nested.dxf", (0, 50))], line=long)
        (o,) = drawing(f"{d}/host.dxf", [ref("OV", "ov.dxf", (60, 60), flags=OVERLAY)], line=((0, 0), (10, 0)))
        write_expected(d, [("INK", [o.matrix44()]), ("BLANK", [n.matrix44(), o.matrix44()])])
    else:
        raise SystemExit(f"unknown set {name}")


def main():
    out = sys.argv[1]
    for name in sys.argv[2:]:
        make(out, name)


if __name__ == "__main__":
    main()
