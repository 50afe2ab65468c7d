#!/usr/bin/python3
"""What python3-ezdxf reads from a DXF written from a DWG, one fact a line (tab-separated), for the DWG
bridge's comparison test:

  units <$INSUNITS>
  layer <name> <colour number, negative when off> <true colour or -1> <on> <frozen> <locked> <plot>
        <linetype> <lineweight> <plot style handle>
  layer-record <name>            (LAYER records of the file itself; ezdxf adds Defpoints when missing)
  block <name>
  entity <staged kind code> <handle> <DXF type> <block name> <closed: 1, 0, or - for other kinds>
  geom <handle> <four numbers>   (LINE start and end; POINT location; CIRCLE and ARC world centre and radius)
  insert <handle>
  attrib <insert handle> <tag> <x> <y>

OBJECTS records with handle 0 are dropped first: ezdxf 0.18 refuses them.
"""

import io
import sys

import ezdxf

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


def main(path):
    raw = open(path, "rb").read()
    text = raw.decode("utf-8" if b"AC1021" in raw[:4096] or b"AC1024" in raw[:4096] or b"AC1027" in raw[:4096]
                      or b"AC1032" in raw[:4096] else "cp1252", errors="replace")
    pairs = without_null_objects(pairs_of(text))
    doc = ezdxf.read(io.StringIO("\n".join(f"{c}\n{v}" for c, v in pairs) + "\n"))
    out = [f"units\t{doc.header.get('$INSUNITS', 0)}"]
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
                out.append(f"entity\t{kind}\t{e.dxf.handle}\t{e.dxftype()}\t{block.name}\t{closed}")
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
                    out.append(f"attrib\t{e.dxf.handle}\t{a.dxf.tag}\t{p.x!r}\t{p.y!r}")
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
