/*
 * Derives a drawing store's answers from a single leaf walk: the lane filters, the snap query, the
 * bounds and the count all call visitVisible and keep only what they need. Nothing is cached, so
 * each answer costs a fresh walk and follows what the derived class reports at that moment. Calls
 * that a leaf walk does not serve throw, so a test that reaches one gets an exception instead of a
 * plausible empty result.
 */
#pragma once
// A base for the hand-written imported drawings of consumer tests that only walk leaves: every visit entry
// point goes through the one visitVisible a test writes; the whole-drawing operations belong to the real
// semantic store and refuse here.

#include <limits>
#include <stdexcept>

#include "core/document/dwg_semantic_store.h"

namespace ov::testing {

class LeafVisitStore : public DwgSemanticStore {
public:
    void visitVisibleCpu(const Aabb2& window, const DwgSemanticLeafVisitor& visitor, double minExtent) const override {
        if (!visitor) return;
        visitVisible(
            window,
            [&](const DwgSemanticLeafView& leaf) {
                // Leaves with a nonzero gpuLane are dropped here; visitVisiblePartitioned hands
                // those to lanes.gpu.
                if (leaf.gpuLane == 0) visitor(leaf);
            },
            minExtent);
    }
    void visitVisiblePartitioned(const Aabb2& window, const DwgVisibleLaneVisitors& lanes,
                                 double minExtent) const override {
        visitVisible(
            window,
            [&](const DwgSemanticLeafView& leaf) {
                // Each leaf goes to exactly one lane; if that lane's visitor is empty the leaf is
                // skipped, not passed to the other.
                const DwgSemanticLeafVisitor& lane = leaf.gpuLane != 0 ? lanes.gpu : lanes.cpu;
                if (lane) lane(leaf);
            },
            minExtent);
    }
    void visitVisibleForSnap(const Aabb2& window, Vec2, Vec2, std::uint8_t,
                             const DwgSemanticLeafVisitor& visitor) const override {
        // The snap points and the mask byte are ignored, and a minimum extent of 0 is passed, so
        // the visitor must do its own narrowing.
        if (visitor) visitVisible(window, visitor, 0.0);
    }
    void visitGpuSceneSeeds(const DwgGpuSceneSeedVisitor&) const override { refuse(); }
    std::vector<DwgSemanticSelectionRef> findTextOccurrences(std::string_view, std::uint64_t) const override {
        refuse();
    }
    std::vector<DwgSemanticSelectionRef> similarOccurrences(const DwgSemanticSelectionRef&,
                                                            std::uint64_t) const override {
        refuse();
    }
    std::vector<std::string> blockTreeLines() const override { refuse(); }
    bool materializeEditable(Document&, std::vector<std::string>*, std::string*, DwgStoreProgress,
                             DwgMaterializedIds*) const override {
        refuse();
    }
    bool materializeAll(GeometryStore&, std::string*) const override { refuse(); }
    Aabb2 denseBounds(double) const override { return worldBounds(); }
    Aabb2 worldBounds() const override {
        // Finite limits stand in for an unbounded window, but its width, max minus -max, overflows
        // to infinity, so visitVisible should compare edges rather than compute sizes.
        constexpr double kFar = std::numeric_limits<double>::max();
        Aabb2 all;
        visitVisible(
            Aabb2{-kFar, -kFar, kFar, kFar}, [&all](const DwgSemanticLeafView& l) { all.expand(l.bounds); }, 0.0);
        return all;
    }
    // Counts visitor calls, treating each leaf as a root: a leaf reported twice counts as two.
    std::uint64_t rootCount() const override {
        constexpr double kFar = std::numeric_limits<double>::max();
        std::uint64_t n = 0;
        visitVisible(
            Aabb2{-kFar, -kFar, kFar, kFar}, [&n](const DwgSemanticLeafView&) { ++n; }, 0.0);
        return n;
    }

private:
    // Being [[noreturn]] lets the non-void overrides end in this call without a return statement.
    [[noreturn]] static void refuse() { throw std::logic_error("not part of this leaf-only test store"); }
};

}  // namespace ov::testing
