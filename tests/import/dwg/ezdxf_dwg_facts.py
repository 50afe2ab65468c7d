#!/usr/bin/python3
"""What python3-ezdxf reads from a DXF written from a DWG, one fact a line (tab-separated), for the DWG
bridge's comparison test:

  units <$INSUNITS>
  layer <name> <colour number, negative when off> <true colour or -1> <on> <frozen> <locked> <plot>
        <linetype> <lineweight> <plot style handle>
  layer-record <name>            (LAYER records of the file itself; ezdxf adds Defpoints when missing)
  block <name>
  entity <staged kind code> <handle> <DXF type> <block name> <closed: 1, 0, or - for other kinds>
         <document kind> <document entities>   (what a materialized stage makes of it: line, point, curve,
                                                 polyline, text, surface, insert or viewport, and how many)
  geom <handle> <four numbers>   (LINE start and end; POINT location; CIRCLE and ARC world centre and radius)
  insert <handle>
  attrib <insert handle> <tag> <x> <y> <height> <rotation in degrees> <value>
  dynroot <insert handle> <inserted block> <dynamic root block>   (the INSERT's AcDbRepData, group 340)
  viewport <handle> <block name> <centre x> <y> <width> <height> <view centre x> <y> <view height> <id>
                                 (the view's three numbers "-" when the file has none)
  header <LTSCALE or CELTSCALE> <value>
  resolved <kind> <count>        (the kinds of the resolved drawing, as tests/data/dxf/ezdxf_counts.py counts
                                 them for the DXF import)

OBJECTS records with handle 0 are dropped first: ezdxf 0.18 refuses them.
"""

import collections
import io
import os
import sys

import ezdxf

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "dxf"))
import ezdxf_counts  # noqa: E402

KIND = {"LINE": 1, "POINT": 2, "CIRCLE": 3, "ARC": 4, "LWPOLYLINE": 5, "LEADER": 5, "SPLINE": 5, "ELLIPSE": 5,
        "TEXT": 6, "ATTDEF": 6, "MTEXT": 7, "INSERT": 8, "ACAD_TABLE": 8, "MLINE": 9, "SOLID": 9, "TRACE": 9,
        "HATCH": 10, "VIEWPORT": 11}


def pairs_of(text):
    lines = text.splitlines()
    return [(lines[i].strip(), lines[i + 1]) for i in range(0, len(lines) - 1, 2)]


def without_null_objects(pairs):
    out, section, i = [], None, 0
    while i < len(pairs):
        code, value = pairs[i]
        if code == "0" and value == "SECTION" and i + 1 < len(pairs):
            section = pairs[i + 1][1]
        if section == "OBJECTS" and code == "0" and value not in ("SECTION", "ENDSEC"):
            j = i + 1
            while j < len(pairs) and pairs[j][0] != "0":
                j += 1
            if ("5", "0") not in [(c, v.strip()) for c, v in pairs[i + 1:j]]:
                out.extend(pairs[i:j])
            i = j
            continue
        out.append(pairs[i])
        i += 1
    return out


def layer_records(pairs):
    names, table = [], None
    for k, (code, value) in enumerate(pairs):
        if code == "0" and value == "TABLE" and k + 1 < len(pairs):
            table = pairs[k + 1][1]
        elif code == "0" and value == "ENDTAB":
            table = None
        elif table == "LAYER" and code == "0" and value == "LAYER":
            for c, v in pairs[k + 1:]:
                if c == "0":
                    break
                if c == "2":
                    names.append(v)
                    break
    return names


def kind_of(e):
    t = e.dxftype()
    if t == "POLYLINE":
        return None if e.is_poly_face_mesh or e.is_polygon_mesh else 5
    if t == "DIMENSION":
        return 8 if e.dxf.get("geometry") else None
    return KIND.get(t)


def document_kind(e, block_name):
    """What the staged entity becomes in a document, and how many entities (0 for an empty text)."""
    t = e.dxftype()
    if t in ("LINE", "POINT"):
        return t.lower(), 1
    if t in ("CIRCLE", "ARC", "ELLIPSE"):
        return "curve", 1
    if t == "SPLINE":
        return ("curve" if e.control_point_count() > 0 else "polyline"), 1
    if t in ("LWPOLYLINE", "POLYLINE", "LEADER"):
        return "polyline", 1
    if t in ("TEXT", "ATTDEF"):
        keep = e.dxf.text != "" or (t == "ATTDEF" and not block_name.startswith("*") and e.dxf.tag != "")
        return "text", int(keep)
    if t == "MTEXT":
        return "text", int(e.text != "")
    if t == "MLINE":
        return "polyline", len(e.style.elements) if e.style is not None else 0
    if t in ("SOLID", "TRACE"):
        return "polyline", 1
    if t == "HATCH":
        return "surface", 1
    if t == "VIEWPORT":
        return "viewport", 1
    return "insert", 1


def dynamic_root(doc, insert):
    """The block named by the INSERT's AcDbBlockRepresentation/AcDbRepData (group 340), or None."""
    if not insert.has_extension_dict:
        return None
    rep = insert.get_extension_dict().dictionary.get("AcDbBlockRepresentation")
    data = rep.get("AcDbRepData") if rep is not None and rep.dxftype() == "DICTIONARY" else None
    if data is None or not hasattr(data, "xtags"):
        return None
    for tag in data.xtags.subclasses[-1]:
        if tag.code == 340:
            record = doc.entitydb.get(tag.value)
            return record.dxf.name if record is not None else None
    return None


def main(path):
    raw = open(path, "rb").read()
    text = raw.decode("utf-8" if b"AC1021" in raw[:4096] or b"AC1024" in raw[:4096] or b"AC1027" in raw[:4096]
                      or b"AC1032" in raw[:4096] else "cp1252", errors="replace")
    pairs = without_null_objects(pairs_of(text))
    doc = ezdxf.read(io.StringIO("\n".join(f"{c}\n{v}" for c, v in pairs) + "\n"))
    out = [f"units\t{doc.header.get('$INSUNITS', 0)}"]
    for name in ("LTSCALE", "CELTSCALE"):
        out.append(f"header\t{name}\t{doc.header.get('$' + name, 1.0)!r}")
    for name in layer_records(pairs):
        out.append(f"layer-record\t{name}")
    for layer in doc.layers:
        d = layer.dxf
        out.append("\t".join(str(x) for x in (
            "layer", d.name, d.color, d.get("true_color", -1), int(layer.is_on()), int(layer.is_frozen()),
            int(layer.is_locked()), d.get("plot", 1), d.get("linetype", "Continuous"), d.get("lineweight", -3),
            d.get("plotstyle_handle", ""))))
    for block in doc.blocks:
        out.append(f"block\t{block.name}")
        for e in block:
            kind = kind_of(e)
            if kind is not None:
                closed = "-"
                if e.dxftype() == "LWPOLYLINE":
                    closed = int(e.closed)
                elif e.dxftype() == "POLYLINE":
                    closed = int(e.is_closed)
                dkind, count = document_kind(e, block.name)
                out.append(f"entity\t{kind}\t{e.dxf.handle}\t{e.dxftype()}\t{block.name}\t{closed}\t{dkind}\t{count}")
            t = e.dxftype()
            if t == "LINE":
                g = (e.dxf.start.x, e.dxf.start.y, e.dxf.end.x, e.dxf.end.y)
            elif t == "POINT":
                g = (e.dxf.location.x, e.dxf.location.y, 0.0, 0.0)
            elif t in ("CIRCLE", "ARC"):
                c = e.ocs().to_wcs(e.dxf.center)
                g = (c.x, c.y, e.dxf.radius, 0.0)
            else:
                g = None
            if g is not None:
                out.append("geom\t" + e.dxf.handle + "\t" + "\t".join(repr(float(v)) for v in g))
            if t == "INSERT":
                out.append(f"insert\t{e.dxf.handle}")
                for a in e.attribs:
                    p = a.dxf.insert
                    out.append(f"attrib\t{e.dxf.handle}\t{a.dxf.tag}\t{p.x!r}\t{p.y!r}\t{a.dxf.height!r}\t"
                               f"{a.dxf.rotation!r}\t{a.dxf.text}")
                root = dynamic_root(doc, e)
                if root is not None:
                    out.append(f"dynroot\t{e.dxf.handle}\t{e.dxf.name}\t{root}")
            if t == "VIEWPORT":
                # An R14 file keeps the view in extended data, which neither side reads: "-" for no view.
                c, v = e.dxf.center, e.dxf.get("view_center_point")
                view = (repr(v.x), repr(v.y)) if v is not None else ("-", "-")
                out.append("\t".join(str(x) for x in (
                    "viewport", e.dxf.handle, block.name, repr(c.x), repr(c.y), repr(e.dxf.width), repr(e.dxf.height),
                    *view, repr(e.dxf.view_height) if e.dxf.hasattr("view_height") else "-", e.dxf.get("id", 0))))
    resolved = collections.Counter()
    ezdxf_counts.kinds(doc, doc.modelspace(), resolved, 0)
    paper = doc.blocks.get("*Paper_Space")
    if paper is not None:
        ezdxf_counts.kinds(doc, paper, resolved, 0)
    out.extend(f"resolved\t{k}\t{n}" for k, n in sorted(resolved.items()) if n)
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
