#!/usr/bin/python3
"""The ink comparison finds the same ink in ezdxf's picture of a drawing and in an SVG of the same geometry
at the same window, finds a shifted copy out beyond the tolerance, and reads F1 from the masks alone."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import ink_compare  # noqa: E402

LINES = [((0, 0), (100, 0)), ((0, 0), (0, 50)), ((10, 10), (90, 40)), ((100, 50), (50, 25))]


def write_svg(path, dx=0.0):
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" '
                'width="100mm" height="50mm" viewBox="0 -50 100 50">\n')
        for a, b in LINES:
            f.write('  <line x1="%g" y1="%g" x2="%g" y2="%g" stroke="#000000" stroke-width="0.25"/>\n' %
                    (a[0] + dx, -a[1], b[0] + dx, -b[1]))
        f.write('  <circle cx="%g" cy="-25" r="10" stroke="#FF0000" fill="none" stroke-width="0.25"/>\n</svg>\n'
                % (50 + dx))


class InkCompare(unittest.TestCase):
    def test_masks(self):
        ref = np.zeros((20, 20), dtype=bool)
        ref[10, 2:18] = True
        near = np.roll(ref, 2, axis=0)
        far = np.roll(ref, 3, axis=0)
        self.assertEqual(ink_compare.compare_masks(ref, ref, 0)["f1"], 1.0)
        self.assertEqual(ink_compare.compare_masks(ref, near, 2)["f1"], 1.0)
        self.assertEqual(ink_compare.compare_masks(ref, far, 2)["f1"], 0.0)
        half = ref.copy()
        half[10, 10:18] = False
        r = ink_compare.compare_masks(ref, half, 0)
        self.assertEqual((r["precision"], r["recall"]), (1.0, 0.5))
        blank = np.zeros_like(ref)
        self.assertEqual(ink_compare.compare_masks(blank, blank, 2)["f1"], 1.0)
        self.assertEqual(ink_compare.compare_masks(ref, blank, 2)["f1"], 0.0)
        # The page is each picture's most common colour: light ink on a dark canvas is ink too.
        with tempfile.TemporaryDirectory(prefix="ink-test-") as tmp:
            dark = np.full((20, 20, 3), 0x23, dtype=np.uint8)
            dark[10, 2:18] = (255, 255, 255)
            path = os.path.join(tmp, "dark.png")
            Image.fromarray(dark).save(path)
            self.assertTrue((ink_compare.ink_mask(path) == ref).all())
            # On a transparent page ink of any colour counts, white too.
            clear = np.zeros((20, 20, 4), dtype=np.uint8)
            clear[10, 2:18] = (255, 255, 255, 255)
            Image.fromarray(clear, "RGBA").save(path)
            self.assertTrue((ink_compare.ink_mask(path) == ref).all())
        # A ring closes to a disc, so two outlines of one box compare alike after closing.
        ring = np.zeros((20, 20), dtype=bool)
        ring[5:15, 5] = ring[5:15, 14] = ring[5, 5:15] = ring[14, 5:15] = True
        self.assertTrue(ink_compare.erode(ink_compare.dilate(ring, 5), 5)[10, 10])

    def test_dxf_against_svg(self):
        import ezdxf
        with tempfile.TemporaryDirectory(prefix="ink-test-") as tmp:
            doc = ezdxf.new("R2010")
            msp = doc.modelspace()
            for a, b in LINES:
                msp.add_line(a, b)
            msp.add_circle((50, 25), 10, dxfattribs={"color": 1})
            dxf = os.path.join(tmp, "lines.dxf")
            doc.saveas(dxf)
            same, shifted = os.path.join(tmp, "same.svg"), os.path.join(tmp, "shifted.svg")
            write_svg(same)
            write_svg(shifted, dx=2.0)  # 8 pixels at this window
            script = os.path.join(HERE, "ink_compare.py")
            common = ["--window", "-5", "-5", "105", "55", "--size", "440", "240", "--min-f1", "0.95"]
            run = lambda svg: subprocess.run([sys.executable, script, "dxf-svg", dxf, svg] + common,
                                             capture_output=True, text=True)
            ok = run(same)
            self.assertEqual(ok.returncode, 0, ok.stdout + ok.stderr)
            self.assertIn("f1=1.0000", ok.stdout)
            bad = run(shifted)
            self.assertEqual(bad.returncode, 1, bad.stdout + bad.stderr)
            # Named windows in one run: each case its own line; the shift shows only where lines cross it.
            cases = os.path.join(tmp, "cases.json")
            with open(cases, "w", encoding="utf-8") as f:
                json.dump({"cases": [{"name": "whole", "window": [-5, -5, 105, 55], "size": [440, 240]},
                                     {"name": "edge", "window": [-5, 10, 5, 40], "size": [40, 120]}]}, f)
            out = subprocess.run([sys.executable, script, "dxf-svg", dxf, shifted, "--cases", cases],
                                 capture_output=True, text=True)
            lines = dict(l.split(" ", 1) for l in out.stdout.splitlines())
            self.assertEqual(sorted(lines), ["name=edge", "name=whole"])
            self.assertIn("f1=0.0000", lines["name=edge"])  # the left edge moved right out of its window


if __name__ == "__main__":
    unittest.main()
