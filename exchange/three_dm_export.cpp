/*
 * Turns the entities of a geometry store into a 3DM file on disk. exportStore drives the run: it
 * checks the requested version, encodes the store as a drawing in memory, has the bridge convert
 * that to model bytes, and publishes them only when their header declares an accepted version. The
 * steps in between report failure by throwing, and exportStore turns that into false and an error
 * text, so the target is not written before the earlier steps have succeeded.
 */
#include "three_dm_export.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/document/staged_file.h"
#include "core/drawing/hatch_baker.h"
#include "core/geometry/geometry_store.h"

namespace ov::threedm {

namespace {

constexpr const char* kWriteFailed = "openNURBS failed to write 3DM";

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// A closed outline ends on its first point.
void closedPolyline(DrawingEncoder& out, const DrawingStyle& style, std::span<const Vec2> points,
                    std::vector<Vec2>& scratch) {
    // front() and back() need at least one point; the callers pass two or more. An outline that
    // already ends on its first point goes out as it is, since appending again would double that
    // point.
    if (points.back() == points.front()) return out.polyline(style, points);
    scratch.assign(points.begin(), points.end());
    scratch.push_back(points.front());
    out.polyline(style, scratch);
}

void publish(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    const WholeFileWords words{"Cannot create 3DM output", "Cannot write 3DM output", "Cannot commit 3DM output"};
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const std::optional<std::string> failure = writeWholeFile(target, words, text))
        throw std::runtime_error(*failure);
}

}  // namespace

// Entities without a style are skipped both here and in the layer scan, so each layer index
// written below has an entry in the layer list.
std::vector<std::uint8_t> encodeStoreDrawing(const GeometryStore& store, const ThreeDmOptions& options) {
    std::uint32_t highestLayer = 0;
    for (const std::uint64_t id : store.entityIds())
        if (const EntityStyle* s = store.styleView(id)) highestLayer = std::max(highestLayer, s->layer);
    // Checked before the list is built, so one entity with a huge layer id cannot ask for millions
    // of names. It also keeps the later cast to a signed layer index in range.
    if (highestLayer >= kMaxExportLayers) throw std::length_error("3DM export supports layer ids below 1000000");
    // The position in this list is the layer id: with a highest id of 3 it holds Default, Layer_1,
    // Layer_2 and Layer_3. Ids without entities still get a name, otherwise later indices would
    // shift.
    std::vector<std::string> layers{"Default"};
    layers.reserve(highestLayer + 1);
    for (std::uint32_t id = 1; id <= highestLayer; ++id) layers.push_back("Layer_" + std::to_string(id));

    const DrawingHeader header{"Orvaline Vantrelix", "Orvaline Vantrelix openNURBS export", ""};
    DrawingEncoder out(header, layers);
    std::vector<Vec2> scratch;
    for (const std::uint64_t id : store.entityIds()) {
        const EntityStyle* s = store.styleView(id);
        if (!s) continue;
        const DrawingStyle style{static_cast<std::int32_t>(s->layer), options.exportObjectColors, s->color & 0xFFFFFF};
        switch (store.typeOf(id)) {
            case EntityType::Line:
                if (const LineRec* line = store.lineView(id)) out.line(style, line->a, line->b);
                break;
            case EntityType::Polyline:
            case EntityType::Curve: {
                const std::span<const Vec2> points = store.pathPointSpan(id);
                // A path of one point or none has no segment to draw and is left out without an
                // error.
                if (points.size() < 2) break;
                const PathRec* path = store.pathView(id);
                if (path && path->closed)
                    closedPolyline(out, style, points, scratch);
                else
                    out.polyline(style, points);
                break;
            }
            case EntityType::Surface: {
                const std::vector<std::vector<Vec2>> loops = store.surfaceLoops(id);
                for (const std::vector<Vec2>& loop : loops)
                    if (loop.size() > 2) closedPolyline(out, style, loop, scratch);
                // Only appearance kind 4 adds hatch lines. They are resolved from all loops,
                // including those too short to be drawn as outlines.
                const SurfaceAppearance* appearance = store.surfaceAppearanceView(id);
                if (appearance && appearance->kind == 4)
                    for (const SurfaceHatchSegment& segment :
                         resolveSurfaceHatchSegments(loops, *appearance, nullptr, kMaxHatchLines))
                        out.line(style, segment.a, segment.b);
                break;
            }
            case EntityType::Point:
                if (const std::optional<PointRec> point = store.point(id)) out.point(style, point->position);
                break;
            default:  // texts and dimensions are not exported
                break;
        }
    }
    return out.finish();
}

std::optional<int> declaredArchiveVersion(std::int32_t requested) {
    // Maps the short and long spellings to one number: 4 stays 4, 7 becomes 70, and 57 is cut to
    // 50. Values such as 1, 9, 49 or 81 give nothing.
    if (requested == 0) return 0;
    if (requested >= 2 && requested <= 4) return requested;
    if (requested >= 5 && requested <= 8) return requested * 10;
    if (requested >= 50 && requested <= 80) return requested / 10 * 10;
    return std::nullopt;
}

std::optional<int> archiveVersionOf(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view kHead = "3D Geometry File Format ";
    if (bytes.size() < 32 || !std::equal(kHead.begin(), kHead.end(), bytes.begin())) return std::nullopt;
    int version = 0;
    bool digits = false;
    // The head is 24 characters, so the number fills the 8 bytes up to 32, padded on the left. Six
    // spaces and "70" give 7, then 70; a space after a digit refuses the header. Eight digits at
    // most cannot overflow the int.
    for (std::size_t i = kHead.size(); i < 32; ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == ' ' && !digits) continue;
        if (c < '0' || c > '9') return std::nullopt;
        version = version * 10 + (c - '0');
        digits = true;
    }
    if (!digits) return std::nullopt;
    return version;
}

bool exportStore(const GeometryStore& store, const std::filesystem::path& path, const ThreeDmOptions& options,
                 const BridgeOptions& bridge, std::string* error) {
    try {
        // openNURBS in rhino3dm writes its current version for any number it does not know; refuse those here.
        const std::optional<int> declared = declaredArchiveVersion(options.archiveVersion);
        if (!declared) fail(kWriteFailed);
        // A target that would be refused is refused before the bridge runs.
        std::filesystem::path file;
        if (const std::optional<std::string> refusal = writeTarget(path, file)) throw std::runtime_error(*refusal);
        const std::vector<std::uint8_t> drawing = encodeStoreDrawing(store, options);
        std::vector<std::uint8_t> model;
        const BridgeOutcome outcome = writeModelBytes(drawing, options.archiveVersion, model, bridge);
        if (outcome.status == BridgeStatus::Unwritable) fail(kWriteFailed);
        if (outcome.status != BridgeStatus::Done) throw std::runtime_error(outcome.message);
        const std::optional<int> written = archiveVersionOf(model);
        // A request of 0 accepts any readable version; otherwise the header must match exactly, so
        // asking for 7 requires 70.
        if (!written || (*declared != 0 && *written != *declared)) fail(kWriteFailed);
        publish(path, model);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace ov::threedm
