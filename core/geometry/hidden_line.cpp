/*
 * Splits projected edges into visible and hidden segments against a set of triangles. Points pass
 * through camera into plane coordinates plus a depth, and addEdge and addFace keep those with a
 * usable extent in the view. projectSegments then indexes the faces by their flat boxes, gathers
 * for each edge the parameter ranges that faces cover, and sweeps those ranges into segments.
 * Edges and faces must come from the same view, since depths are compared directly.
 */
#include "core/geometry/hidden_line.h"

#include <algorithm>
#include <cmath>

namespace ov::make2d {

// Depth is the dot product of p with viewNormal(view), so it grows towards the viewer; both
// switches must change together. Front takes (1, 2, 3) to x 1, y 3, depth -2.
CameraPoint camera(Vec3 p, Make2DView view) {
    switch (view) {
        case Make2DView::Top: return {p.x, p.y, p.z};
        case Make2DView::Front: return {p.x, p.z, -p.y};
        case Make2DView::Right: return {p.y, p.z, p.x};
        case Make2DView::Left: return {-p.y, p.z, -p.x};
        case Make2DView::Back: return {-p.x, p.z, p.y};
        case Make2DView::Bottom: return {p.x, -p.y, -p.z};
        default:
            return {(p.x + p.y) * 0.7071067811865476, (-p.x + p.y + 2.0 * p.z) * 0.408248290463863,
                    (p.x - p.y + p.z) * 0.5773502691896257};
    }
}

Vec3 viewNormal(Make2DView view) {
    switch (view) {
        case Make2DView::Top: return {0, 0, 1};
        case Make2DView::Front: return {0, -1, 0};
        case Make2DView::Right: return {1, 0, 0};
        case Make2DView::Left: return {-1, 0, 0};
        case Make2DView::Back: return {0, 1, 0};
        case Make2DView::Bottom: return {0, 0, -1};
        default: return {0.5773502691896258, -0.5773502691896258, 0.5773502691896258};
    }
}

void addEdge(std::vector<Edge>& edges, CameraPoint a, CameraPoint b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // An edge seen end-on shrinks to a point and is dropped. The negated test also drops
    // coordinates that are not numbers.
    if (!(dx * dx + dy * dy > 1e-16)) return;
    edges.push_back({a, b});
}

void addFace(std::vector<Face>& faces, CameraPoint a, CameraPoint b, CameraPoint c) {
    const double area2 = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    // A face seen edge-on hides nothing, and appendFacePieces divides by area2, so near-zero areas
    // must stay out. The sign is kept as the winding.
    if (!(std::fabs(area2) > 1e-12)) return;
    Face face{a, b, c, {}, area2};
    face.bounds.expand(Vec2{a.x, a.y});
    face.bounds.expand(Vec2{b.x, b.y});
    face.bounds.expand(Vec2{c.x, c.y});
    faces.push_back(face);
}

double projectionEps(const std::vector<Edge>& edges) {
    double scale = 1.0;
    for (const Edge& e : edges) scale = std::max({scale, std::fabs(e.a.depth), std::fabs(e.b.depth)});
    // Depth rounding grows with magnitude: a largest depth of 1000 gives 1e-7, and the floor is
    // 1e-10.
    return 1e-10 * scale;
}

// Stores the address of faces, not a copy, so the vector must outlive the index. Building reorders
// entries_, and order_ then records which face landed at each position.
FaceBvh::FaceBvh(const std::vector<Face>& faces) : faces_(&faces), entries_(faces.size()), order_(faces.size()) {
    for (std::uint64_t k = 0; k < faces.size(); ++k) entries_[k] = {faces[k].bounds, k};
    if (!faces.empty()) {
        nodes_.reserve(2 * faces.size() + 1);
        build(0, faces.size());
    }
    for (std::uint64_t k = 0; k < entries_.size(); ++k) order_[k] = entries_[k].face;
}

std::uint64_t FaceBvh::build(std::uint64_t first, std::uint64_t last) {
    const std::uint64_t index = nodes_.size();
    nodes_.emplace_back();
    Aabb2 bounds = entries_[first].bounds;
    for (std::uint64_t k = first + 1; k < last; ++k) {
        const Aabb2& b = entries_[k].bounds;
        bounds.minX = std::min(bounds.minX, b.minX);
        bounds.minY = std::min(bounds.minY, b.minY);
        bounds.maxX = std::max(bounds.maxX, b.maxX);
        bounds.maxY = std::max(bounds.maxY, b.maxY);
    }
    // The node is reached by index, not by a held reference, because the recursive calls below
    // append to nodes_.
    nodes_[index].bounds = bounds;
    nodes_[index].first = first;
    nodes_[index].last = last;
    if (last - first > kLeafFaces) {
        const bool alongX = (bounds.maxX - bounds.minX) >= (bounds.maxY - bounds.minY);
        // Splitting by count leaves both halves non-empty even when all boxes coincide: 9 faces
        // become 4 and 5. The comparators use min + max, twice the centre, which orders the same.
        const std::uint64_t mid = first + (last - first) / 2;
        const auto at = [&](std::uint64_t k) { return entries_.begin() + static_cast<std::ptrdiff_t>(k); };
        if (alongX)
            std::nth_element(at(first), at(mid), at(last), [](const Entry& l, const Entry& r) {
                return l.bounds.minX + l.bounds.maxX < r.bounds.minX + r.bounds.maxX;
            });
        else
            std::nth_element(at(first), at(mid), at(last), [](const Entry& l, const Entry& r) {
                return l.bounds.minY + l.bounds.maxY < r.bounds.minY + r.bounds.maxY;
            });
        const std::uint64_t left = build(first, mid);
        const std::uint64_t right = build(mid, last);
        nodes_[index].left = static_cast<std::int32_t>(left);
        nodes_[index].right = static_cast<std::int32_t>(right);
    }
    return index;
}

namespace {

double cross(double ux, double uy, double wx, double wy) { return ux * wy - uy * wx; }

}  // namespace

// Clips the edge's range 0..1 to the triangle, then keeps the part lying behind it. Multiplying by
// s makes inside positive for either winding.
void appendFacePieces(const Edge& edge, const Face& face, double eps, std::vector<Piece>& pieces) {
    const double s = face.area2 > 0 ? 1.0 : -1.0;
    const double dx = edge.b.x - edge.a.x;
    const double dy = edge.b.y - edge.a.y;
    double lo = 0.0;
    double hi = 1.0;
    const CameraPoint* corners[3] = {&face.a, &face.b, &face.c};
    for (int k = 0; k < 3; ++k) {
        const CameraPoint& v = *corners[k];
        const CameraPoint& next = *corners[(k + 1) % 3];
        const double ex = next.x - v.x;
        const double ey = next.y - v.y;
        const double r = s * cross(ex, ey, dx, dy);
        const double p = s * cross(ex, ey, edge.a.x - v.x, edge.a.y - v.y);
        // A parallel edge has one side value along its whole length, so it is either rejected here
        // or left unlimited by this side.
        if (std::fabs(r) < 1e-14) {
            if (!(p >= -eps)) return;
        } else if (r > 0) {
            // Inside means p + t * r >= -eps. For the side (0,0) to (4,0) and an edge from (1,-1)
            // to (1,3), r is 16 and p is -4, so lo becomes about 0.25.
            lo = std::max(lo, (-eps - p) / r);
        } else {
            hi = std::min(hi, (-eps - p) / r);
        }
        if (!(hi > lo + 1e-12)) return;
    }
    // Positive where the face is nearer than the edge by more than eps, so an edge lying in a face
    // is not hidden by it. Both depths are linear in t, so the two ends decide the whole range.
    const auto gap = [&](double t) {
        const double qx = edge.a.x + t * dx;
        const double qy = edge.a.y + t * dy;
        const double wa = cross(face.c.x - face.b.x, face.c.y - face.b.y, qx - face.b.x, qy - face.b.y) / face.area2;
        const double wb = cross(face.a.x - face.c.x, face.a.y - face.c.y, qx - face.c.x, qy - face.c.y) / face.area2;
        const double wc = 1.0 - wa - wb;
        const double faceDepth = wa * face.a.depth + wb * face.b.depth + wc * face.c.depth;
        const double edgeDepth = edge.a.depth + t * (edge.b.depth - edge.a.depth);
        return faceDepth - edgeDepth - eps;
    };
    const double gl = gap(lo);
    const double gh = gap(hi);
    Piece piece;
    if (gl <= 0 && gh <= 0) return;
    if (gl > 0 && gh > 0) {
        piece = {lo, hi};
    } else {
        if (std::fabs(gh - gl) < 1e-16) return;
        // The edge pierces the face here: gaps of -1 and 3 over 0..1 cross at 0.25, hiding
        // 0.25..1.
        const double tx = std::clamp(lo - (hi - lo) * gl / (gh - gl), lo, hi);
        piece = gl <= 0 ? Piece{tx, hi} : Piece{lo, tx};
    }
    if (piece.t1 - piece.t0 > 1e-9) pieces.push_back(piece);
}

void appendPieces(const Edge& edge, const FaceBvh& bvh, double eps, std::vector<Piece>& pieces) {
    Aabb2 box;
    box.expand(Vec2{edge.a.x, edge.a.y});
    box.expand(Vec2{edge.b.x, edge.b.y});
    bvh.query(box, [&](const Face& face) { appendFacePieces(edge, face, eps, pieces); });
}

// Sorts pieces in place, then walks them with c as the end of the part already handled. Pieces
// 0.2..0.5 and 0.4..0.7 give visible 0..0.2, hidden 0.2..0.5 and 0.5..0.7, and visible 0.7..1.
// Without pieces the whole edge is visible.
void sweepEdge(const Edge& edge, std::vector<Piece>& pieces, std::vector<ProjectedSegment>& out) {
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& l, const Piece& r) { return l.t0 < r.t0 || (l.t0 == r.t0 && l.t1 < r.t1); });
    const double dx = edge.b.x - edge.a.x;
    const double dy = edge.b.y - edge.a.y;
    const auto emit = [&](double u, double v, bool hidden) {
        const Vec2 a{edge.a.x + u * dx, edge.a.y + u * dy};
        const Vec2 b{edge.a.x + v * dx, edge.a.y + v * dy};
        const double lx = b.x - a.x;
        const double ly = b.y - a.y;
        if (lx * lx + ly * ly > 1e-14) out.push_back({a, b, hidden});
    };
    double c = 0.0;
    for (const Piece& piece : pieces) {
        if (piece.t0 > c + 1e-9) emit(c, piece.t0, false);
        if (piece.t1 > c) {
            const double m = std::max(piece.t0, c);
            if (piece.t1 - m >= 1e-9) emit(m, piece.t1, true);
            // Advances even when the hidden sliver was too short to emit, so it is not reported as
            // visible later.
            c = piece.t1;
        }
    }
    if (c < 0.999999999) emit(c, 1.0, false);
}

std::vector<ProjectedSegment> projectSegments(const std::vector<Edge>& edges, const std::vector<Face>& faces) {
    const double eps = projectionEps(edges);
    const FaceBvh bvh(faces);
    std::vector<ProjectedSegment> out;
    out.reserve(2 * edges.size());
    std::vector<Piece> pieces;
    for (const Edge& edge : edges) {
        // Ranges are parameters of one edge and mean nothing on the next.
        pieces.clear();
        appendPieces(edge, bvh, eps, pieces);
        sweepEdge(edge, pieces, out);
    }
    return out;
}

}  // namespace ov::make2d
