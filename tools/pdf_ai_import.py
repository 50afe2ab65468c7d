#!/usr/bin/env python3
"""Converts a PDF, or an Illustrator file saved PDF-compatible, into Orvaline's artwork exchange file.

Usage: pdf_ai_import.py SOURCE EXCHANGE_FILE

Exit status 0 with EXCHANGE_FILE ("OVART001") written; otherwise a status other than 0 and one line of
explanation in "art.error.txt" beside EXCHANGE_FILE. Reads PDF through PyMuPDF (Debian: python3-fitz).

Each page goes on a layer "Page n"; pages lie side by side from left to right, bottoms on y = 0, in
millimetres with y up. Filled paths become Fill records (even-odd rule as the region flag), every subpath of a
stroked path one Stroke record, or a Curve record when it has a Bezier segment (flattened). Text spans become
Text records; images only their frames, with a warning.

The file is refused before any drawing is extracted when it could not be converted within bounded time and
memory: more than 1,000 pages, or more than 200,000 objects or 2,000,000 points counted from the content
streams and the annotations' appearances (form XObjects counted once per use, their names looked up as the
reader decodes them). Extraction stops at the same limits.
"""

import math
import os
import re
import struct
import sys
from collections import Counter

MAGIC = b"OVART001"
MAX_PAGES = 1000
MAX_RECORDS = 200000
MAX_POINTS = 2000000
MAX_NOTES = 100
MAX_NOTE_BYTES = 4096
MAX_TEXT_BYTES = 1048576
MAX_FILE_BYTES = 134217728
MM_PER_PT = 25.4 / 72.0
PAGE_GAP_MM = 10.0
FLATNESS_MM = 0.02  # greatest distance of a flattened Bezier from the curve
MAX_BEZIER_STEPS = 64
IMAGE_FRAME_COLOUR = 0x808080

STROKE, FILL, TEXT, CURVE = 1, 2, 3, 4


class Refusal(Exception):
    """A file that is not imported; the text is the user's message."""


def write_error(exchange, message):
    folder = os.path.dirname(os.path.abspath(exchange))
    with open(os.path.join(folder, "art.error.txt"), "w", encoding="utf-8") as out:
        out.write(message)


def load_fitz():
    try:
        import fitz  # noqa: PLC0415  (PyMuPDF)
        return fitz
    except ImportError:
        pass
    # An interpreter of its own (a virtual environment, pyenv) may lack the Debian package the system one has.
    system = "/usr/bin/python3"
    if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system):
        os.execv(system, [system, os.path.abspath(__file__)] + sys.argv[1:])
    raise Refusal("PDF/AI import needs PyMuPDF for Python 3 (Debian package python3-fitz)")


# ---------------------------------------------------------------------------------------------------------
# Counting before extraction

_STRING = re.compile(rb"\((?:[^()\\]|\\.|\((?:[^()\\]|\\.)*\))*\)", re.S)
_HEX_OR_COMMENT = re.compile(rb"<[0-9A-Fa-f\s]*>|%[^\r\n]*")
_INLINE_IMAGE = re.compile(rb"\bBI\b.*?\bID\b.*?\bEI\b", re.S)
_DO = re.compile(rb"/([^\s/\[\]()<>{}%]+)\s*Do\b")
_DELIMITERS = bytes.maketrans(b"[]<>{}", b"      ")
_POINTS_PER_OP = {b"m": 1, b"l": 1, b"c": 3, b"v": 2, b"y": 2, b"re": 5}
_TEXT_OPS = (b"Tj", b"TJ", b"'", b'"')
_SPACE = re.compile(rb"\s")
_SLICE = 1 << 20


def check(tally):
    if tally.objects > MAX_RECORDS:
        raise Refusal("PDF artwork is too complex: more than %d objects" % MAX_RECORDS)
    if tally.points > MAX_POINTS:
        raise Refusal("PDF artwork is too complex: more than %d points" % MAX_POINTS)


class Tally:
    __slots__ = ("objects", "points", "clips", "shadings", "images")

    def __init__(self):
        self.objects = self.points = self.clips = self.shadings = self.images = 0

    def add(self, other):
        self.objects += other.objects
        self.points += other.points
        self.clips += other.clips
        self.shadings += other.shadings
        self.images += other.images


_NAME_ESCAPE = re.compile(rb"#([0-9A-Fa-f]{2})")
_NAMED_REF = re.compile(rb"/([^\s/\[\]()<>{}%]*)\s*(\d+)\s+\d+\s+R")
_REF = re.compile(rb"(\d+)\s+\d+\s+R")
_NUMBER = re.compile(rb"[-+]?(?:\d+\.?\d*|\.\d+)")
# Annotation keys whose points MuPDF draws an appearance from when the annotation has none.
_ANNOT_POINTS = ("InkList", "Vertices", "QuadPoints", "L")


def decode_name(raw):
    """A PDF name as its bytes: each #xx escape is the byte it stands for."""
    if b"#" not in raw:
        return raw
    return _NAME_ESCAPE.sub(lambda m: bytes([int(m.group(1), 16)]), raw)


def first_ref(text):
    match = _REF.match(text.strip().encode("latin-1", "replace"))
    return int(match.group(1)) if match else 0


class ContentCounter:
    """Objects and points a page will give, read from its content streams and its annotations' appearances
    without interpreting them. XObject names are looked up, escapes decoded, in the resources of the stream
    that uses them."""

    def __init__(self, fitz, doc):
        self.fitz = fitz
        self.doc = doc
        self.forms = {}  # (form xref, resources it inherits or None) -> Tally
        self.active = set()
        self.kinds = {}  # xref -> True for a form XObject
        self.resources = {}  # form xref -> its XObject names, None when it has no resources of its own
        self.inherited = []  # the name maps forms without resources were counted with, kept alive

    def key(self, xref, key):
        try:
            return self.doc.xref_get_key(xref, key)
        except Exception:  # noqa: BLE001  (a broken object has nothing under the key)
            return ("null", "null")

    def xobjects(self, xref, inherit):
        """Decoded XObject name -> xref in the resources of object xref; a page's come from its parents when
        it has none. None when the object has no resources."""
        seen = set()
        while xref and xref not in seen:
            seen.add(xref)
            if self.key(xref, "Resources")[0] != "null":
                kind, text = self.key(xref, "Resources/XObject")
                if kind == "xref":
                    try:
                        kind, text = "dict", self.doc.xref_object(first_ref(text), compressed=True)
                    except Exception:  # noqa: BLE001
                        return {}
                if kind != "dict":
                    return {}
                return {decode_name(m.group(1)): int(m.group(2))
                        for m in _NAMED_REF.finditer(text.encode("latin-1", "replace"))}
            if not inherit:
                return None
            kind, parent = self.key(xref, "Parent")
            xref = first_ref(parent) if kind == "xref" else 0
        return {}

    def is_form(self, xref):
        if xref not in self.kinds:
            self.kinds[xref] = self.key(xref, "Subtype") == ("name", "/Form")
        return self.kinds[xref]

    def page(self, page):
        names = self.xobjects(page.xref, True) or {}
        data = b"\n".join(self.doc.xref_stream(x) or b"" for x in page.get_contents())
        tally = self.stream(data, names)
        kind, text = self.key(page.xref, "Annots")
        if kind == "xref":
            try:
                text = self.doc.xref_object(first_ref(text), compressed=True)
            except Exception:  # noqa: BLE001
                text = ""
        elif kind != "array":
            text = ""
        for match in _REF.finditer(text.encode("latin-1", "replace")):
            tally.add(self.annotation(int(match.group(1))))
            check(tally)
        return tally

    def annotation(self, xref):
        """An annotation as MuPDF draws it: its normal appearance, or one made from its points."""
        tally = Tally()
        tally.objects = 1
        kind, text = self.key(xref, "AP/N")
        refs = []
        if kind == "xref":
            refs = [first_ref(text)]
        elif kind == "dict":  # one appearance per state; all are counted
            refs = [int(m.group(1)) for m in _REF.finditer(text.encode("latin-1", "replace"))]
        for ref in refs:
            if ref and self.is_form(ref):
                tally.add(self.form(ref, {}))
                check(tally)
        for name in _ANNOT_POINTS:
            kind, text = self.key(xref, name)
            if kind == "array":
                data = text.encode("latin-1", "replace")
                tally.objects += data.count(b"[")
                tally.points += len(_NUMBER.findall(data)) // 2
        return tally

    def stream(self, data, names):
        tally = Tally()
        # Each pass only where its opening character occurs: the scans cost more than the search.
        if b"(" in data:
            data = _STRING.sub(b" ", data)
        inline = 0
        if b"BI" in data:
            inline = len(_INLINE_IMAGE.findall(data))
            data = _INLINE_IMAGE.sub(b" ", data)
        if b"<" in data or b"%" in data:
            data = _HEX_OR_COMMENT.sub(b" ", data)
        data = data.translate(_DELIMITERS)
        tally.objects = inline
        tally.points = 5 * inline
        tally.images = inline
        # In slices, so that a stream far over the limits is refused after its first megabytes.
        start = 0
        while start < len(data):
            space = _SPACE.search(data, start + _SLICE)
            end = space.start() if space else len(data)
            ops = Counter(data[start:end].split())
            start = end
            for op, points in _POINTS_PER_OP.items():
                tally.points += ops[op] * points
            tally.objects += ops[b"m"] + ops[b"re"] + sum(ops[op] for op in _TEXT_OPS)
            tally.clips += ops[b"W"] + ops[b"W*"]
            tally.shadings += ops[b"sh"]
            check(tally)
        for match in _DO.finditer(data):
            xref = names.get(decode_name(match.group(1)), 0)
            if xref and self.is_form(xref):
                tally.add(self.form(xref, names))
            else:
                tally.objects += 1
                tally.points += 5
                tally.images += 1
            check(tally)
        return tally

    def form(self, xref, inherited):
        if xref not in self.resources:
            self.resources[xref] = self.xobjects(xref, False)
        own = self.resources[xref]
        # A form without resources of its own uses those of whatever draws it.
        key = (xref, None) if own is not None else (xref, id(inherited))
        if key in self.forms:
            return self.forms[key]
        if key in self.active:  # a form that draws itself is drawn once
            return Tally()
        if own is None:
            self.inherited.append(inherited)
        self.active.add(key)
        try:
            data = self.doc.xref_stream(xref) or b""
        except Exception:  # noqa: BLE001  (a broken stream draws nothing)
            data = b""
        tally = self.stream(data, own if own is not None else inherited)
        self.active.discard(key)
        self.forms[key] = tally
        return tally


# ---------------------------------------------------------------------------------------------------------
# Records

class Exchange:
    def __init__(self):
        self.chunks = []
        self.records = 0
        self.points = 0
        self.size = 16
        self.notes = []

    def _append(self, data):
        self.records += 1
        if self.records > MAX_RECORDS:
            raise Refusal("PDF artwork is too complex: more than %d objects" % MAX_RECORDS)
        self.size += len(data)
        if self.size > MAX_FILE_BYTES:
            raise Refusal("PDF artwork is too large to import")
        self.chunks.append(data)

    @staticmethod
    def _head(kind, colour, layer):
        return struct.pack("<BII", kind, colour, len(layer)) + layer

    def _count(self, n):
        self.points += n
        if self.points > MAX_POINTS:
            raise Refusal("PDF artwork is too complex: more than %d points" % MAX_POINTS)

    def path(self, kind, colour, layer, points, closed):
        self._count(len(points))
        flat = [c for p in points for c in p]
        self._append(self._head(kind, colour, layer) + struct.pack("<BIBI", 0, 1, 1 if closed else 0, len(points)) +
                     struct.pack("<%dd" % len(flat), *flat))

    def fill(self, colour, layer, loops, even_odd):
        parts = [self._head(FILL, colour, layer), struct.pack("<BI", 1 if even_odd else 0, len(loops))]
        for loop in loops:
            self._count(len(loop))
            flat = [c for p in loop for c in p]
            parts.append(struct.pack("<BI", 1, len(loop)))
            parts.append(struct.pack("<%dd" % len(flat), *flat))
        self._append(b"".join(parts))

    def text(self, colour, layer, x, y, height, rotation, text):
        data = text.encode("utf-8")[:MAX_TEXT_BYTES]
        self._append(self._head(TEXT, colour, layer) + struct.pack("<ddddI", x, y, height, rotation, len(data)) + data)

    def note(self, line):
        data = line.encode("utf-8")[:MAX_NOTE_BYTES]
        if len(self.notes) < MAX_NOTES:
            self.notes.append(data)

    def write(self, path):
        head = [MAGIC, struct.pack("<II", self.records, len(self.notes))]
        for note in self.notes:
            head.append(struct.pack("<I", len(note)) + note)
        with open(path, "wb") as out:
            out.write(b"".join(head))
            out.writelines(self.chunks)


def rgb(colour):
    """A colour of PyMuPDF (gray, RGB or CMYK components in 0..1) as 0xRRGGBB; None stays None."""
    if colour is None:
        return None
    if isinstance(colour, int):
        return colour & 0xFFFFFF
    values = [min(1.0, max(0.0, float(c))) for c in colour]
    if len(values) == 1:
        values = values * 3
    elif len(values) == 4:
        c, m, y, k = values
        values = [(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)]
    elif len(values) != 3:
        return None
    r, g, b = (int(round(v * 255)) for v in values)
    return (r << 16) | (g << 8) | b


class PageMap:
    """PDF points of one page (PyMuPDF's unrotated space, y down) to drawing millimetres, as the page shows."""

    def __init__(self, page, x_offset):
        rotation = page.rotation_matrix
        self.a, self.b, self.c, self.d = rotation.a, rotation.b, rotation.c, rotation.d
        self.e, self.f = rotation.e, rotation.f
        rect = page.rect
        self.x0, self.y1 = rect.x0, rect.y1
        self.x_offset = x_offset
        self.width_mm = rect.width * MM_PER_PT

    def point(self, x, y):
        rx = self.a * x + self.c * y + self.e
        ry = self.b * x + self.d * y + self.f
        return ((rx - self.x0) * MM_PER_PT + self.x_offset, (self.y1 - ry) * MM_PER_PT)

    def angle(self, dx, dy):
        rx = self.a * dx + self.c * dy
        ry = self.b * dx + self.d * dy
        return math.atan2(-ry, rx)


def bezier(p0, p1, p2, p3, out):
    """Appends the points after p0 of a cubic, in as many even steps as keep it within the flatness."""
    ddx = max(abs(p0[0] - 2 * p1[0] + p2[0]), abs(p1[0] - 2 * p2[0] + p3[0]))
    ddy = max(abs(p0[1] - 2 * p1[1] + p2[1]), abs(p1[1] - 2 * p2[1] + p3[1]))
    steps = int(math.ceil(math.sqrt(0.75 * math.hypot(ddx, ddy) / FLATNESS_MM)))
    steps = max(1, min(MAX_BEZIER_STEPS, steps))
    for i in range(1, steps):
        t = i / steps
        u = 1 - t
        w0, w1, w2, w3 = u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t
        out.append((w0 * p0[0] + w1 * p1[0] + w2 * p2[0] + w3 * p3[0],
                    w0 * p0[1] + w1 * p1[1] + w2 * p2[1] + w3 * p3[1]))
    out.append(p3)


def subpaths(items, pmap):
    """The path's items as subpaths: [points (mm), has a Bezier, closed by construction]. Items come as
    PyMuPDF's raw tuples or as its Point, Rect and Quad objects: both index the same way."""
    result = []
    current = None
    end = None
    for item in items:
        op = item[0]
        if op in ("re", "qu"):
            shape = item[1]
            if op == "re":
                x0, y0, x1, y1 = shape[0], shape[1], shape[2], shape[3]
                corners = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
            else:  # upper left, upper right, lower left, lower right
                corners = [(shape[0][0], shape[0][1]), (shape[1][0], shape[1][1]), (shape[3][0], shape[3][1]),
                           (shape[2][0], shape[2][1])]
            result.append([[pmap.point(x, y) for x, y in corners], False, True])
            current, end = None, None
            continue
        start = (item[1][0], item[1][1])
        if current is None or start != end:
            current = [[pmap.point(*start)], False, False]
            result.append(current)
        if op == "l":
            end = (item[2][0], item[2][1])
            current[0].append(pmap.point(*end))
        elif op == "c":
            end = (item[4][0], item[4][1])
            bezier(current[0][-1], pmap.point(item[2][0], item[2][1]), pmap.point(item[3][0], item[3][1]),
                   pmap.point(*end), current[0])
            current[1] = True
        else:
            current, end = None, None
    return result


class Converter:
    def __init__(self, fitz, doc, exchange):
        self.fitz = fitz
        self.doc = doc
        self.out = exchange
        self.images = 0
        self.image_pages = 0
        self.unsupported_fills = 0

    def page(self, number, page, pmap, has_images):
        layer = ("Page %d" % number).encode("utf-8")
        # The raw list, not get_drawings(), which copies every path once more before the first is looked at.
        drawings = page.get_cdrawings() if hasattr(page, "get_cdrawings") else page.get_drawings()
        for drawing in drawings:
            self.drawing(drawing, layer, pmap)
        del drawings
        self.texts(page, layer, pmap)
        if has_images:  # finding them costs a second text extraction
            self.frames(page, layer, pmap)

    def drawing(self, drawing, layer, pmap):
        parts = subpaths(drawing.get("items", ()), pmap)
        if not parts:
            return
        kind = drawing.get("type", "")
        if "f" in kind:
            colour = rgb(drawing.get("fill"))
            loops = [points for points, _curved, _closed in parts if len(points) >= 3]
            if colour is None:
                self.unsupported_fills += 1
            elif loops:
                self.out.fill(colour, layer, loops, bool(drawing.get("even_odd")))
        if "s" in kind:
            colour = rgb(drawing.get("color"))
            if colour is None:
                return
            # PyMuPDF 1.21 marks a path closed without saying which subpath: a path of one subpath is closed as
            # marked; in a path of several, every subpath of more than one segment is taken as closed.
            close_all = bool(drawing.get("closePath"))
            for points, curved, closed in parts:
                if len(points) < 2:
                    continue
                closed = closed or (close_all and (len(parts) == 1 or len(points) > 2))
                self.out.path(CURVE if curved else STROKE, colour, layer, points, closed)

    def texts(self, page, layer, pmap):
        flags = self.fitz.TEXT_PRESERVE_WHITESPACE | self.fitz.TEXT_MEDIABOX_CLIP
        for block in page.get_text("dict", flags=flags).get("blocks", ()):
            for line in block.get("lines", ()):
                dx, dy = line.get("dir", (1.0, 0.0))
                rotation = pmap.angle(dx, dy)
                for span in line.get("spans", ()):
                    text = span.get("text", "")
                    size = float(span.get("size", 0.0))
                    if not text.strip() or not size > 0:
                        continue
                    x, y = pmap.point(*span["origin"])
                    self.out.text(rgb(span.get("color", 0)) or 0, layer, x, y, size * MM_PER_PT, rotation, text)

    def frames(self, page, layer, pmap):
        placed = page.get_image_info()
        for image in placed:
            a, b, c, d, e, f = image["transform"]
            corners = [(e, f), (a + e, b + f), (a + c + e, b + d + f), (c + e, d + f)]
            self.out.path(STROKE, IMAGE_FRAME_COLOUR, layer, [pmap.point(x, y) for x, y in corners], True)
        if placed:
            self.images += len(placed)
            self.image_pages += 1


def check_header(source):
    size = os.path.getsize(source)
    with open(source, "rb") as f:
        head = f.read(1024)
        f.seek(max(0, size - 1024))
        tail = f.read()
    if b"%PDF-" not in head:
        if head.startswith(b"%!PS"):
            raise Refusal("Illustrator file without PDF content: save it with \"Create PDF Compatible File\"")
        raise Refusal("Not a PDF or PDF-compatible AI file")
    if b"%%EOF" not in tail:
        raise Refusal("PDF file is cut off or damaged")


def page_loads(doc, number):
    """True when the page loads and its object really is a page dictionary."""
    try:
        return doc.xref_get_key(doc[number].xref, "Type") == ("name", "/Page")
    except Exception:  # noqa: BLE001
        return False


def convert(source, exchange):
    check_header(source)
    fitz = load_fitz()
    if hasattr(fitz.TOOLS, "mupdf_display_errors"):
        fitz.TOOLS.mupdf_display_errors(False)
    try:
        doc = fitz.open(source, filetype="pdf")
    except Exception as error:  # noqa: BLE001
        raise Refusal("PDF file is cut off or damaged") from error
    if doc.needs_pass and not doc.authenticate(""):
        raise Refusal("PDF is protected by a password")
    pages = doc.page_count
    if pages > MAX_PAGES:
        raise Refusal("PDF has %d pages; at most %d can be imported" % (pages, MAX_PAGES))
    if pages == 0:
        raise Refusal("PDF file is cut off or damaged")
    # A rebuilt cross-reference can list pages whose objects are gone: MuPDF then shows blank stand-ins.
    if doc.is_repaired and not any(page_loads(doc, number) for number in range(pages)):
        raise Refusal("PDF file is cut off or damaged")

    counter = ContentCounter(fitz, doc)
    total = Tally()
    with_images = []
    try:
        for number in range(pages):
            tally = counter.page(doc[number])
            with_images.append(tally.images > 0)
            total.add(tally)
            check(total)
    except Refusal:
        raise
    except Exception as error:  # noqa: BLE001
        raise Refusal("PDF file is cut off or damaged") from error

    out = Exchange()
    converter = Converter(fitz, doc, out)
    x_offset = 0.0
    for number in range(pages):
        page = doc[number]
        pmap = PageMap(page, x_offset)
        converter.page(number + 1, page, pmap, with_images[number])
        x_offset += pmap.width_mm + PAGE_GAP_MM
    if out.records == 0:
        raise Refusal("PDF has nothing to import")
    if converter.images:
        out.note("%d images on %d pages imported as their frames only" % (converter.images, converter.image_pages))
    if total.clips:
        out.note("Clipping paths are not applied: artwork they hide is imported")
    if total.shadings:
        out.note("Shadings are not imported")
    if converter.unsupported_fills:
        out.note("%d pattern fills are not imported" % converter.unsupported_fills)
    out.write(exchange)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: pdf_ai_import.py SOURCE EXCHANGE_FILE\n")
        return 2
    source, exchange = argv[1], argv[2]
    try:
        convert(source, exchange)
        return 0
    except Refusal as refusal:
        write_error(exchange, str(refusal))
    except MemoryError:
        write_error(exchange, "PDF artwork needs more memory than is available")
    except Exception as error:  # noqa: BLE001  (anything else is a conversion failure with its reason)
        write_error(exchange, "PDF/AI conversion failed: %s" % error)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
