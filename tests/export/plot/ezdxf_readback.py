#!/usr/bin/python3
"""Reads a DXF with python3-ezdxf, audits it, and prints what ezdxf sees, one fact a line, so that the C++
tests can compare an exported drawing with the document it came from.

Usage: ezdxf_readback.py FILE.dxf
"""

import sys

import ezdxf


def n(v):
    return "%.6g" % (0.0 if abs(v) < 5e-13 else v)


def xy(p):
    return "(%s,%s)" % (n(p[0]), n(p[1]))


def entity_line(owner, e):
    d = e.dxf
    t = e.dxftype()
    head = "%s %s layer=%s color=%d linetype=%s" % (owner, t, d.layer, d.get("color", 256),
                                                   d.get("linetype", "BYLAYER"))
    if d.hasattr("true_color"):
        head += " rgb=%06X" % d.true_color
    if d.hasattr("ltscale"):
        head += " ltscale=" + n(d.ltscale)
    if t == "LINE":
        return head + " %s-%s" % (xy(d.start), xy(d.end))
    if t == "POINT":
        return head + " " + xy(d.location)
    if t == "LWPOLYLINE":
        pts = ";".join("%s,%s,%s,%s,%s" % tuple(n(v) for v in p) for p in e.get_points("xyseb"))
        return head + " closed=%d [%s]" % (int(e.closed), pts)
    if t == "SPLINE":
        return head + " degree=%d flags=%d ctrl=[%s] knots=[%s] weights=[%s]" % (
            d.degree, d.flags, ";".join(xy(p) for p in e.control_points),
            ";".join(n(k) for k in e.knots), ";".join(n(w) for w in e.weights))
    if t in ("TEXT", "ATTDEF"):
        s = head + " text=%r at=%s h=%s rot=%s style=%s" % (d.text, xy(d.insert), n(d.height),
                                                           n(d.rotation), d.style)
        if t == "ATTDEF":
            s += " tag=%s" % d.tag
        return s
    if t == "MTEXT":
        return head + " text=%r at=%s h=%s width=%s dir=%s style=%s" % (
            e.text, xy(d.insert), n(d.char_height), n(d.width), xy(d.text_direction), d.style)
    if t == "DIMENSION":
        return head + " block=%s type=%d style=%s def=%s text=%s p13=%s p14=%s measurement=%s" % (
            d.geometry, d.dimtype, d.dimstyle, xy(d.defpoint), xy(d.text_midpoint),
            xy(d.get("defpoint2", (0, 0))), xy(d.get("defpoint3", (0, 0))), n(d.get("actual_measurement", 0)))
    if t == "HATCH":
        paths = ";".join("[%s]" % ",".join(xy(v) for v in p.vertices) for p in e.paths)
        return head + " pattern=%s solid=%d paths=%s" % (d.pattern_name, d.solid_fill, paths)
    if t == "SOLID":
        return head + " [%s]" % ";".join(xy(d.get("vtx%d" % i)) for i in range(4))
    if t == "INSERT":
        attribs = ";".join("%s=%s@%s/h%s/w%s/r%s" % (a.dxf.tag, a.dxf.text, xy(a.dxf.insert), n(a.dxf.height),
                                                     n(a.dxf.width), n(a.dxf.rotation)) for a in e.attribs)
        s = head + " name=%s at=%s scale=(%s,%s) rot=%s attribs=[%s]" % (
            d.name, xy(d.insert), n(d.xscale), n(d.yscale), n(d.rotation), attribs)
        if e.has_extension_dict:
            xdict = e.get_extension_dict()
            filt = xdict.get("ACAD_FILTER")
            spatial = filt.get("SPATIAL") if filt is not None else None
            if spatial is not None:
                tags = spatial.xtags.get_subclass("AcDbSpatialFilter")
                pts = [t.value for t in tags if t.code == 10]
                enabled = [t.value for t in tags if t.code == 71][0]
                s += " clip=%s:%d[%s]" % (spatial.dxftype(), enabled, ";".join(xy(p) for p in pts))
        return s
    return head


def main():
    doc = ezdxf.readfile(sys.argv[1])
    auditor = doc.audit()
    print("audit errors=%d" % len(auditor.errors))
    for err in auditor.errors:
        print("audit error %s %s" % (err.code, err.message))
    print("version %s" % doc.dxfversion)
    for layer in doc.layers:
        d = layer.dxf
        rgb = "%06X" % d.true_color if d.hasattr("true_color") else "-"
        print("layer %s color=%d rgb=%s linetype=%s on=%d frozen=%d locked=%d plot=%d" % (
            d.name, layer.color, rgb, d.linetype, int(layer.is_on()), int(layer.is_frozen()),
            int(layer.is_locked()), d.plot))
    for ltype in doc.linetypes:
        elements = [t.value for t in ltype.pattern_tags.tags if t.code == 49] if ltype.pattern_tags else []
        print("ltype %s elements=[%s]" % (ltype.dxf.name, ";".join(n(v) for v in elements)))
    for style in doc.styles:
        print("style %s font=%s" % (style.dxf.name, style.dxf.font))
    for dimstyle in doc.dimstyles:
        d = dimstyle.dxf
        print("dimstyle %s dimtxt=%s dimasz=%s dimexo=%s dimexe=%s dimdec=%d dimtxsty=%s" % (
            d.name, n(d.dimtxt), n(d.dimasz), n(d.dimexo), n(d.dimexe), d.dimdec, d.get("dimtxsty", "-")))
    for block in doc.blocks:
        if block.name.upper() in ("*MODEL_SPACE", "*PAPER_SPACE"):
            print("layout %s count=%d" % (block.name, len(block)))
            continue
        b = block.block
        print("block %s base=%s flags=%d xref=%s content=%s" % (
            block.name, xy(b.dxf.base_point), b.dxf.flags, b.dxf.get("xref_path", ""),
            ",".join(e.dxftype() for e in block)))
        for e in block:
            print(entity_line("in " + block.name, e))
    for e in doc.modelspace():
        print(entity_line("model", e))
    print("header LTSCALE=%s CELTSCALE=%s INSUNITS=%s MEASUREMENT=%s" % (
        n(doc.header.get("$LTSCALE", 1)), n(doc.header.get("$CELTSCALE", 1)), doc.header.get("$INSUNITS", "-"),
        doc.header.get("$MEASUREMENT", "-")))


main()
