#!/usr/bin/python3
"""Reads a DXF file with python3-ezdxf and prints, one "key count" line each, the record classes of the
file as the DXF import counts them (over every layout and block) and the entity kinds a drawing holds once
model space is resolved (block inserts expanded cell by cell, their attributes as texts, a dimension as the
block that draws it; polygon and polyface meshes are no paths).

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
    "LWPOLYLINE": "polyline", "POLYLINE": "polyline", "HATCH": "surface", "TEXT": "text", "MTEXT": "text",
    "ATTRIB": "text", "ATTDEF": "text", "DIMENSION": "dimension", "SOLID": "surface", "TRACE": "surface",
}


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
        if t == "INSERT":
            counts["text"] += len(e.attribs)
            block = doc.blocks.get(e.dxf.name)
            if block is None or depth >= 65:
                continue
            cells = max(1, e.dxf.get("row_count", 1)) * max(1, e.dxf.get("column_count", 1))
            for _ in range(cells):
                kinds(doc, block, counts, depth + 1)
        elif t == "DIMENSION" and doc.blocks.get(e.dxf.get("geometry", "")) is not None and depth < 65:
            kinds(doc, doc.blocks.get(e.dxf.geometry), counts, depth + 1)  # drawn by its block
        elif t == "POLYLINE" and (e.is_poly_face_mesh or e.is_polygon_mesh):
            continue  # a mesh is no path; the import sets it aside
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
