#!/usr/bin/python3
"""Prints the strings of a DXF's texts as python3-ezdxf reads them, one JSON line a text, sorted: TEXT,
MTEXT, ATTDEF and ATTRIB values of model space and of the blocks (the anonymous pictures of dimensions left
out), each with its entity type.

    text_strings.py FILE.dxf
"""

import json
import sys

import ezdxf


def strings(doc):
    out = []

    def visit(entities):
        for e in entities:
            kind = e.dxftype()
            if kind == "MTEXT":
                out.append([kind, e.text])
            elif kind in ("TEXT", "ATTDEF"):
                out.append([kind, e.dxf.text])
            elif kind == "INSERT":
                out.extend(["ATTRIB", a.dxf.text] for a in e.attribs)

    visit(doc.modelspace())
    for block in doc.blocks:
        name = block.name.upper()
        if name.startswith("*D") or name in ("*MODEL_SPACE", "*PAPER_SPACE"):
            continue
        visit(block)
    return sorted(out)


def main(path):
    for row in strings(ezdxf.readfile(path)):
        print(json.dumps(row, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
