/*
 * Renders a BlockManager as text, so that a test can compare two whole managers with one string
 * comparison. dumpState walks the definitions and instances in vector order, builds their lines
 * from the small dump helpers and appends dumpIndexes, which sorts the entries of each map first.
 * A test takes one dump before a call and one after it, while expectIndexesMatchRebuild compares
 * only the index part with that of a rebuilt copy. The other functions build affine maps and
 * rectangles, and compare maps within a tolerance.
 */
#pragma once
// Helpers for the block manager tests: exact text dumps of a manager's records, counters and indexes (so a
// refused call can be shown to change nothing, and incremental indexes to equal rebuilt ones), and a few
// geometric shorthands.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/drawing/block_manager.h"

namespace ov::testing {

// With no precision given, %a writes the exact binary value, so finite doubles share a text only
// if they are the same number, and -0.0 stays distinct from 0.0. Floats can pass through as well,
// because widening to double loses nothing.
inline std::string hexDouble(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

inline std::string dumpAffine(const AffineFunction2D& f) {
    return "[" + hexDouble(f.origin.x) + " " + hexDouble(f.origin.y) + " " + hexDouble(f.xAxis.x) + " " +
           hexDouble(f.xAxis.y) + " " + hexDouble(f.yAxis.x) + " " + hexDouble(f.yAxis.y) + "]";
}

// Points keep their stored order, so the same outline started at another corner gives a different
// text.
inline std::string dumpClip(const ClipRegion& c) {
    std::string s = "clip(" + std::to_string(c.state) + "," + std::to_string(c.shape) + "," +
                    std::to_string(c.inverted) + "," + std::to_string(c.key) + "," + std::to_string(c.revision);
    for (const Vec2 p : c.points) s += " " + hexDouble(p.x) + ":" + hexDouble(p.y);
    return s + ")";
}

inline std::string dumpAttributes(const std::vector<BlockAttributeValue>& attrs) {
    std::string s;
    for (const BlockAttributeValue& a : attrs)
        s += " attr(" + a.tag + "=" + a.value + "," + std::to_string(a.hasTransform) + dumpAffine(a.transform) + ")";
    return s;
}

// A map's iteration order may depend on how it was filled, so the entries are sorted as text
// before use. That order is not numeric ("D10>" comes before "D2>"), which is enough for comparing
// dumps.
template <class Map, class F>
std::vector<std::string> sortedEntries(const Map& map, F describe) {
    std::vector<std::string> out;
    for (const auto& [k, v] : map) out.push_back(describe(k, v));
    std::sort(out.begin(), out.end());
    return out;
}

// The five derived indexes, in a canonical order (children lists keep their own order).
inline std::string dumpIndexes(const BlockManager& m) {
    std::string s;
    // The leading letter keeps the indexes apart: key 3 with value 0 reads "D3>0" here and "I3>0"
    // in the next block.
    for (const std::string& e : sortedEntries(
             m.definitionIndex, [](auto k, auto v) { return "D" + std::to_string(k) + ">" + std::to_string(v); }))
        s += e + "\n";
    for (const std::string& e : sortedEntries(
             m.instanceIndex, [](auto k, auto v) { return "I" + std::to_string(k) + ">" + std::to_string(v); }))
        s += e + "\n";
    for (const std::string& e : sortedEntries(m.componentIndex, [](auto k, const BlockManager::ComponentLocation&v) {
             return "C" + std::to_string(k) + ">" + std::to_string(v.definition) + "/" + std::to_string(v.component);
         }))
        s += e + "\n";
    // Only the entries are sorted, not the ids within one list, so two indexes holding the same
    // children in a different order count as different.
    for (const std::string& e : sortedEntries(m.childrenIndex, [](auto k, const std::vector<std::uint64_t>&v) {
             std::string list = "K" + std::to_string(k) + ">";
             for (const std::uint64_t c : v) list += " " + std::to_string(c);
             return list;
         }))
        s += e + "\n";
    for (const std::string& e : sortedEntries(m.childByComponent, [](const BlockManager::ParentComponentKey&k, auto v) {
             return "P" + std::to_string(k.parent) + "/" + std::to_string(k.component) + ">" + std::to_string(v);
         }))
        s += e + "\n";
    return s;
}

// Every record field, counter, serial, stamp, source transform and index.
inline std::string dumpState(const BlockManager& m) {
    // With the counters in the dump, a refused call that used up an id or raised the serial is
    // noticed even when no record changed.
    std::string s = "serial " + std::to_string(m.serial) + " stamp " + std::to_string(m.mutationStamp) + " next " +
                    std::to_string(m.nextDefinitionId) + " " + std::to_string(m.nextComponentId) + " " +
                    std::to_string(m.nextInstanceId) + " " + std::to_string(m.nextSequence) + " " +
                    std::to_string(m.nextBranch) + "\n";
    for (const BlockDefinition& d : m.definitions) {
        s += "def " + std::to_string(d.id) + " '" + d.name + "' h'" + d.handle + "' xref " +
             std::to_string(d.externalReference) + std::to_string(d.overlay) + " '" + d.externalPath + "' dyn " +
             std::to_string(d.dynamicSource) + " tb " + std::to_string(d.titleBlock) + " base " +
             hexDouble(d.basePoint.x) + "," + hexDouble(d.basePoint.y) + " bounds " + std::to_string(d.boundsValid);
        // The four numbers are written even when boundsValid is false, so a change to invalid
        // bounds shows too.
        for (const float b : d.bounds) s += " " + hexDouble(b);
        s += " clearance";
        for (const float c : d.clearance.sides) s += " " + hexDouble(c);
        s += " " + hexDouble(d.clearance.defaultClearance) + " entities";
        for (const std::uint64_t e : d.entities) s += " " + std::to_string(e);
        s += "\n";
        for (const BlockComponent& c : d.components)
            s += "  comp " + std::to_string(c.id) + " k" + std::to_string(c.kind) + " e" + std::to_string(c.entityId) +
                 " d" + std::to_string(c.definitionId) + dumpAffine(c.transform) + dumpClip(c.clip) + " lock" +
                 std::to_string(c.locked) + " '" + c.sourceType + "' '" + c.sourceName + "' tag'" + c.attributeTag +
                 "'" + dumpAttributes(c.attributes) + "\n";
    }
    for (const BlockInstance& i : m.instances) {
        s += "inst " + std::to_string(i.id) + " seq " + std::to_string(i.sequence) + " br " + std::to_string(i.branch) +
             " d" + std::to_string(i.definitionId) + dumpAffine(i.transform) + " p" + std::to_string(i.parent) + "/" +
             std::to_string(i.parentComponent) + " lock" + std::to_string(i.locked) + " h'" + i.handle + "'" +
             dumpClip(i.clip) + dumpAttributes(i.attributes);
        for (const TitleBlockField& f : i.titleFields) s += " field(" + f.key + "=" + f.value + ")";
        s += "\n";
    }
    // The key type is left generic so that one lambda serves both source transform maps.
    auto transforms = [](auto k, const Transform4d& t) {
        std::string e = std::to_string(k);
        for (const double v : t.m) e += " " + hexDouble(v);
        return e;
    };
    for (const std::string& e : sortedEntries(m.componentSourceTransforms, transforms)) s += "cst " + e + "\n";
    for (const std::string& e : sortedEntries(m.instanceSourceTransforms, transforms)) s += "ist " + e + "\n";
    return s + dumpIndexes(m);
}

// The incrementally kept indexes equal the ones a rebuild computes from the vectors.
inline void expectIndexesMatchRebuild(const BlockManager& m) {
    // The rebuild runs on a copy, which leaves m as the test made it, and anything else the
    // rebuild may touch, such as a counter, does not enter the comparison.
    BlockManager rebuilt = m;
    rebuilt.rebuildIndexes();
    EXPECT_EQ(dumpIndexes(m), dumpIndexes(rebuilt));
}

inline AffineFunction2D translation(double x, double y) { return {{x, y}, {1, 0}, {0, 1}}; }
// A single negative factor mirrors: scaling(-1, 1) has determinant -1.
inline AffineFunction2D scaling(double sx, double sy, Vec2 origin = {0, 0}) { return {origin, {sx, 0}, {0, sy}}; }
// A quarter turn counterclockwise: the x axis goes to (0,1) and the y axis to (-1,0). The entries
// are exact, with no rounding from sine or cosine.
inline AffineFunction2D rotation90(Vec2 origin = {0, 0}) { return {origin, {0, 1}, {-1, 0}}; }

// Corners run counterclockwise when x0 < x1 and y0 < y1, and the first is not repeated: rect(0, 0,
// 2, 1) gives (0,0), (2,0), (2,1), (0,1).
inline std::vector<Vec2> rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The tolerance is absolute, for small coordinates: near 1e8 neighbouring doubles are about 1.5e-8
// apart, so there the default accepts only equal values.
inline void expectNear(const AffineFunction2D& a, const AffineFunction2D& b, double tol = 1e-9) {
    EXPECT_NEAR(a.origin.x, b.origin.x, tol);
    EXPECT_NEAR(a.origin.y, b.origin.y, tol);
    EXPECT_NEAR(a.xAxis.x, b.xAxis.x, tol);
    EXPECT_NEAR(a.xAxis.y, b.xAxis.y, tol);
    EXPECT_NEAR(a.yAxis.x, b.yAxis.x, tol);
    EXPECT_NEAR(a.yAxis.y, b.yAxis.y, tol);
}

}  // namespace ov::testing
