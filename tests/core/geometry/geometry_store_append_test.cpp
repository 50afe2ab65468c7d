#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry/geometry_store.h"

namespace ov {
namespace {

// A loader part (without an id map, as the native reader's) of a line, a polyline and a surface under the
// given ids; with a window, its six points go there.
GeometryStore partWithIds(std::uint64_t line, std::uint64_t path, std::uint64_t surface, std::span<Vec2> window = {},
                          std::size_t windowAt = 0) {
    GeometryStore part = GeometryStore::loaderPart(false);
    if (!window.empty()) part.usePointWindow(window, windowAt);
    const EntityStyle style;
    part.reassignId(part.addLine({double(line), 0}, {double(line), 1}, style), line);
    part.reassignId(
        part.addPath(std::vector<Vec2>{{0, 0}, {1, double(path)}, {2, 0}}, false, EntityType::Polyline, style), path);
    part.reassignId(part.addSurface({{{0, 0}, {1, 0}, {1, double(surface)}}}, style, {}), surface);
    return part;
}

// What a caller sees of a store: each id with its kind, first coordinate and point run.
struct Seen {
    std::uint64_t id;
    EntityType kind;
    double x, y;
    std::size_t points;
    friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen> seen(const GeometryStore& s) {
    std::vector<Seen> out;
    for (const std::uint64_t id : s.allIds()) {
        Seen e{id, s.typeOf(id), 0, 0, 0};
        if (const LineRec* l = s.lineView(id)) e.x = l->a.x, e.y = l->b.y;
        if (const auto span = s.pathPointSpan(id); !span.empty())
            e.x = span[1].x, e.y = span[1].y, e.points = span.size();
        if (s.surfaceLoopCount(id) != 0)
            e.y = s.surfaceLoopSpan(id, 0)[2].y, e.points = s.surfaceLoopSpan(id, 0).size();
        out.push_back(e);
    }
    return out;
}

TEST(GeometryStoreAppendTest, AnIdLiveTwiceLeavesTheStoreAsItWas) {
    struct Case {
        const char* what;
        std::uint64_t line, path, surface;  // of the third part; the store holds 5, parts one and two 10-15
    };
    const Case cases[] = {
        {"an id the store holds", 20, 5, 21},
        {"an id of an earlier part", 20, 21, 12},
        {"an id twice in the part", 20, 20, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GeometryStore s;
        for (int i = 0; i < 5; ++i) s.addLine({double(i), 0}, {double(i), 1}, {});
        const std::vector<Seen> before = seen(s);
        const std::uint64_t revision = s.revision, next = s.nextId;
        std::vector<GeometryStore> parts;
        parts.push_back(partWithIds(10, 11, 12));
        parts.push_back(partWithIds(13, 14, 15));
        parts.push_back(partWithIds(c.line, c.path, c.surface));
        EXPECT_FALSE(s.appendStores(parts));
        EXPECT_EQ(seen(s), before);
        EXPECT_EQ(s.liveCount(), 5u);
        EXPECT_EQ(s.revision, revision);
        EXPECT_EQ(s.nextId, next);
        for (const std::uint64_t id : {10, 11, 12, 13, 14, 15, 20, 21, 22}) EXPECT_FALSE(s.exists(id)) << id;

        // The same store then takes parts whose ids are all new.
        std::vector<GeometryStore> fine;
        fine.push_back(partWithIds(30, 31, 32));
        ASSERT_TRUE(s.appendStores(fine));
        EXPECT_EQ(s.liveCount(), 8u);
        EXPECT_EQ(s.typeOf(31), EntityType::Polyline);
        EXPECT_EQ(s.nextId, 33u);
    }
}

TEST(GeometryStoreAppendTest, LinesWrittenInPlaceAreMappedOrTakenOffWhole) {
    // 40,000 lines written in place after the store's 5: the ids are entered on several threads at once.
    constexpr std::size_t kCount = 40000;
    struct Case {
        const char* what;
        std::size_t at;  // the line given the id used twice (kCount: none)
        std::uint64_t id;
    };
    const Case cases[] = {
        {"an id the store holds", 30000, 3},
        {"an id twice among them", 39999, 100 + 2},
        {"all ids new", kCount, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GeometryStore s;
        for (int i = 0; i < 5; ++i) s.addLine({double(i), 0}, {double(i), 1}, {});
        const std::vector<Seen> before = seen(s);
        const std::uint64_t revision = s.revision;
        const std::size_t first = s.extendLines(kCount);
        ASSERT_EQ(first, 5u);
        for (std::size_t k = 0; k < kCount; ++k) {
            const std::uint64_t id = k == c.at ? c.id : 100 + k;
            s.lines[first + k] = GeometryStore::lineRecord(id, {double(k), 0}, {double(k), 2}, {});
        }
        if (c.at != kCount) {
            EXPECT_FALSE(s.mapLines(first));
            EXPECT_EQ(s.lines.size(), 5u);
            EXPECT_EQ(seen(s), before);
            EXPECT_EQ(s.revision, revision);
            EXPECT_FALSE(s.exists(100));
            EXPECT_FALSE(s.exists(100 + kCount - 2));
            continue;
        }
        ASSERT_TRUE(s.mapLines(first));
        EXPECT_EQ(s.liveCount(), 5 + kCount);
        EXPECT_EQ(s.nextId, 100 + kCount);
        EXPECT_GT(s.revision, revision);
        const LineRec* last = s.lineView(100 + kCount - 1);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->a.x, double(kCount - 1));
        EXPECT_EQ(s.allIds().size(), 5 + kCount);
        EXPECT_EQ(s.queryAabb(Aabb2{999.5, -1, 1000.5, 3}), std::vector<std::uint64_t>{1100});
    }
}

TEST(GeometryStoreAppendTest, KeptPartMemoryJoinsTheSameStoreAndEmptiesTheParts) {
    const auto join = [](bool keep, std::vector<GeometryStore>& parts) {
        GeometryStore s;
        s.addLine({0, 0}, {1, 1}, {});
        EXPECT_TRUE(s.appendStores(parts, keep));
        return s;
    };
    const auto make = [] {
        std::vector<GeometryStore> parts;
        for (std::uint64_t p = 0; p < 40; ++p) parts.push_back(partWithIds(10 + 3 * p, 11 + 3 * p, 12 + 3 * p));
        return parts;
    };
    std::vector<GeometryStore> given = make(), kept = make();
    const GeometryStore a = join(false, given), b = join(true, kept);
    EXPECT_EQ(seen(a), seen(b));
    EXPECT_EQ(a.liveCount(), 121u);
    EXPECT_EQ(a.pointArena.size(), b.pointArena.size());
    for (const GeometryStore& part : kept) {
        EXPECT_TRUE(part.lines.empty());
        EXPECT_TRUE(part.paths.empty());
        EXPECT_TRUE(part.surfaces.empty());
        EXPECT_TRUE(part.pointArena.empty());
    }
    EXPECT_GT(kept[0].pointArena.capacity(), 0u);
}

// Parts that write their points straight into the room the store keeps for them join as parts that keep
// their points do: the same entities on the same points, the arena untouched beyond them. A point list that
// does not fit its window is not written and marks the window missed.
TEST(GeometryStoreAppendTest, PartsWithPointWindowsJoinAsPartsKeepingTheirPoints) {
    const auto start = [] {
        GeometryStore s;
        s.addLine({0, 0}, {1, 1}, {});
        s.addPath(std::vector<Vec2>{{5, 5}, {6, 6}}, false, EntityType::Polyline, {});
        return s;
    };
    GeometryStore plain = start(), windowed = start();
    std::vector<GeometryStore> kept, placed;
    const std::size_t at = windowed.pointArena.size();
    windowed.pointArena.resize(at + 3 * 6);
    for (std::uint64_t p = 0; p < 3; ++p) {
        kept.push_back(partWithIds(10 + 3 * p, 11 + 3 * p, 12 + 3 * p));
        const std::size_t first = at + 6 * p;
        placed.push_back(
            partWithIds(10 + 3 * p, 11 + 3 * p, 12 + 3 * p, std::span(windowed.pointArena).subspan(first, 6), first));
        EXPECT_EQ(placed.back().pointWindowUsed(), 6u);
        EXPECT_FALSE(placed.back().pointWindowMissed());
        EXPECT_TRUE(placed.back().pointArena.empty());
    }
    ASSERT_TRUE(plain.appendStores(kept));
    ASSERT_TRUE(windowed.appendStores(placed, true));
    EXPECT_EQ(seen(windowed), seen(plain));
    EXPECT_EQ(windowed.pointArena, plain.pointArena);
    EXPECT_EQ(windowed.pathPointSpan(14).size(), 3u);
    EXPECT_EQ(windowed.pathPointSpan(14)[1], (Vec2{1, 14}));

    // Room for the path alone: the surface's loop misses it and leaves the point after it alone.
    std::vector<Vec2> room(4, Vec2{-7, -7});
    GeometryStore part = GeometryStore::loaderPart(false);
    part.usePointWindow(std::span(room).first(3), 100);
    part.addPath(std::vector<Vec2>{{1, 2}, {3, 4}, {5, 6}}, false, EntityType::Polyline, {});
    EXPECT_EQ(part.paths.back().firstPoint, 100u);  // where the store it joins holds the window
    EXPECT_FALSE(part.pointWindowMissed());
    part.addSurface({{{0, 0}, {1, 0}, {1, 1}}}, {}, {});
    EXPECT_TRUE(part.pointWindowMissed());
    EXPECT_EQ(part.pointWindowUsed(), 3u);
    EXPECT_EQ(room[2], (Vec2{5, 6}));
    EXPECT_EQ(room[3], (Vec2{-7, -7}));
}

}  // namespace
}  // namespace ov
