// Change recording and entity images: what a recording keeps must bring the store's content back exactly,
// whatever changed it, and exchanging the result again must redo the change.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/geometry/dimension_graphics.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/line_cursor.h"

namespace ov {
namespace {

// Everything a store holds of its entities, through its public reads only, doubles by their bits.
std::string content(const GeometryStore& s) {
    // Tests compare whole stores by comparing these strings. Entities go in as entityIds() lists
    // them, so a changed order of ids shows up as a difference too.
    std::string out;
    const auto put = [&](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); };
    const auto num = [&](double v) { put(&v, sizeof v); };
    const auto pt = [&](Vec2 v) {
        num(v.x);
        num(v.y);
    };
    const auto pts = [&](const std::vector<Vec2>& v) {
        // The count goes in front so that neighbouring lists cannot run together: loops of 3 and 4
        // points would otherwise give the same bytes as loops of 4 and 3 over the same points.
        const std::uint64_t n = v.size();
        put(&n, sizeof n);
        for (Vec2 p : v) pt(p);
    };
    const auto text = [&](const std::string& t) {
        const std::uint64_t n = t.size();
        put(&n, sizeof n);
        out += t;
    };
    for (const std::uint64_t id : s.entityIds()) {
        put(&id, sizeof id);
        const EntityType kind = s.typeOf(id);
        put(&kind, sizeof kind);
        const EntityStyle style = s.styleOf(id);
        // Copying the raw bytes compares styles by value only while EntityStyle keeps plain
        // fields; a string or pointer member would have to be written out the way text() does it.
        put(&style, sizeof style);
        switch (kind) {
            case EntityType::Line: {
                // The reads in this switch are dereferenced unchecked: the id comes from
                // entityIds() and the case from typeOf(), so a record of that kind is expected to
                // be there.
                const LineRec l = *s.line(id);
                pt(l.a);
                pt(l.b);
                break;
            }
            case EntityType::Point: pt(s.point(id)->position); break;
            case EntityType::Dimension: {
                const DimensionRec d = *s.dimension(id);
                pt(d.p1);
                pt(d.p2);
                pt(d.p3);
                break;
            }
            case EntityType::Text: {
                const TextRec t = *s.text(id);
                pt(t.position);
                num(t.height);
                num(t.rotation);
                text(t.text);
                text(t.fontName);
                out += t.multiline ? 'm' : 's';
                num(t.referenceWidth);
                num(t.lineSpacing);
                break;
            }
            case EntityType::Polyline:
            case EntityType::Curve: {
                const PathRec p = *s.path(id);
                out += p.closed ? 'c' : 'o';
                // A path's point run and its vertex records are written separately, so an exchange
                // that brings back one without the other is noticed.
                pts(s.pathPoints(id));
                for (const PolylineVertex& v : p.vertices) {
                    pt(v.point);
                    num(v.bulge);
                    num(v.startWidth);
                    num(v.endWidth);
                }
                if (p.spline) {
                    pts(p.spline->controlPoints);
                    for (double k : p.spline->knots) num(k);
                }
                break;
            }
            case EntityType::Surface: {
                for (const std::vector<Vec2>& loop : s.surfaceLoops(id)) pts(loop);
                const SurfaceAppearance a = *s.surfaceAppearance(id);
                out += static_cast<char>(a.kind);
                text(a.patternName);
                num(a.patternScale);
                for (const SurfaceHatchSegment& h : a.hatchSegments) {
                    pt(h.a);
                    pt(h.b);
                }
                break;
            }
            case EntityType::None: break;
        }
    }
    return out;
}

// Three vertices that between them set a bulge, a start width and an end width, so losing one of
// these fields changes the content. From (0, 0) they run on to (3, 1) and (5, -2).
std::vector<PolylineVertex> zigzag(double x, double y, double bulge) {
    return {{{x, y}, bulge, 0.5, 0}, {{x + 3, y + 1}, 0, 0, 0.25}, {{x + 5, y - 2}, 0, 0, 0}};
}

// A single quadratic arc: three control points and degree 2 need 3 + 2 + 1 = 6 knots, and the
// threefold end knots make the curve start and end on the outer control points.
SplineData curve(double x, double y) {
    SplineData s;
    s.degree = 2;
    s.controlPoints = {{x, y}, {x + 1, y + 2}, {x + 3, y}};
    s.knots = {0, 0, 0, 1, 1, 1};
    s.weights = {1, 1, 1};
    return s;
}

// A 4 by 4 outer loop, optionally with a triangle inside it as a second loop. At the origin the
// triangle is (1, 1), (2, 1), (2, 2), well clear of the outer edge.
std::vector<std::vector<Vec2>> square(double x, double y, bool hole) {
    std::vector<std::vector<Vec2>> loops{{{x, y}, {x + 4, y}, {x + 4, y + 4}, {x, y + 4}}};
    if (hole) loops.push_back({{x + 1, y + 1}, {x + 2, y + 1}, {x + 2, y + 2}});
    return loops;
}

// A random edit through the store's own operations, all kinds and both directions.
struct Editor {
    // The one source of randomness for stores, edits and edit counts, so a seed replays a failing
    // run on the same build. An extra draw anywhere shifts everything after it. Some draws sit
    // side by side in one argument list, whose evaluation order is up to the compiler, so another
    // compiler may see other values.
    std::mt19937_64 rng;
    explicit Editor(std::uint64_t seed) : rng(seed) {}

    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    std::uint64_t any(const GeometryStore& s) {
        const auto ids = s.entityIds();
        // An empty store gives 0, an id that holds nothing, so edit() also tries the operations on
        // a missing entity.
        if (ids.empty()) return 0;
        return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(rng)];
    }
    EntityStyle style() {
        EntityStyle st;
        st.color = static_cast<std::uint32_t>(rng() & 0xFFFFFF);
        st.layer = static_cast<std::uint32_t>(rng() % 4);
        st.linetypeScale = static_cast<float>(real(0.5, 2));
        return st;
    }

    // Adds one entity of a random kind near the origin. Curves come from addSpline, and the last
    // of the seven outcomes is a surface with its own pattern name and hatch segment, so those
    // have to survive an exchange as well.
    void add(GeometryStore& s) {
        const double x = real(-50, 50), y = real(-50, 50);
        switch (rng() % 7) {
            case 0: s.addLine({x, y}, {x + real(1, 9), y + real(1, 9)}, style()); break;
            case 1: s.addPoint({x, y}, style()); break;
            case 2: s.addDimension({x, y}, {x + 4, y}, {x + 2, y + 3}, style()); break;
            case 3: s.addText({x, y}, "T" + std::to_string(rng() % 100), real(1, 3), real(0, 1), style()); break;
            case 4: s.addPolyline(zigzag(x, y, real(-1, 1)), rng() % 2 == 0, style()); break;
            case 5: s.addSpline(curve(x, y), style()); break;
            default: {
                SurfaceAppearance look;
                look.kind = 4;
                look.patternName = "ANSI31";
                look.hatchSegments = {{{x, y}, {x + 1, y + 1}}};
                s.addSurface(square(x, y, rng() % 2 == 0), style(), look);
            }
        }
    }

    // Applies one random operation. The id is drawn before the operation and without regard to its
    // kind, so a text edit may well meet a line; the recording has to stay exact then too. Adding
    // has two of the twelve outcomes and cloning one, against one for erasing, so stores tend to
    // grow rather than run empty.
    void edit(GeometryStore& s) {
        const std::uint64_t id = any(s);
        switch (rng() % 12) {
            case 0:
            case 1: add(s); break;
            case 2: s.erase(id); break;
            case 3: {
                Mat3 m = Mat3::identity();
                // The third column of the matrix holds the offset, so this is a pure move of up to
                // 5 units along each axis.
                m.m[0][2] = real(-5, 5);
                m.m[1][2] = real(-5, 5);
                s.transform(id, m);
                break;
            }
            // The window is the entity's own box, so the stretch is aimed at its vertices instead
            // of at empty space.
            case 4: s.stretchVertices(id, s.bounds(id), {real(-2, 2), real(-2, 2)}); break;
            case 5: s.setStyle(id, style()); break;
            case 6: s.setTextContent(id, "edited " + std::to_string(rng() % 10)); break;
            // The other id is drawn independently: it may be the same entity, and neither of the
            // two need be a text.
            case 7: s.copyTextProperties(any(s), id); break;
            case 8: {
                SurfaceAppearance look;
                look.kind = 2;
                look.patternName = "P" + std::to_string(rng() % 10);
                s.setSurfaceAppearance(id, look);
                break;
            }
            // Ids from nextId upwards are not taken yet, so the new id does not collide with a
            // live entity; going up to two past it also leaves gaps in the numbering.
            case 9: s.reassignId(id, s.nextId + rng() % 3); break;
            case 10: s.purge(); break;
            default: s.clone(id, Mat3::identity()); break;
        }
    }
};

// The editor is taken by reference so that filling the store and the edits that follow draw from
// one running sequence.
GeometryStore randomStore(Editor& e, int entities) {
    GeometryStore s;
    for (int i = 0; i < entities; ++i) e.add(s);
    return s;
}

// Recorded edits taken back and redone by exchanging the images, many times over, each state checked against
// the content the store had.
TEST(GeometryStoreImagesTest, RecordedEditsComeBackExactly) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        Editor e(seed);
        GeometryStore s = randomStore(e, 30);
        for (int round = 0; round < 6; ++round) {
            const std::string before = content(s);
            // The token must not be 0, which is what recordingToken() gives for a store that is
            // not recording.
            s.startRecording(100 + round);
            const int edits = 1 + static_cast<int>(e.rng() % 12);
            for (int k = 0; k < edits; ++k) e.edit(s);
            const std::string after = content(s);
            EntityImages back = s.takeRecording(0);
            // Each exchange puts the given images into the store and returns images of what they
            // replaced. The result of an undo is therefore the redo, and the result of that redo
            // is the next undo.
            EntityImages forward = s.exchange(std::move(back));
            ASSERT_EQ(content(s), before) << "seed " << seed << " round " << round;
            back = s.exchange(std::move(forward));
            ASSERT_EQ(content(s), after) << "seed " << seed << " round " << round;
            // And back once more, from the result of a redo.
            forward = s.exchange(std::move(back));
            ASSERT_EQ(content(s), before);
            // Ending on the redone state lets the next round build on these edits, so later rounds
            // start from stores already worn by erasures, purges and changed ids.
            s.exchange(std::move(forward));
            ASSERT_EQ(content(s), after);
        }
    }
}

// An interrupted edit: the change that meets the raised flag throws before it touches anything, the flag is
// then no longer watched, and the recording takes back what came before it.
TEST(GeometryStoreImagesTest, AnInterruptStopsTheNextChangeBeforeItStarts) {
    Editor e(11);
    GeometryStore s = randomStore(e, 12);
    // The store has only had additions so far, so these are twelve live ids and the first four can
    // be used without checks.
    const std::vector<std::uint64_t> ids = s.allIds();
    const std::string before = content(s);
    std::atomic<bool> stop{false};
    s.startRecording(9);
    s.watchInterrupt(&stop);
    ASSERT_TRUE(s.transform(ids[0], Mat3::translation(1, 2)));
    stop = true;
    // Taken with the flag already up: the reads that content() makes do not throw and do not use
    // up the watch.
    const std::string moved = content(s);
    const std::uint64_t revision = s.revision;
    EXPECT_THROW(s.transform(ids[1], Mat3::translation(1, 2)), GeometryStore::Interrupted);
    EXPECT_EQ(content(s), moved);
    EXPECT_EQ(s.revision, revision);
    // Fired once: taking back with erase, clone and transform goes on.
    EXPECT_TRUE(s.erase(ids[2]));
    // A throw ends the watch, so it has to be set again before each further call that is meant to
    // be stopped. The flag itself stays raised from here on.
    s.watchInterrupt(&stop);
    EXPECT_THROW(s.erase(ids[3]), GeometryStore::Interrupted);
    s.watchInterrupt(&stop);
    EXPECT_THROW(s.clone(ids[3], Mat3::translation(0, 1)), GeometryStore::Interrupted);
    s.watchInterrupt(&stop);
    EXPECT_THROW(s.transformKeepsFinite(ids[3], Mat3::translation(0, 1)), GeometryStore::Interrupted);
    EXPECT_TRUE(s.exists(ids[3]));
    // The recording holds the move of ids[0] and the erasure of ids[2]; the stopped calls left
    // nothing to take back. The last throw ended the watch, so the exchange runs although the flag
    // is still up.
    s.exchange(s.takeRecording(0));
    EXPECT_EQ(content(s), before);
}

// The store's content replaced wholesale (assigned over, cleared) while recording is taken back too.
TEST(GeometryStoreImagesTest, ReplacedContentIsRecordedWhole) {
    Editor e(7);
    GeometryStore s = randomStore(e, 20);
    const std::string before = content(s);
    s.startRecording(1);
    e.edit(s);
    e.edit(s);
    GeometryStore other = randomStore(e, 5);
    // Assigning a copy replaces the content but leaves the recording of s running, so the state
    // from before both earlier edits can still be brought back.
    s = other;  // a copy from elsewhere: everything replaced
    EXPECT_EQ(content(s), content(other));
    e.edit(s);
    EntityImages back = s.takeRecording(0);
    // Replacing everything turns the recording into one of the whole content instead of entries
    // for single entities.
    ASSERT_TRUE(back.whole);
    EXPECT_GT(back.heldBytes(), 0u);
    const std::string after = content(s);
    EntityImages forward = s.exchange(std::move(back));
    EXPECT_EQ(content(s), before);
    s.exchange(std::move(forward));
    EXPECT_EQ(content(s), after);

    s.startRecording(2);
    const std::string full = content(s);
    s.clear();
    e.add(s);
    // The entity added after clear() has to disappear again along with the return of the old ones.
    s.exchange(s.takeRecording(0));
    EXPECT_EQ(content(s), full);
}

TEST(GeometryStoreImagesTest, CopiesDoNotRecordAndMovesTakeTheRecordingAlong) {
    Editor e(3);
    GeometryStore s = randomStore(e, 10);
    const std::string before = content(s);
    s.startRecording(5);
    // Copying takes the content without the recording, so the erasure below must enter neither the
    // copy's images nor those of s.
    GeometryStore copy = s;
    EXPECT_EQ(copy.recordingToken(), 0u);
    copy.erase(copy.entityIds()[0]);
    EXPECT_TRUE(copy.takeRecording(0).empty());

    // Moved out and back under the same recording: one recording, no replacement.
    e.edit(s);
    // A move carries the running recording with it and leaves s with token 0. The edits made on
    // either side of the move end up in the same set of images.
    GeometryStore moved = std::move(s);
    EXPECT_EQ(moved.recordingToken(), 5u);
    EXPECT_EQ(s.recordingToken(), 0u);
    e.edit(moved);
    // The store coming back carries the token s had, so this is not taken as a replacement.
    // Assigning a copy, as in the test before, would make the images whole.
    s = std::move(moved);
    ASSERT_EQ(s.recordingToken(), 5u);
    EntityImages back = s.takeRecording(0);
    EXPECT_FALSE(back.whole);
    s.exchange(std::move(back));
    EXPECT_EQ(content(s), before);

    // Appended parts are recorded as ids that held nothing; lists rebuilt by hand cannot be followed.
    s.startRecording(6);
    std::vector<GeometryStore> parts(1);
    parts[0].addLine({0, 0}, {1, 1}, {});
    parts[0].reassignId(1, 9000);
    ASSERT_TRUE(s.appendStores(parts));
    s.exchange(s.takeRecording(0));
    EXPECT_EQ(content(s), before);
    s.startRecording(7);
    s.rebuildRefs();
    EXPECT_TRUE(s.recordingLost());
}

TEST(GeometryStoreImagesTest, UnchangedImagesAreDroppedAndTakenBackAdditionsLeaveNothing) {
    GeometryStore s;
    for (int i = 0; i < 5; ++i) s.addLine({double(i), 0}, {double(i), 1}, {});
    s.addPolyline(zigzag(0, 0, 0.5), false, {});
    // Measured before the recording starts, to show later that an addition taken back gives up its
    // slot in the lists instead of leaving a dead one.
    const std::size_t lines = s.lines.size(), arena = s.pointArena.size();
    s.startRecording(1);
    Mat3 there = Mat3::identity(), back = Mat3::identity();
    there.m[0][2] = 4;
    back.m[0][2] = -4;
    s.transform(2, there);
    s.transform(2, back);  // moved and moved back: nothing changed
    s.setStyle(3, s.styleOf(3));
    const std::uint64_t added = s.addLine({7, 7}, {8, 8}, {});
    s.erase(1);
    EntityImages images = s.takeRecording(0);
    s.dropUnchanged(images);
    ASSERT_EQ(images.entries.size(), 2u);  // the addition and the erasure
    s.exchange(std::move(images));
    EXPECT_FALSE(s.exists(added));
    EXPECT_EQ(s.lines.size(), lines);
    EXPECT_EQ(s.pointArena.size(), arena);
    // The erased line came back in its own place: the lists stay in id order.
    EXPECT_EQ(s.idsByType(EntityType::Line), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(s.idsReassigned);
    LineCursor cursor(s);
    EXPECT_EQ(cursor.find(1), &s.lines[0]);
}

// A dimension whose drawing alone changes is a change: the drawing comes back on the exchange.
// What images of some entities would hold is known before they are made, so that a caller with a memory
// budget can refuse an edit of too many before it copies them.
TEST(GeometryStoreImagesTest, ImageBytesAreKnownBeforeTheImagesAreMade) {
    GeometryStore s;
    const EntityStyle style{};
    std::vector<Vec2> points;
    for (int i = 0; i < 40; ++i) points.push_back({static_cast<double>(i), static_cast<double>(i % 2)});
    // The entities hold memory in different ways: a bare line and point, a run of 40 points, a
    // 200-character string too long to sit inside the string object, and two loops. The unused id
    // at the end shows that a list may name ids that hold nothing.
    std::vector<std::uint64_t> ids = {
        s.addLine({0, 0}, {1, 0}, style),
        s.addPath(points, false, EntityType::Polyline, style),
        s.addText({0, 0}, std::string(200, 'x'), 2.5, 0.0, style),
        s.addSurface({{{0, 0}, {4, 0}, {4, 4}}, {{1, 1}, {2, 1}, {2, 2}}}, style, SurfaceAppearance{}),
        s.addPoint({3, 3}, style),
        999,  // holds nothing
    };
    EntityImages made = s.images(ids);
    // Compacting comes before measuring, so the estimate is held against the compacted size. It
    // may be off by 5 percent either way: for 4000 bytes held, anything from 3800 to 4200 passes.
    made.compact();
    EXPECT_NEAR(static_cast<double>(s.imageBytes(ids)), static_cast<double>(made.heldBytes()),
                0.05 * static_cast<double>(made.heldBytes()));
    // A polyline of 40 points holds more than a line.
    EXPECT_LT(s.imageBytes(std::span(ids).first(1)), s.imageBytes(std::span(ids).subspan(1, 1)));
}

TEST(GeometryStoreImagesTest, ADimensionsDrawingIsPartOfItsImage) {
    GeometryStore s;
    const std::uint64_t id = s.addDimension({0, 0}, {10, 0}, {0, 5}, {});
    s.startRecording(1);
    auto drawn = std::make_shared<DimensionGraphics>();
    drawn->lines.push_back({Vec2{0, 5}, Vec2{10, 5}});
    ASSERT_TRUE(s.setDimensionDrawing(id, 1, drawn));
    EntityImages images = s.takeRecording(0);
    // Only the kind and the drawing differ here, the three points being the same. If dropUnchanged
    // compared points and style alone, it would discard this entry and the drawing could not be
    // taken back.
    s.dropUnchanged(images);
    ASSERT_EQ(images.entries.size(), 1u);
    EntityImages forward = s.exchange(std::move(images));
    EXPECT_EQ(s.dimension(id)->kind, 0u);
    EXPECT_FALSE(s.dimension(id)->drawn);
    s.exchange(std::move(forward));
    EXPECT_EQ(s.dimension(id)->kind, 1u);
    // This compares pointers, so the redo must bring back the very drawing object that was set,
    // not an equal copy of it.
    EXPECT_EQ(s.dimension(id)->drawn, drawn);
}

}  // namespace
}  // namespace ov
