#!/usr/bin/python3
"""Ink comparison of two pictures of one drawing, with an independent renderer as the yardstick.

Every picture covers the same world window (x0 y0 x1 y1, drawing units, y up) at the same pixel size, so a
pixel of one means the same place as that pixel of the other. Ink is any pixel that differs from the page
(the picture's most common colour: white paper, a dark canvas; a transparent page in a picture that has one)
by more than a threshold. Precision is the share of our ink that lies within the tolerance (pixels) of
the reference's ink, recall the share of the reference's ink that lies within the tolerance of ours, F1
their harmonic mean. Two pictures without any ink agree (F1 1).

    ink_compare.py dxf  DRAWING.dxf --window X0 Y0 X1 Y1 --size W H --out REF.png
    ink_compare.py svg  OURS.svg    --window X0 Y0 X1 Y1 --size W H --out OURS.png
    ink_compare.py compare REF.png OURS.png [--tolerance 2] [--close R] [--diff DIFF.png] [--min-f1 0.9]
    ink_compare.py dxf-svg DRAWING.dxf OURS.svg --window ... --size ... [compare options] [--keep DIR]
    ink_compare.py runs PICTURE.png

Many windows of one drawing at once: --cases CASES.json in place of --window and --size (and --out-dir DIR in
place of --out, or --ref-dir A --our-dir B for compare), where CASES.json is {"cases": [{"name": N,
"window": [X0, Y0, X1, Y1], "size": [W, H]}, ...]}; pictures are named N.png, and each case prints its line
with "name=N " in front. The drawing is read and rendered once.

`dxf` renders with ezdxf's drawing add-on (python3-ezdxf, python3-matplotlib) on a white page; `svg`
rasterises an SVG whose user units are drawing units with y negated (x, -y), as the SVG export writes them,
with rsvg-convert on a transparent page, so ink of any colour counts. `compare` takes any two PNGs of the
same size (a canvas capture, a rasterised PDF page). `runs` prints "runs=N": the runs of ink (dashes) along the
row with the most ink, a pixel either side of it counting too. --close R fills holes up to R pixels in both masks before comparing (dilation then erosion), so two fonts
that draw the same glyph boxes with other strokes still compare as the same ink. The last line printed is
"precision=P recall=R f1=F ref_ink=N our_ink=M"; with --min-f1 the exit status is 1 when F1 is below it.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

INK_THRESHOLD = 48  # largest channel distance from the page colour still counted as page


def ink_mask(path):
    """Ink of a picture. With transparency (an SVG rasterised without a page), whatever covers the transparent
    page, in any colour, white included; else what differs from the page, the picture's most common colour
    (white paper, a dark canvas)."""
    img = Image.open(path).convert("RGBA")
    a = np.asarray(img).astype(np.int32)
    rgb, alpha = a[..., :3], a[..., 3]
    if alpha.min() < 255:
        return alpha > INK_THRESHOLD
    over = rgb
    packed = (over[..., 0] << 16) | (over[..., 1] << 8) | over[..., 2]
    values, counts = np.unique(packed, return_counts=True)
    page = int(values[np.argmax(counts)])
    page_rgb = np.array([(page >> 16) & 255, (page >> 8) & 255, page & 255], dtype=np.int32)
    return np.abs(over - page_rgb).max(axis=2) > INK_THRESHOLD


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


def render_dxf(dxf_path, shots):
    """shots: (window, size, out) triples; the drawing is read and drawn once and saved once per window."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import ezdxf
    from ezdxf.addons.drawing import Frontend, RenderContext
    from ezdxf.addons.drawing.matplotlib import MatplotlibBackend

    doc = ezdxf.readfile(dxf_path)
    msp = doc.modelspace()
    dpi = 100
    fig = plt.figure(dpi=dpi)
    ax = fig.add_axes([0, 0, 1, 1])
    ctx = RenderContext(doc)
    ctx.set_current_layout(msp)
    page = ctx.current_layout_properties
    page.set_colors(bg="#FFFFFF")  # ACI 7 becomes black on it
    frontend = Frontend(ctx, MatplotlibBackend(ax, adjust_figure=False))
    # An entity the add-on itself fails on (ezdxf 0.18 cannot lay out some MTEXT) is left out of the
    # reference, with a note, rather than losing the whole picture.
    draw_entity = frontend.draw_entity

    def guarded(entity, properties):
        try:
            draw_entity(entity, properties)
        except Exception as e:  # noqa: BLE001 - any failure of the add-on on one entity
            print("ezdxf could not draw %s: %s" % (entity, e), file=sys.stderr)

    frontend.draw_entity = guarded
    frontend.draw_layout(msp, finalize=True, layout_properties=page)
    # The finalizing step fits the axes to the drawing; each window is set after it.
    ax.set_aspect("auto")
    for (x0, y0, x1, y1), (w, h), out in shots:
        # Half a pixel more: the canvas takes the whole pixels of the size, which w / dpi can fall short of.
        fig.set_size_inches((w + 0.5) / dpi, (h + 0.5) / dpi)
        ax.set_xlim(x0, x1)
        ax.set_ylim(y0, y1)
        ax.set_position([0, 0, 1, 1])
        fig.savefig(out, dpi=dpi, facecolor="#FFFFFF")
    plt.close(fig)


def render_svg(svg_path, shots):
    """Points the SVG's view box at each window and rasterises it at the size with rsvg-convert."""
    with open(svg_path, "r", encoding="utf-8") as f:
        text = f.read()
    root = re.search(r"<svg\b[^>]*>", text)
    if not root:
        raise SystemExit("no svg root element in " + svg_path)
    tag = root.group(0)
    for name in ("viewBox", "width", "height", "preserveAspectRatio"):
        tag = re.sub(r'\s%s="[^"]*"' % name, "", tag)
    for (x0, y0, x1, y1), (w, h), out in shots:
        box = "%r %r %r %r" % (x0, -y1, x1 - x0, y1 - y0)
        windowed_tag = tag[:-1].rstrip("/") + ' width="%d" height="%d" viewBox="%s" preserveAspectRatio="none">' % (
            w, h, box)
        with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False, encoding="utf-8") as tmp:
            tmp.write(text[:root.start()] + windowed_tag + text[root.end():])
            windowed = tmp.name
        try:
            # No page colour: ink of any colour shows against the transparent page.
            subprocess.run(["rsvg-convert", "-w", str(w), "-h", str(h), "-o", out, windowed], check=True)
        finally:
            os.unlink(windowed)


def read_cases(path):
    with open(path, "r", encoding="utf-8") as f:
        cases = json.load(f)["cases"]
    return [(c["name"], tuple(float(v) for v in c["window"]), tuple(int(v) for v in c["size"])) for c in cases]


def shots_of(args, folder_attr="out_dir"):
    """(window, size, out) of one --window/--size/--out, or of every case of --cases into a folder."""
    if args.cases:
        folder = getattr(args, folder_attr)
        os.makedirs(folder, exist_ok=True)
        return [(w, s, os.path.join(folder, n + ".png")) for n, w, s in read_cases(args.cases)]
    if args.window is None or args.size is None:
        raise SystemExit("give --window and --size, or --cases")
    return [(tuple(args.window), tuple(args.size), args.out)]


def report(result, args, name=None):
    if getattr(args, "diff", None):
        write_diff(result, args.diff if name is None else os.path.join(args.diff, name + ".png"))
    print("%sprecision=%.4f recall=%.4f f1=%.4f ref_ink=%d our_ink=%d" %
          ("" if name is None else "name=%s " % name, result["precision"], result["recall"], result["f1"],
           result["ref_ink"], result["our_ink"]))
    return 1 if args.min_f1 is not None and result["f1"] < args.min_f1 else 0


def ink_runs(path):
    ink = ink_mask(path)
    row = int(ink.sum(axis=1).argmax())
    line = ink[max(row - 1, 0):row + 2].any(axis=0)
    return int(np.count_nonzero(line[1:] & ~line[:-1]) + int(line[0]))


def compare_cases(args, ref_dir, our_dir):
    if args.diff:
        os.makedirs(args.diff, exist_ok=True)
    status = 0
    for name, _, _ in read_cases(args.cases):
        r = compare_masks(ink_mask(os.path.join(ref_dir, name + ".png")), ink_mask(os.path.join(our_dir, name + ".png")),
                          args.tolerance, args.close)
        status |= report(r, args, name)
    return status


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="cmd", required=True)

    def window_args(q):
        q.add_argument("--window", nargs=4, type=float, metavar=("X0", "Y0", "X1", "Y1"))
        q.add_argument("--size", nargs=2, type=int, metavar=("W", "H"))
        q.add_argument("--cases", help="JSON list of named windows")

    def compare_args(q):
        q.add_argument("--tolerance", type=int, default=2)
        q.add_argument("--close", type=int, default=0)
        q.add_argument("--diff", help="diff picture (a folder with --cases)")
        q.add_argument("--min-f1", type=float)

    for cmd, source in (("dxf", "dxf"), ("svg", "svg")):
        q = sub.add_parser(cmd)
        q.add_argument(source)
        window_args(q)
        q.add_argument("--out")
        q.add_argument("--out-dir")
    q = sub.add_parser("compare")
    q.add_argument("ref", nargs="?")
    q.add_argument("ours", nargs="?")
    q.add_argument("--cases")
    q.add_argument("--ref-dir")
    q.add_argument("--our-dir")
    compare_args(q)
    q = sub.add_parser("runs")
    q.add_argument("picture")
    q = sub.add_parser("dxf-svg")
    q.add_argument("dxf")
    q.add_argument("svg")
    window_args(q)
    compare_args(q)
    q.add_argument("--keep", help="folder that keeps the pictures")
    args = p.parse_args(argv)

    if args.cmd == "dxf":
        render_dxf(args.dxf, shots_of(args))
        return 0
    if args.cmd == "svg":
        render_svg(args.svg, shots_of(args))
        return 0
    if args.cmd == "runs":
        print("runs=%d" % ink_runs(args.picture))
        return 0
    if args.cmd == "compare":
        if args.cases:
            return compare_cases(args, args.ref_dir, args.our_dir)
        return report(compare_masks(ink_mask(args.ref), ink_mask(args.ours), args.tolerance, args.close), args)
    with tempfile.TemporaryDirectory(prefix="ink-") as tmp:
        folder = args.keep or tmp
        ref_dir, our_dir = os.path.join(folder, "ref"), os.path.join(folder, "ours")
        if args.cases:
            args.out_dir = ref_dir
            render_dxf(args.dxf, shots_of(args))
            args.out_dir = our_dir
            render_svg(args.svg, shots_of(args))
            return compare_cases(args, ref_dir, our_dir)
        os.makedirs(folder, exist_ok=True)
        ref, ours = os.path.join(folder, "ref.png"), os.path.join(folder, "ours.png")
        args.out = ref
        render_dxf(args.dxf, shots_of(args))
        args.out = ours
        render_svg(args.svg, shots_of(args))
        return report(compare_masks(ink_mask(ref), ink_mask(ours), args.tolerance, args.close), args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
