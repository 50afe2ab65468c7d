/*
 * Turns a decoded model into wires and occluding triangles and hands them to the MAKE2D and ORTHO5
 * projections. buildMake2DScene runs one SceneWalk over the root objects; the walk multiplies
 * transforms down through references, places points in world coordinates and feeds meshes, B-rep
 * face meshes and surface grids into one shared scene. That path is all or nothing: the first
 * failure ends the walk and the caller's scene stays as it was. The five-view path in
 * fiveViewWires is lenient instead: it takes stored curves and mesh edges, follows no references
 * and counts the objects that gave no wire.
 */
#include "three_dm_make2d.h"

#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/document/document.h"

namespace ov::threedm {

namespace {

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 crossv(Vec3 u, Vec3 w) { return {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x}; }
double dot(Vec3 u, Vec3 w) { return u.x * w.x + u.y * w.y + u.z * w.z; }
bool finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Faces on both sides of the view direction: the edge between them outlines the body.
bool silhouette(Vec3 na, Vec3 nb, Vec3 v) {
    const double a = dot(na, v);
    const double b = dot(nb, v);
    // Opposite signs mean one face looks toward the viewer and the other away. The two thresholds
    // keep an edge-on face, whose dot product is mere rounding noise, from adding a wire: a =
    // 1e-15 and b = -0.5 have a negative product, yet the result is false.
    return a * b < 0 && std::fabs(a) > 1e-12 && std::fabs(b) > 1e-12;
}

constexpr std::uint32_t kMaxDepth = 64;
// Counts every object handled, because depth alone does not bound the work: ten references per
// definition, six levels deep, already make a million placements.
constexpr std::uint64_t kMaxVisits = 100000;

}  // namespace

bool transformPoint(const Xform& x, Vec3 p, Vec3& out) {
    // Entries 12 to 15 are the homogeneous row. An affine transform holds 0, 0, 0, 1 there and
    // divides by 1; a w of zero is refused before the division.
    const double w = x[12] * p.x + x[13] * p.y + x[14] * p.z + x[15];
    if (!std::isfinite(w) || w == 0) return false;
    out = {(x[0] * p.x + x[1] * p.y + x[2] * p.z + x[3]) / w, (x[4] * p.x + x[5] * p.y + x[6] * p.z + x[7]) / w,
           (x[8] * p.x + x[9] * p.y + x[10] * p.z + x[11]) / w};
    // out has been written by now even when this returns false, so a caller may use it only after
    // true.
    return finite(out);
}

Vec3 meshFaceNormal(std::span<const Vec3> vertices, std::span<const std::array<std::int32_t, 4>> faces, int face) {
    if (face < 0 || static_cast<std::size_t>(face) >= faces.size()) return {};
    const auto& f = faces[static_cast<std::size_t>(face)];
    // The fourth index takes no part in the normal and is never read here, so it is not checked
    // either.
    for (int k = 0; k < 3; ++k)
        if (f[k] < 0 || static_cast<std::size_t>(f[k]) >= vertices.size()) return {};
    const Vec3 n = crossv(sub(vertices[f[1]], vertices[f[0]]), sub(vertices[f[2]], vertices[f[0]]));
    const double len = std::sqrt(dot(n, n));
    // Written as !(len > 0) so that a NaN length, for which each comparison is false, also gives
    // the zero vector.
    if (!(len > 0) || !std::isfinite(len)) return {};
    return {n.x / len, n.y / len, n.z / len};
}

// Collects triangles, face normals and an edge table locally, then decides edge by edge once both
// faces of each are known. The normal check in the last loop can return false after some wires
// were added, so a scene is to be dropped on failure, as SceneWalk's caller does.
bool appendMeshScene(Make2DScene3& scene, std::span<const Vec3> vertices,
                     std::span<const std::array<std::int32_t, 4>> faces, Make2DView view, int mode,
                     std::string* error) {
    if (faces.empty() || vertices.size() <= 2) return fail(error, "MAKE2D 3DM: empty mesh.");
    for (const Vec3& p : vertices)
        if (!finite(p)) return fail(error, "MAKE2D 3DM: nonfinite mesh vertex.");
    // One undirected edge: its lower and higher vertex index, how many face sides use it, and the
    // first two of those faces.
    struct EdgeUse {
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        std::uint32_t uses = 0;
        std::uint32_t face[2] = {0, 0};
    };
    std::unordered_map<std::uint64_t, EdgeUse> table;
    table.reserve(faces.size() * 2);
    std::vector<Vec3> normals;
    normals.reserve(faces.size());
    std::vector<Make2DTriangle3> triangles;
    triangles.reserve(faces.size() * 2);
    bool nonManifold = false;
    const auto use = [&](std::int32_t i, std::int32_t j, std::uint32_t f) {
        // use runs only after the face's indices passed their range check, so these casts cannot
        // turn a negative index into a large one.
        const auto lo = static_cast<std::uint32_t>(std::min(i, j));
        const auto hi = static_cast<std::uint32_t>(std::max(i, j));
        // The smaller index fills the high half of the key, so both directions of an edge meet in
        // one entry: 7 to 3 and 3 to 7 both give (3 << 32) | 7.
        EdgeUse& e = table[(static_cast<std::uint64_t>(lo) << 32) | hi];
        e.a = lo;
        e.b = hi;
        // There are two slots, so a third use is counted but not stored.
        if (e.uses < 2) e.face[e.uses] = f;
        if (++e.uses > 2) nonManifold = true;
    };
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const auto& q = faces[f];
        for (const std::int32_t i : q)
            if (i < 0 || static_cast<std::size_t>(i) >= vertices.size())
                return fail(error, "MAKE2D 3DM: invalid mesh face index.");
        const Vec3 A = vertices[q[0]], B = vertices[q[1]], C = vertices[q[2]], D = vertices[q[3]];
        Vec3 n = crossv(sub(B, A), sub(C, A));
        // The cross product's length is twice the triangle's area and is compared squared, so the
        // limit is a length of 1e-12. The bound is absolute and does not grow with the model's
        // size.
        if (dot(n, n) < 1e-24) return fail(error, "MAKE2D 3DM: degenerate mesh triangle.");
        triangles.push_back({A, B, C});
        // A triangle repeats its last index: {0, 1, 2, 2} is one triangle, while {0, 1, 2, 3} is a
        // quad split along the diagonal from its first to its third corner.
        const bool quad = q[2] != q[3];
        if (quad) {
            const Vec3 n2 = crossv(sub(C, A), sub(D, A));
            if (dot(n2, n2) < 1e-24) return fail(error, "MAKE2D 3DM: degenerate mesh quad.");
            triangles.push_back({A, C, D});
            // The normals are not of unit length, so the sum weights each half of the quad by its
            // area.
            n = add(n, n2);
        }
        normals.push_back(n);
        const auto fi = static_cast<std::uint32_t>(f);
        // Only the outer sides are recorded. The diagonal of a quad is left out, so the split
        // itself adds no wire.
        use(q[0], q[1], fi);
        use(q[1], q[2], fi);
        if (quad) {
            use(q[2], q[3], fi);
            use(q[3], q[0], fi);
        } else {
            use(q[2], q[0], fi);
        }
    }
    // Tested after all faces are read, since the third use may come from the last one. Such an
    // edge has no single pair of normals to compare.
    if (nonManifold) return fail(error, "MAKE2D 3DM: non-manifold mesh edge; visibility not reliable.");
    const Vec3 v = make2d::viewNormal(view);
    // The table is unordered, so the wires do not follow the order of the faces.
    for (const auto& [key, e] : table) {
        bool wire = false;
        if (e.uses == 1) {
            // An edge with one face is a boundary. In the B-rep mode it stays out, because
            // SceneWalk::brep adds the outline from the trim edges and would otherwise draw it
            // twice.
            wire = mode == kMeshObject;
        } else {
            const Vec3 na = normals[e.face[0]];
            const Vec3 nb = normals[e.face[1]];
            const double scale = std::sqrt(dot(na, na) * dot(nb, nb));
            // Both halves of a quad can pass the area check and still cancel in the sum, for
            // instance when the quad is folded back on itself; no angle can be taken from that.
            if (!(scale > 1e-24)) return fail(error, "MAKE2D 3DM: invalid face normal.");
            // The limit is the cosine of 30 degrees: faces 45 degrees apart give about 0.707 and
            // draw a crease, faces 20 degrees apart give about 0.940 and do not. Neighbouring
            // faces must be wound the same way, since opposite winding flips one normal and makes
            // even a flat edge a crease.
            const bool crease = mode == kMeshObject && dot(na, nb) / scale < 0.8660254037844386;
            wire = crease || silhouette(na, nb, v);
        }
        if (wire) scene.wires.push_back({vertices[e.a], vertices[e.b]});
    }
    scene.triangles.insert(scene.triangles.end(), triangles.begin(), triangles.end());
    return true;
}

// Makes two triangles per grid cell, then silhouettes between neighbouring cells, then the
// borders. Triangles go into the scene as the cells are read, so a degenerate cell leaves the
// earlier ones behind when this returns false.
bool appendSurfaceScene(Make2DScene3& scene, std::span<const Vec3> grid, std::uint32_t steps, Make2DView view,
                        std::string* error) {
    if (steps == 0) return fail(error, "MAKE2D 3DM: invalid NURBS domain.");
    // Each direction has one more point than intervals: steps = 4 needs side 5 and a grid of 25
    // points.
    const std::size_t side = steps + 1;
    if (grid.size() != side * side) return fail(error, "MAKE2D 3DM: invalid NURBS domain.");
    for (const Vec3& p : grid)
        if (!finite(p)) return fail(error, "MAKE2D 3DM: nonfinite NURBS sample.");
    const auto P = [&](std::size_t i, std::size_t j) { return grid[i * side + j]; };
    std::vector<Vec3> cellNormal(steps * steps);
    for (std::size_t i = 0; i < steps; ++i)
        for (std::size_t j = 0; j < steps; ++j) {
            const Vec3 a = P(i, j), b = P(i + 1, j), c = P(i + 1, j + 1), d = P(i, j + 1);
            const Vec3 n1 = crossv(sub(b, a), sub(c, a));
            const Vec3 n2 = crossv(sub(c, a), sub(d, a));
            // At a pole, where a whole grid row falls on one point, two corners of a cell coincide
            // and one of the halves has no area, so such a surface is refused here.
            if (dot(n1, n1) < 1e-24 || dot(n2, n2) < 1e-24)
                return fail(error, "MAKE2D 3DM: degenerate/singular surface sample; refine or supply mesh.");
            scene.triangles.push_back({a, b, c});
            scene.triangles.push_back({a, c, d});
            // The first triangle's normal speaks for the whole cell in the silhouette tests below.
            cellNormal[i * steps + j] = n1;
        }
    const auto wire = [&](Vec3 a, Vec3 b) {
        const Vec3 d = sub(b, a);
        // Drops sides no longer than 1e-12; the squared length is compared.
        if (dot(d, d) > 1e-24) scene.wires.push_back({a, b});
    };
    const Vec3 v = make2d::viewNormal(view);
    for (std::size_t i = 1; i < steps; ++i)
        for (std::size_t j = 0; j < steps; ++j)
            if (silhouette(cellNormal[(i - 1) * steps + j], cellNormal[i * steps + j], v)) wire(P(i, j), P(i, j + 1));
    // The same test in the other direction: cells j - 1 and j share the side from P(i, j) to P(i +
    // 1, j).
    for (std::size_t i = 0; i < steps; ++i)
        for (std::size_t j = 1; j < steps; ++j)
            if (silhouette(cellNormal[i * steps + j - 1], cellNormal[i * steps + j], v)) wire(P(i, j), P(i + 1, j));
    // The four borders are drawn whatever the view. On a surface closed in one direction, such as
    // a cylinder, the seam is therefore sent twice, once from each border.
    for (std::size_t k = 0; k < steps; ++k) {
        wire(P(k, 0), P(k + 1, 0));
        wire(P(k, steps), P(k + 1, steps));
        wire(P(0, k), P(0, k + 1));
        wire(P(steps, k), P(steps, k + 1));
    }
    return true;
}

namespace {

// One walk over the model: every object in world coordinates, block references followed through their
// definitions, the first object that cannot be projected faithfully ending the whole walk.
class SceneWalk {
public:
    // model_ and options_ are held by reference, so both must outlive the walk.
    SceneWalk(const Model& model, const Make2DOptions& options, std::string* error)
        : model_(model), options_(options), error_(error), index_(model) {}

    Make2DScene3 scene;

    // Draws one object under x, the accumulated transform from its own coordinates to world ones.
    // scene.objects counts placements, not stored objects: a definition of two meshes placed three
    // times adds six.
    bool visit(const Object& o, const Xform& x, std::uint32_t depth) {
        // Root objects start at depth 0, so depth 64 still passes and 65 fails.
        if (depth > kMaxDepth || ++visits_ > kMaxVisits)
            return fail(error_, "MAKE2D 3DM: nested instance safety limit exceeded.");
        switch (o.kind) {
            case Kind::Reference: return reference(model_.references[o.item], x, depth);
            case Kind::Mesh: {
                const Mesh& m = model_.meshes[o.item];
                std::vector<Vec3> placed;
                if (!place(model_.pointsOf(m.vertices), x, placed))
                    return fail(error_, "MAKE2D 3DM: invalid mesh instance transform.");
                if (!appendMeshScene(scene, placed, model_.facesOf(m), options_.view, kMeshObject, error_))
                    return false;
                ++scene.objects;
                return true;
            }
            case Kind::Brep: return brep(o, x);
            case Kind::Surface: {
                const Surface& s = model_.surfaces[o.item];
                std::vector<Vec3> placed;
                if (!place(model_.pointsOf(s.grid), x, placed))
                    return fail(error_, "MAKE2D 3DM: invalid NURBS instance transform.");
                if (!appendSurfaceScene(scene, placed, s.gridSteps, options_.view, error_)) return false;
                ++scene.objects;
                return true;
            }
            // Curves and points land here too: one of them at the root or inside a placed
            // definition ends the whole projection.
            default:
                return fail(error_,
                            "MAKE2D 3DM: unsupported object (including curves/instances); avoid partial output.");
        }
    }

private:
    static bool finiteXform(const Xform& x) {
        for (const double v : x)
            if (!std::isfinite(v)) return false;
        return true;
    }

    static bool place(std::span<const Vec3> points, const Xform& x, std::vector<Vec3>& out) {
        // An empty point list never reaches transformPoint, so this check is what refuses a
        // nonfinite transform for it.
        if (!finiteXform(x)) return false;
        out.resize(points.size());
        for (std::size_t k = 0; k < points.size(); ++k)
            if (!transformPoint(x, points[k], out[k])) return false;
        return true;
    }

    bool reference(const Reference& r, const Xform& x, std::uint32_t depth) {
        const std::string key = uuidString(r.definition);
        // active_ holds the definitions on the path from the root to here, not all those seen. A
        // definition placed twice side by side passes, while one that contains itself, directly or
        // through others, is refused.
        if (key.empty() || active_.contains(key))
            return fail(error_, "MAKE2D 3DM: cyclic or invalid instance definition.");
        const Definition* definition = index_.definition(r.definition);
        if (!definition) return fail(error_, "MAKE2D 3DM: missing instance definition.");
        active_.insert(key);
        // Points are column vectors in transformPoint, so the product x times r.xform applies the
        // reference's own placement first and the enclosing ones after it. The order of the
        // factors matters for nested references.
        const bool ok = members(*definition, multiply(x, r.xform), depth);
        // Leaving the path again lets a later sibling place the same definition.
        active_.erase(key);
        return ok;
    }

    bool members(const Definition& definition, const Xform& placed, std::uint32_t depth) {
        const auto ids = model_.membersOf(definition);
        if (ids.empty()) return fail(error_, "MAKE2D 3DM: empty instance definition.");
        for (const Uuid& id : ids) {
            const Object* member = index_.find(id);
            // An object without a kind is caught here so that the message speaks of missing
            // geometry and not of an unsupported object.
            if (!member || member->kind == Kind::None) return fail(error_, "MAKE2D 3DM: missing instance geometry.");
            if (!visit(*member, placed, depth + 1)) return false;
        }
        return true;
    }

    // The face meshes give the triangles and silhouettes, the trim edges give the outline. Neither
    // is enough alone, since kBrepFaceMesh leaves boundaries and creases out.
    bool brep(const Object& o, const Xform& x) {
        const auto faceMeshes = std::span<const FaceMesh>(model_.faceMeshes).subspan(o.faces.first, o.faces.count);
        if (faceMeshes.empty()) return fail(error_, "MAKE2D 3DM: empty BRep.");
        std::vector<Vec3> placed;
        for (const FaceMesh& fm : faceMeshes) {
            if (fm.kind == FaceMeshKind::None)
                return fail(error_,
                            "MAKE2D 3DM: trimmed BRep face lacks cached mesh; do not project its untrimmed UV "
                            "rectangle.");
            const Mesh& m = model_.meshes[fm.mesh];
            if (!place(model_.pointsOf(m.vertices), x, placed))
                return fail(error_, "MAKE2D 3DM: invalid BRep mesh instance transform.");
            if (!appendMeshScene(scene, placed, model_.facesOf(m), options_.view, kBrepFaceMesh, error_)) return false;
        }
        // Taken after the faces so that their silhouettes do not count: a B-rep that has
        // silhouettes but no edge wire still fails below.
        const std::size_t before = scene.wires.size();
        for (const Curve& edge : model_.curvesOf(o.list)) {
            // The bridge gives the edge's polyline vertices or its samples; the finite ones make its wire.
            std::vector<Vec3> points;
            // A dropped point is bridged: from points 0, NaN, 2 and 3 come the wires 0 to 2 and 2
            // to 3.
            for (const Vec3& p : model_.pointsOf(edge.points))
                if (finite(p)) points.push_back(p);
            if (points.size() < 2) return fail(error_, "MAKE2D 3DM: BRep trim edge could not be sampled.");
            Vec3 prev;
            for (std::size_t k = 0; k < points.size(); ++k) {
                Vec3 q;
                if (!finiteXform(x) || !transformPoint(x, points[k], q))
                    return fail(error_, "MAKE2D 3DM: nonfinite BRep edge transform.");
                if (k > 0) scene.wires.push_back({prev, q});
                prev = q;
            }
        }
        if (scene.wires.size() == before) return fail(error_, "MAKE2D 3DM: no valid BRep boundary edges.");
        ++scene.objects;
        return true;
    }

    const Model& model_;
    const Make2DOptions& options_;
    std::string* error_;
    ObjectIndex index_;
    std::unordered_set<std::string> active_;
    // Runs over the whole walk and is not reset between root objects.
    std::uint64_t visits_ = 0;
};

}  // namespace

bool appendCurveWire(std::vector<OrthoWire3d>& out, const Model& model, const Curve& curve) {
    OrthoWire3d wire;
    for (const Vec3& p : model.pointsOf(curve.points))
        if (finite(p)) wire.points.push_back(p);
    if (wire.points.size() < 2) return false;
    wire.closed = curve.closed;
    out.push_back(std::move(wire));
    return true;
}

// Wires stay in the coordinates stored in the model. References reach the default case and count
// as skipped, while objects of Kind::None are neither drawn nor counted.
std::vector<OrthoWire3d> fiveViewWires(const Model& model, std::uint64_t& skipped) {
    std::vector<OrthoWire3d> wires;
    skipped = 0;
    const auto edgesOf = [&](Range edges) {
        bool any = false;
        // appendCurveWire stands left of || so that it runs for every curve; the other way round,
        // nothing would be added after the first success.
        for (const Curve& c : model.curvesOf(edges)) any = appendCurveWire(wires, model, c) || any;
        return any;
    };
    for (const Object& o : model.objects) {
        bool produced = false;
        switch (o.kind) {
            case Kind::None: continue;
            case Kind::Curve: produced = appendCurveWire(wires, model, model.curves[o.item]); break;
            case Kind::Brep: produced = edgesOf(o.list); break;
            case Kind::Surface: {
                const Surface& s = model.surfaces[o.item];
                produced = s.hasBrepForm && edgesOf(s.brepEdges);
                break;
            }
            case Kind::Mesh: {
                const Mesh& m = model.meshes[o.item];
                const auto vertices = model.pointsOf(m.vertices);
                const auto faces = model.facesOf(m);
                const MeshTopology topology = meshTopology(vertices, faces);
                if (!topology.valid) break;
                for (const MeshTopologyEdge& e : topology.edges) {
                    // Only an edge with exactly two faces takes the angle test; with any other
                    // face count it is drawn.
                    if (e.faceCount == 2) {
                        // A smooth interior edge (faces within 30 degrees) is no outline.
                        const std::uint32_t* f = topology.edgeFaces.data() + e.firstFace;
                        // A collapsed face has a zero normal, which makes d zero and keeps the
                        // edge. Faces 10 degrees apart give about 0.985 and the edge is dropped.
                        const double d = dot(meshFaceNormal(vertices, faces, static_cast<int>(f[0])),
                                             meshFaceNormal(vertices, faces, static_cast<int>(f[1])));
                        if (std::isfinite(d) && d >= 0.8660254037844387) continue;
                    }
                    const Vec3 a = vertices[e.a], b = vertices[e.b];
                    if (!finite(a) || !finite(b) || a == b) continue;
                    wires.push_back({{a, b}, false});
                    produced = true;
                }
                break;
            }
            default: break;
        }
        // Counts objects, not edges. A finely divided closed sphere mesh has nothing but smooth
        // edges, gives no wire and is counted here.
        if (!produced) ++skipped;
    }
    return wires;
}

bool buildMake2DScene(const Model& model, const Make2DOptions& options, Make2DScene3& scene, std::string* error) {
    SceneWalk walk(model, options, error);
    for (const Object& o : model.objects) {
        // Definition members are reached through the references that place them.
        if (o.kind == Kind::None || (o.hasAttributes && o.attributes.definitionMember)) continue;
        if (!walk.visit(o, kIdentity, 0)) return false;
    }
    // The caller's scene is replaced only now, after each root object succeeded. A model without
    // root objects succeeds with an empty scene.
    scene = std::move(walk.scene);
    return true;
}

bool projectMake2D(Document& doc, const Model& model, const Make2DOptions& options, Make2DReport* report,
                   std::string* error) {
    try {
        Make2DScene3 scene;
        if (!buildMake2DScene(model, options, scene, error)) return false;
        return appendMake2DSceneProjection(doc, scene, options, report, error);
    } catch (const std::exception& e) {
        return fail(error, std::string("MAKE2D 3DM: ") + e.what());
    }
}

bool projectFiveViews(Document& doc, const Model& model, const Ortho5Options& options, Ortho5Report* report,
                      std::string* error) {
    try {
        std::uint64_t skipped = 0;
        const std::vector<OrthoWire3d> wires = fiveViewWires(model, skipped);
        // A local report gives the projection a target even when report is null. A failed
        // projection still passes on what was gathered, but an exception leaves report untouched.
        Ortho5Report work;
        const bool ok = appendOrtho5Projection(doc, wires, options, &work, error);
        if (ok && skipped > 0)
            work.warnings.push_back(std::to_string(skipped) + " unsupported/empty 3DM object(s) were skipped.");
        if (report) *report = std::move(work);
        return ok;
    } catch (const std::exception& e) {
        return fail(error, e.what());
    }
}

}  // namespace ov::threedm
