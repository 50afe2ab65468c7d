// Imported drawings with arbitrary numbers (NaN, infinities, huge radii and scales, as a damaged DWG can
// carry), staged from the fuzzer's bytes and kept as the semantic store the import would make: nested blocks,
// arrays, clips and attributes through the renderer's leaf emission, and wide polylines through the width
// mesh: nothing may crash or reach undefined behaviour, every polygon sent has at least three vertices, and no
// arc is cut into more than 4096 segments. The store's seeds then go through the packed scene build, which
// must come back with a scene that is either complete and consistent or holds nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/compute/dwg_gpu_scene.h"
#include "core/document/document.h"
#include "core/drawing/polyline_width_mesh.h"
#include "core/render/scene_renderer.h"
#include "import/dwg/gpu_scene_step.h"
#include "test_support/staged_store.h"

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    double number() {
        // Small values most of the time, raw bit patterns (NaN, infinities, denormals) otherwise.
        const std::uint8_t tag = byte();
        if (tag < 200) return (static_cast<int>(byte()) - 128) * (tag % 4 == 0 ? 0.25 : 1.0);
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    ov::Vec2 point() { return {number(), number()}; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A staged drawing read from the bytes: block definitions, then entities of every staged kind in model space
// or in a definition, references only to later definitions (so the graph has no cycle), some arrayed,
// clipped or carrying attributes.
ov::testing::StagedDrawing stagedFrom(Input& in) {
    namespace k = ov::dwg_staged;
    ov::testing::StagedDrawing d;
    const int blocks = in.byte() % 4;
    for (int b = 0; b < blocks; ++b) d.block("B" + std::to_string(b), in.point());
    static const std::uint8_t kinds[] = {k::kLine, k::kPoint, k::kCircle, k::kArc,   k::kPolyline,
                                         k::kText, k::kMText, k::kInsert, k::kHatch, k::kOutlineLoops};
    for (std::uint8_t n = in.byte() % 12; n > 0 && !in.empty(); --n) {
        const std::uint8_t type = kinds[in.byte() % 10];
        const int owner = static_cast<int>(in.byte() % (blocks + 1)) - 1;
        const ov::testing::Look look(owner);
        std::vector<ov::Vec2> points;
        for (std::uint8_t j = in.byte() % 5; j > 0; --j) points.push_back(in.point());
        std::size_t i = 0;
        switch (type) {
            case k::kLine: i = d.line(in.point(), in.point(), look); break;
            case k::kPoint: i = d.point(in.point(), look); break;
            case k::kCircle: i = d.circle(in.point(), in.number(), look); break;
            case k::kArc: i = d.arc(in.point(), in.number(), in.number(), in.number(), look); break;
            case k::kPolyline: {
                std::vector<double> bulges;
                for (std::size_t j = 0; j < points.size(); ++j) bulges.push_back(in.number());
                i = d.polyline(points, in.byte() & 1, look, bulges);
                break;
            }
            case k::kText:
            case k::kMText:
                i = d.text(in.point(), "T", in.number(), look, in.number(), in.number(), type == k::kMText);
                d[i].isAttributeDefinition = in.byte() & 1;
                d[i].attributeTag = "A";
                break;
            case k::kHatch: {
                std::vector<ov::DwgStagedHatchLine> families;
                if (in.byte() & 1) families.push_back({in.number(), in.point(), in.point(), {}});
                i = d.hatch({points}, in.byte() & 1, look, families);
                break;
            }
            case k::kOutlineLoops: i = d.loops({points}, in.byte() & 1, look); break;
            default: {
                if (owner + 1 >= blocks) continue;  // no later definition to place
                const int target = owner + 1 + in.byte() % (blocks - owner - 1);
                i = d.insert(target, in.point(), look, in.number(), in.number());
                d[i].scaleY = in.number();
                d[i].columns = 1 + in.byte() % 4;
                d[i].rows = 1 + in.byte() % 4;
                d[i].columnSpacing = in.number();
                d[i].rowSpacing = in.number();
                if (points.size() > 2) d.clip(i, points, in.byte() & 1);
                if (in.byte() & 1) d.attribute(i, "A", "VALUE");
            }
        }
        if (in.byte() & 1) {
            d[i].colorByLayer = false;
            d[i].color = 0x808080;
            d[i].linetypeByLayer = false;
            d[i].linetype = in.byte() % 24;
        }
    }
    return d;
}

void checkScene(const ov::compute::DwgGpuSceneCache& c) {
    if (c.mode != ov::compute::DwgGpuSceneMode::Full) {
        if (!c.prototypes.empty() || !c.instances.empty() || !c.bvhNodes.empty()) std::abort();
        return;
    }
    const std::size_t n = c.instances.size();
    if (c.instanceOrder.size() != n || c.bvhNodes.size() != (n ? 2 * n - 1 : 0)) std::abort();
    for (const ov::compute::DwgGpuSceneInstance& i : c.instances)
        if (i.prototype >= c.prototypes.size()) std::abort();
}

class CheckingBackend : public ov::render::IRenderBackend {
public:
    void beginFrame(const ov::render::FrameInfo&) override {}
    void line(ov::Vec2, ov::Vec2, const ov::render::PrimitiveStyle&) override { ++lines; }
    void fillPolygon(std::span<const ov::Vec2> polygon, const ov::render::PrimitiveStyle&) override {
        if (polygon.size() < 3) std::abort();
    }
    void point(ov::Vec2, double, const ov::render::PrimitiveStyle&) override {}
    void text(const ov::render::TextPrimitive&, const ov::render::PrimitiveStyle&) override {}
    void endFrame() override {}
    std::uint64_t lines = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    std::vector<ov::PolylineVertex> vertices;
    for (std::uint8_t n = in.byte() % 8; n > 0; --n)
        vertices.push_back({in.point(), in.number(), in.number(), in.number()});
    const ov::PolylineWidthMesh mesh = ov::makePolylineWidthMesh(vertices, in.byte() & 1);
    if (mesh.polygons.size() > 64 * (2048 + 4)) std::abort();

    const auto store = stagedFrom(in).store();
    if (!store) return 0;  // a drawing the store refuses (for example an unusable layer or owner)
    const ov::StagedStoreSeeds seeds(*store);
    ov::compute::ComputeScheduler scheduler(ov::compute::PerformanceMode::AUTO, {1, 1ull << 30, 1ull << 30});
    const auto scene = ov::compute::DwgGpuSceneCache::build(seeds, scheduler, {1000, 1ull << 20});
    if (!scene) std::abort();
    checkScene(*scene);

    ov::Document doc;
    doc.semanticStore = store;
    ov::render::FrameInfo frame;
    frame.visibleWorld = {-1000, -1000, 1000, 1000};
    frame.worldPerPixel = in.byte() % 2 ? 1.0 : 1e-3;
    ov::render::SceneRenderOptions options;
    options.minPixelExtent = 0;
    options.maxHatchSegments = 1000;
    CheckingBackend backend;
    ov::render::CoreSceneRenderer renderer;
    renderer.render(doc, frame, backend, options);
    // Arcs at most 4096 segments, 2048 dashes each; the rest far less.
    const std::uint64_t leaves = store->stats().leaves;
    if (leaves < (1ull << 20) && backend.lines > leaves * 4096ull * 2048ull + 8192) std::abort();
    return 0;
}
