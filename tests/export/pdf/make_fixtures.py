#!/usr/bin/env python3
"""Fixtures for the PDF writer tests, written into a scratch folder given on the command line.

  png DIR      PNGs of every colour type and bit depth (with and without tRNS), each beside PIL's own decode
               of it as NAME.rgba (8-bit RGBA, rows top to bottom)
  jpeg DIR     JPEGs: RGB, CMYK, grey, progressive, a progressive file with too many scans, huge headers
  big DIR      8192 x 4096 and 8193 x 4096 PNG and JPEG files
  fonts DIR    DejaVu Sans with fsType 0x0008 / 0x0002 / 0x0200, a CFF OpenType font (OTTO), a collection (ttcf)
"""

import io
import os
import struct
import sys
import zlib

from PIL import Image


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def encode_png(path, width, height, colour_type, depth, rows, palette=None, trns=None):
    """Writes a PNG from rows of samples (one list of sample values per row)."""
    raw = bytearray()
    for row in rows:
        raw.append(0)
        if depth < 8:
            bits, acc = 0, 0
            for v in row:
                acc = (acc << depth) | v
                bits += depth
                if bits == 8:
                    raw.append(acc)
                    bits, acc = 0, 0
            if bits:
                raw.append(acc << (8 - bits))
        elif depth == 8:
            raw.extend(row)
        else:
            for v in row:
                raw.extend(struct.pack(">H", v))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0))
    if palette is not None:
        out += chunk(b"PLTE", bytes(c for rgb in palette for c in rgb))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    out += chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)


def reference(path):
    with Image.open(path) as im:
        if im.mode.startswith("I"):
            # PIL keeps 16-bit grey as 32-bit integers and would clip them when converting; take it down to 8
            # bits first (the samples are multiples of 257, so every rounding agrees) and apply the tRNS key.
            key = im.info.get("transparency")
            grey = [v // 257 for v in im.getdata()]
            alpha = [0 if v == key else 255 for v in im.getdata()]
            rgba = Image.new("RGBA", im.size)
            rgba.putdata([(g, g, g, a) for g, a in zip(grey, alpha)])
        else:
            rgba = im.convert("RGBA")
        with open(path[:-4] + ".rgba", "wb") as f:
            f.write(rgba.tobytes())


def png_cases(folder):
    w, h = 13, 7  # odd sizes so that sub-byte rows end part-way through a byte
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
    depths = {0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16]}
    for ct, ds in depths.items():
        for d in ds:
            top = (1 << d) - 1 if ct != 3 else (1 << d) - 1
            rows = []
            for y in range(h):
                row = []
                for x in range(w):
                    for c in range(channels[ct]):
                        v = (x * 37 + y * 91 + c * 53) % 256
                        if d == 16:
                            v = v * 257  # a value both 16-to-8 roundings agree on
                        elif d < 8:
                            v = (x + y + c) % (top + 1)
                        row.append(v)
                rows.append(row)
            palette = None
            if ct == 3:
                palette = [((i * 40) % 256, (i * 90 + 7) % 256, (255 - i * 13) % 256) for i in range(1 << d)]
            name = os.path.join(folder, f"ct{ct}_d{d}.png")
            encode_png(name, w, h, ct, d, rows, palette)
            reference(name)
            if ct in (0, 2, 3):  # the tRNS forms: a transparent grey/RGB key, or palette alphas
                if ct == 0:
                    key = rows[0][0]
                    trns = struct.pack(">H", key)
                elif ct == 2:
                    trns = struct.pack(">HHH", *rows[0][0:3])
                else:
                    trns = bytes((i * 70) % 256 for i in range(len(palette)))
                name = os.path.join(folder, f"ct{ct}_d{d}_trns.png")
                encode_png(name, w, h, ct, d, rows, palette, trns)
                reference(name)
    # And one that PIL writes itself.
    im = Image.new("RGBA", (9, 5))
    im.putdata([((x * 29) % 256, (y * 47) % 256, 200, (x * y * 31) % 256) for y in range(5) for x in range(9)])
    name = os.path.join(folder, "pil_rgba.png")
    im.save(name)
    reference(name)


def jpeg_scans(data):
    """Splits a JPEG into the part before the first SOS, the scans (SOS segment with its entropy data), and EOI."""
    i = data.index(b"\xff\xda")
    head, scans = data[:i], []
    while data[i:i + 2] == b"\xff\xda":
        j = i + 2 + struct.unpack(">H", data[i + 2:i + 4])[0]
        while not (data[j] == 0xFF and data[j + 1] not in (0x00,) and not 0xD0 <= data[j + 1] <= 0xD7):
            j += 1
        # Tables may sit between scans; keep them with the scan that follows them.
        scans.append(data[i:j])
        i = j
        while data[i:i + 2] not in (b"\xff\xda", b"\xff\xd9"):
            j = i + 2 + struct.unpack(">H", data[i + 2:i + 4])[0]
            scans[-1] += data[i:j]
            i = j
    return head, scans, data[i:]


def set_frame_size(data, width, height):
    """Rewrites the frame header's size (SOF0 or SOF2)."""
    for marker in (b"\xff\xc0", b"\xff\xc2"):
        i = data.find(marker)
        if i >= 0:
            return data[:i + 5] + struct.pack(">HH", height, width) + data[i + 9:]
    raise ValueError("no frame header")


def jpeg_cases(folder):
    im = Image.new("RGB", (16, 8))
    im.putdata([((x * 16) % 256, (y * 32) % 256, 128) for y in range(8) for x in range(16)])
    im.save(os.path.join(folder, "rgb.jpg"), quality=95)
    im.save(os.path.join(folder, "upper.JPEG"), quality=95)
    with Image.open(os.path.join(folder, "rgb.jpg")) as again:
        with open(os.path.join(folder, "rgb.rgba"), "wb") as f:
            f.write(again.convert("RGBA").tobytes())
    Image.new("CMYK", (8, 8), (10, 20, 30, 40)).save(os.path.join(folder, "cmyk.jpg"))
    Image.new("L", (8, 8), 77).save(os.path.join(folder, "grey.jpg"))
    buf = io.BytesIO()
    im.save(buf, "JPEG", quality=90, progressive=True)
    progressive = buf.getvalue()
    with open(os.path.join(folder, "progressive.jpg"), "wb") as f:
        f.write(progressive)
    # The first (DC) scan repeated: every repeat is a valid scan to the decoder, each one more pass.
    head, scans, tail = jpeg_scans(progressive)
    with open(os.path.join(folder, "many_scans.jpg"), "wb") as f:
        f.write(head + scans[0] * 2000 + tail)
    # Small files claiming huge frames.
    with open(os.path.join(folder, "huge_baseline.jpg"), "wb") as f:
        f.write(set_frame_size(open(os.path.join(folder, "rgb.jpg"), "rb").read(), 60000, 60000))
    with open(os.path.join(folder, "huge_progressive.jpg"), "wb") as f:
        f.write(set_frame_size(progressive, 30000, 30000))


def big_cases(folder):
    for w in (8192, 8193):
        im = Image.new("RGB", (w, 4096), (40, 90, 200))
        im.save(os.path.join(folder, f"big_{w}.png"), compress_level=1)
        im.save(os.path.join(folder, f"big_{w}.jpg"), quality=50)


def font_cases(folder):
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.t2CharStringPen import T2CharStringPen
    from fontTools.ttLib import TTCollection, TTFont

    source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    for fs_type in (0x0008, 0x0002, 0x0200):
        f = TTFont(source)
        f["OS/2"].fsType = fs_type
        f.save(os.path.join(folder, f"fstype_{fs_type:04x}.ttf"))
    collection = TTCollection()
    collection.fonts = [TTFont(source), TTFont(source)]
    collection.save(os.path.join(folder, "collection.ttf"))

    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder([".notdef", "A"])
    fb.setupCharacterMap({0x41: "A"})
    pen = T2CharStringPen(600, None)
    pen.moveTo((100, 0))
    pen.lineTo((500, 0))
    pen.lineTo((300, 700))
    pen.closePath()
    glyph = pen.getCharString()
    fb.setupCFF("OrvTestCff", {"FullName": "OrvTestCff"}, {".notdef": glyph, "A": glyph}, {})
    fb.setupHorizontalMetrics({".notdef": (600, 100), "A": (600, 100)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "OrvTestCff", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.save(os.path.join(folder, "cff.ttf"))
    with open(os.path.join(folder, "cff.ttf"), "ab") as f:
        f.write(bytes(1024))  # past the loader's smallest file size, so the signature decides


if __name__ == "__main__":
    kind, folder = sys.argv[1], sys.argv[2]
    {"png": png_cases, "jpeg": jpeg_cases, "big": big_cases, "fonts": font_cases}[kind](folder)
