#!/usr/bin/python3
"""Writes offset_shapes.dxf, the polylines of the OFFSET worked examples, with python3-ezdxf.

Entities in file order (they import as ids 1 to 5):
  1. a closed ring of four counter-clockwise quarter circles of radius 5 about the origin (a store keeps no
     closed polyline of two vertices, so the ring of two half circles is drawn as four quarters);
  2. a counter-clockwise unit square with its lower-left corner at (20, 0);
  3. an open polyline of a straight segment (0,20)-(10,20) and a half circle on to (20,20);
  4. an open two-point polyline (0,40)-(10,40);
  5. an open polyline (30,0), (40,0), (40,10) whose corner the blends round or cut.

Usage: make_offset_shapes.py [OUT.dxf]
"""

import sys

import ezdxf


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "offset_shapes.dxf"
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = 4  # millimetres: the drawing units of the examples
    msp = doc.modelspace()
    quarter = 0.41421356237309503  # tan(90 degrees / 4)
    ring = [(5, 0, 0, 0, quarter), (0, 5, 0, 0, quarter), (-5, 0, 0, 0, quarter), (0, -5, 0, 0, quarter)]
    msp.add_lwpolyline(ring, format="xyseb", close=True)
    msp.add_lwpolyline([(20, 0), (21, 0), (21, 1), (20, 1)], close=True)
    msp.add_lwpolyline([(0, 20, 0, 0, 0), (10, 20, 0, 0, 1), (20, 20, 0, 0, 0)], format="xyseb")
    msp.add_lwpolyline([(0, 40), (10, 40)])
    msp.add_lwpolyline([(30, 0), (40, 0), (40, 10)])
    doc.saveas(out)


if __name__ == "__main__":
    main()
