#!/usr/bin/python3
"""Writes one drawing with python3-ezdxf as every DXF release from R12 to R2018, two older releases in
other code pages and one binary DXF, and beside each text drawing a JSON file of what ezdxf.readfile reads
back from it. The DXF reader tests compare their own reading with those values.

Usage: make_ezdxf_drawings.py OUTDIR
"""

import json
import math
import os
import sys

import ezdxf
from ezdxf.entities.boundary_paths import BoundaryPathType, EdgeType

VERSIONS = ["R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"]
TEXT = "Grüße Ω 漢字 ±"


def build(version, encoding=None, text=TEXT):
    doc = ezdxf.new(version, setup=True)
    if encoding:
        doc.encoding = encoding
    new = version != "R12"
    doc.header["$LTSCALE"] = 2.5
    doc.header["$CELTSCALE"] = 0.5
    if new:
        doc.header["$INSUNITS"] = 1  # inch

    walls = doc.layers.add("Walls", color=1, linetype="DASHED")
    doc.layers.add("Doors", color=3).off()
    doc.layers.add("Frozen", color=5).freeze()
    doc.layers.add("Locked").lock()
    green = doc.layers.add("Ebene-Grün", color=4)
    if new:
        walls.dxf.lineweight = 50
        green.dxf.plot = 0
    if version not in ("R12", "R2000"):
        walls.rgb = (18, 52, 86)

    if "Romans" not in doc.styles:
        doc.styles.add("Romans", font="romans.shx")
    doc.styles.add("WinArial", font="C:\\Windows\\Fonts\\arial.ttf")

    door = doc.blocks.new("Door", base_point=(10, 5))
    door.add_line((0, 0), (10, 0))
    door.add_arc((0, 0), 10, 0, 90)
    window = doc.blocks.new("window", base_point=(-3.5, 2.25))
    window.add_line((-3.5, 2.25), (3.5, 2.25))
    doc.add_xref_def("parts/ref.dxf", "REFBLOCK")

    msp = doc.modelspace()
    msp.add_line((0, 0), (100, 50), dxfattribs={"layer": "Walls"})
    msp.add_circle((5, 5), 2.5)
    msp.add_arc((1, 2), 3, 30, 300)
    msp.add_text(text, dxfattribs={"style": "Romans", "height": 2.5}).set_placement((1, 1))
    msp.add_blockref("Door", (20, 30))
    msp.add_polyline2d([(0, 0, 0.5), (10, 0, 0), (10, 10, -1), (0, 10, 0)], format="xyb", close=True)
    msp.add_polyline3d([(0, 0, 0), (1, 2, 3), (4, 5, 6)])
    if new:
        msp.add_lwpolyline([(0, 0, 0), (20, 0, 0.41421356237309503), (20, 20, 0), (0, 20, -0.25)],
                           format="xyb", close=True)
        msp.add_mtext(text + " mtext")
        msp.add_ellipse((3, 4), major_axis=(6, 2), ratio=0.5, start_param=0.25, end_param=4.0)
        s = msp.add_spline(dxfattribs={"layer": "Walls"})
        s.dxf.degree = 3
        s.control_points = [(0, 0), (10, 20), (30, -5), (45, 15), (60, 0)]
        s.knots = [0, 0, 0, 0, 0.4, 1, 1, 1, 1]
        s.weights = [1, 2, 0.5, 1.5, 1]
        msp.add_mline([(0, 0), (10, 0), (10, 10)])

        h = msp.add_hatch(color=2)
        h.paths.add_polyline_path([(0, 0, 0), (10, 0, 0.5), (10, 10, 0), (0, 10, 0)], is_closed=True)
        e = h.paths.add_edge_path()
        e.add_line((20, 0), (30, 0))
        e.add_arc((30, 5), 5, -90, 90, ccw=True)
        e.add_ellipse((25, 10), major_axis=(5, 0), ratio=0.5, start_angle=0, end_angle=180, ccw=True)
        e.add_line((20, 10), (20, 5))
        e.add_spline(control_points=[(20, 5), (19, 4), (21, 1), (20, 0)], knot_values=[0, 0, 0, 0, 1, 1, 1, 1],
                     weights=[1, 1, 1, 1], degree=3)
        h.set_pattern_fill("ANSI33", scale=0.5, angle=30)
        solid = msp.add_hatch(color=1)
        solid.paths.add_polyline_path([(50, 0), (60, 0), (55, 8)], is_closed=True)
    return doc


def xy(v):
    return [float(v[0]), float(v[1])]


def readback(path):
    doc = ezdxf.readfile(path)
    header = doc.header
    out = {
        "acadver": header.get("$ACADVER"),
        "insunits": header.get("$INSUNITS", 4),
        "ltscale": header.get("$LTSCALE", 1.0),
        "celtscale": header.get("$CELTSCALE", 1.0),
        "layers": [],
        "styles": {},
        "blocks": [],
        "entities": [],
    }
    for layer in doc.layers:
        d = layer.dxf
        out["layers"].append({
            "name": d.name,
            "color": d.color,
            "linetype": d.linetype,
            "flags": d.flags,
            "true_color": d.true_color if d.hasattr("true_color") else None,
            "plot": d.plot if d.hasattr("plot") else 1,
            "lineweight": d.lineweight if d.hasattr("lineweight") else -3,
        })
    for style in doc.styles:
        if style.dxf.name:
            out["styles"][style.dxf.name.upper()] = style.dxf.font
    for block in doc.blocks:
        if block.block_record.is_any_layout:
            continue  # model and paper space: their entities are not in the BLOCKS section
        b = block.block
        out["blocks"].append({
            "name": block.name,
            "base": xy(b.dxf.base_point),
            "flags": b.dxf.flags,
            "xref_path": b.dxf.get("xref_path", ""),
            "entities": len(block),
        })
    for e in doc.modelspace():
        t = e.dxftype()
        rec = {"type": t, "layer": e.dxf.layer}
        if t == "TEXT":
            rec["text"] = e.dxf.text
        elif t == "MTEXT":
            rec["text"] = e.text
        elif t == "LWPOLYLINE":
            rec["closed"] = e.closed
            rec["vertices"] = [[float(x), float(y), float(b)] for x, y, b in e.get_points("xyb")]
        elif t == "POLYLINE":
            rec["closed"] = e.is_closed
            rec["is3d"] = e.is_3d_polyline
            rec["vertices"] = [[float(v.dxf.location[0]), float(v.dxf.location[1]), float(v.dxf.bulge)]
                               for v in e.vertices]
        elif t == "SPLINE":
            rec["degree"] = e.dxf.degree
            rec["closed"] = e.closed
            rec["knots"] = [float(k) for k in e.knots]
            rec["weights"] = [float(w) for w in e.weights]
            rec["control"] = [xy(p) for p in e.control_points]
        elif t == "ELLIPSE":
            rec["center"] = xy(e.dxf.center)
            rec["major"] = xy(e.dxf.major_axis)
            rec["ratio"] = e.dxf.ratio
            rec["start"] = e.dxf.start_param
            rec["end"] = e.dxf.end_param
        elif t == "MLINE":
            rec["vertices"] = [xy(v.location) for v in e.vertices]
        elif t == "HATCH":
            rec["solid"] = bool(e.dxf.solid_fill)
            rec["pattern"] = e.dxf.pattern_name
            rec["paths"] = []
            for p in e.paths:
                if p.type == BoundaryPathType.POLYLINE:
                    rec["paths"].append({"kind": "polyline", "closed": bool(p.is_closed),
                                         "vertices": [[float(v[0]), float(v[1]), float(v[2])] for v in p.vertices]})
                    continue
                edges = []
                for g in p.edges:
                    if g.type == EdgeType.LINE:
                        edges.append({"kind": "line", "start": xy(g.start), "end": xy(g.end)})
                    elif g.type == EdgeType.ARC:
                        edges.append({"kind": "arc", "center": xy(g.center), "radius": g.radius,
                                      "start": g.start_angle, "end": g.end_angle, "ccw": bool(g.ccw)})
                    elif g.type == EdgeType.ELLIPSE:
                        edges.append({"kind": "ellipse", "center": xy(g.center), "major": xy(g.major_axis),
                                      "ratio": g.ratio, "start": g.start_angle, "end": g.end_angle,
                                      "ccw": bool(g.ccw)})
                    elif g.type == EdgeType.SPLINE:
                        edges.append({"kind": "spline", "degree": g.degree,
                                      "knots": [float(k) for k in g.knot_values],
                                      "weights": [float(w) for w in g.weights],
                                      "control": [xy(c) for c in g.control_points]})
                rec["paths"].append({"kind": "edges", "edges": edges})
            rec["lines"] = []
            if e.pattern is not None and not e.dxf.solid_fill:
                for line in e.pattern.lines:
                    rec["lines"].append({"angle": line.angle, "base": xy(line.base_point), "offset": xy(line.offset),
                                         "dashes": [float(d) for d in line.dash_length_items]})
        out["entities"].append(rec)
    return out


def write(doc, out_dir, stem, text=TEXT, fmt="asc"):
    path = os.path.join(out_dir, stem + ".dxf")
    doc.saveas(path, fmt=fmt)
    if fmt == "asc":
        values = readback(path)
        values["source_text"] = text  # the TEXT entity's string before any escaping
        with open(os.path.join(out_dir, stem + ".json"), "w", encoding="utf-8") as f:
            json.dump(values, f, ensure_ascii=False)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for version in VERSIONS:
        write(build(version), out_dir, "drawing_" + version)
    # Older releases in other code pages.
    for version, encoding, text in (("R2000", "cp1251", "Чертёж ГОСТ"), ("R2004", "cp932", "図面 テスト")):
        write(build(version, encoding, text), out_dir, encoding + "_" + version, text)
    write(build("R2010"), out_dir, "binary_R2010", fmt="bin")
    return 0


if __name__ == "__main__":
    sys.exit(main())
