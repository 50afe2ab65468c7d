#!/usr/bin/python3
"""Writes ssget.dxf, the small drawing of the LISP selection-set tests (run with python3-ezdxf).

Layer    visible  content
Walls    yes      2 LINE, 1 LWPOLYLINE, 1 CIRCLE
Doors    yes      1 LINE, 1 ARC, 1 TEXT, 1 MTEXT
0        yes      1 POINT, 1 HATCH, 1 SPLINE, 1 ELLIPSE
Hidden   off      1 LINE
Frozen   frozen   1 LINE
"""

import os
import sys

import ezdxf

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "ssget.dxf")
doc = ezdxf.new("R2010")
doc.layers.add("Walls")
doc.layers.add("Doors")
doc.layers.add("Hidden").off()
doc.layers.add("Frozen").freeze()
msp = doc.modelspace()

msp.add_line((0, 0), (100, 0), dxfattribs={"layer": "Walls"})
msp.add_line((100, 0), (100, 80), dxfattribs={"layer": "Walls"})
msp.add_lwpolyline([(0, 0), (0, 80), (100, 80)], dxfattribs={"layer": "Walls"})
msp.add_circle((50, 40), 10, dxfattribs={"layer": "Walls"})

msp.add_line((40, 0), (60, 0), dxfattribs={"layer": "Doors"})
msp.add_arc((40, 0), 20, 0, 90, dxfattribs={"layer": "Doors"})
msp.add_text("Room 1", dxfattribs={"layer": "Doors", "height": 5}).set_placement((10, 60))
msp.add_mtext("Door\\Pswing", dxfattribs={"layer": "Doors", "char_height": 3, "insert": (10, 50)})

msp.add_point((5, 5))
hatch = msp.add_hatch(color=3)
hatch.paths.add_polyline_path([(70, 10), (90, 10), (90, 30), (70, 30)], is_closed=True)
msp.add_spline([(0, 100), (20, 120), (40, 100), (60, 120)])
msp.add_ellipse((150, 50), major_axis=(30, 0), ratio=0.5)

msp.add_line((0, -10), (100, -10), dxfattribs={"layer": "Hidden"})
msp.add_line((0, -20), (100, -20), dxfattribs={"layer": "Frozen"})

doc.saveas(out)
