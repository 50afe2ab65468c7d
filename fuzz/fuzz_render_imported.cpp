// Imported primitives with arbitrary numbers (NaN, infinities, huge radii and scales, as a damaged DWG can
// carry) through the renderer's leaf emission, and wide polylines through the width mesh: nothing may crash
// or reach undefined behaviour, every polygon sent has at least three vertices, and no arc is cut into more
// than 4096 segments. The same primitives, placed and clipped, then go through the packed scene build, which
// must come back with a scene that is either complete and consistent or holds nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/compute/dwg_gpu_scene.h"
#include "core/document/document.h"
#include "core/document/dwg_scene_seed.h"
#include "core/document/dwg_semantic_store.h"
#include "core/drawing/polyline_width_mesh.h"
#include "core/render/scene_renderer.h"
#include "test_support/leaf_store.h"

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

class Store : public ov::testing::LeafVisitStore, public ov::DwgGpuSceneSeedSource {
public:
    ov::DwgGpuSceneSeedStats gpuSceneSeedStats() const override { return {primitives.size(), extents}; }
    void visitGpuSceneSeeds(const ov::DwgGpuSceneSeedVisitor& visitor) const override {
        for (std::size_t i = 0; i < primitives.size(); ++i)
            visitor({&primitives[i], views[i].transform, i | (1ull << 63), i / 2, i, i % 3, clips.data(),
                     i % 2 ? clips.size() : 0});
    }
    void visitVisible(const ov::Aabb2&, const ov::DwgSemanticLeafVisitor& visitor, double) const override {
        for (std::size_t i = 0; i < primitives.size(); ++i) {
            ov::DwgSemanticLeafView v = views[i];
            v.primitive = &primitives[i];
            visitor(v);
        }
    }
    std::vector<ov::DwgCachedPrimitive> primitives;
    std::vector<ov::DwgSemanticLeafView> views;
    std::vector<ov::ClipRegion> regions;
    std::vector<ov::ClipStackEntry> clips;
    ov::Aabb2 extents;
};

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

    auto store = std::make_shared<Store>();
    for (std::uint8_t n = in.byte() % 6; n > 0 && !in.empty(); --n) {
        ov::DwgCachedPrimitive p;
        p.kind = in.byte() % 7;
        p.style.linetype = in.byte() % 24;
        p.p0 = in.point();
        p.p1 = in.point();
        p.radius = in.number();
        p.startAngle = in.number();
        p.endAngle = in.number();
        p.textHeight = in.number();
        p.textRotation = in.number();
        p.textWidth = in.number();
        p.text = "T";
        for (std::uint8_t k = in.byte() % 4; k > 0; --k) p.points.push_back(in.point());
        p.closed = in.byte() & 1;
        p.loops = {p.points};
        p.surface.kind = 4;
        if (in.byte() & 1) p.surface.patternLines.push_back({in.number(), in.point(), in.point(), {}});
        ov::DwgSemanticLeafView v;
        v.transform = {in.point(), in.point(), in.point()};
        v.bounds = {in.number(), in.number(), in.number(), in.number()};
        store->primitives.push_back(std::move(p));
        store->views.push_back(v);
    }
    store->extents = {in.number(), in.number(), in.number(), in.number()};
    for (std::uint8_t n = in.byte() % 10; n > 0; --n) {
        std::vector<ov::Vec2> polygon;
        for (std::uint8_t k = in.byte() % 6; k > 0; --k) polygon.push_back(in.point());
        store->regions.push_back(ov::normalizeClipRegion(true, in.byte() & 1, polygon, 1));
    }
    for (const ov::ClipRegion& r : store->regions)
        store->clips.push_back({&r, {in.point(), in.point(), in.point()}, 1});
    ov::compute::ComputeScheduler scheduler(ov::compute::PerformanceMode::AUTO, {1, 1ull << 30, 1ull << 30});
    const auto scene = ov::compute::DwgGpuSceneCache::build(*store, scheduler, {1000, 1ull << 20});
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
    if (backend.lines > store->primitives.size() * 4096ull * 2048ull + 8192) std::abort();
    return 0;
}
