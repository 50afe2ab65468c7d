#!/usr/bin/python3
"""Writes a set of DXF drawings with external references through python3-ezdxf for the XREF benchmark: FILES
drawings of LINES lines each, and a host. "fan": host.dxf references every drawing once; "chain": host.dxf
references d000.dxf, which references d001.dxf, and so on.

Usage: make_xref_dxf_set.py fan|chain FILES LINES OUT_DIR
"""

import os
import random
import sys

import ezdxf


def drawing(path, lines, refs):
    doc = ezdxf.new("R2013")
    doc.header["$INSUNITS"] = 4
    msp = doc.modelspace()
    rng = random.Random(path)
    for _ in range(lines):
        x, y = rng.uniform(0, 1000), rng.uniform(0, 1000)
        msp.add_line((x, y), (x + rng.uniform(-50, 50), y + rng.uniform(-50, 50)))
    for k, name in enumerate(refs):
        block = f"X{k:03d}"
        doc.add_xref_def(name, block)
        msp.add_blockref(block, (1000 * (k % 10), 1000 * (k // 10)))
    doc.saveas(path)


def main():
    kind, files, lines, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    os.makedirs(out, exist_ok=True)
    names = [f"d{k:03d}.dxf" for k in range(files)]
    for k, name in enumerate(names):
        refs = [names[k + 1]] if kind == "chain" and k + 1 < files else []
        drawing(os.path.join(out, name), lines, refs)
    drawing(os.path.join(out, "host.dxf"), 0, names if kind == "fan" else names[:1])


if __name__ == "__main__":
    main()
