#pragma once
// Hidden-line visibility of MAKE2D: model points mapped into one of seven fixed cameras, feature edges split
// into visible and hidden stretches by the triangles in front of them. Pure functions over plain value lists;
// the triangles are indexed in a 2D bounding-volume hierarchy so an edge meets only faces its box touches.

#include <cstdint>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

enum class Make2DView : std::int32_t { Iso = 0, Top = 1, Front = 2, Right = 3, Left = 4, Back = 5, Bottom = 6 };

namespace make2d {

// Right-handed camera frame: x, y on the drawing plane in model units, depth growing towards the viewer.
struct CameraPoint {
    double x = 0.0;
    double y = 0.0;
    double depth = 0.0;
};

// A feature line in camera space; its parameter runs from 0 at a to 1 at b.
struct Edge {
    CameraPoint a;
    CameraPoint b;
};

struct Face {
    CameraPoint a;
    CameraPoint b;
    CameraPoint c;
    Aabb2 bounds;
    double area2 = 0.0;  // doubled signed area in the drawing plane; its sign is the winding
};

// One hidden stretch [t0, t1] of an edge.
struct Piece {
    double t0 = 0.0;
    double t1 = 0.0;
};

struct ProjectedSegment {
    Vec2 a;
    Vec2 b;
    bool hidden = false;
};

// Any value outside the seven views maps as Iso.
CameraPoint camera(Vec3 p, Make2DView view);
// Unit vector from the model towards the viewer.
Vec3 viewNormal(Make2DView view);

// Edges projecting to at most 1e-8 and faces seen edge-on (|area2| <= 1e-12) are left out.
void addEdge(std::vector<Edge>& edges, CameraPoint a, CameraPoint b);
void addFace(std::vector<Face>& faces, CameraPoint a, CameraPoint b, CameraPoint c);

// 1e-10 times the largest |depth| of the edge end points, the scale being at least 1.
double projectionEps(const std::vector<Edge>& edges);

class FaceBvh {
public:
    struct Node {
        Aabb2 bounds;
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::int32_t left = -1;  // -1: a leaf
        std::int32_t right = -1;
    };
    static constexpr std::uint64_t kLeafFaces = 12;

    // Builds the whole hierarchy over the faces, which must outlive it.
    explicit FaceBvh(const std::vector<Face>& faces);

    std::uint64_t build(std::uint64_t first, std::uint64_t last);

    // Calls visit(face) for every face whose bounds overlap the box (closed intervals).
    template <class Visitor>
    void query(const Aabb2& box, Visitor&& visit) const {
        if (nodes_.empty() || box.empty()) return;
        std::uint32_t stack[128];
        std::size_t top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& node = nodes_[stack[--top]];
            if (!node.bounds.intersects(box)) continue;
            if (node.left < 0) {
                for (std::uint64_t k = node.first; k < node.last; ++k)
                    if (entries_[k].bounds.intersects(box)) visit((*faces_)[entries_[k].face]);
                continue;
            }
            stack[top++] = static_cast<std::uint32_t>(node.left);
            stack[top++] = static_cast<std::uint32_t>(node.right);
        }
    }

    const std::vector<Node>& nodes() const { return nodes_; }
    const std::vector<std::uint64_t>& order() const { return order_; }

private:
    // The face boxes in hierarchy order beside their indices, so the build and the leaf tests read one array.
    struct Entry {
        Aabb2 bounds;
        std::uint64_t face = 0;
    };

    const std::vector<Face>* faces_;
    std::vector<Entry> entries_;
    std::vector<std::uint64_t> order_;
    std::vector<Node> nodes_;
};

// Appends the hidden pieces of one edge against every face the hierarchy finds (unsorted, may overlap).
void appendPieces(const Edge& edge, const FaceBvh& bvh, double eps, std::vector<Piece>& pieces);
// The hidden pieces of one face alone; appendPieces applies it to each face of the query.
void appendFacePieces(const Edge& edge, const Face& face, double eps, std::vector<Piece>& pieces);

// Turns the pieces of one edge (sorted here) into its visible and hidden stretches, in order along the edge.
void sweepEdge(const Edge& edge, std::vector<Piece>& pieces, std::vector<ProjectedSegment>& out);

// The whole projection: eps, hierarchy, then pieces and sweep edge by edge in list order.
std::vector<ProjectedSegment> projectSegments(const std::vector<Edge>& edges, const std::vector<Face>& faces);

}  // namespace make2d
}  // namespace ov
