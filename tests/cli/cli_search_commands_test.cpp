// FIND, SUCH, the SEL… commands, LOCK, UNLOCK, ISOLATE and UNISOLATE through the built orvaline_cli, on a
// drawing the test writes: every count is checked against the test's own count of the loaded drawing, every
// refusal prints its exact text, and the drawing saved before and after is the same to the byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "cli_transcript.h"

namespace ov::cli::test {
namespace {

// Builds one drawing in memory, saves it as search.ovbin in a temporary directory, and plays typed
// lines against that file while the in-memory copy serves as the reference for expected replies.
// In the first test expectedFind and visibleOf derive most counts from that copy; the lock and
// isolate test writes its counts out as literals, so a change to the drawing has to be carried
// over there by hand. The selection and the open prompt pass from one transcript step to the next,
// which makes the order of steps part of what is tested.
struct Fixture {
    Document doc;
    std::uint64_t seedLine = 0, walls12 = 0;
};

// Sets only the layer and leaves the rest of the style at its defaults, so the entities differ in
// layer, kind and geometry but not in colour. The SELCOLOR step relies on this: one reference
// object matches everything on a visible layer.
EntityStyle on(std::uint32_t layer) {
    EntityStyle s;
    s.layer = layer;
    return s;
}

// Layers of several states, texts with UTF-8 and blanks, one entity of each kind and a few near copies.
Fixture searchDrawing() {
    Fixture f;
    Document& d = f.doc;
    const std::uint32_t walls = *d.layers.create("Walls");
    const std::uint32_t notes = *d.layers.create("Notes 12");
    const std::uint32_t hidden = *d.layers.create("Hidden");
    const std::uint32_t fill = *d.layers.create("Fill");
    // Switching the layer off is what takes the surface 8 and the text 13 out of most counts: 14
    // entities are live, 12 are visible.
    d.layers.setOn(hidden, false);
    GeometryStore& g = d.geometry;
    // Ids follow the order of these calls, starting at 1, and the transcripts type them as
    // literals (FIND 4, FIND 11, LOCK of 1). An entity inserted in the middle would shift the
    // later ids, so a new one belongs at the end, with the literal 14 and 12 in the transcripts
    // adjusted.
    f.seedLine = g.addLine({0, 0}, {100, 0}, on(0));                                                    // 1
    g.addLine({0, 10}, {100, 10}, on(walls));                                                           // 2
    g.addPath(std::vector<Vec2>{{0, 20}, {50, 20}, {50, 60}}, false, EntityType::Polyline, on(walls));  // 3
    // The lower-case é here and the capital É in the next text are a pair: FIND é must reach only
    // this one and FIND É only the other, because accented letters are not folded.
    g.addText({0, 30}, "Café crème", 2.5, 0, on(0));                                                    // 4
    g.addText({0, 40}, "CAFÉ", 2.5, 0, on(notes));                                                      // 5
    g.addText({0, 50}, "two  words here", 2.5, 0, on(0));                                               // 6
    g.addDimension({0, 0}, {100, 0}, {50, -10}, on(0));                                                 // 7
    SurfaceAppearance hatch;
    hatch.kind = 4;
    hatch.patternName = "ANSI31";
    g.addSurface({{{200, 0}, {210, 0}, {210, 10}, {200, 10}}}, on(hidden), hatch);              // 8: hidden
    g.addSurface({{{300, 0}, {310, 0}, {310, 10}, {300, 10}}}, on(fill), SurfaceAppearance{});  // 9
    g.addPoint({5, 5}, on(0));                                                                  // 10
    g.addLine({0, 70}, {110, 70}, on(0));                                                       // 11: 10 % longer
    f.walls12 = g.addLine({0, 80}, {112, 80}, on(walls));                                       // 12: 12 % longer
    g.addText({0, 90}, "12 Main St", 2.5, 0, on(hidden));                                       // 13: hidden
    g.addText({0, 95}, "ESCALIER 😀", 2.5, 0, on(0));                                            // 14
    return f;
}

// An entity whose layer cannot be looked up counts as hidden, so callers may dereference the layer
// of any entity that passes.
bool visible(const Document& doc, std::uint64_t id) {
    const LayerRecord* layer = doc.layers.view(doc.geometry.styleOf(id).layer);
    return layer && layer->on && !layer->frozen;
}

// The test's own reading of FIND: a visible entity whose layer name, type name, decimal id or text
// contains the token, with only a to z folded.
std::string expectedFind(const Document& doc, const std::string& token) {
    // Works byte by byte. The bytes of a multi-byte UTF-8 character all lie outside a to z, so é
    // and emoji pass through unchanged: "Café" becomes "CAFé".
    const auto up = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    // The names are already in capitals because they are searched with the folded token. LINE is
    // also found inside POLYLINE, so "line" counts entities 1, 2, 3, 11 and 12. A kind absent from
    // this table makes at() throw instead of being silently left out.
    static const std::map<EntityType, std::string> names = {
        {EntityType::Line, "LINE"},       {EntityType::Polyline, "POLYLINE"}, {EntityType::Curve, "CURVE"},
        {EntityType::Surface, "SURFACE"}, {EntityType::Point, "POINT"},       {EntityType::Dimension, "DIMENSION"},
        {EntityType::Text, "TEXT"}};
    const std::string u = up(token);
    std::size_t count = 0;
    for (const std::uint64_t id : doc.geometry.allIds()) {
        if (!visible(doc, id)) continue;
        const std::string layer = doc.layers.view(doc.geometry.styleOf(id).layer)->name;
        // Tests false for an entity without text, hence the check before it is read below. The id,
        // unlike the names and the text, must equal the whole token: "1" counts entity 1 and,
        // through the layer "Notes 12", entity 5, but not 10, 11, 12 or 14.
        const auto text = doc.geometry.text(id);
        if (up(layer).find(u) != std::string::npos || names.at(doc.geometry.typeOf(id)).find(u) != std::string::npos ||
            token == std::to_string(id) || (text && up(text->text).find(u) != std::string::npos))
            ++count;
    }
    return "FIND: " + std::to_string(count) + " object(s)\n";
}

std::size_t visibleOf(const Document& doc, std::initializer_list<EntityType> kinds) {
    std::size_t n = 0;
    for (const std::uint64_t id : doc.geometry.allIds())
        if (visible(doc, id) && std::find(kinds.begin(), kinds.end(), doc.geometry.typeOf(id)) != kinds.end()) ++n;
    return n;
}

// Each prompt serves twice: as the reply of a command typed without its argument, and as the
// prompt that the following step answers. A refused answer leaves the same prompt open, so the
// next step starts with it again.
const std::string kFind = "Find object/layer/block/text:";
const std::string kSelect = "Select objects [CURRENT]:";
const std::string kReference = "Select reference object:";
const std::string kSuchOne = "Error: SUCH requires exactly one selected geometry object or block.\n";

TEST(CliSearchCommands, SearchesAndSelectionsLeaveTheDrawingAsItWas) {
    TempDir dir;
    const Fixture f = searchDrawing();
    ASSERT_TRUE(BinaryFormat::save(f.doc, dir / "search.ovbin"));
    const Document& d = f.doc;
    const std::string sel = " object(s) selected\n";
    // SUCH works on what the preceding step selected. It is refused after FIND text (4 objects),
    // after SELCRV (5) and after SELXREF (0), and gets past that check after an id search that
    // hits one entity. FIND 1 selects two objects, so SELCOLOR does not accept CURRENT as its
    // single reference. The layer Fill is switched off and on again within the run, which the
    // closing file comparison depends on.
    expectTranscript(
        {
            {"Command:", "LOAD search.ovbin", "Loaded 14 model-space entities.\n"},
            {"Command:", "SAVE before.ovbin", "Saved.\n"},
            // Lines and polylines both, by their type names.
            {"Command:", "FIND line", expectedFind(d, "line")},
            {"Command:", "FIND é", expectedFind(d, "é")},
            {"Command:", "FIND É", expectedFind(d, "É")},
            {"Command:", "FD \"two  words\"", expectedFind(d, "two  words")},
            {"Command:", "FIND \"two words\"", expectedFind(d, "two words")},
            // The id 12 and the layer "Notes 12"; the hidden "12 Main St" stays out.
            {"Command:", "FIND 12", expectedFind(d, "12")},
            {"Command:", "FIND 😀", expectedFind(d, "😀")},
            {"Command:", "FIND nowhere", expectedFind(d, "nowhere")},
            {"Command:", "FIND", kFind + "\n"},
            {kFind, "", "Error: " + kFind + "\n"},
            {kFind, "text", expectedFind(d, "text")},
            {"Command:", "SUCH", kSuchOne},
            {"Command:", "FIND 4", expectedFind(d, "4")},
            {"Command:", "SIMILAR", "Error: SUCH compares geometry shapes. Use FIND for text search.\n"},
            {"Command:", "FIND 11", expectedFind(d, "11")},
            // The 110 line finds itself, the two 100 lines and the 112 line; the L-shaped polyline differs.
            {"Command:", "SU", "SUCH: 4 match(es) [geometry-rmse] RMSE<=0.050 worst=0.042\n"},
            {"Command:", "FIND 7", expectedFind(d, "7")},
            {"Command:", "SUCH", "SUCH: 1 match(es) [geometry-rmse] RMSE<=0.050 worst=0.000\n"},
            {"Command:", "FIND 9", expectedFind(d, "9")},
            {"Command:", "LAYER OFF Fill", "Layer OFF: Fill\n"},
            {"Command:", "SUCH", "Error: SUCH found no similar geometry/block.\n"},
            {"Command:", "LAYER ON Fill", "Layer ON: Fill\n"},
            {"Command:", "SELCRV",
             std::to_string(visibleOf(d, {EntityType::Line, EntityType::Polyline, EntityType::Curve})) + sel},
            {"Command:", "SUCH", kSuchOne},
            // The hatch on the hidden layer too.
            {"Command:", "SELSRF", std::to_string(d.geometry.idsByType(EntityType::Surface).size()) + sel},
            {"Command:", "SLT", "SELTXT: " + std::to_string(visibleOf(d, {EntityType::Text})) + sel},
            {"Command:", "SLD", "SELDIM: " + std::to_string(visibleOf(d, {EntityType::Dimension})) + sel},
            {"Command:", "SLH", "SELHATCH: 0" + sel},
            {"Command:", "SLX", "SELXREF: 0 XREF placement(s) selected\n"},
            {"Command:", "SUCH", kSuchOne},
            {"Command:", "FIND 1", expectedFind(d, "1")},
            {"Command:", "SELCOLOR", kReference + "\n"},
            {kReference, "CURRENT", "Error: Select one reference object:\n"},
            {kReference, "1", std::to_string(d.geometry.liveCount() - 2) + " object(s) selected for #FFFFFF\n"},
            {"Command:", "UNISOLATE", "UNISOLATE restored drawing visibility (0 isolated object(s)).\n"},
            {"Command:", "SAVE after.ovbin", "Saved.\n"},
        },
        dir.path(), "Command:");
    const std::string before = readFile(dir / "before.ovbin");
    // Two empty strings would compare equal, so the comparison below proves something only once
    // the first file is known to have content.
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(before, readFile(dir / "after.ovbin"));
}

TEST(CliSearchCommands, LockUnlockIsolate) {
    TempDir dir;
    const Fixture f = searchDrawing();
    ASSERT_TRUE(BinaryFormat::save(f.doc, dir / "search.ovbin"));
    // Nothing is selected after LOAD, so the first LOCK has to ask. FIND 1 then selects entities 1
    // and 5, and K, UK and IS act on that pair without asking. The reply to LOCK counts only newly
    // locked objects: 1 of the 2, while UNLOCK releases both and a second UNLOCK reports 0.
    // SELHATCH finds nothing and so empties the selection, which is why the later ISOLATE prompts
    // again; ALL there covers the 12 visible entities.
    expectTranscript(
        {
            {"Command:", "LOAD search.ovbin", "Loaded 14 model-space entities.\n"},
            {"Command:", "SAVE before.ovbin", "Saved.\n"},
            {"Command:", "LOCK", kSelect + "\n"},
            {kSelect, "", "Error: LOCK requires selected object(s).\n"},
            {kSelect, "1", "LOCK: 1 logical object(s) locked.\n"},
            // Entity 1 and the text on "Notes 12": one of the two is locked already.
            {"Command:", "FIND 1", "FIND: 2 object(s)\n"},
            {"Command:", "K", "LOCK: 1 logical object(s) locked.\n"},
            {"Command:", "SAVE locked.ovbin", "Saved.\n"},
            {"Command:", "UK", "UNLOCK: 2 logical object(s) unlocked.\n"},
            {"Command:", "UNLOCK", "UNLOCK: 0 logical object(s) unlocked.\n"},
            {"Command:", "IS", "ISOLATE: showing 2 logical object(s).\n"},
            // Only entity 1 is a line among the isolated objects.
            {"Command:", "FIND line", "FIND: 1 object(s)\n"},
            {"Command:", "SELCRV", "1 object(s) selected\n"},
            {"Command:", "US", "UNISOLATE restored drawing visibility (2 isolated object(s)).\n"},
            {"Command:", "FIND line", "FIND: 5 object(s)\n"},
            {"Command:", "SELHATCH", "SELHATCH: 0 object(s) selected\n"},
            {"Command:", "ISOLATE", kSelect + "\n"},
            {kSelect, "999", "Error: ISOLATE requires selected object(s).\n"},
            {kSelect, "ALL", "ISOLATE: showing 12 logical object(s).\n"},
            {"Command:", "UNISOLATE", "UNISOLATE restored drawing visibility (12 isolated object(s)).\n"},
            {"Command:", "SAVE after.ovbin", "Saved.\n"},
        },
        dir.path(), "Command:");
    // locked.ovbin was saved between K and UK, the one moment when both locks are set; the final
    // file could not show them.
    const Document locked = loaded(dir / "locked.ovbin");
    // Walks all ids, hidden ones included, so a lock on any entity other than 1 and 5 fails as
    // well, with its id printed.
    for (const std::uint64_t id : locked.geometry.allIds())
        EXPECT_EQ((locked.geometry.styleOf(id).flags & style_flags::kLocked) != 0, id == 1 || id == 5) << id;
    // Equal bytes show that UNLOCK and UNISOLATE leave no trace in the saved drawing.
    EXPECT_EQ(readFile(dir / "before.ovbin"), readFile(dir / "after.ovbin"));
}

}  // namespace
}  // namespace ov::cli::test
