#!/usr/bin/env python3
"""Writes a stand-in for the program's own UI font: a free font renamed to the family "Halden Gothic".

Usage: make_halden_gothic.py SOURCE.ttf OUTPUT.ttf
The real Halden Gothic files are product artwork; tests only need a file that fontconfig reports under
that family name, so the glyphs are the source font's.
"""
import sys

from fontTools.ttLib import TTFont


def main() -> int:
    source, output = sys.argv[1], sys.argv[2]
    font = TTFont(source)
    names = font["name"]
    # Typographic family and subfamily would override the legacy names in fontconfig; drop them.
    names.names = [n for n in names.names if n.nameID not in (16, 17, 21, 22)]
    for record_id, text in ((1, "Halden Gothic"), (2, "Regular"), (3, "Halden Gothic Regular test fixture"),
                            (4, "Halden Gothic Regular"), (6, "HaldenGothic-Regular")):
        names.setName(text, record_id, 3, 1, 0x409)
        names.setName(text, record_id, 1, 0, 0)
    font.save(output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
