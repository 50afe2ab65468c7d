#!/usr/bin/python3
"""Writes a synthetic R2018 text DXF drawing of COUNT model-space entities for the DXF benchmarks: lines,
bulged lightweight polylines, circles, arcs, texts, block inserts, splines and solid hatches on eight layers,
spread over a 100 m square. Header, tables, blocks and objects come from python3-ezdxf, so ezdxf.readfile
reads the file as a real drawing; the entities are written directly, which keeps a million of them fast.

Usage: make_synthetic_dxf.py COUNT OUT.dxf
"""

import io
import random
import sys

import ezdxf

LAYERS = ["A-WALL", "A-DOOR", "A-GLAZ", "S-COLS", "E-LITE", "M-DUCT", "P-FIXT", "G-ANNO"]


def template():
    doc = ezdxf.new("R2018", setup=True)
    doc.header["$INSUNITS"] = 4
    for i, name in enumerate(LAYERS):
        doc.layers.add(name, color=i + 1)
    door = doc.blocks.new("DOOR-900", base_point=(0, 0))
    door.add_line((0, 0), (900, 0))
    door.add_arc((0, 0), 900, 0, 90)
    stream = io.StringIO()
    doc.write(stream)
    return doc, stream.getvalue()


def main():
    count = int(sys.argv[1])
    out_path = sys.argv[2]
    rng = random.Random(count)
    doc, text = template()
    owner = doc.modelspace().block_record_handle
    head, rest = text.split("ENTITIES\n", 1)
    # Keep the section header, drop ezdxf's empty entity list up to its ENDSEC.
    tail = rest[rest.index("  0\nENDSEC\n"):]
    handle = int(doc.header["$HANDSEED"], 16)
    # The header's next free handle lies above every handle written below.
    seed_at = head.index("$HANDSEED\n  5\n") + len("$HANDSEED\n  5\n")
    head = head[:seed_at] + "%X" % (handle + count) + head[head.index("\n", seed_at):]

    def coord():
        return "%.6f" % rng.uniform(0.0, 100000.0)

    with open(out_path, "w", encoding="utf-8", newline="\n") as f:
        f.write(head + "ENTITIES\n")
        chunks = []
        for i in range(count):
            h = "%X" % handle
            handle += 1
            layer = LAYERS[i % len(LAYERS)]
            common = "  5\n%s\n330\n%s\n100\nAcDbEntity\n  8\n%s\n" % (h, owner, layer)
            kind = i % 100
            x, y = coord(), coord()
            if kind < 40:
                chunks.append("  0\nLINE\n%s100\nAcDbLine\n 10\n%s\n 20\n%s\n 30\n0.0\n 11\n%s\n 21\n%s\n 31\n0.0\n"
                              % (common, x, y, coord(), coord()))
            elif kind < 60:
                n = 4 + i % 5
                verts = "".join(" 10\n%s\n 20\n%s\n 42\n%s\n" % (coord(), coord(), "0.414214" if j % 2 else "0.0")
                                for j in range(n))
                chunks.append("  0\nLWPOLYLINE\n%s100\nAcDbPolyline\n 90\n%d\n 70\n%d\n 43\n0.0\n%s"
                              % (common, n, i % 2, verts))
            elif kind < 70:
                chunks.append("  0\nCIRCLE\n%s100\nAcDbCircle\n 10\n%s\n 20\n%s\n 30\n0.0\n 40\n%.4f\n"
                              % (common, x, y, rng.uniform(10, 2000)))
            elif kind < 80:
                chunks.append("  0\nARC\n%s100\nAcDbCircle\n 10\n%s\n 20\n%s\n 30\n0.0\n 40\n%.4f\n"
                              "100\nAcDbArc\n 50\n%.3f\n 51\n%.3f\n"
                              % (common, x, y, rng.uniform(10, 2000), rng.uniform(0, 360), rng.uniform(0, 360)))
            elif kind < 90:
                chunks.append("  0\nTEXT\n%s100\nAcDbText\n 10\n%s\n 20\n%s\n 30\n0.0\n 40\n250.0\n  1\nRoom %d\n"
                              "100\nAcDbText\n" % (common, x, y, i))
            elif kind < 95:
                chunks.append("  0\nINSERT\n%s100\nAcDbBlockReference\n  2\nDOOR-900\n 10\n%s\n 20\n%s\n 30\n0.0\n"
                              " 50\n%d\n" % (common, x, y, (i * 90) % 360))
            elif kind < 98:
                ctrl = "".join(" 10\n%s\n 20\n%s\n 30\n0.0\n" % (coord(), coord()) for _ in range(6))
                knots = "".join(" 40\n%s\n" % k for k in ("0", "0", "0", "0", "0.333333", "0.666667", "1", "1", "1", "1"))
                chunks.append("  0\nSPLINE\n%s100\nAcDbSpline\n210\n0.0\n220\n0.0\n230\n1.0\n 70\n8\n 71\n3\n 72\n10\n"
                              " 73\n6\n 74\n0\n 42\n0.0000000001\n 43\n0.0000000001\n%s%s" % (common, knots, ctrl))
            else:
                x0, y0 = float(x), float(y)
                corners = ((x0, y0), (x0 + 500, y0), (x0 + 500, y0 + 400), (x0, y0 + 400))
                verts = "".join(" 10\n%.6f\n 20\n%.6f\n" % c for c in corners)
                chunks.append("  0\nHATCH\n%s100\nAcDbHatch\n 10\n0.0\n 20\n0.0\n 30\n0.0\n210\n0.0\n220\n0.0\n"
                              "230\n1.0\n  2\nSOLID\n 70\n1\n 71\n0\n 91\n1\n 92\n7\n 72\n0\n 73\n1\n 93\n4\n%s"
                              " 97\n0\n 75\n1\n 76\n1\n 98\n0\n" % (common, verts))
            if len(chunks) >= 10000:
                f.write("".join(chunks))
                chunks = []
        f.write("".join(chunks))
        f.write(tail)
    return 0


if __name__ == "__main__":
    sys.exit(main())
