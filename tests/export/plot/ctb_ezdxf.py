#!/usr/bin/env python3
"""CTB files through python3-ezdxf's CTB add-on, for the plot style file tests.

Usage:
  ctb_ezdxf.py read FILE.ctb    prints the pens ezdxf reads from the file
  ctb_ezdxf.py write FILE.ctb   writes a table of varied pens with ezdxf and prints them

One pen a line: ACI, colour (-1 for the object's colour, else 0xRRGGBB as a decimal), dithering, grayscale,
screen, lineweight in mm, linetype, end style, join style, fill style.

ezdxf 0.18 packs the three header words after the 48-byte header with struct "LLL", which is three 8-byte
longs on 64-bit Linux; the file format has three 4-byte words there (the body starts at offset 60, which is
where ezdxf's own reader looks). `write` repacks them to 12 bytes.
"""

import struct
import sys

from ezdxf.addons import acadctb


def dump(ctb):
    for aci in range(1, 256):
        s = ctb[aci]
        if s.has_object_color():
            colour = -1
        else:
            r, g, b = s.color
            colour = r << 16 | g << 8 | b
        print(aci, colour, int(s.dithering), int(s.grayscale), s.screen, repr(float(s.get_lineweight())),
              s.linetype, s.end_style, s.join_style, s.fill_style)


def write(path):
    ctb = acadctb.new_ctb()
    weights = [0.0, 0.25, 0.35, 0.5, 1.4, 2.11]
    for aci in range(1, 256):
        s = ctb[aci]
        if aci % 3 == 0:
            s.color = (aci, 255 - aci, (aci * 7) % 256)
        if aci == 200:
            # The second object-colour word, repeated as mode_color as real tables do.
            s._color = acadctb.OBJECT_COLOR2
            s._mode_color = acadctb.OBJECT_COLOR2
        s.dithering = aci % 2 == 0
        s.grayscale = aci % 5 == 0
        s.screen = aci % 101
        s.set_lineweight(weights[aci % len(weights)])
        s.linetype = aci % 32
        s.end_style = aci % 5
        s.join_style = aci % 6
        s.fill_style = 64 + aci % 10
    ctb.save(path)
    with open(path, "rb") as f:
        data = f.read()
    words = struct.unpack_from("<3Q", data, 48)
    with open(path, "wb") as f:
        f.write(data[:48] + struct.pack("<3I", *[w & 0xFFFFFFFF for w in words]) + data[72:])
    dump(ctb)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("read", "write"):
        print(__doc__, file=sys.stderr)
        return 2
    if sys.argv[1] == "read":
        dump(acadctb.load(sys.argv[2]))
    else:
        write(sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
