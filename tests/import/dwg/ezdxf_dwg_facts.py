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

With --placements [--staged-extra H,H...] [--writer-blocks NAME,NAME...] it prints instead what the placements of
an imported drawing give (the blocks the DXF writer added left out):

  blocktree <line>               (the BLOCKTREE report of the drawing held as a semantic store; the staged
                                 index of an entity is its place among the staged entities by handle, with
                                 the --staged-extra handles that the DWG holds and the DXF does not; H=NAME
                                 is such an entity placing block NAME in model space)
  text <handle> <placements> <top level: 1 or 0> <in a dimension's picture: 1 or 0> <text>
                                 (every TEXT, ATTDEF and MTEXT, normalised as the store keeps it with its line
                                 feeds as backslash n and backslashes doubled, how often it
                                 is placed from model and paper space, nested and arrayed inserts expanded to
                                 64 levels, and whether it lies in model or paper space itself)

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

KIND = {"LINE": 1, "POINT": 2, "CIRCLE": 3, "ARC": 4, "LWPOLYLINE": 5, "LEADER": 5, "SPLINE": 5, "HELIX": 5, "ELLIPSE": 5,
        "TEXT": 6, "ATTDEF": 6, "MTEXT": 7, "INSERT": 8, "ACAD_TABLE": 8, "MLINE": 9, "SOLID": 10, "TRACE": 10,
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


class LeftOutInsert:
    """A model-space placement of a block that the DWG holds and the DXF writer left out (an R14 DXF has no
    ACAD_TABLE record): placed once, unscaled."""

    def __init__(self, handle, block):
        self.dxf = type("Dxf", (), {"handle": handle})()
        self.block = block

    def dxftype(self):
        return "LEFT_OUT_INSERT"


def kind_of(e):
    t = e.dxftype()
    if t == "LEFT_OUT_INSERT":
        return 8
    if ezdxf_counts.invisible(e):
        return None  # not drawn, not staged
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
    if t in ("CIRCLE", "ARC", "ELLIPSE", "HELIX"):
        return "curve", 1
    if t == "SPLINE":
        return "curve", 1
    if t in ("LWPOLYLINE", "POLYLINE", "LEADER"):
        return "polyline", 1
    if t in ("TEXT", "ATTDEF"):
        # An attribute definition outside any block shows its tag.
        shows_tag = t == "ATTDEF" and e.dxf.tag != "" and block_name.upper() in ("*MODEL_SPACE", "*PAPER_SPACE")
        keep = e.dxf.text != "" or shows_tag or (t == "ATTDEF" and not block_name.startswith("*") and e.dxf.tag != "")
        return "text", int(keep)
    if t == "MTEXT":
        return "text", int(e.text != "")
    if t == "MLINE":
        return "polyline", len(e.style.elements) if e.style is not None else 0
    if t in ("SOLID", "TRACE"):
        return "surface", 1
    if t == "DIMENSION":
        return "dimension", 1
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
    pairs, doc = read(path)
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
            if kind is None and ezdxf_counts.invisible(e):
                continue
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
            if t == "ACAD_TABLE":
                out.append(f"insert\t{e.dxf.handle}")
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


def unqualified(name):
    while len(name) >= 20 and name.startswith("XR$") and name[19] == "$":
        name = name[20:]
    return name


def anonymous(name):
    rest = unqualified(name)
    return rest == "" or rest.startswith("*")


def label(name, handle, index, source):
    if not anonymous(name):
        return name
    return f"{source or 'Anonymous'} / {name or '<unnamed>'} [{handle or index}]"


def decode_unicode(text):
    """\\U+XXXX escapes as code points; a surrogate pair as one, a lone surrogate or 0 left alone."""
    out, i = [], 0
    hexdigits = "0123456789abcdefABCDEF"

    def escape_at(k):
        if text[k:k + 3] == "\\U+" and len(text) >= k + 7 and all(c in hexdigits for c in text[k + 3:k + 7]):
            return int(text[k + 3:k + 7], 16)
        return None

    while i < len(text):
        v = escape_at(i)
        if v is not None and 0xD800 <= v < 0xDC00:
            low = escape_at(i + 7)
            if low is not None and 0xDC00 <= low < 0xE000:
                out.append(chr(0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00)))
                i += 14
                continue
            v = None
        if v is not None and v != 0 and not 0xDC00 <= v < 0xE000:
            out.append(chr(v))
            i += 7
            continue
        out.append(text[i])
        i += 1
    return "".join(out)


def decode_legacy(text):
    codes = {"d": "\u00b0", "p": "\u00b1", "c": "\u2300"}
    out, i = [], 0
    while i < len(text):
        if text[i:i + 2] == "%%" and i + 2 < len(text) and text[i + 2].lower() in codes:
            out.append(codes[text[i + 2].lower()])
            i += 3
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def text_of(e):
    """The text as the store keeps it: a paragraph's formatting codes gone (ezdxf's reading of them, stacked
    fractions as a/b, no-break spaces kept), then the escapes and percent codes decoded."""
    t = e.dxftype()
    if t == "MTEXT":
        return decode_legacy(plain_paragraph(e.text))
    return decode_legacy(decode_unicode(e.dxf.text))


def plain_paragraph(raw):
    from ezdxf.tools.text import MTextParser, TokenType
    # Percent codes are left to decode_legacy (ezdxf's parser reads %%c as another character).
    protected = "\ue000\ue000"
    lines, words = [], []
    for token in MTextParser(decode_unicode(raw).replace("%%", protected)):
        if token.type == TokenType.WORD:
            words.append(token.data)
        elif token.type == TokenType.SPACE:
            words.append(" ")
        elif token.type == TokenType.NBSP:
            words.append("\u00a0")
        elif token.type == TokenType.TABULATOR:
            words.append("\t")
        elif token.type == TokenType.STACK:
            upper, lower, divider = token.data
            words.append(upper + ("/" + lower if divider else ""))
        elif token.type in (TokenType.NEW_PARAGRAPH, TokenType.NEW_COLUMN, TokenType.WRAP_AT_DIMLINE):
            lines.append("".join(words))
            words = []
    lines.append("".join(words))
    return "\n".join(lines).replace(protected, "%%")


def reference_tags(e):
    """Block name, x and y scale, rotation and columns and rows of a placing entity (INSERT, DIMENSION,
    ACAD_TABLE), or None when it places nothing."""
    t = e.dxftype()
    if t == "LEFT_OUT_INSERT":
        return (e.block, 1.0, 1.0, 1, 1)
    if t == "INSERT":
        return (e.dxf.name, e.dxf.xscale, e.dxf.yscale, e.dxf.get("column_count", 1), e.dxf.get("row_count", 1))
    if t == "DIMENSION":
        return (e.dxf.geometry, 1.0, 1.0, 1, 1) if e.dxf.get("geometry") else None
    if t == "ACAD_TABLE":
        tags = e._block_reference_tags()
        return (tags.get_first_value(2, ""), tags.get_first_value(41, 1.0), tags.get_first_value(42, 1.0), 1, 1)
    return None


def mirrors(e, ref):
    """The placement's determinant in the drawing plane is negative."""
    if e.dxftype() == "LEFT_OUT_INSERT":
        return False
    if e.dxftype() == "INSERT":
        m = e.matrix44()
        ux, uy = m.ux, m.uy
        return ux.x * uy.y - ux.y * uy.x < 0
    if e.dxftype() == "ACAD_TABLE":
        ocs = ezdxf.math.OCS(e._block_reference_tags().get_first_value(210, (0, 0, 1)))
    else:
        ocs = e.ocs()
    ux, uy = ocs.ux, ocs.uy
    return (ux.x * uy.y - ux.y * uy.x) * ref[1] * ref[2] < 0


def placements(doc, extra, added):
    records = sorted((r for r in doc.block_records if r.dxf.name not in added), key=lambda r: int(r.dxf.handle, 16))
    index_of = {r.dxf.name.upper(): i for i, r in enumerate(records)}
    by_handle = {r.dxf.handle: i for i, r in enumerate(records)}
    names = [r.dxf.name for r in records]
    handles = [r.dxf.handle.upper() for r in records]
    block_of = {r.dxf.name.upper(): doc.blocks.get(r.dxf.name) for r in records}
    # Staged entities: those the bridge stages, in handle order, with the extra ones of the DWG.
    staged = []
    for r in records:
        block = block_of[r.dxf.name.upper()]
        for e in block if block is not None else []:
            if kind_of(e) is not None:
                staged.append((int(e.dxf.handle, 16), e, r.dxf.name.upper()))
    for item in extra:
        handle, _, block = item.partition("=")
        staged.append((int(handle, 16), LeftOutInsert(handle, block) if block else None, "*MODEL_SPACE"))
    staged.sort(key=lambda s: s[0])
    roots_owner = {"*MODEL_SPACE", "*PAPER_SPACE"}

    def target(e):
        ref = reference_tags(e)
        return (index_of.get(ref[0].upper(), -1), ref) if ref is not None else (-1, None)

    # The dynamic graph: every INSERT's dynamic root is a source candidate of its target.
    n = len(records)
    source, marked, links, conflicts = [-1] * n, [False] * n, 0, 0
    for _, e, _ in staged:
        if e is None or e.dxftype() != "INSERT":
            continue
        t, _ = target(e)
        root = None
        if e.has_extension_dict:
            rep = e.get_extension_dict().dictionary.get("AcDbBlockRepresentation")
            data = rep.get("AcDbRepData") if rep is not None and rep.dxftype() == "DICTIONARY" else None
            if data is not None and hasattr(data, "xtags"):
                for tag in data.xtags.subclasses[-1]:
                    if tag.code == 340:
                        root = by_handle.get(tag.value)
        if t < 0 or root is None or root == t:
            continue
        links += 1
        if source[t] < 0:
            source[t] = root
        elif source[t] != root and not marked[t]:
            marked[t] = True
            conflicts += 1
    origin = [-1] * n
    for d in range(n):
        if source[d] < 0:
            continue
        seen, c, found = {d}, d, True
        while source[c] >= 0:
            if marked[c]:
                found = False
                break
            c = source[c]
            if c in seen:
                found = False
                break
            seen.add(c)
        if found and marked[c]:
            found = False
        if found and not anonymous(names[c]) and c != d:
            origin[d] = c
    labels = [label(names[d], handles[d], d, names[origin[d]] if origin[d] >= 0 else "") for d in range(n)]
    anon = [d for d in range(n) if unqualified(names[d])[:2].upper() == "*U"]
    resolved = sum(1 for d in anon if origin[d] >= 0)

    root_inserts = [(i, e) for i, (_, e, owner) in enumerate(staged) if e is not None and owner in roots_owner
                    and kind_of(e) == 8]
    out = [f"SEMANTIC DWG \u00b7 definitions={n} root-inserts={len(root_inserts)} dynamic={resolved}/{len(anon)} "
           f"unresolved={len(anon) - resolved} conflicts={conflicts} db=staging", "DEFINITIONS"]
    for d, r in enumerate(records):
        line = f"  DEF #{d} {labels[d]}"
        block = r.block
        flags = block.dxf.get("flags", 0) if block is not None else 0
        if flags & 4:
            line += " [XREF" + (":overlay" if flags & 8 else "") + "]"
            if block.dxf.get("xref_path"):
                line += " path=" + block.dxf.xref_path
        line += f" handle={handles[d]}"
        out.append(line)
    out.append("DEFINITION TREE (source identities preserved)")
    children = [set() for _ in range(n)]
    for _, e, owner in staged:
        if e is not None and kind_of(e) == 8 and owner not in roots_owner:
            t, _ = target(e)
            if t >= 0:
                children[index_of[owner]].add(t)
    for d in range(n):
        if origin[d] >= 0:
            children[origin[d]].add(d)
    child = set().union(*children) if children else set()
    on_path, expanded = [False] * n, [False] * n

    def walk(c, depth):
        indent = " " * (2 * (depth + 1))
        mark = " [cycle]" if on_path[c] else " [shared]" if expanded[c] else ""
        out.append(f"{indent}DEF #{c} {labels[c]}{mark}")
        if on_path[c] or expanded[c]:
            return
        expanded[c] = True
        if depth == 64:
            out.append(indent + "  [depth limit; see definition list]")
            return
        on_path[c] = True
        for k in sorted(children[c]):
            walk(k, depth + 1)
        on_path[c] = False

    sys.setrecursionlimit(10000)
    for d in range(n):
        if d not in child:
            walk(d, 0)
    for d in range(n):
        if not expanded[d]:
            walk(d, 0)
    out.append("ROOT INSERTS")
    for i, e in root_inserts:
        t, ref = target(e)
        if t < 0:
            continue
        line = f"  INSERT @{i} -> DEF #{t} {labels[t]}"
        if ref[3] > 1 or ref[4] > 1:
            line += f" [{ref[3]}x{ref[4]}]"
        block = records[t].block
        if block is not None and block.dxf.get("flags", 0) & 4:
            line += " [XREF]"
        if origin[t] >= 0:
            line += " [DYNAMIC]"
        if mirrors(e, ref):
            line += " [MIRRORED]"
        line += f" handle={e.dxf.handle.upper()}"
        out.append(line)
    for line in out:
        print(f"blocktree\t{line}")

    # Text placements: roots in staged order, inserts cell by cell, definitions walked to level 63.
    count = collections.Counter()
    members = {}
    for _, e, owner in staged:
        if e is not None:
            members.setdefault(owner, []).append(e)

    def walk_definition(d, level):
        if level == 64:
            return
        for e in members.get(names[d].upper(), []):
            place(e, level)

    def place(e, level):
        if kind_of(e) == 8:
            t, ref = target(e)
            if t >= 0:
                for _ in range(max(ref[3], 1) * max(ref[4], 1)):
                    walk_definition(t, level + 1)
        elif e.dxftype() in ("TEXT", "ATTDEF", "MTEXT"):
            count[e.dxf.handle] += 1

    for _, e, owner in staged:
        if e is not None and owner in roots_owner:
            place(e, 0)
    pictures = {e.dxf.geometry.upper() for _, e, _ in staged
                if e is not None and e.dxftype() == "DIMENSION" and e.dxf.get("geometry")}
    for _, e, owner in staged:
        if e is not None and e.dxftype() in ("TEXT", "ATTDEF", "MTEXT"):
            root = int(owner in roots_owner)
            # A line feed of a paragraph goes as the two characters backslash and n, so each text stays on a line.
            shown = e.dxf.tag if e.dxftype() == "ATTDEF" and root and e.dxf.tag != "" else text_of(e)
            text = shown.replace("\\", "\\\\").replace("\n", "\\n")
            print(f"text\t{e.dxf.handle}\t{count[e.dxf.handle]}\t{root}\t{int(owner in pictures)}\t{text}")


def read(path):
    raw = open(path, "rb").read()
    text = raw.decode("utf-8" if b"AC1021" in raw[:4096] or b"AC1024" in raw[:4096] or b"AC1027" in raw[:4096]
                      or b"AC1032" in raw[:4096] else "cp1252", errors="replace")
    pairs = without_null_objects(pairs_of(text))
    return pairs, ezdxf.read(io.StringIO("\n".join(f"{c}\n{v}" for c, v in pairs) + "\n"))


if __name__ == "__main__":
    if "--placements" in sys.argv[2:]:
        def listed(option):
            return [v for v in sys.argv[sys.argv.index(option) + 1].split(",") if v] if option in sys.argv else []
        placements(read(sys.argv[1])[1], listed("--staged-extra"), set(listed("--writer-blocks")))
    else:
        main(sys.argv[1])
