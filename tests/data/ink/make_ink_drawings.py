#!/usr/bin/python3
"""Writes the drawings of the ink comparison tests (python3-ezdxf): run it in this folder to remake them.

dimensions.dxf  every kind of dimension ezdxf renders (linear, rotated, aligned, angular, radius,
                diameter, ordinate), each with its block of lines, arrowheads and text
linetypes.dxf   lines, circles and polylines in dashed, centre, hidden, phantom and dot linetypes, by layer
                and by entity, with linetype scales, in a drawing in metres whose linetypes are in metres too
fills.dxf       solid hatches with islands (by layer and in the white of ACI 7) and solids
tiny.dxf        an outline drawing of many segments under a pixel at fit zoom, and dots
long_dashes.dxf a 100 m line of 24 mm dashes: more dashes than a painter draws one by one
"""

import math

import ezdxf

# Dimension parts large enough to see at fit zoom.
DIMSTYLE = {"dimtxt": 4.0, "dimasz": 3.5, "dimexo": 1.5, "dimexe": 2.0, "dimgap": 1.0, "dimdec": 2, "dimlfac": 1.0}


def new():
    doc = ezdxf.new("R2010", setup=True, units=4)  # millimetres
    doc.header["$MEASUREMENT"] = 1
    return doc


def dimensions():
    doc = new()
    msp = doc.modelspace()
    msp.add_line((0, 0), (100, 0))
    msp.add_linear_dim(base=(50, 20), p1=(0, 0), p2=(100, 0), override=DIMSTYLE).render()
    msp.add_line((0, 50), (80, 110))
    msp.add_aligned_dim(p1=(0, 50), p2=(80, 110), distance=15, override=DIMSTYLE).render()
    msp.add_line((130, 0), (170, 40))
    msp.add_linear_dim(base=(190, 20), p1=(130, 0), p2=(170, 40), angle=90, override=DIMSTYLE).render()
    msp.add_circle((250, 50), 30)
    msp.add_radius_dim(center=(250, 50), radius=30, angle=45, override=DIMSTYLE).render()
    msp.add_circle((350, 50), 30)
    msp.add_diameter_dim(center=(350, 50), radius=30, angle=30, override=DIMSTYLE).render()
    msp.add_line((0, 150), (100, 150))
    msp.add_line((0, 150), (60, 210))
    msp.add_angular_dim_2l(base=(70, 190), line1=((0, 150), (100, 150)), line2=((0, 150), (60, 210)),
                           override=DIMSTYLE).render()
    msp.add_line((150, 150), (250, 150))
    msp.add_ordinate_x_dim(feature_location=(200, 150), offset=(10, 30), origin=(150, 150),
                           override=DIMSTYLE).render()
    doc.saveas("dimensions.dxf")


def linetypes():
    doc = new()
    doc.header["$INSUNITS"] = 6  # metres: the linetypes' dashes are metres too
    doc.header["$LTSCALE"] = 0.5
    msp = doc.modelspace()
    # The patterns of the ISO linetype file, in millimetres.
    iso = {"DASHED": [12.7, -6.35], "CENTER": [31.75, -6.35, 6.35, -6.35], "HIDDEN": [6.35, -3.175],
           "PHANTOM": [31.75, -6.35, 6.35, -6.35, 6.35, -6.35], "DOT": [0.0, -6.35]}
    for name, pattern in iso.items():
        if name in doc.linetypes:
            doc.linetypes.remove(name)
        doc.linetypes.add(name, pattern=[sum(abs(v) for v in pattern)] + pattern, description=name)
    for i, name in enumerate(iso):
        doc.layers.add("L_" + name, linetype=name)
        y = i * 30
        msp.add_line((0, y), (300, y), dxfattribs={"layer": "L_" + name})
        msp.add_line((0, y + 10), (300, y + 10), dxfattribs={"linetype": name, "ltscale": 2.0})
        msp.add_circle((360, y + 5), 12, dxfattribs={"linetype": name})
    msp.add_lwpolyline([(0, 160), (100, 200), (200, 160), (300, 200)], dxfattribs={"linetype": "CENTER"})
    doc.saveas("linetypes.dxf")


def fills():
    doc = new()
    doc.layers.add("WALLS", color=1)
    msp = doc.modelspace()
    hatch = msp.add_hatch(dxfattribs={"layer": "WALLS"})  # colour by layer
    hatch.set_solid_fill(color=256)
    hatch.paths.add_polyline_path([(0, 0), (100, 0), (100, 60), (0, 60)], is_closed=True, flags=1)
    hatch.paths.add_polyline_path([(20, 20), (50, 20), (50, 40), (20, 40)], is_closed=True, flags=16)
    white = msp.add_hatch(color=7)
    white.paths.add_polyline_path([(120, 0), (180, 0), (150, 50)], is_closed=True, flags=1)
    msp.add_solid([(0, 80), (40, 80), (0, 110), (40, 110)], dxfattribs={"color": 5})
    msp.add_solid([(60, 80), (100, 80), (80, 110)], dxfattribs={"color": 7})
    msp.add_lwpolyline([(0, 0), (180, 0), (180, 110), (0, 110)], close=True)
    doc.saveas("fills.dxf")


def tiny():
    doc = ezdxf.new("R12")
    doc.header["$INSUNITS"] = 4
    msp = doc.modelspace()
    # A frame at 0..2000, and inside it letters drawn of segments shorter than a pixel at fit zoom.
    msp.add_polyline2d([(0, 0), (2000, 0), (2000, 1200), (0, 1200)], close=True)
    for row in range(4):
        for col in range(10):
            cx, cy = 100 + col * 190, 150 + row * 280
            # A stroked "o" of 40 short chords and the dot of an "i".
            pts = [(cx + 10 * math.cos(t * math.pi / 20), cy + 15 * math.sin(t * math.pi / 20)) for t in range(41)]
            for a, b in zip(pts, pts[1:]):
                msp.add_line(a, b)
            msp.add_line((cx + 30, cy - 15), (cx + 30, cy + 10))
            msp.add_circle((cx + 30, cy + 20), 1.5)
            msp.add_point((cx + 45, cy))
    doc.saveas("tiny.dxf")


def long_dashes():
    doc = ezdxf.new("R2010", units=4)
    doc.linetypes.add("LONGDASH", pattern=[36, 24, -12], description="Long dash __ __")
    doc.modelspace().add_line((0, 0), (100000, 0), dxfattribs={"linetype": "LONGDASH"})
    doc.saveas("long_dashes.dxf")


if __name__ == "__main__":
    dimensions()
    linetypes()
    fills()
    tiny()
    long_dashes()
