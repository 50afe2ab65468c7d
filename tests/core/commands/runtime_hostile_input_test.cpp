// The runtime under hostile and large input: lines and chains whose cost must stay linear, numbers at the
// edge of the double range that must never put an infinity or a NaN into the drawing, and Enter at a prompt
// that offers a remembered number.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/commands/command_runtime.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "test_support/allocation_tracking.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

using testing::bytesAllocatedBy;

std::string pointText(int k) { return std::to_string(k) + "," + std::to_string(k % 7); }

TEST(RuntimeHostileInput, OneLongLineCostsMemoryInProportionToItsLength) {
    for (const char* first : {"X", "L 0,0"}) {
        const auto lineOf = [&](int tokens) {
            std::string line = first;
            for (int k = 1; k <= tokens; ++k) line += " " + pointText(k);
            return line;
        };
        const auto bytesFor = [&](int tokens) {
            Document doc;
            CommandRuntime rt(doc);
            const std::string line = lineOf(tokens);
            return bytesAllocatedBy([&] { rt.submit(line); });
        };
        const std::size_t small = bytesFor(2000), large = bytesFor(8000);
        // Four times the tokens: linear work asks for about four times the memory, a copy of the rest of the
        // line per token sixteen times.
        EXPECT_LT(large, 6 * small) << first << ": " << small << " then " << large << " bytes";
    }
}

TEST(RuntimeHostileInput, EachPointOfALongChainCostsTheSameWhateverTheChainsLength) {
    Document doc;
    CommandRuntime rt(doc);
    rt.submit("LINE 0,0");
    // The median over a hundred points, so the growth steps of the lists do not count.
    const auto medianBytesFrom = [&](int k0) {
        std::vector<std::size_t> bytes;
        for (int k = k0; k < k0 + 100; ++k) bytes.push_back(bytesAllocatedBy([&] { rt.submit(pointText(k)); }));
        std::sort(bytes.begin(), bytes.end());
        return bytes[bytes.size() / 2];
    };
    for (int k = 1; k < 1000; ++k) rt.submit(pointText(k));
    const std::size_t early = medianBytesFrom(1000);
    for (int k = 1100; k < 8000; ++k) rt.submit(pointText(k));
    const std::size_t late = medianBytesFrom(8000);
    EXPECT_LT(late, 2 * early) << early << " then " << late << " bytes for one point";
    EXPECT_EQ(rt.points.size(), 8100u);
    EXPECT_EQ(doc.geometry.liveCount(), 8099u);
}

// True when every number the store holds for the entity is finite.
bool entityFinite(const GeometryStore& g, std::uint64_t id) {
    const auto finite = [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    const Aabb2 b = g.bounds(id);
    if (!std::isfinite(b.minX) || !std::isfinite(b.minY) || !std::isfinite(b.maxX) || !std::isfinite(b.maxY))
        return false;
    switch (g.typeOf(id)) {
        case EntityType::Line: return finite(g.line(id)->a) && finite(g.line(id)->b);
        case EntityType::Point: return finite(g.point(id)->position);
        case EntityType::Dimension: {
            const DimensionRec d = *g.dimension(id);
            return finite(d.p1) && finite(d.p2) && finite(d.p3);
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec p = *g.path(id);
            for (const Vec2 q : g.pathPointSpan(id))
                if (!finite(q)) return false;
            for (const PolylineVertex& v : p.vertices)
                if (!finite(v.point) || !std::isfinite(v.bulge) || !std::isfinite(v.startWidth) ||
                    !std::isfinite(v.endWidth))
                    return false;
            if (p.spline)
                for (const Vec2 c : p.spline->controlPoints)
                    if (!finite(c)) return false;
            return true;
        }
        case EntityType::Text: {
            const TextRec t = *g.text(id);
            return finite(t.position) && std::isfinite(t.height) && std::isfinite(t.rotation) &&
                   std::isfinite(t.referenceWidth);
        }
        case EntityType::Surface:
            for (std::uint64_t l = 0; l < g.surfaceLoopCount(id); ++l)
                for (const Vec2 q : g.surfaceLoopSpan(id, l))
                    if (!finite(q)) return false;
            return true;
        case EntityType::None: return false;
    }
    return false;
}

::testing::AssertionResult everythingFinite(const Document& doc) {
    for (const std::uint64_t id : doc.geometry.allIds())
        if (!entityFinite(doc.geometry, id)) return ::testing::AssertionFailure() << "entity " << id;
    return ::testing::AssertionSuccess();
}

std::vector<unsigned char> bytesOf(const Document& doc) {
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(BinaryFormat::encode(doc, bytes));
    return bytes;
}

TEST(RuntimeHostileInput, ResultsBeyondTheDoubleRangeAreRefusedAndChangeNothing) {
    struct Case {
        const char* drawing;  // a line drawn first, then the selection for the edits
        std::vector<const char*> hostile;
    };
    const std::vector<Case> cases{
        {"L 0,0 10,10", {"SCALE", "0,0", "1e308"}},
        {"L 0,0 10,10", {"MIRROR", "-1e308,-1e308", "1e308,1e308"}},
        {"L 0,0 1e12,0", {"MOVE", "0,0", "1e308,0"}},
        {"L 0,0 1e12,0", {"COPY", "0,0", "1e308,0"}},
        {"L 0,0 10,10", {"ROTATE", "1e308,1e308", "90"}},
        {"", {"CIRCLE 1e308,0 1e308"}},
        {"", {"RECTANGLE 1e308,0 1e308 1"}},
        {"", {"POLYLINE 1e308,0 -1e308,0 W 1e308 1e308 0,1e308"}},
    };
    for (const Case& c : cases) {
        Document doc;
        CommandRuntime rt(doc);
        if (*c.drawing) {
            ASSERT_TRUE(rt.submit(c.drawing).ok);
            ASSERT_TRUE(rt.submit("").ok);  // ends LINE; its segment stays selected
            doc.forgetCommandSelection();   // as a pick of it makes it the user's
        }
        const std::vector<unsigned char> before = bytesOf(doc);
        CommandReply last;
        for (const char* line : c.hostile) last = rt.submit(line);
        rt.cancel();
        EXPECT_TRUE(bytesOf(doc) == before) << c.hostile.front() << " changed the drawing";
        EXPECT_TRUE(everythingFinite(doc)) << c.hostile.front();
        EXPECT_FALSE(last.ok) << c.hostile.front() << ": " << last.message;
    }
    // A line beyond the typed range (read from a file) is kept, but a crossing window typed out to it is
    // refused as any point beyond the drawing's range is.
    Document doc;
    CommandRuntime rt(doc);
    doc.geometry.addLine({0, 0}, {1e308, 0}, doc.currentEntityStyle());
    const std::vector<unsigned char> before = bytesOf(doc);
    const CommandReply r = rt.submit("STRETCH C -1,-1 1e308,1 0,0 1e308,0");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.rfind("Invalid point: coordinates must lie within 1000000000000 drawing units", 0), 0u)
        << r.message;
    EXPECT_TRUE(bytesOf(doc) == before);
}

TEST(RuntimeHostileInput, ThousandsOfRandomCommandsLeaveOnlyFiniteNumbersInTheDrawingAndTheFile) {
    std::mt19937 random(17122026);
    const std::vector<std::string> extremes{"1e308", "-1e308", "1e300", "-1e300", "1e-300", "inf",    "nan",
                                            "-inf",  "1e309",  "7e307", "1e154",  "-1e154", "0",      "1e-7",
                                            "360",   "90",     "-0",    "1e16",   "4e307",  "-4e307", "1e200"};
    // Mostly ordinary numbers, so that commands get far enough to meet the extreme ones.
    const auto number = [&]() -> std::string {
        if (random() % 3 == 0) return extremes[random() % extremes.size()];
        return std::to_string(static_cast<int>(random() % 2001) - 1000);
    };
    const auto point = [&] {
        switch (random() % 5) {
            case 0: return "@" + number() + "," + number();
            case 1: return number() + "<" + number();
            default: return number() + "," + number();
        }
    };
    // Arrays are left out: random counts make up to a million copies a line; their bounds are tested apart.
    const std::vector<std::string> commands{"LINE",    "POLYLINE", "RECTANGLE", "CIRCLE", "ARC",     "MOVE",
                                            "COPY",    "ROTATE",   "SCALE",     "MIRROR", "STRETCH", "CURVE",
                                            "TEXT",    "REVCLOUD", "OFFSET",    "DIVIDE", "DIM",     "FILLET",
                                            "CHAMFER", "EXPLODE",  "JOIN",      "DELETE"};
    const std::vector<std::string> words{"U", "C", "ALL", "CURRENT", "EXIT", "W", "A", "L", "R", ""};
    Document doc;
    CommandRuntime rt(doc);
    std::size_t accepted = 0;
    for (int n = 0; n < 5000; ++n) {
        std::string line;
        if (!rt.active || random() % 4 == 0) {
            const std::string& word = commands[random() % commands.size()];
            if (word == "DELETE" && random() % 4 != 0) continue;
            line = word;
        }
        const int arguments = static_cast<int>(random() % 5);
        for (int t = 0; t < arguments; ++t) {
            const unsigned pick = random() % 6;
            const std::string token = pick == 0 ? words[random() % words.size()] : pick < 4 ? point() : number();
            line += (line.empty() ? "" : " ") + token;
        }
        accepted += rt.submit(line).ok ? 1 : 0;
        if (random() % 40 == 0) rt.cancel();
        ASSERT_TRUE(everythingFinite(doc)) << "after line " << n << ": " << line;
    }
    rt.cancel();
    // OFFSET, CHAMFER and FILLET wait for objects that random numbers seldom name, so fewer lines land.
    EXPECT_GT(accepted, 400u);
    EXPECT_GT(doc.geometry.liveCount(), 50u);
    const testing::TempDir dir{"orv-random-session"};
    std::string error;
    ASSERT_TRUE(BinaryFormat::save(doc, dir / "session.ovbin", &error)) << error;
    Document back;
    ASSERT_TRUE(BinaryFormat::load(back, dir / "session.ovbin", &error)) << error;
    EXPECT_EQ(back.geometry.liveCount(), doc.geometry.liveCount());
    EXPECT_TRUE(everythingFinite(back));
}

TEST(RuntimeHostileInput, EnterAtAPromptOfferingARememberedNumberTakesIt) {
    Document doc;
    CommandRuntime rt(doc);
    ASSERT_TRUE(rt.submit("RECTANGLE 0,0 10 5").ok);
    ASSERT_TRUE(rt.submit("RECTANGLE 20,0").ok);
    EXPECT_EQ(rt.prompt, "Specify width point or enter horizontal length: <Space=10>");
    ASSERT_TRUE(rt.submit("").ok);
    EXPECT_EQ(rt.prompt, "Specify height point or enter vertical length: <Space=5>");
    const CommandReply done = rt.submit("");
    EXPECT_TRUE(done.ok) << done.message;
    EXPECT_EQ(done.message, "RECTANGLE created #2 | W=10.00 mm H=5.00 mm");
    EXPECT_EQ(rt.repeatLine, "RECTANGLE 20,0 10 5");
    // Without a remembered number Enter is the empty answer, as before.
    ASSERT_TRUE(rt.submit("CIRCLE 0,0").ok);
    EXPECT_FALSE(rt.submit("").ok);
}

}  // namespace
}  // namespace ov
