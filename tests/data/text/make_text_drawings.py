#!/usr/bin/python3
"""Writes the text drawings of the ink comparison with python3-ezdxf: every TEXT justification, MTEXT with
inline codes at each attachment point, block attributes, CJK text, and the under-, over- and strike-through
lines of text codes. Each case sits in a cell of its own around the cell's centre; the manifest lists every
case with its world window (its cell, or the band its lines run in) and the words a reader finds in it, and
names the drawing whose ezdxf picture is the case's yardstick ("reference", the drawing itself when absent).
Beside them, codes.dxf holds texts written with every kind of code, for the round trips of their strings.

    make_text_drawings.py FOLDER    writes FOLDER/<drawing>.dxf, FOLDER/codes.dxf and FOLDER/cases.json
"""

import json
import math
import os
import sys

import ezdxf
from ezdxf.enums import MTextEntityAlignment, TextEntityAlignment

PIXELS_PER_UNIT = 6
CELL_W, CELL_H = 180.0, 56.0  # drawing units; cells stand 20 apart


class Drawing:
    def __init__(self, name):
        self.name = name
        self.doc = ezdxf.new("R2010", setup=False, units=4)  # millimetres: drawing units pass unscaled
        # The fonts name files that both ezdxf (matplotlib) and fontconfig find, so both draw the same glyphs.
        self.doc.styles.add("DEJAVU", font="DejaVuSans.ttf")
        self.doc.styles.add("NANUM", font="NanumGothic.ttf")
        self.msp = self.doc.modelspace()
        self.cases = []
        self.slot = 0

    def origin(self):
        """The centre of the next cell of a 4-wide grid."""
        x, y = (self.slot % 4) * (CELL_W + 20), -(self.slot // 4) * (CELL_H + 20)
        self.slot += 1
        self.centre = (x, y)
        return x, y

    def case(self, name, words, band=None, reference=None):
        """The cell as the window, or with band=(left, right, low, high) the part of the cell between those
        offsets from its centre."""
        x, y = self.centre
        x0, y0, x1, y1 = x - CELL_W / 2, y - CELL_H / 2, x + CELL_W / 2, y + CELL_H / 2
        if band:
            x0, x1, y0, y1 = x + band[0], x + band[1], y + band[2], y + band[3]
        case = {"drawing": self.name, "name": self.name + "-" + name, "window": [x0, y0, x1, y1],
                "size": [int(round((x1 - x0) * PIXELS_PER_UNIT)), int(round((y1 - y0) * PIXELS_PER_UNIT))],
                "words": words}
        if reference:
            case["reference"] = reference
        self.cases.append(case)

    def save(self, folder):
        self.doc.saveas(os.path.join(folder, self.name + ".dxf"))
        return self.cases


def column(name, x):
    """The anchor's x in a cell: left-aligned text starts left of the centre, right-aligned text ends right of it."""
    return x - 70 if name.endswith("LEFT") else x + 70 if name.endswith("RIGHT") else x


def text_alignments():
    d = Drawing("text")
    for align in TextEntityAlignment:
        x, y = d.origin()
        x = column(align.name, x)
        mark = d.msp.add_line((x - 2, y), (x + 2, y))
        t = d.msp.add_text("Wide Hg " + align.name.title(), height=6, dxfattribs={"style": "DEJAVU"})
        if align in (TextEntityAlignment.ALIGNED, TextEntityAlignment.FIT):
            t.set_placement((x - 40, y), (x + 60, y + 10), align=align)  # along a slanted baseline
        else:
            t.set_placement((x, y), align=align)
        d.case(align.name.lower(), ["Wide", align.name.title()])
    x, y = d.origin()
    t = d.msp.add_text("Turned 30", height=6, rotation=30, dxfattribs={"style": "DEJAVU"})
    t.set_placement((x, y), align=TextEntityAlignment.MIDDLE_CENTER)
    d.case("rotated", ["Turned"])
    x, y = d.origin()
    t = d.msp.add_text("Narrow letters", height=6, dxfattribs={"style": "DEJAVU", "width": 0.6})
    t.set_placement((x, y), align=TextEntityAlignment.BOTTOM_RIGHT)
    d.case("width-factor", ["Narrow"])
    x, y = d.origin()
    t = d.msp.add_text("Degrees %%d and %%uunderlined%%u", height=6, dxfattribs={"style": "DEJAVU"})
    t.set_placement((x - 60, y))
    d.case("codes", ["Degrees", "underlined"])
    return d


def mtext_codes():
    d = Drawing("mtext")
    # ezdxf lays out a paragraph with codes word by word, each word as wide as its ink, so its words drift by
    # the side bearings (unlike its own plain paragraphs and real CAD); the cases keep one word to a line.
    codes = {
        "fonts": "\\Fsimplex.shx,gbcbig.shx;\\W1.0000000000;PLAN\\PNOTE",
        # Indents are stripped, not applied: at zero the yardstick, which applies them, agrees.
        "braces": "\\pi0,l0;{\\fArial|b0|i0|c0|p34;Braced}\\Pwords",
        "paragraphs": "First\\P{\\C1;red}\\PThird",
        "escapes": "Back\\\\slash\\P\\{curly\\}",
    }
    for name, content in codes.items():
        x, y = d.origin()
        m = d.msp.add_mtext(content, dxfattribs={"style": "DEJAVU", "char_height": 5, "insert": (x - 60, y + 10)})
        m.dxf.attachment_point = MTextEntityAlignment.TOP_LEFT
        d.case(name, [w for w in m.plain_text().replace("\n", " ").split() if w.isalpha()][:2])
    for attach in MTextEntityAlignment:
        x, y = d.origin()
        x = column(attach.name, x)
        mark = d.msp.add_line((x - 2, y), (x + 2, y))
        m = d.msp.add_mtext("Attached " + attach.name.title() + "\\Psecond line",
                            dxfattribs={"style": "DEJAVU", "char_height": 5, "insert": (x, y),
                                        "attachment_point": attach})
        d.case("attach-" + attach.name.lower(), ["Attached", "second"])
    x, y = d.origin()
    m = d.msp.add_mtext("Words that wrap inside a narrow paragraph box of forty units",
                        dxfattribs={"style": "DEJAVU", "char_height": 4, "insert": (x - 20, y + 25), "width": 40,
                                    "line_spacing_factor": 1.2})
    d.case("wrapped", ["wrap", "paragraph"])
    x, y = d.origin()
    m = d.msp.add_mtext("Rotated\\Pparagraph", dxfattribs={"style": "DEJAVU", "char_height": 5, "insert": (x, y),
                                                            "rotation": 20})
    d.case("rotated", ["Rotated", "paragraph"])
    return d


def attributes():
    d = Drawing("attrib")
    # Only attribute definitions: the block's references show nothing but their values.
    block = d.doc.blocks.new("TITLEBOX")
    block.add_attdef("TITLE", (4, 8), "Default title", dxfattribs={"style": "DEJAVU", "height": 5,
                                                                   "prompt": "Enter the title"})
    block.add_attdef("SHEET", (78, 2), "00", dxfattribs={"style": "DEJAVU", "height": 3})
    for i, (title, sheet) in enumerate((("Ground floor plan", "A1"), ("Roof", "A2"))):
        x, y = d.origin()
        ref = d.msp.add_blockref("TITLEBOX", (x - 40, y - 10))
        ref.add_auto_attribs({"TITLE": title, "SHEET": sheet})
        for a in ref.attribs:
            if a.dxf.tag == "SHEET":
                a.set_placement(a.dxf.insert, align=TextEntityAlignment.BOTTOM_RIGHT)
        d.case("insert-%d" % i, title.split()[:1])
    x, y = d.origin()
    attdef = d.msp.add_attdef("LOOSE", (x - 20, y), "unused default", dxfattribs={"style": "DEJAVU", "height": 5})
    d.case("loose-attdef", ["LOOSE"])
    return d


def cjk():
    d = Drawing("cjk")
    x, y = d.origin()
    t = d.msp.add_text("한글 도면 제목", height=6, dxfattribs={"style": "NANUM"})
    t.set_placement((x, y), align=TextEntityAlignment.MIDDLE_CENTER)
    d.case("hangul-text", ["한글"])
    x, y = d.origin()
    m = d.msp.add_mtext("평면도 축척\\P배치도", dxfattribs={"style": "NANUM", "char_height": 5, "insert": (x - 30, y + 8)})
    d.case("hangul-mtext", ["평면도", "배치도"])
    return d


STROKE_CAP = 6.0
# Where each line runs, as a band of heights above the baseline (drawing units, a whole number of pixels) that
# holds the line and none of the capitals: under the baseline, about halfway up (the word's letters there are
# only stems), over the capitals.
STROKE_BANDS = {"under": (-2.0, -0.5), "strike": (2.5, 3.5), "over": (6.5, 8.5)}


def ink_width(word):
    """The word's width in DejaVu Sans to the end of its ink, in cap heights."""
    from matplotlib.font_manager import FontProperties
    from matplotlib.textpath import TextPath
    font = FontProperties(family="DejaVu Sans")
    extent = lambda text: TextPath((0, 0), text, size=1, prop=font).get_extents()
    return extent(word).x1 / extent("H").y1


def strokes():
    """TEXT with %%u, %%k and %%o and MTEXT with \\L, \\K and \\O, one word each in capitals, on the baseline
    through the cell's centre; the yardstick drawing holds the same MTEXT, and in place of each TEXT the MTEXT
    of the same words and lines (ezdxf's TEXT drawing leaves the percent toggles out). A paragraph's lines run
    on in its next line; a toggle ends its line."""
    d, ref = Drawing("strokes"), Drawing("strokes-ref")
    words = {"under": "UNDER", "strike": "TILT", "over": "HOVER"}
    percent, mtext = {"under": "u", "strike": "k", "over": "o"}, {"under": "L", "strike": "K", "over": "O"}

    def paragraph(drawing, content, x, y):
        # Wide enough that no line wraps (ezdxf breaks a paragraph without a width where it likes).
        drawing.msp.add_mtext(content, dxfattribs={"style": "DEJAVU", "char_height": STROKE_CAP, "width": 150,
                                                   "insert": (x - 70, y + STROKE_CAP), "attachment_point": 1})

    def band(kind, baseline=0.0):
        """From the word's start to a little past its end, short of the next word (whose letters other
        fonts place elsewhere, and ezdxf underlines the blank before it)."""
        low, high = STROKE_BANDS[kind]
        return (-72, -70 + math.ceil(ink_width(words[kind]) * STROKE_CAP + 0.5), baseline + low, baseline + high)

    for kind, word in words.items():
        code = "%%" + percent[kind]
        for drawing in (d, ref):
            x, y = drawing.origin()
        d.msp.add_text(code + word + code + " PLAIN", height=STROKE_CAP, dxfattribs={"style": "DEJAVU",
                                                                                  "insert": (x - 70, y)})
        paragraph(ref, "\\" + mtext[kind] + word + "\\" + mtext[kind].lower() + " PLAIN", x, y)
        d.case("text-" + kind, [word], band(kind), "strokes-ref")
    for kind, word in words.items():
        content = "\\" + mtext[kind] + word + "\\P" + word + "\\" + mtext[kind].lower() + "\\PPLAIN"
        for drawing in (d, ref):
            x, y = drawing.origin()
            paragraph(drawing, content, x, y)
        d.case("mtext-" + kind, [word], band(kind), "strokes-ref")
        pitch = 5.0 / 3.0 * STROKE_CAP  # baseline to baseline at the spacing factor 1
        d.case("mtext-" + kind + "-line2", [word], band(kind, -pitch), "strokes-ref")
    return [d, ref]


def codes():
    """Texts written with every kind of code: TEXT with every percent code (either case, and percent signs
    that are no code), Unicode escapes and characters that are codes only in MTEXT; MTEXT with colours, fonts,
    bold, heights, widths, slant, tracking, alignment, indents, stacked fractions, strokes, escapes and
    paragraphs, one of them longer than a DXF value holds; an attribute definition and a block reference's
    attribute with percent codes."""
    d = Drawing("codes")
    for i, text in enumerate(["%%uTITLE%%u 45%%d", "%%p0.05 %%c12 %%o%%kstruck%%k%%o", "%%D %%P %%C %%Uup%%U",
                              "100%% %%%d %%%%u %%x odd", "caf\\U+00E9 \\U+2205", "C:\\plans\\{x} \\P \\L"]):
        d.msp.add_text(text, height=2.5, dxfattribs={"style": "DEJAVU", "insert": (0, -5 * i)})
    long_text = "".join("{\\C%d;word %d} \\Lunder\\l %%%%d\\P" % (i % 7 + 1, i) for i in range(20))
    for i, text in enumerate(["{\\C1;red} text\\Pline2 \\fArial|b1;bold\\S1^2;",
                              "\\LUnder\\l \\OOver\\o \\KStrike\\k\\P{\\H2x;tall} \\W0.8;narrow "
                              "\\Q15;slant \\T1.2;wide",
                              "\\pxqc;centred\\P\\A1;mid \\S3/4; \\S1#8;\\Pesc \\\\ \\{ \\} a\\~b %%d \\\\P",
                              "{\\fArial|b0|i1|c0|p34;\\c16711680;true colour} \\U+00B1 \\M+3B0A1",
                              long_text]):
        d.msp.add_mtext(text, dxfattribs={"style": "DEJAVU", "char_height": 2.5, "insert": (100, -20 * i)})
    block = d.doc.blocks.new("LABEL")
    block.add_attdef("VALUE", (0, 0), "%%uDEF%%u", dxfattribs={"style": "DEJAVU", "height": 2.5})
    ref = d.msp.add_blockref("LABEL", (0, -60))
    ref.add_auto_attribs({"VALUE": "%%uVAL%%u 10%%d"})
    return d


def main(folder):
    os.makedirs(folder, exist_ok=True)
    cases = []
    for make in (text_alignments, mtext_codes, attributes, cjk):
        cases += make().save(folder)
    for drawing in strokes():
        cases += drawing.save(folder)
    codes().save(folder)
    with open(os.path.join(folder, "cases.json"), "w", encoding="utf-8") as f:
        json.dump({"cases": cases}, f, ensure_ascii=False, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
