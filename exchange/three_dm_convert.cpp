/*
 * Turns decoded 3DM objects into lines, paths and points of a GeometryStore by dropping z.
 * appendModelObjectGeometry chooses by object kind and sends curves through appendCurve, while
 * meshes first go through meshTopology so that an edge shared by several faces is drawn once.
 * Beside that stand helpers without state for transforms, styles and identifiers, and ObjectIndex,
 * which finds objects and definitions of one model by identifier. Objects refer to the model's
 * shared tables by position, so the model must stay unchanged during a conversion.
 */
#include "three_dm_convert.h"

#include <bit>
#include <cmath>
#include <unordered_map>

#include "core/geometry/geometry_store.h"

namespace ov::threedm {

// Entry 4 * i + j is row i of a times column j of b. With a moving x by 5 and b scaling by 2, r[0]
// is 2 and r[3] is 5, so x = 1 becomes 7: scaled first, then moved.
Xform multiply(const Xform& a, const Xform& b) {
    Xform r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] =
                a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
    return r;
}

Vec3 apply(const Xform& x, Vec3 p) {
    const double w = x[12] * p.x + x[13] * p.y + x[14] * p.z + x[15];
    // An affine transform has the last row 0 0 0 1, so w is 1 and nothing changes. With 0 0 0 2
    // the result is halved; a weight of 0 leaves the coordinates undivided.
    const double s = w != 0.0 ? 1.0 / w : 1.0;
    return {s * (x[0] * p.x + x[1] * p.y + x[2] * p.z + x[3]), s * (x[4] * p.x + x[5] * p.y + x[6] * p.z + x[7]),
            s * (x[8] * p.x + x[9] * p.y + x[10] * p.z + x[11])};
}

std::string uuidString(const Uuid& id) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        // The dashes go before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12
        // digits: 32 digits and 4 dashes, the 36 reserved above. Bytes are printed in stored
        // order.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kDigits[id.bytes[i] >> 4]);
        text.push_back(kDigits[id.bytes[i] & 15]);
    }
    return text;
}

void warn(ThreeDmImportReport& report, std::string line) {
    // Lines beyond the limit are dropped without a trace, so the number of warnings is no count of
    // the problems met.
    if (report.warnings.size() < kMaxWarnings) report.warnings.push_back(std::move(line));
}

// Starts from a style that takes color and linetype from the layer, and returns just that when
// there are no attributes. An object color replaces the layer's only if the option asks for it and
// the color source is 1.
EntityStyle styleFromAttributes(const Attributes* attributes, const ThreeDmOptions& options) {
    EntityStyle style;
    style.color = 0xFFFFFF;
    style.layer = 0;
    style.flags = style_flags::kColorByLayer | style_flags::kLinetypeByLayer;
    style.linetype = 0;
    style.linetypeScale = 1.0f;
    if (!attributes) return style;
    // A negative layer index falls back to layer 0; the cast alone would turn -1 into 4294967295.
    style.layer = static_cast<std::uint32_t>(std::max(attributes->layerIndex, 0));
    if (options.importObjectColors && attributes->colorSource == 1) {
        style.color = attributes->color & 0xFFFFFF;
        style.flags = style_flags::kLinetypeByLayer;
    }
    return style;
}

bool isThreeDObject(const Object& object) {
    switch (object.kind) {
        case Kind::Brep:
        case Kind::Mesh:
        case Kind::Surface:
        case Kind::PointCloud:
        case Kind::BrepForm: return true;
        default: return false;
    }
}

namespace {

bool finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// openNURBS marks a missing coordinate with this value; a line through it is not valid.
constexpr double kUnsetValue = -1.23432101234321e+308;
// Tests both signs of the unset value, because it is finite and would pass isfinite.
bool validLineEnd(Vec3 p) {
    for (const double v : {p.x, p.y, p.z})
        if (!std::isfinite(v) || v == kUnsetValue || v == -kUnsetValue) return false;
    return true;
}

void appendCurves(GeometryStore& store, const Model& model, Range curves, const EntityStyle& style,
                  std::vector<std::uint64_t>& ids) {
    for (const Curve& c : model.curvesOf(curves))
        if (const std::uint64_t id = appendCurve(store, model, c, style)) ids.push_back(id);
}

}  // namespace

// Polyline vertices go to the store unfiltered, since leaving one out would change the shape,
// while samples of a smooth curve that are not finite are skipped. A polyline of fewer than two
// points falls through to the sample branch and ends as 0.
std::uint64_t appendCurve(GeometryStore& store, const Model& model, const Curve& curve, const EntityStyle& style) {
    const std::span<const Vec3> points = model.pointsOf(curve.points);
    std::vector<Vec2> xy;
    xy.reserve(points.size());
    if (curve.polyline && points.size() >= 2) {
        for (const Vec3 p : points) xy.push_back({p.x, p.y});
        // Two open points make a plain line; two closed ones remain a path so that the closed flag
        // is kept.
        if (xy.size() == 2 && !curve.closed) return store.addLine(xy[0], xy[1], style);
        return store.addPath(xy, curve.closed, EntityType::Polyline, style);
    }
    for (const Vec3 p : points)
        if (finite(p)) xy.push_back({p.x, p.y});
    if (xy.size() < 2) return 0;
    return store.addPath(xy, curve.closed, EntityType::Curve, style);
}

// Depending on the kind, item is one position in a model table and list is a range. Neither is
// checked here, so the object must belong to this model.
std::vector<std::uint64_t> appendModelObjectGeometry(GeometryStore& store, const Model& model, const Object& object,
                                                     const EntityStyle& style) {
    std::vector<std::uint64_t> ids;
    switch (object.kind) {
        case Kind::Curve:
            if (const std::uint64_t id = appendCurve(store, model, model.curves[object.item], style)) ids.push_back(id);
            break;
        case Kind::Point:
            if (const Vec3 p = model.points[object.item]; finite(p)) ids.push_back(store.addPoint({p.x, p.y}, style));
            break;
        case Kind::Brep:
        case Kind::BrepForm: appendCurves(store, model, object.list, style, ids); break;
        case Kind::Mesh: {
            const Mesh& mesh = model.meshes[object.item];
            const std::span<const Vec3> vertices = model.pointsOf(mesh.vertices);
            const MeshTopology topology = meshTopology(vertices, model.facesOf(mesh));
            if (!topology.valid) break;
            for (const MeshTopologyEdge& e : topology.edges) {
                const Vec3 a = vertices[e.a];
                const Vec3 b = vertices[e.b];
                if (!validLineEnd(a) || !validLineEnd(b) || a == b) continue;
                // An edge that runs along z has length in space but none on XY: from (1, 2, 0) to
                // (1, 2, 5) the distance is 0, and no line is added.
                if (std::hypot(b.x - a.x, b.y - a.y) <= 1e-12) continue;
                ids.push_back(store.addLine({a.x, a.y}, {b.x, b.y}, style));
            }
            break;
        }
        case Kind::Surface: appendCurves(store, model, model.surfaces[object.item].isoCurves, style, ids); break;
        case Kind::PointCloud:
            for (const Vec3 p : model.pointsOf(object.list))
                if (finite(p)) ids.push_back(store.addPoint({p.x, p.y}, style));
            break;
        case Kind::Hatch:  // the bridge gets no hatch loops from rhino3dm
        case Kind::Reference:
        case Kind::None:
        case Kind::Other: break;
    }
    return ids;
}

// Even when planar comes out false a value may be returned. A shift by 5 along z sets m[11] to 5,
// which clears planar but leaves the XY part intact. Both pointers may be null.
std::optional<AffineFunction2D> affineFromInstanceXform(const Xform& m, bool* planar, Transform4d* source) {
    for (const double v : m) {
        if (!std::isfinite(v)) {
            if (planar) *planar = false;
            return std::nullopt;
        }
    }
    // Copied before the projective test, so source is filled even when that test returns nothing.
    if (source) source->m = m;
    const auto small = [](double v) { return std::fabs(v) <= 1e-12; };
    if (!small(m[12]) || !small(m[13]) || !small(m[14]) || !small(m[15] - 1.0)) {
        if (planar) *planar = false;
        return std::nullopt;
    }
    if (planar)
        *planar = small(m[2]) && small(m[6]) && small(m[8]) && small(m[9]) && small(m[11]) && small(m[10] - 1.0);
    AffineFunction2D f;
    // The matrix is row-major with points as columns: m[3] and m[7] are the shift, m[0] and m[4]
    // the image of the x axis, m[1] and m[5] that of the y axis.
    f.origin = {m[3], m[7]};
    f.xAxis = {m[0], m[4]};
    f.yAxis = {m[1], m[5]};
    return f;
}

// Lists each undirected edge once, with the faces that use it. An index outside the vertices
// returns before valid is set on the last step, so callers must test valid first.
MeshTopology meshTopology(std::span<const Vec3> vertices, std::span<const std::array<std::int32_t, 4>> faces) {
    MeshTopology topology;
    if (vertices.size() > 0xFFFFFFFFull) return topology;
    for (const auto& f : faces)
        for (const std::int32_t v : f)
            if (v < 0 || static_cast<std::uint64_t>(v) >= vertices.size()) return topology;

    // Topology vertices: the first mesh vertex of each coordinate triple (0 and -0 are one value).
    struct Key {
        std::uint64_t x, y, z;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            std::uint64_t h = k.x * 0x9e3779b97f4a7c15ull;
            h ^= k.y + 0x7f4a7c159e3779b9ull + (h << 6) + (h >> 2);
            h ^= k.z + 0x94d049bb133111ebull + (h << 6) + (h >> 2);
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    // Comparing bit patterns lets a NaN equal itself, which a double comparison would not and
    // which the hash map needs for its keys.
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); };
    std::unordered_map<Key, std::uint32_t, KeyHash> firstAt;
    firstAt.reserve(vertices.size());
    std::vector<std::uint32_t> top(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Vec3 p = vertices[i];
        // try_emplace keeps the first entry: if vertices 0 and 7 coincide, top[7] is 0, and faces
        // that use either one share edges.
        top[i] = firstAt.try_emplace(Key{bits(p.x), bits(p.y), bits(p.z)}, static_cast<std::uint32_t>(i)).first->second;
    }

    std::unordered_map<std::uint64_t, std::uint32_t> edgeAt;
    edgeAt.reserve(faces.size() * 2);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> uses;  // (edge, face)
    uses.reserve(faces.size() * 4);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const auto& v = faces[f];
        // A triangle repeats its last index, as in {4, 5, 6, 6}, and has three sides.
        const int sides = v[2] == v[3] ? 3 : 4;
        for (int s = 0; s < sides; ++s) {
            std::uint32_t a = top[static_cast<std::size_t>(v[s])];
            std::uint32_t b = top[static_cast<std::size_t>(v[(s + 1) % sides])];
            // A side whose ends coincide is no edge.
            if (a == b) continue;
            // Neighboring faces usually run along a shared edge in opposite directions; the
            // smaller index first gives both the same key.
            if (a > b) std::swap(a, b);
            const std::uint64_t key = std::uint64_t{a} << 32 | b;
            // A new edge gets the next position in topology.edges, so edges keep the order in
            // which the faces first meet them.
            const auto [it, added] = edgeAt.try_emplace(key, static_cast<std::uint32_t>(topology.edges.size()));
            if (added) topology.edges.push_back({a, b, 0, 0});
            uses.emplace_back(it->second, static_cast<std::uint32_t>(f));
        }
    }
    for (const auto& [edge, face] : uses) ++topology.edges[edge].faceCount;
    std::uint64_t at = 0;
    // Turns the counts into start positions: 1, 2, 1 gives starts 0, 1, 3 and a total of 4.
    // faceCount goes back to 0 because the next loop uses it as the fill position and so restores
    // it.
    for (MeshTopologyEdge& e : topology.edges) {
        e.firstFace = at;
        at += e.faceCount;
        e.faceCount = 0;
    }
    topology.edgeFaces.resize(at);
    for (const auto& [edge, face] : uses) {
        MeshTopologyEdge& e = topology.edges[edge];
        topology.edgeFaces[e.firstFace + e.faceCount++] = face;
    }
    topology.valid = true;
    return topology;
}

// Keeps a reference to the model and stores positions, so the model must outlive the index and its
// objects and definitions must not be moved or removed meanwhile.
ObjectIndex::ObjectIndex(const Model& model) : model_(model) {
    objects_.reserve(model.objects.size());
    for (std::size_t i = 0; i < model.objects.size(); ++i) objects_.try_emplace(model.objects[i].id, i);
    for (std::size_t i = 0; i < model.definitions.size(); ++i) definitions_.try_emplace(model.definitions[i].id, i);
}

const Object* ObjectIndex::find(const Uuid& id) const {
    const auto it = objects_.find(id);
    // The pointer leads into the model's own vector and is valid as long as that vector is not
    // changed.
    return it == objects_.end() ? nullptr : &model_.objects[it->second];
}

const Definition* ObjectIndex::definition(const Uuid& id) const {
    const auto it = definitions_.find(id);
    return it == definitions_.end() ? nullptr : &model_.definitions[it->second];
}

}  // namespace ov::threedm
