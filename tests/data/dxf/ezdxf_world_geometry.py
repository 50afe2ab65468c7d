#!/usr/bin/python3
"""World geometry of a DXF drawing as python3-ezdxf resolves it, for the DXF import's world-geometry test.

make OUT.dxf   writes a drawing (in inches) whose blocks hold lines, arcs, circles, an ellipse, a bulged
               polyline, a rational spline and hatches, placed plain, mirrored, rotated, scaled unevenly,
               as arrays, nested three deep and in a mirrored object coordinate system.
dump FILE.dxf  reads any drawing and prints every leaf entity of model space and the active paper space in
               world coordinates (drawing units), each block reference resolved by ezdxf itself: arrays cell by
               cell through Insert.multi_insert(), block content transformed as Insert.virtual_entities()
               transforms it, nested references recursively as ezdxf.disassemble.recursive_decompose resolves
               them (see walk). Lines of the output:

  UNITS code                                 the $INSUNITS value (4 when absent)
  LINE x0 y0 x1 y1
  CONIC closed cx cy ax ay bx by t0 t1       arcs, circles, ellipses: c + a cos t + b sin t, t0 <= t <= t1
  POLYLINE closed n (x y bulge){n}           bulges as seen from +z
  SPLINE closed degree n (x y w){n} m k{m}   control points, weights, knots
  DENSE n (x y){n}                           after POLYLINE and SPLINE: the curve flattened within 1e-6
                                             by ezdxf's construction tools (arcs of bulges by bulge_to_arc)
  HATCH loops                                then one DENSE line per boundary loop

Entities of other kinds are not printed.
"""

import math
import sys

import ezdxf
from ezdxf.entities.boundary_paths import BoundaryPathType, EdgeType
from ezdxf.entities import Ellipse
from ezdxf.math.transformtools import NonUniformScalingError
from ezdxf.math import ConstructionArc, Matrix44, Vec2, Vec3, arc_angle_span_deg, bulge_to_arc, ellipse_param_span

FLATTEN = 1e-6


def num(v):
    return repr(float(v))


def pts(points):
    return " ".join(num(p[0]) + " " + num(p[1]) for p in points)


def dense(points):
    points = list(points)
    return "DENSE %d %s" % (len(points), pts(points))


def conic(out, closed, c, a, b, t0, t1):
    out.append("CONIC %d %s %s %s" % (closed, pts([c, a, b]), num(t0), num(t1)))


def chain(pieces, start=None):
    """Joins curve pieces into one point list, each turned to begin where the one before it ended."""
    pieces = [[Vec2(p) for p in piece] for piece in pieces]
    pieces = [p for p in pieces if p]
    if start is None and len(pieces) > 1:
        a, b = pieces[0], pieces[1]
        if min(a[0].distance(b[0]), a[0].distance(b[-1])) < min(a[-1].distance(b[0]), a[-1].distance(b[-1])):
            a.reverse()
    out = [Vec2(start)] if start is not None else []
    for piece in pieces:
        if out and piece[-1].distance(out[-1]) < piece[0].distance(out[-1]):
            piece.reverse()
        out.extend(piece)
    return out


def arc_piece(center, radius, start, end):
    """An arc counter-clockwise from start to end (radians), flattened by ezdxf's ConstructionArc."""
    return ConstructionArc(center, radius, math.degrees(start), math.degrees(end)).flattening(FLATTEN)


def bulge_path(verts, bulges, closed):
    pieces = []
    count = len(verts) if closed else len(verts) - 1
    for i in range(count):
        p, q, b = verts[i], verts[(i + 1) % len(verts)], bulges[i]
        if b == 0:
            pieces.append([p, q])
        else:
            center, start, end, radius = bulge_to_arc(p, q, b)
            pieces.append(arc_piece(center, radius, start, end))
    return chain(pieces, verts[0])


def hatch_loop(path):
    """One boundary path in the hatch's OCS, every edge as ezdxf's construction tool gives it."""
    if path.type == BoundaryPathType.POLYLINE:
        verts = [Vec2(v[0], v[1]) for v in path.vertices]
        return bulge_path(verts, [v[2] for v in path.vertices], True)
    pieces = []
    for edge in path.edges:
        if edge.type == EdgeType.LINE:
            pieces.append([edge.start, edge.end])
        else:  # arcs, elliptic arcs and splines
            pieces.append(edge.construction_tool().flattening(FLATTEN))
    return chain(pieces)


def emit(e, out):
    t = e.dxftype()
    if t == "LINE":
        out.append("LINE " + pts([e.dxf.start, e.dxf.end]))
    elif t in ("ARC", "CIRCLE"):
        ocs = e.ocs()
        r = e.dxf.radius
        c = ocs.to_wcs(e.dxf.center)
        a = ocs.to_wcs(Vec3(r, 0, 0))
        b = ocs.to_wcs(Vec3(0, r, 0))
        if t == "CIRCLE":
            conic(out, 1, c, a, b, 0.0, 2 * math.pi)
        else:
            t0 = math.radians(e.dxf.start_angle)
            conic(out, 0, c, a, b, t0, t0 + math.radians(arc_angle_span_deg(e.dxf.start_angle, e.dxf.end_angle)))
    elif t == "ELLIPSE":
        t0 = e.dxf.start_param
        sweep = ellipse_param_span(t0, e.dxf.end_param)
        closed = math.isclose(sweep, math.tau)
        conic(out, int(closed), e.dxf.center, e.dxf.major_axis, e.minor_axis, t0, t0 + sweep)
    elif t == "LWPOLYLINE":
        z = e.dxf.extrusion.z
        assert abs(abs(z) - 1) < 1e-9, "a polyline outside the drawing plane"
        bulges = [b * math.copysign(1, z) for _, _, b in e.get_points("xyb")]
        verts = [Vec2(v) for v in e.vertices_in_wcs()]
        out.append("POLYLINE %d %d %s" % (e.closed, len(bulges), " ".join(
            "%s %s %s" % (num(v.x), num(v.y), num(b)) for v, b in zip(verts, bulges))))
        out.append(dense(bulge_path(verts, bulges, e.closed)))
    elif t == "SPLINE":
        cps = e.control_points
        ws = list(e.weights) or [1.0] * len(cps)
        knots = list(e.knots)
        out.append("SPLINE %d %d %d %s %d %s" % (
            e.closed, e.dxf.degree, len(cps), " ".join("%s %s %s" % (num(p[0]), num(p[1]), num(w))
                                                      for p, w in zip(cps, ws)),
            len(knots), " ".join(num(k) for k in knots)))
        out.append(dense(e.construction_tool().flattening(FLATTEN)))
    elif t == "HATCH":
        ocs = e.ocs()
        z = e.dxf.elevation.z
        loops = [hatch_loop(p) for p in e.paths]
        out.append("HATCH %d" % len(loops))
        for loop in loops:
            out.append(dense(ocs.to_wcs(Vec3(p.x, p.y, z)) for p in loop))


def world_copies(e, m):
    """The block entity e in world coordinates, transformed the way ezdxf's Insert.virtual_entities() does
    (explode.virtual_block_reference_entities): a copy transformed by the matrix, an arc or circle under
    uneven scaling as an ellipse, a bulged polyline under uneven scaling as its lines and arcs."""
    try:
        copy = e.copy().transform(m)
        if e.dxftype() == "ELLIPSE" and math.isclose(ellipse_param_span(e.dxf.start_param, e.dxf.end_param), math.tau):
            # Ellipse.transform() takes an end parameter a hair above 2 pi for a tiny arc: a full one stays full.
            copy.dxf.end_param = copy.dxf.start_param + math.tau
        return [copy]
    except NonUniformScalingError:
        if e.dxftype() in ("ARC", "CIRCLE"):
            return [Ellipse.from_arc(e).transform(m)]
        if e.dxftype() in ("LWPOLYLINE", "POLYLINE"):
            return [c for v in e.virtual_entities() for c in world_copies(v, m)]
        raise


def walk(entities, out, m=None, depth=0):
    """Every leaf below the entities, an array cell by cell (Insert.multi_insert()). Nested references are
    resolved by composing ezdxf's Insert.matrix44() of every level, not by transforming the nested INSERT
    as virtual_entities() would: Insert.transform() keeps a nested array's spacing as it was, so the cells
    of an array inside a scaled reference would sit at unscaled distances."""
    for e in entities:
        if e.dxftype() != "INSERT":
            for leaf in ([e] if m is None else world_copies(e, m)):
                emit(leaf, out)
        elif depth < 64:
            for cell in (e.multi_insert() if e.mcount > 1 else [e]):
                cm = cell.matrix44() if m is None else Matrix44.chain(cell.matrix44(), m)
                walk(cell.block(), out, cm, depth + 1)


def dump(file):
    doc = ezdxf.readfile(file)
    out = ["UNITS %d" % doc.header.get("$INSUNITS", 4)]
    walk(doc.modelspace(), out)
    paper = doc.blocks.get("*Paper_Space")
    if paper is not None:
        walk(paper, out)
    print("\n".join(out))


def make(file):
    doc = ezdxf.new("R2018")
    doc.header["$INSUNITS"] = 1  # inches: every coordinate reaches the document times 25.4

    leaf = doc.blocks.new("LEAF", base_point=(0.5, -0.25))
    leaf.add_line((0, 0), (2, 0.5))
    leaf.add_arc((1, 1), 0.75, 20, 250)
    leaf.add_circle((-1, 0.5), 0.4)
    leaf.add_ellipse((0, -1.5), major_axis=(1.2, 0.3), ratio=0.4, start_param=0.3, end_param=5.0)
    leaf.add_lwpolyline([(0, 2, 0.4), (1.5, 2, 0), (1.5, 3, -0.8), (0, 3, 0)], format="xyb", close=True)
    s = leaf.add_spline()
    s.dxf.degree = 3
    s.control_points = [(-2, -2), (-1, -0.5), (0, -2.5), (1, -1), (2, -2.2)]
    s.knots = [0, 0, 0, 0, 0.35, 1, 1, 1, 1]
    s.weights = [1, 2.5, 0.6, 1.4, 1]
    h = leaf.add_hatch()
    h.paths.add_polyline_path([(3, 0, 0), (4, 0, 0.5), (4, 1, 0), (3, 1, 0)], is_closed=True)
    edges = h.paths.add_edge_path()
    edges.add_line((5, 0), (6, 0))
    edges.add_arc((6, 0.5), 0.5, -90, 90, ccw=True)
    edges.add_line((6, 1), (5, 1))
    edges.add_line((5, 1), (5, 0))

    # Straight polylines only: ezdxf splits a bulged one under uneven scaling into lines and arcs.
    skew = doc.blocks.new("SKEW", base_point=(0, 0))
    skew.add_line((0, 0), (1, 1))
    skew.add_arc((0, 0), 1, 30, 160)
    skew.add_circle((2, 0), 0.5)
    skew.add_lwpolyline([(0, 0), (1, 0), (1, 1)])
    s = skew.add_spline()
    s.dxf.degree = 2
    s.control_points = [(0, 0), (1, 2), (2, -1), (3, 0.5)]
    s.knots = [0, 0, 0, 0.5, 1, 1, 1]
    s.weights = [1, 0.5, 2, 1]
    h = skew.add_hatch()
    h.paths.add_polyline_path([(0, -1, 0.6), (1, -1, 0), (1, -2, 0)], is_closed=True)

    nest = doc.blocks.new("NEST", base_point=(1, -1))
    nest.add_blockref("LEAF", (3, 2), dxfattribs={"rotation": 30, "xscale": 0.5, "yscale": 0.5})
    nest.add_line((-1, -1), (1, 1))

    deep = doc.blocks.new("DEEP", base_point=(0, 0))
    deep.add_blockref("NEST", (10, 0), dxfattribs={"rotation": 120, "xscale": -1})
    deep.add_blockref("LEAF", (0, 10), dxfattribs={
        "rotation": 15, "column_count": 2, "row_count": 2, "column_spacing": 8, "row_spacing": 6})

    msp = doc.modelspace()
    msp.add_blockref("LEAF", (0, 0))
    msp.add_blockref("LEAF", (20, 0), dxfattribs={"xscale": -1})  # mirrored about y
    msp.add_blockref("LEAF", (40, 0), dxfattribs={"yscale": -2, "xscale": 2, "rotation": 45})
    msp.add_blockref("LEAF", (60, 0), dxfattribs={"rotation": 73.5, "xscale": 1.5, "yscale": 1.5})
    msp.add_blockref("LEAF", (0, 30), dxfattribs={
        "rotation": 20, "column_count": 3, "row_count": 2, "column_spacing": 9, "row_spacing": 7})
    msp.add_blockref("NEST", (50, 30), dxfattribs={"rotation": -35})
    msp.add_blockref("DEEP", (0, 70), dxfattribs={"rotation": 200, "xscale": -1.25, "yscale": 1.25})
    # Mirrored through its object coordinate system: the insertion point (5, 3) lands at (-5, 3).
    msp.add_blockref("LEAF", (5, 3), dxfattribs={"extrusion": (0, 0, -1), "rotation": 10})
    msp.add_blockref("SKEW", (80, 0), dxfattribs={"xscale": 2, "yscale": 0.5})
    msp.add_blockref("SKEW", (80, 20), dxfattribs={"xscale": 1.5, "yscale": -0.75, "rotation": 30})
    msp.add_arc((100, 50), 3, 300, 40, dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_ellipse((100, 60), major_axis=(0, 4), ratio=0.3)
    doc.saveas(file)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("make", "dump"):
        sys.exit(__doc__)
    (make if sys.argv[1] == "make" else dump)(sys.argv[2])


if __name__ == "__main__":
    main()
