#!/usr/bin/python3
"""Reads a DXF file with python3-ezdxf and prints, one "key count" line each, the record classes of the
file as the DXF import counts them (over every layout and block) and the entity kinds a drawing holds once
model space is resolved (block inserts and tables expanded cell by cell, their visible attributes as texts,
attribute definitions inside blocks left out but for constant ones; polygon and polyface meshes are no paths;
a SOLID or TRACE is a filled surface; invisible entities are left out).

Usage: ezdxf_counts.py FILE.dxf
"""

import collections
import sys

import ezdxf

CLASS = {
    "INSERT": "blockInserts", "LINE": "lines", "POINT": "points", "POLYLINE": "polylines",
    "LWPOLYLINE": "polylines", "MLINE": "polylines", "ARC": "curves", "CIRCLE": "curves", "ELLIPSE": "curves",
    "SPLINE": "curves", "TEXT": "annotations", "MTEXT": "annotations", "ATTRIB": "annotations",
    "ATTDEF": "annotations", "DIMENSION": "annotations", "HATCH": "surfaces", "SOLID": "surfaces",
    "TRACE": "surfaces",
}
KIND = {
    "LINE": "line", "POINT": "point", "ARC": "curve", "CIRCLE": "curve", "ELLIPSE": "curve", "SPLINE": "curve",
    "HELIX": "curve", "LWPOLYLINE": "polyline", "POLYLINE": "polyline", "HATCH": "surface", "TEXT": "text", "MTEXT": "text",
    "ATTRIB": "text", "ATTDEF": "text", "DIMENSION": "dimension", "SOLID": "surface", "TRACE": "surface",
    "LEADER": "polyline",
}


def invisible(e):
    """Made invisible (group 60): not drawn."""
    return e.dxf.is_supported("invisible") and e.dxf.get("invisible", 0) == 1


def classify(entities, counts):
    for e in entities:
        t = e.dxftype()
        counts[CLASS.get(t, "deferred")] += 1
        if t == "INSERT" and len(e.attribs):
            counts["annotations"] += len(e.attribs)
            counts["deferred"] += 1  # the SEQEND after the attributes


def kinds(doc, entities, counts, depth):
    for e in entities:
        t = e.dxftype()
        if invisible(e):
            continue  # not drawn, not imported
        if t == "INSERT":
            counts["text"] += sum(1 for a in e.attribs if not a.dxf.get("flags", 0) & 1)  # invisible ones draw nothing
            block = doc.blocks.get(e.dxf.name)
            if block is None or depth >= 65:
                continue
            cells = max(1, e.dxf.get("row_count", 1)) * max(1, e.dxf.get("column_count", 1))
            for _ in range(cells):
                kinds(doc, block, counts, depth + 1)
        elif t == "ACAD_TABLE":
            block = doc.blocks.get(e._block_reference_tags().get_first_value(2, "*"))
            if block is not None and depth < 65:
                kinds(doc, block, counts, depth + 1)
        elif t == "POLYLINE" and (e.is_poly_face_mesh or e.is_polygon_mesh):
            continue  # a mesh is no path; the import sets it aside
        elif t == "ATTDEF" and depth > 0 and e.dxf.get("flags", 0) & 3 != 2:
            continue  # in a block only a constant definition shows; its references show their own values
        elif t == "MLINE":
            counts["polyline"] += len(e.style.elements) if e.style is not None else 0
        elif t in KIND:
            counts[KIND[t]] += 1


def main():
    doc = ezdxf.readfile(sys.argv[1])
    classes = collections.Counter()
    for layout in doc.blocks:
        classify(layout, classes)
    classes["blockDefinitions"] = len(doc.blocks)
    model = collections.Counter()
    kinds(doc, doc.modelspace(), model, 0)
    paper = doc.blocks.get("*Paper_Space")
    if paper is not None:
        kinds(doc, paper, model, 0)
    for key in ["blockDefinitions", "blockInserts", "lines", "points", "polylines", "curves", "annotations",
                "surfaces", "deferred"]:
        print("class." + key, classes[key])
    for key, value in sorted(model.items()):
        if value:
            print("kind." + key, value)


if __name__ == "__main__":
    main()
