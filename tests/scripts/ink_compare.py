#!/usr/bin/python3
"""Ink comparison of two pictures of one drawing, with an independent renderer as the yardstick.

Every picture covers the same world window (x0 y0 x1 y1, drawing units, y up) at the same pixel size, so a
pixel of one means the same place as that pixel of the other. Ink is any pixel that differs from the white
page by more than a threshold. Precision is the share of our ink that lies within the tolerance (pixels) of
the reference's ink, recall the share of the reference's ink that lies within the tolerance of ours, F1
their harmonic mean. Two pictures without any ink agree (F1 1).

    ink_compare.py dxf  DRAWING.dxf --window X0 Y0 X1 Y1 --size W H --out REF.png
    ink_compare.py svg  OURS.svg    --window X0 Y0 X1 Y1 --size W H --out OURS.png
    ink_compare.py compare REF.png OURS.png [--tolerance 2] [--close R] [--diff DIFF.png] [--min-f1 0.9]
    ink_compare.py dxf-svg DRAWING.dxf OURS.svg --window ... --size ... [compare options] [--keep DIR]

`dxf` renders with ezdxf's drawing add-on (python3-ezdxf, python3-matplotlib) on a white page; `svg`
rasterises an SVG whose user units are drawing units with y negated (x, -y), as the SVG export writes them,
with rsvg-convert. `compare` takes any two PNGs of the same size (a canvas capture, a rasterised PDF page).
--close R fills holes up to R pixels in both masks before comparing (dilation then erosion), so two fonts
that draw the same glyph boxes with other strokes still compare as the same ink. The last line printed is
"precision=P recall=R f1=F ref_ink=N our_ink=M"; with --min-f1 the exit status is 1 when F1 is below it.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

INK_THRESHOLD = 48  # largest channel distance from white still counted as page


def ink_mask(path):
    """Pixels that are not page white; transparent pixels count as page."""
    img = Image.open(path).convert("RGBA")
    a = np.asarray(img).astype(np.int32)
    rgb, alpha = a[..., :3], a[..., 3]
    # Composite over white before measuring, so anti-aliased edges weigh by their coverage.
    over = 255 - (255 - rgb) * alpha[..., None] // 255
    return (255 - over).max(axis=2) > INK_THRESHOLD


def dilate(mask, r):
    """Grows the mask by r pixels (a disc)."""
    if r <= 0:
        return mask.copy()
    h, w = mask.shape
    padded = np.zeros((h + 2 * r, w + 2 * r), dtype=bool)
    padded[r:r + h, r:r + w] = mask
    out = np.zeros_like(mask)
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            if dx * dx + dy * dy <= r * r:
                out |= padded[r + dy:r + dy + h, r + dx:r + dx + w]
    return out


def erode(mask, r):
    return ~dilate(~mask, r)


def compare_masks(ref, ours, tolerance, close=0):
    if ref.shape != ours.shape:
        raise SystemExit("pictures differ in size: %s and %s" % (ref.shape[::-1], ours.shape[::-1]))
    if close > 0:
        ref, ours = erode(dilate(ref, close), close), erode(dilate(ours, close), close)
    ref_near, ours_near = dilate(ref, tolerance), dilate(ours, tolerance)
    n_ref, n_ours = int(ref.sum()), int(ours.sum())
    precision = float((ours & ref_near).sum()) / n_ours if n_ours else (1.0 if n_ref == 0 else 0.0)
    recall = float((ref & ours_near).sum()) / n_ref if n_ref else (1.0 if n_ours == 0 else 0.0)
    f1 = 2 * precision * recall / (precision + recall) if precision + recall > 0 else 0.0
    return {"precision": precision, "recall": recall, "f1": f1, "ref_ink": n_ref, "our_ink": n_ours,
            "ref": ref, "ours": ours, "ref_near": ref_near, "ours_near": ours_near}


def write_diff(result, path):
    """Matched ink grey, ink only we drew red, ink only the reference drew blue."""
    ref, ours = result["ref"], result["ours"]
    img = np.full(ref.shape + (3,), 255, dtype=np.uint8)
    img[ref | ours] = (160, 160, 160)
    img[ours & ~result["ref_near"]] = (220, 0, 0)
    img[ref & ~result["ours_near"]] = (0, 0, 220)
    Image.fromarray(img).save(path)


def render_dxf(dxf_path, window, size, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import ezdxf
    from ezdxf.addons.drawing import Frontend, RenderContext
    from ezdxf.addons.drawing.matplotlib import MatplotlibBackend

    x0, y0, x1, y1 = window
    w, h = size
    doc = ezdxf.readfile(dxf_path)
    msp = doc.modelspace()
    dpi = 100
    fig = plt.figure(figsize=(w / dpi, h / dpi), dpi=dpi)
    ax = fig.add_axes([0, 0, 1, 1])
    ctx = RenderContext(doc)
    ctx.set_current_layout(msp)
    page = ctx.current_layout_properties
    page.set_colors(bg="#FFFFFF")  # ACI 7 becomes black on it
    Frontend(ctx, MatplotlibBackend(ax, adjust_figure=False)).draw_layout(msp, finalize=True, layout_properties=page)
    # The finalizing step fits the axes to the drawing; the window is set after it.
    ax.set_aspect("auto")
    ax.set_xlim(x0, x1)
    ax.set_ylim(y0, y1)
    ax.set_position([0, 0, 1, 1])
    fig.savefig(out, dpi=dpi, facecolor="#FFFFFF")
    plt.close(fig)


def render_svg(svg_path, window, size, out):
    """Points the SVG's view box at the window and rasterises it at the size with rsvg-convert."""
    x0, y0, x1, y1 = window
    w, h = size
    with open(svg_path, "r", encoding="utf-8") as f:
        text = f.read()
    root = re.search(r"<svg\b[^>]*>", text)
    if not root:
        raise SystemExit("no svg root element in " + svg_path)
    tag = root.group(0)
    for name in ("viewBox", "width", "height", "preserveAspectRatio"):
        tag = re.sub(r'\s%s="[^"]*"' % name, "", tag)
    box = "%r %r %r %r" % (x0, -y1, x1 - x0, y1 - y0)
    tag = tag[:-1].rstrip("/") + ' width="%d" height="%d" viewBox="%s" preserveAspectRatio="none">' % (w, h, box)
    with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False, encoding="utf-8") as tmp:
        tmp.write(text[:root.start()] + tag + text[root.end():])
        windowed = tmp.name
    try:
        subprocess.run(["rsvg-convert", "-w", str(w), "-h", str(h), "-b", "white", "-o", out, windowed],
                       check=True)
    finally:
        os.unlink(windowed)


def report(result, args):
    if getattr(args, "diff", None):
        write_diff(result, args.diff)
    print("precision=%.4f recall=%.4f f1=%.4f ref_ink=%d our_ink=%d" %
          (result["precision"], result["recall"], result["f1"], result["ref_ink"], result["our_ink"]))
    if args.min_f1 is not None and result["f1"] < args.min_f1:
        return 1
    return 0


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="cmd", required=True)

    def window_args(q):
        q.add_argument("--window", nargs=4, type=float, required=True, metavar=("X0", "Y0", "X1", "Y1"))
        q.add_argument("--size", nargs=2, type=int, required=True, metavar=("W", "H"))

    def compare_args(q):
        q.add_argument("--tolerance", type=int, default=2)
        q.add_argument("--close", type=int, default=0)
        q.add_argument("--diff")
        q.add_argument("--min-f1", type=float)

    q = sub.add_parser("dxf")
    q.add_argument("dxf")
    window_args(q)
    q.add_argument("--out", required=True)
    q = sub.add_parser("svg")
    q.add_argument("svg")
    window_args(q)
    q.add_argument("--out", required=True)
    q = sub.add_parser("compare")
    q.add_argument("ref")
    q.add_argument("ours")
    compare_args(q)
    q = sub.add_parser("dxf-svg")
    q.add_argument("dxf")
    q.add_argument("svg")
    window_args(q)
    compare_args(q)
    q.add_argument("--keep", help="folder that keeps ref.png and ours.png")
    args = p.parse_args(argv)

    if args.cmd == "dxf":
        render_dxf(args.dxf, args.window, args.size, args.out)
        return 0
    if args.cmd == "svg":
        render_svg(args.svg, args.window, args.size, args.out)
        return 0
    if args.cmd == "compare":
        return report(compare_masks(ink_mask(args.ref), ink_mask(args.ours), args.tolerance, args.close), args)
    with tempfile.TemporaryDirectory(prefix="ink-") as tmp:
        folder = args.keep or tmp
        os.makedirs(folder, exist_ok=True)
        ref, ours = os.path.join(folder, "ref.png"), os.path.join(folder, "ours.png")
        render_dxf(args.dxf, args.window, args.size, ref)
        render_svg(args.svg, args.window, args.size, ours)
        return report(compare_masks(ink_mask(ref), ink_mask(ours), args.tolerance, args.close), args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
