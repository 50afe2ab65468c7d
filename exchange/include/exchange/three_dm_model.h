#pragma once
// A 3DM model as the bridge program hands it over in its "OV3DM001" exchange file (tools/3dmbridge/FORMAT.md):
// plain records over shared arenas, whose point lists are already what openNURBS gave (polyline vertices or
// curve samples, double mesh vertices, the sample grid of surfaces), with the decoder of that file and the
// operations of ThreeDmIO on a model already read. The hidden-line and five-view projections read the same
// records.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/geometry/types.h"
#include "exchange/three_dm_io.h"

namespace ov {

struct Document;
class GeometryStore;
struct Make2DOptions;
struct Make2DReport;
struct Ortho5Options;
struct Ortho5Report;

namespace threedm {

inline constexpr char kMagic[8] = {'O', 'V', '3', 'D', 'M', '0', '0', '1'};
inline constexpr char kTrailer[8] = {'O', 'V', '3', 'D', 'M', 'E', 'N', 'D'};
inline constexpr std::uint32_t kModelFile = 1;
inline constexpr std::uint32_t kDrawingFile = 2;
// The bridge's own output is read whole; nothing it may write for a model openNURBS can hold comes near.
inline constexpr std::uint64_t kMaxModelFileBytes = 4ull << 30;

// A 3DM identifier: the 16 bytes of its 32 hexadecimal digits, in the order of its text form.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};
    friend bool operator==(const Uuid&, const Uuid&) = default;
};
struct UuidHash {
    std::size_t operator()(const Uuid& id) const noexcept;
};

// A stretch of one of the model's arenas.
struct Range {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

struct Layer {
    std::int32_t index = 0;
    std::string name;
    std::uint32_t color = 0;  // 0xRRGGBB
    bool visible = true;
};

struct Definition {
    Uuid id;
    std::string name;
    Range members;  // in Model::memberIds
};

struct View {
    bool named = false;  // from the named views, else a view saved with the model
    std::string name;
    bool perspective = false;
    bool cameraValid = false;
    bool frustumValid = false;
    std::array<double, 16> worldToCamera{};  // row-major
    std::array<double, 6> frustum{};         // left, right, bottom, top, near, far
};

struct Attributes {
    std::int32_t layerIndex = 0;
    std::uint8_t colorSource = 0;  // 1: the object's own colour
    std::uint32_t color = 0;       // 0xRRGGBB
    bool definitionMember = false;
};

struct Curve {
    Range points;  // in Model::points
    bool closed = false;
    bool polyline = false;  // the points are polyline vertices, else curve samples
};

struct Mesh {
    Range vertices;  // in Model::points
    Range faces;     // in Model::faces: four vertex indices, a triangle when the last two are equal
};

enum class FaceMeshKind : std::uint8_t { None = 0, Render = 1, Analysis = 2, Preview = 3 };
struct FaceMesh {
    FaceMeshKind kind = FaceMeshKind::None;
    std::uint64_t mesh = 0;  // in Model::meshes
};

struct Surface {
    std::array<double, 4> domains{};  // first direction start, end; second direction start, end
    Range isoCurves;                  // in Model::curves
    std::uint32_t gridSteps = 0;      // 0: no grid (a domain is not increasing)
    Range grid;                       // (steps + 1)^2 points in Model::points, row i for the i-th first parameter
    bool hasBrepForm = false;
    Range brepEdges;  // in Model::curves
};

struct Reference {
    Uuid definition;
    std::array<double, 16> xform{};  // row-major, row 3 the projective row
};

enum class Kind : std::uint8_t {
    None = 0,
    Curve = 1,
    Point = 2,
    PointCloud = 3,
    Hatch = 4,
    Mesh = 5,
    Brep = 6,
    Surface = 7,
    Reference = 8,
    BrepForm = 9,  // any other object with a B-rep form (subdivision objects)
    Other = 10,    // annotations, text dots, lights and every other kind
};

struct Object {
    Uuid id;
    bool hasAttributes = false;
    Attributes attributes;
    Kind kind = Kind::None;
    // Curve: Model::curves; Point: Model::points; Mesh: Model::meshes; Surface: Model::surfaces;
    // Reference: Model::references.
    std::uint64_t item = 0;
    Range list;   // PointCloud: points; Brep and BrepForm: edges in Model::curves
    Range faces;  // Brep: Model::faceMeshes
};

struct Model {
    std::uint32_t curveSamples = 0;
    std::uint32_t gridSteps = 0;
    std::vector<Layer> layers;
    std::vector<Definition> definitions;
    std::vector<Uuid> memberIds;
    std::vector<View> views;
    std::vector<Object> objects;
    std::vector<Reference> references;
    std::vector<Vec3> points;
    std::vector<Curve> curves;
    std::vector<std::array<std::int32_t, 4>> faces;
    std::vector<Mesh> meshes;
    std::vector<FaceMesh> faceMeshes;
    std::vector<Surface> surfaces;

    std::span<const Vec3> pointsOf(Range r) const { return {points.data() + r.first, r.count}; }
    std::span<const Curve> curvesOf(Range r) const { return {curves.data() + r.first, r.count}; }
    std::span<const std::array<std::int32_t, 4>> facesOf(const Mesh& m) const {
        return {faces.data() + m.faces.first, m.faces.count};
    }
    std::span<const Uuid> membersOf(const Definition& d) const {
        return {memberIds.data() + d.members.first, d.members.count};
    }
};

// Decodes a model file; throws std::runtime_error "3DM exchange file is damaged: ..." for anything that is not
// a complete model file. Every count is checked against the bytes left before anything is sized by it.
Model decodeModel(std::span<const std::uint8_t> bytes);

// 36 characters: lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by hyphens.
std::string uuidString(const Uuid& id);

// The edge list of a mesh, as openNURBS builds it: vertices at equal coordinates are one topology vertex, an
// edge is an unordered pair of distinct topology vertices used by a face side, listed once. Invalid when a
// face names a vertex the mesh does not have.
struct MeshTopologyEdge {
    std::uint32_t a = 0;  // mesh vertex indices of its two ends (the first vertex of each topology vertex)
    std::uint32_t b = 0;
    std::uint64_t firstFace = 0;  // in MeshTopology::edgeFaces
    std::uint32_t faceCount = 0;
};
struct MeshTopology {
    bool valid = false;
    std::vector<MeshTopologyEdge> edges;  // in the order face sides first use them
    std::vector<std::uint32_t> edgeFaces;
};
MeshTopology meshTopology(std::span<const Vec3> vertices, std::span<const std::array<std::int32_t, 4>> faces);

std::vector<ThreeDmImportViewDescriptor> importViews(const Model& model);

// The imports of ThreeDmIO on a model already read: into a working copy that replaces the target only on
// success. The document form fills the report (when given) once the model is read, on failure too.
bool importModel(Document& document, const Model& model, const ThreeDmOptions& options, ThreeDmImportReport* report,
                 std::string* error);
bool importModel(GeometryStore& store, const Model& model, const ThreeDmOptions& options, std::string* error);

// MAKE2D of a model already read: all or nothing, the document untouched on failure.
bool projectMake2D(Document& doc, const Model& model, const Make2DOptions& options, Make2DReport* report,
                   std::string* error);
// ORTHO5 of a model already read; the report (when given) is written on success and failure alike.
bool projectFiveViews(Document& doc, const Model& model, const Ortho5Options& options, Ortho5Report* report,
                      std::string* error);

}  // namespace threedm
}  // namespace ov
