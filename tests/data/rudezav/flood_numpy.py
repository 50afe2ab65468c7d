#!/usr/bin/env python3
"""An independent NumPy version of the RUDEZAV grid flood, for the differential test and the benchmark.

Input file: first line "cell iterations sx sy", then one wall "ax ay bx by" per line.
Output: "status <ok|fail>", "closed N", "open N", "exterior F", "mass_error F", "wet N" (cells above 1e-5 before
the cut to 160), then "cell x y mass exterior" for the kept cells and "exit x y" for the exits, heaviest first.
With --time the script also prints "seconds F": the time of the grid, the wall flags and the flood.
"""

import math
import sys
import time

import numpy as np

LD = np.longdouble


def llround(v):
    return int(math.copysign(math.floor(abs(v) + 0.5), v))


def crosses(p0x, p0y, p1x, p1y, q0x, q0y, q1x, q1y):
    box = ~((np.minimum(q0x, q1x) > np.maximum(p0x, p1x)) | (np.minimum(p0x, p1x) > np.maximum(q0x, q1x))
            | (np.minimum(q0y, q1y) > np.maximum(p0y, p1y)) | (np.minimum(p0y, p1y) > np.maximum(q0y, q1y)))
    p0x, p0y, p1x, p1y = LD(p0x), LD(p0y), LD(p1x), LD(p1y)
    q0x, q0y, q1x, q1y = LD(q0x), LD(q0y), LD(q1x), LD(q1y)
    ux, uy = p1x - p0x, p1y - p0y
    d1 = ux * (q0y - p0y) - uy * (q0x - p0x)
    d2 = ux * (q1y - p0y) - uy * (q1x - p0x)
    vx, vy = q1x - q0x, q1y - q0y
    d3 = vx * (p0y - q0y) - vy * (p0x - q0x)
    d4 = vx * (p1y - q0y) - vy * (p1x - q0x)
    s1 = ((d1 <= 0) & (d2 >= 0)) | ((d1 >= 0) & (d2 <= 0))
    s2 = ((d3 <= 0) & (d4 >= 0)) | ((d3 >= 0) & (d4 <= 0))
    return box & s1 & s2


def loops(walls, t):
    """Closed loops (components where every vertex has two edges, 3+ edges, nonzero area) and unlooped edges."""
    index, verts, edges = {}, [], []
    for ax, ay, bx, by in walls:
        if math.hypot(bx - ax, by - ay) <= t:
            continue
        ids = []
        for x, y in ((ax, ay), (bx, by)):
            key = (llround(x / t), llround(y / t))
            if key not in index:
                index[key] = len(verts)
                verts.append((x, y))
            ids.append(index[key])
        edges.append(tuple(ids))
    if any(a == b for a, b in edges):
        return None, edges
    parent = list(range(len(verts)))

    def find(v):
        while parent[v] != v:
            parent[v] = parent[parent[v]]
            v = parent[v]
        return v

    degree = [0] * len(verts)
    for a, b in edges:
        degree[a] += 1
        degree[b] += 1
        parent[find(a)] = find(b)
    groups = {}
    for k, (a, b) in enumerate(edges):
        groups.setdefault(find(a), []).append(k)
    found = []
    unlooped = 0
    for members in groups.values():
        vs = {v for k in members for v in edges[k]}
        if len(members) < 3 or any(degree[v] != 2 for v in vs):
            unlooped += len(members)
            continue
        # Walk the cycle for its area.
        adjacency = {}
        for k in members:
            a, b = edges[k]
            adjacency.setdefault(a, []).append(b)
            adjacency.setdefault(b, []).append(a)
        start = edges[members[0]][0]
        prev, cur, twice = None, start, 0.0
        ring = []
        while True:
            ring.append(cur)
            nxt = adjacency[cur][0] if adjacency[cur][0] != prev else adjacency[cur][1]
            prev, cur = cur, nxt
            if cur == start:
                break
        for i, v in enumerate(ring):
            x0, y0 = verts[v]
            x1, y1 = verts[ring[(i + 1) % len(ring)]]
            twice += x0 * y1 - x1 * y0
        if abs(twice) > 1e-12:
            found.append([(verts[a], verts[b]) for a, b in (edges[k] for k in members)])
        else:
            unlooped += len(members)
    return found, edges


def source_inside(found, sx, sy, t):
    inside = False
    for loop in found:
        for (ax, ay), (bx, by) in loop:
            dx, dy = bx - ax, by - ay
            l2 = dx * dx + dy * dy
            if l2 > 0:
                length = math.sqrt(l2)
                along = dx * (sx - ax) + dy * (sy - ay)
                if -t * length <= along <= t * length + l2 and abs((sx - ax) * dy - (sy - ay) * dx) <= t * length:
                    return "touch"
            if (ay > sy) != (by > sy) and sx < ax + (sy - ay) * dx / dy:
                inside = not inside
    return "inside" if inside else "outside"


def flood(walls, cell, iterations, sx, sy):
    w = np.asarray(walls, dtype=np.float64).reshape(-1, 4)
    ax, ay, bx, by = w[:, 0], w[:, 1], w[:, 2], w[:, 3]
    min_x = min(ax.min(), bx.min())
    max_x = max(ax.max(), bx.max())
    min_y = min(ay.min(), by.min())
    max_y = max(ay.max(), by.max())
    nx = int(math.ceil((max_x - min_x) / cell)) + 14
    ny = int(math.ceil((max_y - min_y) / cell)) + 14
    ox, oy = min_x - 6 * cell, min_y - 6 * cell
    cx = ox + (np.arange(nx) + 0.5) * cell
    cy = oy + (np.arange(ny) + 0.5) * cell

    c0 = np.clip(np.floor((np.minimum(ax, bx) - ox) / cell) - 2, 0, nx - 1).astype(np.int64)
    c1 = np.clip(np.ceil((np.maximum(ax, bx) - ox) / cell) + 2, 0, nx - 1).astype(np.int64)
    r0 = np.clip(np.floor((np.minimum(ay, by) - oy) / cell) - 2, 0, ny - 1).astype(np.int64)
    r1 = np.clip(np.ceil((np.maximum(ay, by) - oy) / cell) + 2, 0, ny - 1).astype(np.int64)
    widths = c1 - c0 + 1
    counts = widths * (r1 - r0 + 1)
    east = np.zeros((ny, nx), dtype=bool)
    north = np.zeros((ny, nx), dtype=bool)
    chunk = 4096
    for s in range(0, len(w), chunk):
        sl = slice(s, s + chunk)
        n = counts[sl]
        k = np.repeat(np.arange(s, s + len(n)), n)
        off = np.arange(n.sum()) - np.repeat(np.cumsum(n) - n, n)
        col = c0[k] + off % widths[k]
        row = r0[k] + off // widths[k]
        px, py = cx[col], cy[row]
        e = col + 1 < nx
        hit = crosses(px[e], py[e], cx[col[e] + 1], py[e], ax[k[e]], ay[k[e]], bx[k[e]], by[k[e]])
        east[row[e][hit], col[e][hit]] = True
        m = row + 1 < ny
        hit = crosses(px[m], py[m], px[m], cy[row[m] + 1], ax[k[m]], ay[k[m]], bx[k[m]], by[k[m]])
        north[row[m][hit], col[m][hit]] = True

    ke = np.where(east, 0.0, 0.22)
    ke[:, -1] = 0.0
    kn = np.where(north, 0.0, 0.22)
    kn[-1, :] = 0.0
    water = np.zeros((ny, nx))
    sc = min(max(int(math.floor((sx - ox) / cell)), 0), nx - 1)
    sr = min(max(int(math.floor((sy - oy) / cell)), 0), ny - 1)
    water[sr, sc] = 100.0
    fe = np.zeros((ny, nx))
    fn = np.zeros((ny, nx))
    fe_in = np.zeros((ny, nx))
    fn_in = np.zeros((ny, nx))
    for _ in range(iterations):
        fe[:, :-1] = (water[:, :-1] - water[:, 1:]) * ke[:, :-1]
        fn[:-1, :] = (water[:-1, :] - water[1:, :]) * kn[:-1, :]
        fe_in[:, 1:] = fe[:, :-1]
        fn_in[1:, :] = fn[:-1, :]
        water += (fe_in - fe) + (fn_in - fn)
    return dict(water=water, east=east, north=north, cx=cx, cy=cy, box=(min_x, min_y, max_x, max_y))


def collect(g, cell):
    water, east, north, cx, cy = g["water"], g["east"], g["north"], g["cx"], g["cy"]
    min_x, min_y, max_x, max_y = g["box"]
    ny, nx = water.shape
    inx = (cx >= min_x) & (cx <= max_x)
    iny = (cy >= min_y) & (cy <= max_y)
    inside = iny[:, None] & inx[None, :]
    exterior = ~inside
    total = water.sum()
    exterior_total = water[exterior].sum()
    flat = water.ravel()
    wet = np.nonzero(flat > 1e-5)[0]
    order = wet[np.argsort(-flat[wet], kind="stable")]
    cells = [(cx[i % nx], cy[i // nx], flat[i], bool(exterior.ravel()[i])) for i in order[:160]]
    open_in = np.zeros((ny, nx), dtype=bool)
    open_in[:, 1:] |= inside[:, :-1] & ~east[:, :-1]
    open_in[:, :-1] |= inside[:, 1:] & ~east[:, :-1]
    open_in[1:, :] |= inside[:-1, :] & ~north[:-1, :]
    open_in[:-1, :] |= inside[1:, :] & ~north[:-1, :]
    cand = np.nonzero((exterior & (water > 1e-4) & open_in).ravel())[0]
    cand = cand[np.argsort(-flat[cand], kind="stable")]
    exits = []
    for i in cand:
        if len(exits) == 12:
            break
        p = (cx[i % nx], cy[i // nx])
        if all(math.hypot(p[0] - q[0], p[1] - q[1]) >= 3 * cell for q in exits):
            exits.append(p)
    return cells, exits, exterior_total / 100.0, abs(total - 100.0) / 100.0, len(wet)


def main():
    path = sys.argv[1]
    timed = "--time" in sys.argv[2:]
    with open(path) as f:
        head = f.readline().split()
        cell, iterations, sx, sy = float(head[0]), int(head[1]), float(head[2]), float(head[3])
        walls = [tuple(float(v) for v in line.split()) for line in f if line.strip()]
    t = 1e-5 * cell
    found, edges = loops(walls, t)
    out = []
    if found is None:
        print("status fail contour")
        return
    out.append("closed %d" % len(found))
    out.append("open %d" % (len(edges) - sum(len(l) for l in found)))
    if found and source_inside(found, sx, sy, t) != "inside":
        print("status fail source")
        print("\n".join(out))
        return
    start = time.perf_counter()
    g = flood(walls, cell, iterations, sx, sy)
    seconds = time.perf_counter() - start
    cells, exits, fraction, error, wet = collect(g, cell)
    print("status ok")
    print("\n".join(out))
    print("exterior %.17g" % fraction)
    print("mass_error %.17g" % error)
    print("wet %d" % wet)
    for x, y, m, e in cells:
        print("cell %.17g %.17g %.17g %d" % (x, y, m, 1 if e else 0))
    for x, y in exits:
        print("exit %.17g %.17g" % (x, y))
    if timed:
        print("seconds %.9f" % seconds)


if __name__ == "__main__":
    main()
