#!/usr/bin/python3
"""Drawings made with python3-ezdxf for the DXF round trips of orvaline_cli, and what ezdxf reads of a DXF.

    dxf_round_trip.py make FOLDER     writes the drawings below and dims.json (the ink windows of dims.dxf)
    dxf_round_trip.py facts FILE.dxf  prints one JSON object of what ezdxf reads, in millimetres

units_inch.dxf, units_metre.dxf, units_none.dxf  lines, a circle, an arc, a polyline, an ellipse and points in
                                                 inches, metres and no unit
layers.dxf       the same kinds on layers that are on (with a lineweight), off, frozen, and off and frozen
linetypes_a.dxf  DASHED of its own, a custom linetype on a layer and named on entities and in a block, a
                 linetype scale
linetypes_b.dxf  DASHED of another pattern, the same custom name with other dashes
attributes.dxf   a block with attribute definitions (one without a default, one centred) placed twice, turned
                 and scaled, with values for all of them (one moved, turned and smaller) and for one
dims.dxf         every kind of DIMENSION (linear, rotated, aligned, radius, diameter, angular of two lines and
                 of three points, ordinate), each with the block ezdxf renders for it (millimetres)

Facts: "units" ($INSUNITS), "extents" (model space in millimetres, ezdxf's units factor applied), "layers"
(name -> [on, frozen, lineweight]), and "entities": per model-space entity (block references as the entities they place)
its kind (LINE, POINT, else CURVE), the first point of a line or a point in millimetres, the name of the
linetype it draws with (ByLayer resolved) and that linetype's dashes as drawn, in millimetres (the pattern
times the units factor, $LTSCALE and the entity's own scale), sorted; "attdefs": the tags of each named block's
attribute definitions; "attributes": per block reference in model space, its block and its values with the
point they are anchored at, height and rotation (millimetres, degrees), sorted.
"""

import json
import math
import sys

import ezdxf
from ezdxf import bbox, units

DIMSTYLE = {"dimtxt": 4.0, "dimasz": 3.5, "dimexo": 1.5, "dimexe": 2.0, "dimgap": 1.0, "dimdec": 2}


def new(insunits):
    doc = ezdxf.new("R2010", setup=True)
    doc.header["$INSUNITS"] = insunits
    doc.header["$MEASUREMENT"] = 0 if insunits == 1 else 1
    return doc


def shapes(msp, attribs=None):
    a = dict(attribs or {})
    msp.add_line((0, 0), (40, 10), dxfattribs=a)
    msp.add_circle((60, 20), 8, dxfattribs=a)
    msp.add_arc((90, 20), 10, 30, 200, dxfattribs=a)
    msp.add_lwpolyline([(0, 40), (20, 60), (40, 40), (60, 60)], dxfattribs=a)
    # A ratio above 1: the minor axis is the longer one, as some programs write it.
    msp.add_ellipse((120, 30), major_axis=(6, 0), ratio=0.5, start_param=0.3, end_param=4.0, dxfattribs=a).dxf.ratio = 2.0
    msp.add_point((-10, -5), dxfattribs=a)


def units_drawings(folder):
    for name, code in (("units_inch", 1), ("units_metre", 6), ("units_none", 0)):
        doc = new(code)
        shapes(doc.modelspace())
        doc.saveas("%s/%s.dxf" % (folder, name))


def layers_drawing(folder):
    doc = new(4)
    msp = doc.modelspace()
    for name, off, frozen in (("SHOWN", False, False), ("OFF", True, False), ("FROZEN", False, True),
                              ("BOTH", True, True)):
        layer = doc.layers.add(name, color=1, lineweight=50 if name == "SHOWN" else -3)
        if off:
            layer.off()
        if frozen:
            layer.freeze()
    for i, name in enumerate(("SHOWN", "OFF", "FROZEN", "BOTH")):
        y = i * 30
        msp.add_line((0, y), (40, y + 10), dxfattribs={"layer": name})
        msp.add_circle((60, y + 5), 5, dxfattribs={"layer": name})
        msp.add_point((80, y), dxfattribs={"layer": name})
        msp.add_point((85, y), dxfattribs={"layer": name})
    doc.saveas("%s/layers.dxf" % folder)


def linetype_drawing(folder, name, dashed, fence, ltscale):
    doc = new(6)  # metres: the dashes are metres too
    doc.header["$LTSCALE"] = ltscale
    if "DASHED" in doc.linetypes:
        doc.linetypes.remove("DASHED")
    doc.linetypes.add("DASHED", pattern=[sum(abs(v) for v in dashed)] + dashed, description="Dashed __ __")
    doc.linetypes.add("Fence", pattern=[sum(abs(v) for v in fence)] + fence, description="Fence -.-.-")
    doc.layers.add("FENCES", linetype="Fence")
    msp = doc.modelspace()
    msp.add_line((0, 0), (100, 0), dxfattribs={"linetype": "DASHED"})
    msp.add_line((0, 10), (100, 10), dxfattribs={"linetype": "Fence", "ltscale": 2.0})
    msp.add_line((0, 20), (100, 20), dxfattribs={"layer": "FENCES"})
    msp.add_circle((120, 10), 8, dxfattribs={"linetype": "Fence"})
    msp.add_lwpolyline([(0, 30), (50, 40), (100, 30)], dxfattribs={"linetype": "CENTER"})
    # A block whose line names the custom linetype, placed twice.
    block = doc.blocks.new("POST")
    block.add_line((0, 0), (0, 5), dxfattribs={"linetype": "Fence"})
    block.add_line((1, 0), (1, 5), dxfattribs={"linetype": "DASHED"})
    msp.add_blockref("POST", (150, 0))
    msp.add_blockref("POST", (160, 0))
    doc.saveas("%s/%s.dxf" % (folder, name))


def attribute_drawing(folder):
    doc = new(4)
    msp = doc.modelspace()
    block = doc.blocks.new("ROOMTAG")
    block.add_lwpolyline([(0, 0), (40, 0), (40, 14), (0, 14)], close=True)
    block.add_attdef("ROOM", (2, 8), text="", dxfattribs={"height": 3.5})
    block.add_attdef("AREA", (20, 2), text="0", dxfattribs={"height": 2.5, "halign": 1, "align_point": (20, 2)})
    kitchen = msp.add_blockref("ROOMTAG", (0, 0)).add_auto_attribs({"ROOM": "Kitchen", "AREA": "12.5 m2"})
    # One value moved off its definition's place, turned and smaller, as a user leaves it.
    moved = kitchen.get_attrib("ROOM")
    moved.dxf.insert = (5, 9)
    moved.dxf.rotation = 10
    moved.dxf.height = 3
    msp.add_blockref("ROOMTAG", (70, 30), dxfattribs={"rotation": 30, "xscale": 1.5, "yscale": 1.5}).add_auto_attribs(
        {"ROOM": "Hall"})
    doc.saveas("%s/attributes.dxf" % folder)


def dimension_drawing(folder):
    doc = new(4)
    msp = doc.modelspace()
    cases = []

    def case(name, x0, y0, x1, y1):
        cases.append({"name": name, "window": [x0, y0, x1, y1], "size": [400, int(400 * (y1 - y0) / (x1 - x0))]})

    msp.add_line((0, 0), (100, 0))
    msp.add_linear_dim(base=(50, 20), p1=(0, 0), p2=(100, 0), override=DIMSTYLE).render()
    case("linear", -10, -10, 110, 35)
    msp.add_line((0, 60), (80, 120))
    msp.add_aligned_dim(p1=(0, 60), p2=(80, 120), distance=15, override=DIMSTYLE).render()
    case("aligned", -20, 50, 90, 140)
    msp.add_line((130, 0), (170, 40))
    msp.add_linear_dim(base=(190, 20), p1=(130, 0), p2=(170, 40), angle=90, override=DIMSTYLE).render()
    case("rotated", 120, -10, 205, 50)
    msp.add_circle((250, 50), 30)
    msp.add_radius_dim(center=(250, 50), radius=30, angle=45, override=DIMSTYLE).render()
    case("radius", 210, 10, 290, 90)
    msp.add_circle((350, 50), 30)
    msp.add_diameter_dim(center=(350, 50), radius=30, angle=30, override=DIMSTYLE).render()
    case("diameter", 310, 10, 390, 90)
    msp.add_line((0, 150), (100, 150))
    msp.add_line((0, 150), (60, 210))
    msp.add_angular_dim_2l(base=(70, 190), line1=((0, 150), (100, 150)), line2=((0, 150), (60, 210)),
                           override=DIMSTYLE).render()
    case("angular", -10, 140, 110, 220)
    msp.add_angular_dim_3p(base=(230, 190), center=(200, 150), p1=(260, 150), p2=(200, 210),
                           override=DIMSTYLE).render()
    case("angular3p", 190, 140, 270, 220)
    msp.add_ordinate_x_dim(feature_location=(330, 150), offset=(10, 30), origin=(300, 150),
                           override=DIMSTYLE).render()
    msp.add_ordinate_y_dim(feature_location=(330, 170), offset=(30, 10), origin=(300, 150),
                           override=DIMSTYLE).render()
    msp.add_line((300, 150), (380, 150))
    case("ordinate", 290, 140, 380, 200)
    doc.saveas("%s/dims.dxf" % folder)
    with open("%s/dims.json" % folder, "w") as f:
        json.dump({"cases": cases}, f)


def make(folder):
    units_drawings(folder)
    layers_drawing(folder)
    linetype_drawing(folder, "linetypes_a", [0.012, -0.006], [0.004, -0.002, 0.0, -0.002], 0.5)
    linetype_drawing(folder, "linetypes_b", [0.003, -0.001, 0.001, -0.001], [0.01, -0.005], 1.0)
    attribute_drawing(folder)
    dimension_drawing(folder)


def rounded(v):
    return float("%.6g" % v) + 0.0


# The point a text is anchored at: the second alignment point unless it is left on the baseline.
def anchor(text):
    justified = text.dxf.get("halign", 0) or text.dxf.get("valign", 0)
    return text.dxf.align_point if justified and text.dxf.hasattr("align_point") else text.dxf.insert


def facts(path):
    doc = ezdxf.readfile(path)
    code = doc.header.get("$INSUNITS", 0)
    factor = units.conversion_factor(code, units.MM) if code else 1.0
    ltscale = doc.header.get("$LTSCALE", 1.0)
    msp = doc.modelspace()
    box = bbox.extents(msp, fast=False)
    out = {"units": code,
           "extents": [rounded(v * factor) for v in (box.extmin.x, box.extmin.y, box.extmax.x, box.extmax.y)],
           "layers": {l.dxf.name.upper(): [l.is_on(), l.is_frozen(), l.dxf.get("lineweight", -3)] for l in doc.layers},
           "entities": [],
           "attdefs": {b.name: sorted(e.dxf.tag for e in b if e.dxftype() == "ATTDEF")
                       for b in doc.blocks if not b.name.startswith("*")},
           "attributes": sorted([e.dxf.name] + sorted(
               [a.dxf.tag, a.dxf.text, rounded(anchor(a).x * factor), rounded(anchor(a).y * factor),
                rounded(a.dxf.height * factor), rounded(a.dxf.get("rotation", 0.0))] for a in e.attribs)
               for e in msp if e.dxftype() == "INSERT")}
    # Block references as what they place (their own linetype is the default of their content's).
    def entities():
        for e in msp:
            if e.dxftype() == "INSERT":
                yield from e.virtual_entities()
            else:
                yield e

    for e in entities():
        kind = e.dxftype()
        if kind == "DIMENSION":
            continue
        # Curves and polylines may come back as polylines or splines of themselves: they are compared by their
        # linetype only.
        at = (0, 0)
        if kind == "LINE":
            at = e.dxf.start
        elif kind == "POINT":
            at = e.dxf.location
        else:
            kind = "CURVE"
        name = e.dxf.get("linetype", "BYLAYER")
        if name.upper() == "BYLAYER":
            layer = doc.layers.get(e.dxf.layer)
            name = layer.dxf.linetype if layer else "CONTINUOUS"
        elif name.upper() == "BYBLOCK":
            name = "CONTINUOUS"
        lt = doc.linetypes.get(name)
        pattern = [t.value for t in lt.pattern_tags.tags if t.code == 49] if lt is not None and lt.pattern_tags else []
        scale = factor * ltscale * e.dxf.get("ltscale", 1.0)
        out["entities"].append({"kind": kind, "at": [rounded(at[0] * factor), rounded(at[1] * factor)],
                                "linetype": name.upper(), "pattern": [rounded(v * scale) for v in pattern]})
    out["entities"].sort(key=lambda d: (d["kind"], d["at"], d["linetype"], d["pattern"]))
    return out


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "facts":
        print(json.dumps(facts(sys.argv[2]), sort_keys=True))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
