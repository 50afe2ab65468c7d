// The read tools: exact answer texts from the live document, and nothing changed by reading.

#include <memory>

#include "core/drawing/xref_domain.h"
#include "mcp_test_support.h"

namespace ov::mcp::test {
namespace {

// Pins the answers of the read tools, mostly as exact strings, so member order, number format and
// escaping are part of what is tested. Each test builds its own Server and often changes
// server.document directly between two calls, so the second answer has to come from the live
// document. Raw text from tool() keeps the order in which the members were written, while values
// parsed by ok() are compared with their members sorted by name, which is why the same bounds
// appear in two orders. Calls to server.service.read skip the JSON argument checks and so meet the
// service's own messages.
TEST(McpReadTools, DocumentInfo) {
    Server server;
    // Reads the revision when it is called, so the expected text follows the fixture's current
    // revision. Only the plot style flag varies; the current layer is fixed at 0.
    const auto expected = [&](bool ctb) {
        return "{\"entities\":7,\"layers\":2,\"block_definitions\":1,\"block_instances\":1,\"xrefs\":0,"
               "\"current_layer\":0,\"geometry_revision\":" +
               std::to_string(server.document.geometry.revision) + ",\"ctb_enabled\":" + (ctb ? "true" : "false") + "}";
    };
    EXPECT_EQ(server.tool("get_document_info").text, expected(true));
    // Neither of these two changes touches the geometry store. The text is spelled out below
    // because the helper cannot express a current layer of 1.
    server.document.plotStylesEnabled = false;
    server.document.layers.setCurrent(1);
    EXPECT_EQ(server.tool("get_document_info").text,
              "{\"entities\":7,\"layers\":2,\"block_definitions\":1,\"block_instances\":1,\"xrefs\":0,"
              "\"current_layer\":1,\"geometry_revision\":" +
                  std::to_string(server.document.geometry.revision) + ",\"ctb_enabled\":false}");
    // Every store mutation raises the revision.
    const std::uint64_t before = server.document.geometry.revision;
    // One added point must raise the revision by exactly one and the entity count from 7 to 8.
    server.document.geometry.addPoint({1, 1}, EntityStyle{});
    EXPECT_EQ(number(server.ok("get_document_info"), "geometry_revision"), static_cast<double>(before + 1));
    EXPECT_EQ(number(server.ok("get_document_info"), "entities"), 8);
}

TEST(McpReadTools, Selection) {
    Server server;
    // Deliberately out of order: the answer must list 3 before 1, so the selection's own order is
    // kept and not sorted.
    server.document.selectedEntities = {3, 1};
    server.document.selectedBlockInstances = {1};
    // Imported objects are reported by count alone, so two default elements are enough to give
    // semantic_count 2.
    server.document.selectedImported.resize(2);
    EXPECT_EQ(server.tool("get_selection").text, "{\"entities\":[3,1],\"blocks\":[1],\"semantic_count\":2}");
}

TEST(McpReadTools, LayersWithEscapesAndLegacyNames) {
    Server server;
    // The two layers of the fixture in full. Colours are plain decimal numbers: 16777215 is
    // 0xFFFFFF and 16746496 is 0xFF8800.
    EXPECT_EQ(server.tool("get_layers").text,
              "[{\"id\":0,\"name\":\"0\",\"color\":16777215,\"linetype\":\"Continuous\",\"on\":true,\"frozen\":false,"
              "\"locked\":false,\"plottable\":true},{\"id\":1,\"name\":\"Walls\",\"color\":16746496,\"linetype\":"
              "\"Continuous\",\"on\":true,\"frozen\":false,\"locked\":false,\"plottable\":true}]");

    LayerTable& t = server.document.layers;
    // One name with each kind of character the writer must handle: a quote, a backslash, a control
    // byte without a short JSON escape, a tab that has one, and a two-byte UTF-8 letter that
    // passes through unescaped.
    const std::uint32_t odd = *t.create("Q\"\\\x1f\t\xC3\xA9");
    t.mutableLayer(odd)->color = 0xFF123456;  // written as stored, not masked
    // Each of the four flags is moved away from the value the fixture's layers show, so a member
    // that was mixed up or hard-wired would be noticed.
    t.setOn(odd, false);
    t.setFrozen(odd, true);
    t.setLocked(odd, true);
    t.setPlottable(odd, false);
    // A name in a legacy code page: each ill-formed byte becomes U+FFFD, so the reply stays UTF-8 JSON.
    const std::uint32_t legacy = *t.create("Gel\xE4nde");
    // 0xFF can occur nowhere in UTF-8. In the name, 0xE4 would open a three-byte sequence, but the
    // n after it does not continue one, so only that byte is replaced and the n survives.
    t.setLinetype(legacy, "DASH\xFF");
    const Server::Answer layers = server.tool("get_layers");
    // Searched for rather than compared whole, since the first two layers are already covered
    // above. The colour is 0xFF123456 in decimal, with its high byte still present.
    EXPECT_NE(layers.text.find("{\"id\":2,\"name\":\"Q\\\"\\\\\\u001f\\t\xC3\xA9\",\"color\":4279383126,\"linetype\":"
                               "\"Continuous\",\"on\":false,\"frozen\":true,\"locked\":true,\"plottable\":false}"),
              std::string::npos)
        << layers.text;
    // EF BF BD is U+FFFD in UTF-8. One bad byte gives one replacement, in the linetype as well as
    // in the name.
    EXPECT_NE(layers.text.find("{\"id\":3,\"name\":\"Gel\xEF\xBF\xBDnde\",\"color\":16777215,\"linetype\":"
                               "\"DASH\xEF\xBF\xBD\""),
              std::string::npos)
        << layers.text;
    // The reply line itself holds no ill-formed byte either: it parses, and our parser checks UTF-8.
    const std::string line = server.request("tools/call", "{\"name\":\"get_layers\"}");
    // Looks at the raw reply, before any parser could have altered the byte.
    EXPECT_EQ(line.find("\xE4"), std::string::npos);
    EXPECT_NO_THROW(parsed(line));
}

TEST(McpReadTools, Entities) {
    DrawingIds ids;
    Server server(servedDrawing(&ids));
    // Red, 0xFF0000, is written as 16711680. The bounds are the smallest box around the line, with
    // the minimum corner first.
    EXPECT_EQ(server.tool("get_entity", "{\"entity\":1}").text,
              "{\"id\":1,\"type\":\"line\",\"layer\":1,\"color\":16711680,\"bounds\":{\"min_x\":0,\"min_y\":0,"
              "\"max_x\":100,\"max_y\":50}}");
    // Ids come from the fixture, so this list depends only on which kind of entity each one is,
    // not on its number.
    const std::vector<std::pair<std::uint64_t, std::string>> types = {
        {ids.lineB, "line"}, {ids.outline, "polyline"}, {ids.text, "text"}, {ids.surface, "surface"}};
    for (const auto& [id, type] : types)
        EXPECT_EQ(json::stringMember(server.ok("get_entity", "{\"entity\":" + std::to_string(id) + "}"), "type"), type);
    const json::Value surface = server.ok("get_entity", "{\"entity\":5}");
    // The box is 40 wide and 20 high, which agrees with the area of 800 that the area test expects
    // for this surface.
    EXPECT_EQ(json::stringify(*surface.get("bounds")), "{\"max_x\":140,\"max_y\":20,\"min_x\":100,\"min_y\":0}");
    EXPECT_EQ(number(surface, "layer"), ids.walls);

    // Bits above the colour's low 24 are not reported.
    EntityStyle style = server.document.geometry.styleOf(ids.lineB);
    // Only 0x00FF00, or 65280, may be reported from this value. Layers behave differently: their
    // colour is written with all 32 bits.
    style.color = 0xAB00FF00;
    server.document.geometry.setStyle(ids.lineB, style);
    // The drawing holds seven entities, so the new one gets id 8. The point takes the style copied
    // from lineB, including layer 0, and its box has no extent: minimum and maximum are equal.
    const std::uint64_t point = server.document.geometry.addPoint({0.5, -2.25}, style);
    EXPECT_EQ(server.tool("get_entity", "{\"entity\":" + std::to_string(point) + "}").text,
              "{\"id\":8,\"type\":\"point\",\"layer\":0,\"color\":65280,\"bounds\":{\"min_x\":0.5,"
              "\"min_y\":-2.25,\"max_x\":0.5,\"max_y\":-2.25}}");
    // An erased id must answer like one that never existed, although the same id was answered at
    // the start of this test.
    server.document.geometry.erase(ids.lineA);
    EXPECT_EQ(server.error("get_entity", "{\"entity\":1}"), "get_entity: entity not found");
}

// A text tells what it says, as its file wrote it and as it is shown, its height, insertion point and
// rotation; a paragraph text's codes are written as they stand and decoded in what is shown.
TEST(McpReadTools, TextsTellWhatTheySay) {
    DrawingIds ids;
    Server server(servedDrawing(&ids));
    const json::Value room = server.ok("get_entity", "{\"entity\":" + std::to_string(ids.text) + "}");
    // Without formatting codes, the stored text and the shown text are the same.
    EXPECT_EQ(json::stringMember(room, "text"), "Room 1");
    EXPECT_EQ(json::stringMember(room, "shown"), "Room 1");
    EXPECT_EQ(number(room, "height"), 2.5);
    EXPECT_EQ(json::stringify(*room.get("position")), "{\"x\":5,\"y\":5}");
    EXPECT_EQ(number(room, "rotation_degrees"), 0);
    EXPECT_EQ(json::boolMember(room, "paragraph"), false);

    // The angle is stored in radians, here a quarter turn. The last argument marks the text as a
    // paragraph, and the sample holds a height code in braces, a line break code and a character
    // given by its code point.
    const std::uint64_t note =
        server.document.geometry.addText({1, 2}, "{\\H2x;Wall}\\PType \\U+00C4", 3.0, 1.5707963267948966,
                                         server.document.layers.currentStyle(), {}, true);
    const json::Value paragraph = server.ok("get_entity", "{\"entity\":" + std::to_string(note) + "}");
    EXPECT_EQ(json::stringMember(paragraph, "text"), "{\\H2x;Wall}\\PType \\U+00C4");
    // The braces and the height code vanish, \P becomes a newline, and \U+00C4 becomes the two
    // UTF-8 bytes C3 84.
    EXPECT_EQ(json::stringMember(paragraph, "shown"), "Wall\nType \xC3\x84");
    // Converting radians to degrees may round in the last digits, so this is compared with a
    // tolerance.
    EXPECT_NEAR(number(paragraph, "rotation_degrees"), 90, 1e-9);
    EXPECT_EQ(json::boolMember(paragraph, "paragraph"), true);
    // Other kinds carry no text members.
    EXPECT_FALSE(server.ok("get_entity", "{\"entity\":1}").get("text"));
}

// Without an id, get_entity answers a query by type or by text in one call, in id order, a page at a time.
TEST(McpReadTools, EntitiesFoundByTypeOrText) {
    DrawingIds ids;
    // The drawing is filled before a Server exists and is moved into it afterwards, so every id
    // needed later has to be collected first.
    Document drawing = servedDrawing(&ids);
    const EntityStyle style = drawing.layers.currentStyle();
    // Index i holds the text "Room i+1": rooms[0] is the fixture's Room 1 and rooms[29] is Room
    // 30.
    std::vector<std::uint64_t> rooms{ids.text};
    for (int i = 2; i <= 30; ++i)
        rooms.push_back(drawing.geometry.addText({0, 10.0 * i}, "Room " + std::to_string(i), 2.5, 0, style));
    // Added after the rooms, so its id is higher and it comes last in any list of texts.
    const std::uint64_t stair = drawing.geometry.addText({0, -10}, "STAIR", 2.5, 0, style);
    EntityStyle inside = style;
    // The flag marks the text as part of a block. Its words contain "room", so it would show up in
    // the first query below if such texts were not left out.
    inside.flags |= style_flags::kComponentOnly;
    drawing.geometry.addText({0, -20}, "room in a block", 2.5, 0, inside);
    Server server(std::move(drawing));

    // Reduces an answer to its ids in the order given, the count of matches and the truncated
    // flag. Members are dereferenced unchecked, so it suits successful answers only.
    const auto found = [&](const std::string& args) {
        const json::Value answer = server.ok("get_entity", args);
        std::vector<std::uint64_t> out;
        for (const json::Value& e : *answer.get("entities")->as<json::Array>())
            out.push_back(static_cast<std::uint64_t>(number(e, "id")));
        return std::make_tuple(out, number(answer, "matched"), *json::boolMember(answer, "truncated"));
    };
    // By text, ASCII case ignored, every match in one answer; the block's own text is not the drawing's.
    EXPECT_EQ(found("{\"text\":\"ROOM\"}"), std::make_tuple(rooms, 30.0, false));
    // The text is matched as a substring: "room 2" finds Room 2 at index 1 and Rooms 20 to 29 at
    // indexes 19 to 28, eleven in all.
    EXPECT_EQ(
        found("{\"text\":\"room 2\"}"),
        std::make_tuple(std::vector<std::uint64_t>{rooms[1], rooms[19], rooms[20], rooms[21], rooms[22], rooms[23],
                                                   rooms[24], rooms[25], rooms[26], rooms[27], rooms[28]},
                        11.0, false));
    EXPECT_EQ(std::get<0>(found("{\"text\":\"stair\",\"type\":\"text\"}")), std::vector<std::uint64_t>{stair});
    // By type; a page, then the rest after its last id.
    EXPECT_EQ(found("{\"type\":\"line\"}"),
              std::make_tuple(std::vector<std::uint64_t>{ids.lineA, ids.lineB}, 2.0, false));
    // The limit cuts the page but not the count: ten ids come back, while matched is 31, the 30
    // rooms and the stair.
    const auto [page, matched, truncated] = found("{\"type\":\"text\",\"limit\":10}");
    EXPECT_EQ(page, std::vector<std::uint64_t>(rooms.begin(), rooms.begin() + 10));
    EXPECT_EQ(matched, 31.0);
    EXPECT_TRUE(truncated);
    std::vector<std::uint64_t> rest(rooms.begin() + 10, rooms.end());
    rest.push_back(stair);
    // The after id is itself excluded, and matched counts only what lies beyond it: 20 rooms and
    // the stair make 21. That fits within the limit of 30, so truncated is false.
    EXPECT_EQ(found("{\"type\":\"text\",\"after\":" + std::to_string(page.back()) + ",\"limit\":30}"),
              std::make_tuple(rest, 21.0, false));
    // Each match is the record get_entity gives by id.
    const json::Value one = server.ok("get_entity", "{\"text\":\"stair\"}");
    // Both sides are parsed and written again, so the comparison is about members and values, not
    // about how the text was laid out.
    EXPECT_EQ(json::stringify((*one.get("entities")->as<json::Array>())[0]),
              json::stringify(server.ok("get_entity", "{\"entity\":" + std::to_string(stair) + "}")));
    // Finding nothing is a successful answer with an empty list, unlike asking for an unknown id,
    // which is an error.
    EXPECT_EQ(found("{\"text\":\"nowhere\"}"), std::make_tuple(std::vector<std::uint64_t>{}, 0.0, false));

    // An unknown type name and a type that is not a string get the same message. The limits tried
    // are the nearest values outside the accepted range of 1 to 5000.
    for (const auto& [args, text] : std::vector<std::pair<std::string, std::string>>{
             {"{\"type\":\"circle\"}",
              "type must be one of line, polyline, curve, legacy_hatch, surface, point, dimension, text"},
             {"{\"type\":3}",
              "type must be one of line, polyline, curve, legacy_hatch, surface, point, dimension, text"},
             {"{\"text\":\"\"}", "text must be a non-empty string"},
             {"{\"text\":\"a\",\"type\":\"line\"}", "text finds entities of type text only"},
             {"{\"type\":\"line\",\"limit\":0}", "limit must be an integer from 1 to 5000"},
             {"{\"type\":\"line\",\"limit\":5001}", "limit must be an integer from 1 to 5000"},
             {"{\"type\":\"line\",\"after\":-1}", "after must be a non-negative integer id"},
         })
        EXPECT_EQ(server.error("get_entity", args), text) << args;
}

TEST(McpReadTools, Distances) {
    Server server;
    // Points are passed as raw JSON text, so a case can use any number notation, such as -1e21.
    const auto distance = [&](const std::string& a, const std::string& b) {
        return server.tool("measure_distance", "{\"a\":" + a + ",\"b\":" + b + "}").text;
    };
    // Whole results carry no decimal point, and others carry up to 17 significant digits, enough
    // to read the same double back. That is why 0.1 comes out as 0.10000000000000001.
    EXPECT_EQ(distance("{\"x\":0,\"y\":0}", "{\"x\":3,\"y\":4}"), "{\"distance\":5}");
    EXPECT_EQ(distance("{\"x\":0,\"y\":0}", "{\"x\":1,\"y\":1}"), "{\"distance\":1.4142135623730951}");
    EXPECT_EQ(distance("{\"x\":-1e21,\"y\":0}", "{\"x\":0,\"y\":0}"), "{\"distance\":1e+21}");
    EXPECT_EQ(distance("{\"x\":2,\"y\":2}", "{\"x\":2,\"y\":2}"), "{\"distance\":0}");
    EXPECT_EQ(distance("{\"x\":0,\"y\":0}", "{\"x\":0.1,\"y\":0}"), "{\"distance\":0.10000000000000001}");
    // A very small distance must neither vanish nor be rounded to 0; 1e-20 squared is 1e-40, still
    // well within the range of a double.
    EXPECT_EQ(distance("{\"x\":0,\"y\":0}", "{\"x\":1e-20,\"y\":0}"), "{\"distance\":9.9999999999999995e-21}");
}

// The area AREA measures: closed outlines and surfaces; lines, texts, open curves and missing ids have none.
TEST(McpReadTools, Areas) {
    DrawingIds ids;
    Server server(servedDrawing(&ids));
    GeometryStore& g = server.document.geometry;
    const EntityStyle style = server.document.layers.currentStyle();
    // The corners form a 10 by 10 square, but the path is not closed, so it must be refused
    // instead of giving 100.
    const std::uint64_t open =
        g.addPath(std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false, EntityType::Polyline, style);
    // A closed curve counts as well as a polyline: 4 times 3 divided by 2 is 6.
    const std::uint64_t triangle = g.addPath(std::vector<Vec2>{{0, 0}, {4, 0}, {0, 3}}, true, EntityType::Curve, style);
    // The second loop is a hole of 2 by 2 inside a square of 10 by 10, so the expected area is 100
    // less 4, or 96.
    const std::uint64_t holed = g.addSurface({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {4, 2}, {4, 4}, {2, 4}}},
                                             style, SurfaceAppearance{});
    const auto area = [&](std::uint64_t id) {
        return server.tool("measure_area", "{\"entity\":" + std::to_string(id) + "}").text;
    };
    EXPECT_EQ(area(ids.outline), "{\"area\":1800}");
    EXPECT_EQ(area(ids.surface), "{\"area\":800}");
    EXPECT_EQ(area(holed), "{\"area\":96}");
    EXPECT_EQ(area(triangle), "{\"area\":6}");
    const std::string none = "measure_area: entity has no measurable closed area";
    // One message covers every reason, from an open path to an id that does not exist. The
    // explicit types on 999 and 0 give the braced list a single element type.
    for (const std::uint64_t id : {open, ids.lineA, ids.text, std::uint64_t{999}, std::uint64_t{0}})
        EXPECT_EQ(server.error("measure_area", "{\"entity\":" + std::to_string(id) + "}"), none) << id;
    // This outline measured 1800 a moment ago, so the refusal shows that the area is taken from
    // the current store.
    g.erase(ids.outline);
    EXPECT_EQ(server.error("measure_area", "{\"entity\":" + std::to_string(ids.outline) + "}"), none);
    // Empty arguments given straight to the service reach its own check, whose wording differs
    // from the message for a missing id in JSON.
    EXPECT_EQ(server.service.read("measure_area", {}).error, "measure_area requires entity id");
}

TEST(McpReadTools, RouteRefusals) {
    Server server;
    // Bypasses the JSON layer, so the tool name alone decides how far a call gets.
    const auto refusal = [&](std::string_view tool) { return server.service.read(tool, {}).error; };
    // Three outcomes in turn: commit_preview is not known here at all, write tools are known but
    // refused, and read tools get as far as missing their arguments.
    EXPECT_EQ(refusal("commit_preview"), "MCP service: unknown tool");
    EXPECT_EQ(refusal("move"), "MCP service: write tool requires preview/commit");
    EXPECT_EQ(refusal("select_entities"), "MCP service: write tool requires preview/commit");
    EXPECT_EQ(refusal("get_entity"), "get_entity requires entity id");
    EXPECT_EQ(refusal("measure_distance"), "measure_distance requires two points");
    // A success must leave the error empty as well as set ok.
    const ReadResult ok = server.service.read("get_selection", {});
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.error, "");
}

TEST(McpReadTools, XrefsFromTheDocumentsNodes) {
    Server server;
    EXPECT_EQ(server.tool("query_xrefs").text, "[]");
    XrefTree& tree = server.document.xrefTree;
    // The returned id serves as the parent of the next node, and the answer shows it as 1, under
    // the root's 0.
    const std::uint32_t site = tree.addResolved(0, "../site/site.ovbin", "/work/site/site.ovbin",
                                                XrefNodeStatus::Resolved, true, Aabb2{}, "SITE", "3C", 1, {}, true, {});
    // Has to come before the next node is added, because back() would then be the other one.
    tree.nodes.back().loaded = true;
    // Without a resolved path the answer falls back to the path as written, and the quote in it
    // must be escaped.
    tree.addResolved(site, "gone\".ovbin", {}, XrefNodeStatus::Missing, false, Aabb2{}, "GONE", "3D", 1, {}, true, {});
    EXPECT_EQ(server.tool("query_xrefs").text,
              "[{\"id\":1,\"parent\":0,\"source\":1,\"name\":\"SITE\",\"path\":\"/work/site/site.ovbin\",\"status\":"
              "\"resolved\",\"overlay\":true,\"loaded\":true,\"visible\":true,\"locked\":false,\"clean_authority\":"
              "false},{\"id\":2,\"parent\":1,\"source\":2,\"name\":\"GONE\",\"path\":\"gone\\\".ovbin\",\"status\":"
              "\"missing\",\"overlay\":false,\"loaded\":false,\"visible\":true,\"locked\":false,\"clean_authority\":"
              "false}]");
    EXPECT_EQ(number(server.ok("get_document_info"), "xrefs"), 2);
}

TEST(McpReadTools, XrefsFromTheRegistry) {
    Server server;
    ov::testing::TempDir dir{"orv-mcp-xref"};
    auto registry = std::make_shared<XrefRegistry>();
    // An empty document is enough: the rows use the asset's path and state, not its contents.
    const std::uint64_t loaded = registry->registerLoaded(dir / "plan.ovbin", std::make_shared<Document>(), 1);
    // The two states passed as numbers are told apart below: 2 must be answered as "missing" and 3
    // as "load_failed".
    const std::uint64_t missing = registry->registerUnavailable(dir / "lost.ovbin", static_cast<XrefAssetState>(2));
    const std::uint64_t failed = registry->registerUnavailable(dir / "bad.ovbin", static_cast<XrefAssetState>(3));
    const std::uint64_t gone = registry->registerUnavailable(dir / "gone.ovbin", static_cast<XrefAssetState>(2));
    ASSERT_TRUE(loaded && missing && failed && gone);
    // A fatal assertion needs a function returning void and leaves only this lambda; the test
    // itself would go on to the check of the row count.
    const auto place = [&](std::uint64_t child, const char* handle, bool overlay, bool visible) {
        XrefPlacementEdge edge;
        edge.childAssetId = child;
        edge.sourceHandle = handle;
        edge.overlay = overlay;
        edge.visible = visible;
        ASSERT_NE(registry->addPlacement(edge), 0u);
    };
    // The same asset is placed twice with opposite flags, so overlay and visibility must come from
    // the placement and not from the asset.
    place(loaded, "A1", true, true);
    place(loaded, "A2", false, false);
    place(missing, "A3", false, true);
    place(failed, "A4", false, true);
    place(gone, "A5", false, true);
    // An asset that is gone from the registry leaves its placement with the path it recorded.
    registry->graph.placements.back().path = "recorded/gone.ovbin";
    // Removes only the asset record. The placement stays, and its child id now leads nowhere.
    std::erase_if(registry->assets, [&](const XrefDocumentAsset& a) { return a.id == gone; });
    server.document.xrefRegistry = registry;

    // Kept in a variable because the list below refers into it.
    const json::Value rows = server.ok("query_xrefs");
    const json::Array& list = *rows.as<json::Array>();
    ASSERT_EQ(list.size(), 5u);
    const std::string plan = (dir / "plan.ovbin").string();
    // For a loaded registry asset, the name is the last part of its path and clean_authority is
    // true, where rows from the document's own nodes show false.
    EXPECT_EQ(json::stringify(list[0]),
              "{\"clean_authority\":true,\"id\":1,\"loaded\":true,\"locked\":false,\"name\":\"plan.ovbin\","
              "\"overlay\":true,\"parent\":0,\"path\":\"" +
                  plan + "\",\"source\":" + std::to_string(loaded) + ",\"status\":\"resolved\",\"visible\":true}");
    EXPECT_EQ(json::boolMember(list[1], "visible"), false);
    EXPECT_EQ(json::boolMember(list[1], "overlay"), false);
    // Both placements of the plan point to one asset, so they share their source.
    EXPECT_EQ(json::numberMember(list[1], "source"), json::numberMember(list[0], "source"));
    EXPECT_EQ(json::stringMember(list[2], "status"), "missing");
    EXPECT_EQ(json::stringMember(list[3], "status"), "load_failed");
    // This asset was registered in the same state as the missing one, so "unresolved" can only
    // come from its record being gone.
    EXPECT_EQ(json::stringMember(list[4], "status"), "unresolved");
    EXPECT_EQ(json::stringMember(list[4], "path"), "recorded/gone.ovbin");
    EXPECT_EQ(json::stringMember(list[4], "name"), "gone.ovbin");
    EXPECT_EQ(json::boolMember(list[4], "loaded"), false);
    // Assets are counted, placements listed: the drawing placed twice counts once.
    EXPECT_EQ(number(server.ok("get_document_info"), "xrefs"), 3);
    // A registry that has gone leaves the document's own nodes.
    server.document.xrefRegistry.reset();
    registry.reset();
    EXPECT_EQ(server.tool("query_xrefs").text, "[]");
}

TEST(McpReadTools, ReadingChangesNothing) {
    Server server;
    RevisionCheckpoint before, after;
    // Asserted, since comparing two captures means nothing if one of them failed.
    ASSERT_TRUE(DocumentCompiler::capture(server.document, before, nullptr));
    for (const char* tool : {"get_document_info", "get_selection", "get_layers", "query_xrefs"}) server.tool(tool);
    // The answers are ignored here; only their effect on the document matters. These two tools are
    // called apart from the loop because they need arguments.
    server.tool("get_entity", "{\"entity\":1}");
    server.tool("measure_distance", "{\"a\":{\"x\":0,\"y\":0},\"b\":{\"x\":1,\"y\":0}}");
    ASSERT_TRUE(DocumentCompiler::capture(server.document, after, nullptr));
    // The captured state and its key are compared separately, so a difference in either one fails
    // the test.
    EXPECT_TRUE(before.sameState(after));
    EXPECT_EQ(before.nativeKey, after.nativeKey);
}

}  // namespace
}  // namespace ov::mcp::test
