// Write previews and their commit: previews never touch the live document, a commit applies exactly the
// previewed outcome only from the state it started in, and a failed writeback takes back exactly that commit.

#include "core/document/revision_state.h"
#include "core/document/transaction_journal.h"
#include "mcp_test_support.h"

namespace ov::mcp::test {
namespace {

// Dereferences the session's active journal without a check, so it needs an initialised session.
// Server's constructor initialises one; the bare controller in ARefusedJournalStepIsRolledBack has
// none and must not be passed through here.
const TransactionJournal& journal(const Server& s) { return *s.session.activeJournal(); }

// Runs four write tools and compares the live document before and after in several independent
// ways: encoded bytes, state bytes, key, revision number, selection and journal length.
TEST(McpPreviews, PreviewsLeaveTheLiveDocumentAlone) {
    Server server;
    // A selection that none of the four previews would produce. The move leaves entity 1 selected
    // and the last call selects 4, so a copy's selection leaking into the live document would
    // replace the 2.
    server.document.selectedEntities = {2};
    const RevisionCheckpoint before = captured(server.document);
    // Compared apart from the bytes, because an edit made on the live geometry and then put back
    // could leave the bytes equal.
    const std::uint64_t revision = server.document.geometry.revision;

    const json::Value move = server.ok("move", moveInputs(1, 10, 5));
    // The whole summary is pinned as text, with its keys in alphabetical order. Seven entities are
    // five drawn ones plus the two lines inside the door block, and a move changes none of these
    // counts.
    EXPECT_EQ(json::stringify(move),
              "{\"preview_id\":1,\"summary\":{\"document_changed\":true,\"entities_after\":7,\"entities_before\":7,"
              "\"layers_after\":2,\"layers_before\":2,\"message\":\"MOVE complete\",\"selection_after\":1,"
              "\"selection_before\":1}}");
    server.ok("rotate",
              "{\"inputs\":[{\"kind\":\"token\",\"value\":\"ALL\"},{\"kind\":\"point\",\"x\":0,\"y\":0},"
              "{\"kind\":\"token\",\"value\":\"90\"}]}");
    server.ok("mirror",
              "{\"inputs\":[{\"kind\":\"entity\",\"id\":3},{\"kind\":\"point\",\"x\":0,\"y\":0},"
              "{\"kind\":\"point\",\"x\":0,\"y\":1}]}");
    // A selection tool goes through the same pending store as the drawing commands, which makes
    // this the fourth preview.
    server.ok("select_entities", "{\"entities\":[4]}");

    const RevisionCheckpoint after = captured(server.document);
    // nativeBytes, stateBytes and nativeKey are compared one by one so that a failure shows which
    // part of the state moved.
    EXPECT_EQ(after.nativeBytes, before.nativeBytes);
    EXPECT_EQ(after.stateBytes, before.stateBytes);
    EXPECT_EQ(after.nativeKey, before.nativeKey);
    EXPECT_EQ(server.document.geometry.revision, revision);
    EXPECT_EQ(server.document.selectedEntities, (std::vector<std::uint64_t>{2}));
    // The one checkpoint is the starting state the session recorded when it was initialised; a
    // preview adds none.
    EXPECT_EQ(journal(server).checkpoints.size(), 1u);
    EXPECT_EQ(server.service.pending.size(), 4u);
}

// Follows one mirror from preview through commit to undo. The axis runs through (0,0) and (0,1),
// so the outline's x range of 0 to 60 becomes -60 to 0 while its y range of 0 to 30 stays.
TEST(McpPreviews, CommitAppliesTheOutcomeAsOneUndoStep) {
    Server server;
    server.ok("mirror",
              "{\"inputs\":[{\"kind\":\"entity\",\"id\":3},{\"kind\":\"point\",\"x\":0,\"y\":0},"
              "{\"kind\":\"point\",\"x\":0,\"y\":1}]}");
    // Puts one imported object into the live selection after the preview was taken. The commit
    // must still go through, and must clear it.
    server.document.selectedImported.resize(1);
    EXPECT_EQ(
        server.tool("commit_preview", "{\"preview_id\":1}").text,
        "{\"committed\":true,\"preview_id\":1,\"saved\":false,\"note\":\"no file is served: the commit is only in "
        "the server's drawing\"}");
    EXPECT_EQ(json::stringify(*server.ok("get_entity", "{\"entity\":3}").get("bounds")),
              "{\"max_x\":0,\"max_y\":30,\"min_x\":-60,\"min_y\":0}");
    // The selection the command left in the copy; imported objects are cleared.
    EXPECT_EQ(server.document.selectedEntities, (std::vector<std::uint64_t>{3}));
    EXPECT_TRUE(server.document.selectedImported.empty());
    // The starting checkpoint plus the commit's own. The test stops here on a mismatch because the
    // next line reads the newest checkpoint.
    ASSERT_EQ(journal(server).checkpoints.size(), 2u);
    EXPECT_EQ(journal(server).checkpoints.back().label, "MCP mirror");
    // Checked before it is dereferenced. With no writeback hook in this server, nothing has taken
    // the record away.
    ASSERT_TRUE(server.gateway.lastCommit);
    EXPECT_TRUE(server.gateway.lastCommit->recordedStep);

    // The session undoes it like any other step.
    std::string error;
    // Undo goes through the session rather than the service, which shows that the commit left an
    // ordinary journal step behind. The bounds then return to 0 to 60.
    ASSERT_TRUE(server.session.undo(nullptr, &error)) << error;
    EXPECT_EQ(json::stringify(*server.ok("get_entity", "{\"entity\":3}").get("bounds")),
              "{\"max_x\":60,\"max_y\":30,\"min_x\":0,\"min_y\":0}");
}

// Three previews start from the same state. Committing the first makes the second stale, while the
// third, a mere selection, stays usable.
TEST(McpPreviews, StaleAndUsedUpPreviews) {
    Server server;
    server.ok("move", moveInputs(1, 10, 0));
    server.ok("move", moveInputs(2, 10, 0));
    server.ok("select_entities", "{\"entities\":[2]}");
    // Moving entity 1 changes the geometry, which invalidates preview 2 even though that one
    // concerns a different entity.
    EXPECT_FALSE(server.tool("commit_preview", "{\"preview_id\":1}").isError);
    EXPECT_EQ(server.error("commit_preview", "{\"preview_id\":2}"),
              "MCP preview is stale: document changed after preview");
    // A commit attempt uses a preview up, whatever its outcome; a retry of one that stands says so.
    EXPECT_EQ(server.error("commit_preview", "{\"preview_id\":2}"), "MCP service: preview id not found");
    // Differs from the answer for preview 2 on purpose: a committed id is remembered as committed,
    // while one whose commit was refused is simply no longer found. A client that lost the first
    // answer can tell the two apart.
    EXPECT_EQ(server.error("commit_preview", "{\"preview_id\":1}"), "MCP service: preview 1 was already committed");
    EXPECT_EQ(number(*server.ok("get_entity", "{\"entity\":2}").get("bounds"), "min_x"), 10);
    // Geometry changes do not stop a selection commit.
    EXPECT_FALSE(server.tool("commit_preview", "{\"preview_id\":3}").isError);
    EXPECT_EQ(server.document.selectedEntities, (std::vector<std::uint64_t>{2}));

    // Selected ids must still be live.
    server.ok("select_entities", "{\"entities\":[2,1]}");
    // Erased straight from the document, past the service, between preview and commit. Entity 2 is
    // still live, but one dead id is enough to refuse the whole selection, and the old one stays.
    server.document.geometry.erase(1);
    EXPECT_EQ(server.error("commit_preview", "{\"preview_id\":4}"), "MCP selection preview is stale");
    EXPECT_EQ(server.document.selectedEntities, (std::vector<std::uint64_t>{2}));
}

// At most 16 previews stay pending. The limit evicts the oldest id and does not refuse the new
// preview.
TEST(McpPreviews, SeventeenthPreviewEvictsTheFirst) {
    Server server;
    // Ids count up from 1 with no reuse, so the seventeenth preview gets 17 although a place has
    // just been freed.
    for (int i = 1; i <= 17; ++i)
        EXPECT_EQ(number(server.ok("select_entities", "{\"entities\":[1]}"), "preview_id"), i);
    EXPECT_EQ(server.service.pending.size(), 16u);
    EXPECT_EQ(server.service.pending.count(1), 0u);
    // The dropped preview's commit says why it fails; an id never handed out is simply not found.
    const std::string dropped =
        "MCP service: preview 1 was dropped to make room for newer ones: at most 16 previews stay pending";
    // Asked twice because the answer must not use up the record that the preview was dropped; a
    // retry gets the same reason.
    EXPECT_EQ(server.error("commit_preview", "{\"preview_id\":1}"), dropped);
    EXPECT_EQ(server.error("commit_preview", "{\"preview_id\":1}"), dropped);
    EXPECT_EQ(server.error("commit_preview", "{\"preview_id\":99}"), "MCP service: preview id not found");
    // Preview 2 is the oldest survivor. Its commit takes the count from 16 to 15.
    EXPECT_FALSE(server.tool("commit_preview", "{\"preview_id\":2}").isError);
    // Below the limit trimming removes nothing, so an extra call is harmless.
    server.service.trimPending();
    EXPECT_EQ(server.service.pending.size(), 15u);
}

// Drives many refusals in a row on one server, then checks at the end that none left a pending
// preview or advanced the id counter.
TEST(McpPreviews, FailuresStoreNothingAndUseNoId) {
    Server server;
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"offset", "MCP preview incomplete: Select object to offset:"},
        {"join", "MCP preview incomplete: Select objects [CURRENT]:"},
        {"arraycurve", "MCP preview incomplete: Select objects:"},
        {"planarsrf", "MCP preview incomplete: Select closed curves [CURRENT]:"},
        {"set_current_layer",
         "MCP preview incomplete: Layer option "
         "[?/New/Make/Set/Rename/ON/OFF/Freeze/Thaw/Lock/Unlock/Color/Ltype/Plot/NoPlot/Delete]:"},
    };
    // With no inputs and nothing selected, a command stops at its first prompt, and that prompt's
    // text becomes the reason.
    for (const auto& [tool, text] : failures) EXPECT_EQ(server.error(tool, "{}"), text) << tool;
    // The object is given but the base point is not, so the reason quotes the second prompt
    // instead of the first.
    EXPECT_EQ(server.error("move", "{\"inputs\":[{\"kind\":\"entity\",\"id\":1}]}"),
              "MCP preview incomplete: Specify base point:");
    // Inputs are numbered from 1 in messages. An id that is not in the drawing is reported by its
    // place in the list.
    EXPECT_EQ(server.error("move", "{\"inputs\":[{\"kind\":\"entity\",\"id\":99}]}"),
              "MCP command input failed: input 1: no entity 99 in the drawing");
    EXPECT_EQ(server.error("move", "{\"inputs\":[{\"kind\":\"entity\",\"id\":1},{\"kind\":\"block\",\"id\":99}]}"),
              "MCP command input failed: input 2: no block instance 99 in the drawing");
    // moveInputs already holds the three inputs a move needs. Cutting its last two characters, the
    // closing \]}, lets a fourth input be appended and the text closed again.
    const std::string extra = moveInputs(1, 1, 1);
    EXPECT_EQ(server.error("move", extra.substr(0, extra.size() - 2) + ",{\"kind\":\"token\",\"value\":\"x\"}]}"),
              "MCP received extra input after command completed: input 4 of 4, token \"x\" came after \"MOVE "
              "complete\"");
    // A refused answer says which input it was and what the prompt asked.
    EXPECT_EQ(
        server.error("move", "{\"inputs\":[{\"kind\":\"entity\",\"id\":1},{\"kind\":\"token\",\"value\":\"up\"}]}"),
        "MCP command input failed: Specify base point: [input 2 of 2, token \"up\", at \"Specify base point:\"]");
    // One id that is not in the drawing refuses the whole list; entity 1 is not selected alone.
    EXPECT_EQ(server.error("select_entities", "{\"entities\":[1,99]}"),
              "MCP select_entities accepts only valid native entity ids");
    // Passed to the service directly, so the input is a token although the tool deals in entities.
    // Its text is the number of a live entity, yet a token is not accepted as an id.
    const InvocationInput token{InvocationKind::Token, "1", {}, 0, 0, {}};
    std::string error;
    EXPECT_FALSE(server.service.preview("select_entities", std::span(&token, 1), &error));
    EXPECT_EQ(error, "MCP select_entities accepts only valid native entity ids");
    // preview() takes write tools. A known read-only tool and an unknown name are refused with
    // different reasons.
    EXPECT_FALSE(server.service.preview("get_layers", {}, &error));
    EXPECT_EQ(error, "MCP: tool is read-only");
    EXPECT_FALSE(server.service.preview("nope", {}, &error));
    EXPECT_EQ(error, "MCP: unknown tool");

    EXPECT_TRUE(server.service.pending.empty());
    // The first preview that succeeds still gets id 1, so none of the failures above used one.
    EXPECT_EQ(number(server.ok("select_entities", "{\"entities\":[1]}"), "preview_id"), 1);
}

TEST(McpPreviews, OffsetPreviewsACopyOnThePickedSide) {
    Server server;
    // Line 2 runs from (10,10) to (40,50); (0,50) lies to its left.
    const json::Value offset =
        server.ok("offset",
                  "{\"inputs\":[{\"kind\":\"entity\",\"id\":2},{\"kind\":\"token\",\"value\":\"5\"},"
                  "{\"kind\":\"point\",\"x\":0,\"y\":50}]}");
    const std::string summary = json::stringify(offset);
    // Ids 1 to 7 are taken, so the copy would be entity 8. The message names that id although the
    // live document does not have it yet.
    EXPECT_NE(summary.find("\"message\":\"OFFSET created #8 (left side)\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"entities_after\":8"), std::string::npos) << summary;
    // Entity 8 exists in the preview's outcome alone until the commit.
    EXPECT_FALSE(server.document.geometry.exists(8));
    EXPECT_FALSE(server.tool("commit_preview", "{\"preview_id\":1}").isError);
    const auto copy = server.document.geometry.line(8);
    ASSERT_TRUE(copy);
    // The line's direction is (30,40)/50 = (0.6, 0.8), and its left normal is (-0.8, 0.6). Five
    // units along that normal move the start (10,10) by (-4, 3) to (6, 13). A tolerance is used
    // because the normal comes from a division.
    EXPECT_NEAR(copy->a.x, 6, 1e-6);
    EXPECT_NEAR(copy->a.y, 13, 1e-6);
}

// The layer tools run through the same preview and commit as geometry. First a layer is made with
// a generated name, then the current layer is switched back and an unknown name is refused.
TEST(McpPreviews, LayerToolsDriveTheLayerCommands) {
    Server server;
    const std::size_t layers = server.document.layers.records().size();
    const json::Value added = server.ok("create_layer", "{}");
    const std::string message(json::stringMember(*added.get("summary"), "message").value_or(""));
    // rfind with position 0 tests for a prefix. The generated name's ending is left open.
    EXPECT_EQ(message.rfind("Layer added/current: Layer ", 0), 0u) << message;
    // The preview made its layer in the copy, so the live count has not moved.
    EXPECT_EQ(server.document.layers.records().size(), layers);
    EXPECT_FALSE(server.tool("commit_preview", "{\"preview_id\":1}").isError);
    ASSERT_EQ(server.document.layers.records().size(), layers + 1);
    // Creating a layer also makes it current, and the new record stands last in the list.
    EXPECT_EQ(server.document.layers.currentId(), server.document.layers.records().back().id);

    // The layer command's own dialogue, option word first and name second.
    // LayerToolsTakeALayerName covers the short form without SET.
    server.ok("set_current_layer",
              "{\"inputs\":[{\"kind\":\"token\",\"value\":\"SET\"},{\"kind\":\"token\",\"value\":\"0\"}]}");
    EXPECT_FALSE(server.tool("commit_preview", "{\"preview_id\":2}").isError);
    EXPECT_EQ(server.document.layers.currentId(), 0u);
    EXPECT_EQ(server.error("set_current_layer",
                           "{\"inputs\":[{\"kind\":\"token\",\"value\":\"SET\"},"
                           "{\"kind\":\"token\",\"value\":\"Nowhere\"}]}"),
              "MCP command input failed: Cannot set current layer. [input 2 of 2, token \"Nowhere\", at \"SET:\"]");
}

// The value goes through json::escape because tests pass names with newlines, tabs and NUL
// characters, which would not be valid inside a JSON string as they stand.
std::string token(const std::string& value) { return "{\"kind\":\"token\",\"value\":" + json::escape(value) + "}"; }
// Names an entity by id. Block instances are numbered separately, so entity(1) is the first line
// and block(1) is the placed door.
std::string entity(std::uint64_t id) { return "{\"kind\":\"entity\",\"id\":" + std::to_string(id) + "}"; }
std::string block(std::uint64_t id) { return "{\"kind\":\"block\",\"id\":" + std::to_string(id) + "}"; }
// Coordinates are written by the JSON writer rather than std::to_string, which always gives six
// decimals and would turn 0.0000001 into zero.
std::string point(double x, double y) {
    return "{\"kind\":\"point\",\"x\":" + json::stringify(json::Value(x)) +
           ",\"y\":" + json::stringify(json::Value(y)) + "}";
}
// Builds the argument object from ready-made input texts, in the order given, which is the order
// in which the prompts are answered.
std::string inputs(std::initializer_list<std::string> items) {
    std::string out = "{\"inputs\":[";
    // The text ends in \[ just before the first item, so that one gets no comma. After it the text
    // ends in a closing brace and the next items are preceded by one.
    for (const std::string& item : items) out += (out.back() == '[' ? "" : ",") + item;
    return out + "]}";
}
// Commits the newest preview and returns its id. It relies on the id counter, so the latest
// preview must have succeeded and still be pending. A refused commit throws, so the checks after
// it do not run on an unchanged drawing.
std::uint64_t commitLast(Server& s) {
    const std::uint64_t id = s.service.nextPreviewId - 1;
    const Server::Answer a = s.tool("commit_preview", "{\"preview_id\":" + std::to_string(id) + "}");
    if (a.isError) throw std::runtime_error("commit failed: " + a.text);
    return id;
}

// The served drawing with two more lines that meet end to end at (10, 100).
Document joinableDrawing(std::uint64_t* first) {
    // The served drawing uses ids 1 to 7, so the two added lines become 8 and 9. The first is
    // handed back through the pointer, which must not be null.
    Document d = servedDrawing();
    *first = d.geometry.addLine({0, 100}, {10, 100}, d.layers.currentStyle());
    // Starts exactly where the first line ends. JOIN needs curves that connect at their endpoints.
    d.geometry.addLine({10, 100}, {10, 110}, d.layers.currentStyle());
    return d;
}

// A write tool takes the objects its leading inputs name, else the committed selection.
TEST(McpWriteInputs, ObjectsComeFromTheInputsOrTheCommittedSelection) {
    // Filled in while the server's drawing is being built on the next line; b may be computed from
    // it only after that. Here a is 8 and b is 9.
    std::uint64_t a = 0;
    Server server(joinableDrawing(&a));
    const std::uint64_t b = a + 1;
    // Dereferences the lookup without a check, so it may be asked only for ids known to be live
    // lines.
    const auto lineAt = [&](std::uint64_t id) { return *server.document.geometry.line(id); };

    // Two entities and a block instance moved together.
    server.ok("move", inputs({entity(1), entity(2), block(1), point(0, 0), point(10, 5)}));
    commitLast(server);
    EXPECT_EQ(lineAt(1).a, (Vec2{10, 5}));
    EXPECT_EQ(lineAt(2).a, (Vec2{20, 15}));
    EXPECT_EQ(server.document.blocks.worldTransform(1).origin, (Vec2{210, 105}));

    // Two chosen curves joined into one; the two are gone.
    const json::Value joined = server.ok("join", inputs({entity(a), entity(b)}));
    // The joined curve takes the next free id, 10, rather than reusing 8 or 9.
    EXPECT_EQ(json::stringMember(*joined.get("summary"), "message"), "JOIN created #" + std::to_string(b + 1));
    commitLast(server);
    EXPECT_FALSE(server.document.geometry.exists(a));
    EXPECT_FALSE(server.document.geometry.exists(b));
    // Two segments sharing one end give three points. Four would mean that the shared point was
    // kept twice.
    EXPECT_EQ(server.document.geometry.pathPoints(b + 1).size(), 3u);

    // The committed selection: no objects given, or the word CURRENT.
    server.ok("select_entities", "{\"entities\":[1,2]}");
    // Selecting is itself a preview. Until it is committed, the move below would find no objects
    // to work on.
    commitLast(server);
    // The first input is a point, so the objects come from the selection of 1 and 2. The move by
    // (-10,-5) cancels the earlier one, which is why both lines are back at their first
    // coordinates.
    server.ok("move", inputs({point(0, 0), point(-10, -5)}));
    commitLast(server);
    EXPECT_EQ(lineAt(1).a, (Vec2{0, 0}));
    EXPECT_EQ(lineAt(2).a, (Vec2{10, 10}));
    server.ok("rotate", inputs({token("current"), point(0, 0), token("90")}));
    commitLast(server);
    EXPECT_EQ(lineAt(1).b, (Vec2{-50, 100}));
    // Named objects replace it for that call; ALL takes everything whatever is selected.
    server.document.selectedEntities = {2};
    // Previewed but never committed, so the drawing does not move by 1 and the coordinates checked
    // below are still those from the rotation.
    const json::Value all = server.ok("move", inputs({token("ALL"), point(0, 0), point(1, 0)}));
    // Eight entities are live at this point: 1 to 7 and the joined curve. ALL leaves out the two
    // lines inside the door's definition and adds the placed door, so 8 - 2 + 1 = 7.
    EXPECT_EQ(number(*all.get("summary"), "selection_after"), server.document.geometry.liveCount() - 2 + 1);
    server.ok("mirror", inputs({entity(1), point(0, 0), point(0, 1)}));
    commitLast(server);
    EXPECT_EQ(lineAt(1).b, (Vec2{50, 100}));
    EXPECT_EQ(lineAt(2).a, (Vec2{-10, 10}));  // rotated with the selection, not mirrored
    // A first token that is no object answers the command with the committed selection: OFFSET's distance.
    server.ok("select_entities", "{\"entities\":[3]}");
    commitLast(server);
    // The outline runs counterclockwise from (0,0), so (30,-10), below its lower edge, is on the
    // right. The new id would be 11, the one after the joined curve.
    EXPECT_EQ(json::stringMember(*server.ok("offset", inputs({token("5"), point(30, -10)})).get("summary"), "message"),
              "OFFSET created #" + std::to_string(b + 2) + " (right side)");
    // Again 11, because the offset before it was not committed and a preview takes no entity id
    // from the live drawing. The closed outline is still the selection.
    EXPECT_EQ(json::stringMember(*server.ok("planarsrf", "{}").get("summary"), "message"),
              "PLANARSRF created Surface #" + std::to_string(b + 2));
}

// Covers objects that are too few, too many, absent or unsuitable, then the two ways ARRAYCURVE
// reads its leading entities.
TEST(McpWriteInputs, ObjectCountsAndTheEmptySelectionAreRefusedWithTheirReason) {
    std::uint64_t a = 0;
    Server server(joinableDrawing(&a));
    // One reason for each tool, looked up by index below: join first, offset second, move third.
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {"join", "MCP command input failed: input 1: join takes two or more objects; 1 given"},
        {"offset", "MCP command input failed: input 2: offset takes one object; 2 given"},
        {"move",
         "MCP command input failed: input 1: CURRENT names the committed selection, which is empty "
         "(select_entities and commit_preview make one)"},
    };
    EXPECT_EQ(server.error("join", inputs({entity(a)})), refusals[0].second);
    // The count is refused at input 2, the first entity too many, before the distance or the point
    // is considered.
    EXPECT_EQ(server.error("offset", inputs({entity(1), entity(2), token("5"), point(0, 50)})), refusals[1].second);
    EXPECT_EQ(server.error("move", inputs({token("CURRENT"), point(0, 0), point(1, 1)})), refusals[2].second);
    // A block definition's insides are not objects of the drawing.
    EXPECT_EQ(server.error("move", inputs({entity(6), point(0, 0), point(1, 1)})),
              "MCP command input failed: MOVE did not take the objects given: Select objects:");
    EXPECT_EQ(server.error("join", inputs({entity(1), entity(2)})),
              "MCP command start failed: JOIN requires one unbranched endpoint-connected chain.");
    EXPECT_TRUE(server.service.pending.empty());

    // ARRAYCURVE: the objects, then the path; with one entity given, the path after the committed selection.
    const json::Value copies = server.ok("arraycurve", inputs({entity(2), entity(a), token("3")}));
    // The number given is the total including the original, so 3 makes two new objects and 2,
    // further down, makes one.
    EXPECT_EQ(json::stringMember(*copies.get("summary"), "message"), "ARRAYCURVE created 2 object(s)");
    server.ok("select_entities", "{\"entities\":[2]}");
    commitLast(server);
    // A single entity is read as the path because entity 2 is already the committed selection.
    // Without that selection there would be no object to copy.
    EXPECT_EQ(json::stringMember(*server.ok("arraycurve", inputs({entity(a), token("2")})).get("summary"), "message"),
              "ARRAYCURVE created 1 object(s)");
}

// Two search results joined name some objects twice: each is still edited once.
TEST(McpWriteInputs, AnObjectNamedTwiceIsEditedOnce) {
    Server server;
    const auto lineAt = [&](std::uint64_t id) { return *server.document.geometry.line(id); };
    server.ok("move", inputs({entity(2), entity(2), block(1), block(1), point(0, 0), point(10, 0)}));
    commitLast(server);
    EXPECT_EQ(lineAt(2).a, (Vec2{20, 10}));
    EXPECT_EQ(server.document.blocks.worldTransform(1).origin, (Vec2{210, 100}));
    server.ok("rotate", inputs({entity(1), entity(1), point(0, 0), token("90")}));
    commitLast(server);
    EXPECT_NEAR(lineAt(1).b.x, -50, 1e-9);
    EXPECT_NEAR(lineAt(1).b.y, 100, 1e-9);
    // One curve named twice is the one curve OFFSET takes.
    EXPECT_EQ(
        json::stringMember(
            *server.ok("offset", inputs({entity(2), entity(2), token("5"), point(0, 50)})).get("summary"), "message"),
        "OFFSET created #8 (left side)");
}

// An id answers only a prompt that selects objects, and there only as an entity input.
TEST(McpWriteInputs, AnInputAnswersOnlyAPromptOfItsKind) {
    // Nothing is selected in this server at first, so a leading number has no objects to apply to
    // and must be refused, not read as an id or a distance.
    Server server;
    // The start shared by the refusals of a number typed where objects are asked for. The cases
    // append the entity input that the caller could have written, such as id 5 for token "5".
    const std::string notAnId = "MCP command input failed: a token is not an entity id; name the object as ";
    const std::string notAsked =
        "MCP command input failed: an entity input answers only a prompt that selects objects ";
    // Each case holds a tool, its arguments and the full refusal, which pins the input's position,
    // its description and the prompt it met.
    const struct {
        std::string tool, inputs, refusal;
    } cases[] = {
        // The distance first, as other programs ask it: neither answer is taken for the other.
        {"offset", inputs({token("5"), entity(1), point(50, 10)}),
         notAnId + "{\"kind\":\"entity\",\"id\":5} [input 1 of 3, token \"5\", at \"Select object to offset:\"]"},
        {"offset", inputs({entity(2), entity(1), point(50, 10)}),
         "MCP command input failed: input 2: offset takes one object; 2 given"},
        {"offset", inputs({entity(2), token("5"), entity(1)}),
         notAsked + "[input 3 of 3, entity 1, at \"Pick side with mouse:\"]"},
        {"move", inputs({token("2"), point(0, 0), point(1, 0)}),
         notAnId + "{\"kind\":\"entity\",\"id\":2} [input 1 of 3, token \"2\", at \"Select objects:\"]"},
        {"move", inputs({entity(1), point(0, 0), entity(2)}),
         notAsked + "[input 3 of 3, entity 2, at \"Specify second point:\"]"},
        {"move", inputs({entity(1), point(0, 0), block(1)}),
         "MCP command input failed: a block input answers only a prompt that selects block instances [input 3 of 3, "
         "block 1, at \"Specify second point:\"]"},
        {"rotate", inputs({entity(1), point(0, 0), entity(2)}),
         notAsked + "[input 3 of 3, entity 2, at \"Specify rotation angle:\"]"},
        {"join", inputs({token("1")}),
         notAnId + "{\"kind\":\"entity\",\"id\":1} [input 1 of 1, token \"1\", at \"Select objects [CURRENT]:\"]"},
        {"planarsrf", inputs({token("3")}),
         notAnId +
             "{\"kind\":\"entity\",\"id\":3} [input 1 of 1, token \"3\", at \"Select closed curves [CURRENT]:\"]"},
        {"arraycurve", inputs({entity(2), token("3"), token("3")}),
         notAnId + "{\"kind\":\"entity\",\"id\":3} [input 2 of 3, token \"3\", at \"Select path curve:\"]"},
    };
    // The cases share one server, which works because a refused call changes neither the drawing
    // nor the selection. The arguments are printed on failure to tell the cases apart.
    for (const auto& c : cases) EXPECT_EQ(server.error(c.tool, c.inputs), c.refusal) << c.inputs;
    EXPECT_TRUE(server.service.pending.empty());
    // The committed selection answers the object prompt, and a number then is the distance.
    server.ok("select_entities", "{\"entities\":[5]}");
    commitLast(server);
    // The same inputs as the first case above. There "5" met the object prompt; here the selection
    // has answered that prompt, so "5" is taken as the distance and the refusal moves on to the
    // entity at input 2.
    EXPECT_EQ(server.error("offset", inputs({token("5"), entity(1), point(50, 10)})),
              notAsked + "[input 2 of 3, entity 1, at \"Pick side with mouse:\"]");
}

// The layer tools accept a bare name in place of the command's dialogue, and names are checked
// before the command runs.
TEST(McpWriteInputs, LayerToolsTakeALayerName) {
    Server server;
    const json::Value added = server.ok("create_layer", inputs({token("Doors and windows")}));
    // The layers "0" and "Walls" have ids 0 and 1, so the new one is #2.
    EXPECT_EQ(json::stringMember(*added.get("summary"), "message"), "Layer added/current: Doors and windows (#2)");
    commitLast(server);
    EXPECT_EQ(server.document.layers.current().name, "Doors and windows");
    // Names are compared without regard to case: "walls" collides with the existing "Walls". The
    // message repeats the name as it was typed.
    EXPECT_EQ(server.error("create_layer", inputs({token("walls")})),
              "MCP command input failed: input 1: a layer named \"walls\" already exists; set_current_layer makes it "
              "current");
    // A name of a single space counts as empty.
    EXPECT_EQ(server.error("create_layer", inputs({token(" ")})),
              "MCP command input failed: input 1: a layer name must not be empty");
    // A name a DXF save or DXF readers would refuse is refused here, by the rule the LAYER command keeps.
    for (const std::string& name : {std::string("x\ny"), std::string("a\0b", 3), std::string("a\tb"),
                                    std::string(100000, 'n'), std::string("Walls:old")})
        EXPECT_EQ(server.error("create_layer", inputs({token(name)})),
                  "MCP command input failed: input 1: " + std::string(layerNameRefusal(name)));
    EXPECT_TRUE(server.service.pending.empty());

    // One token without the option word. The refusal for "Nowhere" below shows the prompt SET:
    // although the caller never sent SET.
    server.ok("set_current_layer", inputs({token("Walls")}));
    commitLast(server);
    EXPECT_EQ(server.document.layers.current().name, "Walls");
    server.ok("set_current_layer", inputs({token("0")}));  // by id
    commitLast(server);
    EXPECT_EQ(server.document.layers.currentId(), 0u);
    // Reported as input 1 of 1: the numbering follows what the caller sent, without the SET that
    // the tool supplied.
    EXPECT_EQ(server.error("set_current_layer", inputs({token("Nowhere")})),
              "MCP command input failed: Cannot set current layer. [input 1 of 1, token \"Nowhere\", at \"SET:\"]");
    // Option words typed at LAYER's prompts still work.
    server.ok("set_current_layer", inputs({token("OFF"), token("Walls")}));
    commitLast(server);
    // Id 1 is "Walls". The tool is named for the current layer, yet an option word first gives
    // access to the other LAYER options.
    EXPECT_FALSE(server.document.layers.view(1)->on);
}

// Selection previews replace the whole selection, of all three kinds, and leave the drawing itself
// unchanged.
TEST(McpPreviews, SelectionPreviews) {
    Server server;
    // Places the door a second time, so that more than one block instance can be selected. The
    // first argument is the block definition's id.
    const std::uint64_t second =
        server.document.blocks.instantiate(1, AffineFunction2D{{0, 0}, {1, 0}, {0, 1}}, 0, 0, "2B");
    // Fills all three selection lists directly, giving the commit something to clear in each of
    // them.
    server.document.selectedEntities = {1, 2, 3, 4, 5};
    server.document.selectedBlockInstances = {1, second};
    server.document.selectedImported.resize(3);
    // The repeated 5 is dropped, leaving three. Entity 7 lies inside the door block and is
    // accepted here, whereas move refuses its neighbour 6. The expected selection_before of 5 is
    // the number of entities alone, without the two instances and three imported objects.
    const json::Value summary = server.ok("select_entities", "{\"entities\":[5,5,7,1]}");
    EXPECT_EQ(json::stringify(*summary.get("summary")),
              "{\"document_changed\":false,\"entities_after\":7,\"entities_before\":7,\"layers_after\":2,"
              "\"layers_before\":2,\"message\":\"Selection preview: 3 entity(s)\",\"selection_after\":3,"
              "\"selection_before\":5}");
    EXPECT_FALSE(server.tool("commit_preview", "{\"preview_id\":1}").isError);
    // The order is that of first mention, 5, 7, 1, and not sorted by id.
    EXPECT_EQ(server.document.selectedEntities, (std::vector<std::uint64_t>{5, 7, 1}));
    EXPECT_TRUE(server.document.selectedBlockInstances.empty());
    EXPECT_TRUE(server.document.selectedImported.empty());
    EXPECT_EQ(journal(server).checkpoints.size(), 1u);  // a selection is no undo step

    // An empty list is a valid request that clears the selection, not a missing argument.
    EXPECT_EQ(json::stringMember(*server.ok("select_entities", "{\"entities\":[]}").get("summary"), "message"),
              "Selection preview: 0 entity(s)");
    EXPECT_FALSE(server.tool("commit_preview", "{\"preview_id\":2}").isError);
    EXPECT_TRUE(server.document.selectedEntities.empty());
}

// A move by (0,0) runs to completion but produces the state it started from. Its commit succeeds
// without adding an undo step that would do nothing.
TEST(McpPreviews, AnUnchangedOutcomeCommitsWithoutAStep) {
    Server server;
    const json::Value summary = server.ok("move", moveInputs(1, 0, 0));
    EXPECT_EQ(json::boolMember(*summary.get("summary"), "document_changed"), false);
    EXPECT_FALSE(server.tool("commit_preview", "{\"preview_id\":1}").isError);
    EXPECT_EQ(journal(server).checkpoints.size(), 1u);
    // The commit is still recorded, with recordedStep false. Code that takes a commit back needs
    // this to know that the journal's newest step belongs to an earlier one.
    EXPECT_FALSE(server.gateway.lastCommit->recordedStep);
}

// Works on the gateway directly, below the service, with one transaction object that is empty,
// then incomplete, then valid.
TEST(McpPreviews, GatewayRefusals) {
    Server server;
    PreviewTransaction t;
    std::string error;
    // A default-constructed transaction is not valid, so committing it is refused before anything
    // is applied.
    EXPECT_FALSE(server.gateway.commit(t, &error));
    EXPECT_EQ(error, "MCP: preview is not valid");
    // A move without inputs stops at its first prompt. The same object is then reused, so a failed
    // preview must leave it in a state that commit refuses.
    ASSERT_TRUE(server.gateway.previewWrite("move", {}, t, &error) == false);
    EXPECT_FALSE(t.valid);  // reset, then left incomplete

    std::vector<InvocationInput> inputs = {{InvocationKind::Entity, "", {}, 1, 0, {}},
                                           {InvocationKind::Point, "", {0, 0}, 0, 0, {}},
                                           {InvocationKind::Point, "", {1, 0}, 0, 0, {}}};
    // Succeeds on the object the failed call left behind; no fresh transaction is needed.
    ASSERT_TRUE(server.gateway.previewWrite("move", inputs, t, &error)) << error;
    EXPECT_EQ(t.command, "MOVE");
    // A copy whose command no longer belongs to its tool. The commit compares both names with the
    // registry instead of relying on the valid flag.
    PreviewTransaction renamed = t;
    renamed.command = "ROTATE";
    EXPECT_FALSE(server.gateway.commit(renamed, &error));
    EXPECT_EQ(error, "MCP: preview tool contract no longer matches registry");
    renamed = t;
    // The opposite mismatch: the tool is changed while the command stays MOVE. A null error
    // pointer is accepted, also on failure.
    renamed.tool = "select_entities";
    EXPECT_FALSE(server.gateway.commit(renamed, nullptr));
    // The untouched original still commits, so the two refusals changed nothing in the document it
    // depends on.
    EXPECT_TRUE(server.gateway.commit(t, nullptr));
}

// Makes the journal refuse after a good preview, to check that a commit is all or nothing:
// geometry, selection and the commit record.
TEST(McpPreviews, ARefusedJournalStepIsRolledBack) {
    Document drawing = servedDrawing();
    DocumentSessionController noTab(drawing);  // never initialised: it has no journal to record into
    Gateway gateway(drawing, noTab);
    // The move would leave entity 1 selected, so finding 4 afterwards shows that the selection was
    // restored too.
    drawing.selectedEntities = {4};
    PreviewTransaction t;
    const std::vector<InvocationInput> inputs = {{InvocationKind::Entity, "", {}, 1, 0, {}},
                                                 {InvocationKind::Point, "", {0, 0}, 0, 0, {}},
                                                 {InvocationKind::Point, "", {5, 0}, 0, 0, {}}};
    std::string error;
    ASSERT_TRUE(gateway.previewWrite("move", inputs, t, &error)) << error;
    // Captured after the preview and just before the commit, so the comparison covers the commit
    // alone.
    const RevisionCheckpoint before = captured(drawing);
    EXPECT_FALSE(gateway.commit(t, &error));
    EXPECT_EQ(error, "MCP journal commit failed: active document session is incomplete");
    EXPECT_TRUE(captured(drawing).sameState(before));
    EXPECT_EQ(drawing.selectedEntities, (std::vector<std::uint64_t>{4}));
    // A rolled-back commit leaves no record, so a later writeback cannot mistake it for one to
    // save or undo.
    EXPECT_FALSE(gateway.lastCommit);
}

// The served drawing and `lines` more lines, far apart.
Document largerDrawing(int lines) {
    // The added lines follow the seven served entities, so line i has id 8 + i and lies at y =
    // 1000 + i. With 2000 lines the last is entity 2007 at y = 2999.
    Document d = servedDrawing();
    for (int i = 0; i < lines; ++i) d.geometry.addLine({0, 1000.0 + i}, {50, 1000.0 + i}, d.layers.currentStyle());
    return d;
}

// Checks both sides of storing previews as changes: they stay small in a large drawing, and each
// still rebuilds the exact outcome when committed.
TEST(McpPreviews, APendingPreviewHoldsAboutWhatItChanged) {
    Server server(largerDrawing(20000));
    const std::size_t drawing = captured(server.document).nativeBytes.size();
    // Nothing has been erased, so the number of live entities is also the highest id, 20007.
    const std::uint64_t last = server.document.geometry.liveCount();
    // Four small changes at different places: a new layer, the last entity, an added entity and
    // the first entity.
    server.ok("create_layer", "{}");
    server.ok("move", moveInputs(last, 0, -5));  // the last entity record of the file
    server.ok("offset",
              "{\"inputs\":[{\"kind\":\"entity\",\"id\":2},{\"kind\":\"token\",\"value\":\"5\"},"
              "{\"kind\":\"point\",\"x\":0,\"y\":50}]}");
    server.ok("move", moveInputs(1, 10, 5));
    // The limit is one fiftieth of the encoded drawing. A preview that kept a full copy would
    // exceed it many times over.
    for (const auto& [id, preview] : server.service.pending)
        EXPECT_LT(preview.heldBytes(), drawing / 50) << "preview " << id << " of a drawing of " << drawing;

    // Each outcome is rebuilt exactly: the first commit applies, the others started from the old state.
    EXPECT_FALSE(server.tool("commit_preview", "{\"preview_id\":2}").isError);
    // The last line is number 19999, at y = 20999; moved down by 5 it lies at 20994.
    EXPECT_EQ(server.document.geometry.line(last)->a, (Vec2{0, 1000.0 + 20000 - 1 - 5}));
    // The four previews started from one state, so the first commit leaves the other three stale.
    for (const char* id : {"1", "3", "4"})
        EXPECT_EQ(server.error("commit_preview", std::string("{\"preview_id\":") + id + "}"),
                  "MCP preview is stale: document changed after preview");
    // Taken anew from the changed drawing, as preview 5. It checks that an added entity, not just
    // a moved one, is rebuilt correctly.
    server.ok("offset",
              "{\"inputs\":[{\"kind\":\"entity\",\"id\":2},{\"kind\":\"token\",\"value\":\"5\"},"
              "{\"kind\":\"point\",\"x\":0,\"y\":50}]}");
    const RevisionCheckpoint before = captured(server.document);
    EXPECT_FALSE(server.tool("commit_preview", "{\"preview_id\":5}").isError);
    EXPECT_EQ(server.document.geometry.liveCount(), last + 1);
    EXPECT_TRUE(server.document.geometry.exists(last + 1));
    std::string error;
    ASSERT_TRUE(server.session.undo(nullptr, &error)) << error;
    // Undo must return to the state before the offset, which still contains the earlier move.
    EXPECT_TRUE(captured(server.document).sameState(before));
}

// The budget bounds what pending previews hold together with what the next one needs while it runs: one that
// would pass it while it runs is refused before it starts, and so is an edit in place whose objects' images
// would pass it; one whose change would pass it is refused after. Past the whole budget, the refusal says that
// no commit or discard helps.
TEST(McpPreviews, ABudgetBoundsWhatPendingPreviewsHoldAndWhatAPreviewNeedsWhileItRuns) {
    Server server(largerDrawing(2000));
    // The encoded size serves as the measure, so the limits below follow the drawing and need no
    // fixed byte counts.
    const std::size_t size = captured(server.document).nativeBytes.size();
    const std::string moveAll =
        "{\"inputs\":[{\"kind\":\"token\",\"value\":\"ALL\"},{\"kind\":\"point\",\"x\":0,\"y\":0},{\"kind\":\"point\","
        "\"x\":3,\"y\":0}]}";
    server.ok("move", moveAll);
    // What one preview that changes everything holds. The budgets below are derived from it.
    const std::uint64_t one = server.service.pendingBytes();
    // A change of everything holds about the drawing.
    EXPECT_GT(one, size / 2);
    EXPECT_LT(one, 2 * size);
    // Two and a half such previews: two fit, and the third finds room for about half of what it
    // needs.
    const std::uint64_t budget = 5 * one / 2;
    server.service.pendingBudget = budget;
    server.ok("move", moveAll);
    // About twice the first value. The refusals below must leave this total as it is.
    const std::uint64_t held = server.service.pendingBytes();
    // 2005 entities are the 2007 live ones less the two lines inside the door block.
    const std::string changesAll =
        "MCP preview budget exceeded: the edit changes 2005 entities, which its preview would hold in about ";
    const std::string leave = " bytes the pending previews leave; commit or discard a pending preview first";
    const std::string fewer = " bytes all pending previews may hold; edit fewer objects at a time";
    const std::string refused = server.error("move", moveAll);
    // Asserted first, because the number is then read from the text right after this prefix.
    ASSERT_EQ(refused.rfind(changesAll, 0), 0u) << refused;
    // std::stoull stops at the first character that is not a digit, so the rest of the message
    // does no harm. The estimate is read from the message and then used to rebuild the full text.
    const std::uint64_t estimate = std::stoull(refused.substr(changesAll.size()));
    EXPECT_EQ(refused,
              changesAll + std::to_string(estimate) + " bytes, more than the " + std::to_string(budget - held) + leave);
    // About what such a preview holds.
    EXPECT_NEAR(static_cast<double>(estimate), static_cast<double>(one), 0.1 * static_cast<double>(one));
    // One byte less than the edit needs by itself. Discarding previews could not help now, so the
    // advice changes to editing fewer objects.
    server.service.pendingBudget = estimate - 1;
    EXPECT_EQ(server.error("move", moveAll),
              changesAll + std::to_string(estimate) + " bytes, more than the " + std::to_string(estimate - 1) + fewer);
    // Lowering the budget below what is already held drops none of the pending previews.
    EXPECT_EQ(server.service.pendingBytes(), held);

    // The working memory a preview is expected to need, computed from the encoded state's size by
    // the function the tests share with the server.
    const std::uint64_t transient = mcp::previewTransientBytes(encodeState(server.document).size());
    EXPECT_GT(transient, 0u);
    const std::string needs = "MCP preview budget exceeded: the preview would need about " + std::to_string(transient) +
                              " bytes while it runs, more than the ";
    // One byte short once the held bytes are subtracted, so exactly transient - 1 is left and the
    // message must quote that number.
    server.service.pendingBudget = held + transient - 1;
    EXPECT_EQ(server.error("create_layer", "{}"), needs + std::to_string(transient - 1) + leave);
    // One byte short even with nothing pending, which selects the other advice.
    server.service.pendingBudget = transient - 1;
    EXPECT_EQ(server.error("create_layer", "{}"), needs + std::to_string(transient - 1) + fewer);
    // 1999 copies along the outline: known only once made.
    const std::string copies = inputs({entity(2), entity(3), token("2000")});
    // Exactly enough for the preview to start but with nothing over for its result, so the refusal
    // must come after the run and its wording differs.
    server.service.pendingBudget = held + transient;
    const std::string tooMany = server.error("arraycurve", copies);
    EXPECT_EQ(tooMany.rfind("MCP preview budget exceeded: pending previews would hold ", 0), 0u) << tooMany;
    EXPECT_NE(tooMany.find(" bytes, more than the " + std::to_string(held + transient) +
                           " allowed; commit or discard a pending preview first"),
              std::string::npos)
        << tooMany;

    // Back to room for two and a half large previews, since the lowered values above were meant
    // for single checks.
    server.service.pendingBudget = budget;
    // Nothing was stored and no id used; a small change still fits, and a discard makes room.
    EXPECT_EQ(server.service.pendingBytes(), held);
    EXPECT_FALSE(server.tool("discard_preview", "{\"preview_id\":1}").isError);
    // The last stored preview was 2, so id 3 shows that the refused calls in between used none.
    EXPECT_EQ(number(server.ok("create_layer", "{}"), "preview_id"), 3);
    EXPECT_FALSE(server.tool("discard_preview", "{\"preview_id\":3}").isError);
    // Previews 1 and 3 are gone and only 2 is held, so a second large preview fits again.
    EXPECT_EQ(number(server.ok("move", moveAll), "preview_id"), 4);
    EXPECT_FALSE(server.tool("commit_preview", "{\"preview_id\":4}").isError);
    // The last line has moved by 3 once. Several previews of the same move were made, but one was
    // committed.
    EXPECT_EQ(server.document.geometry.line(2007)->a, (Vec2{3, 2999}));

    // With nothing pending, copies past the whole budget.
    EXPECT_FALSE(server.tool("discard_preview", "{\"preview_id\":2}").isError);
    ASSERT_TRUE(server.service.pending.empty());
    // Passes the check before the run with a single byte to spare, so the copies are refused once
    // their size is known. With nothing else pending the message speaks of this preview alone.
    server.service.pendingBudget = transient + 1;
    const std::string alone = server.error("arraycurve", copies);
    EXPECT_EQ(alone.rfind("MCP preview budget exceeded: the preview would hold ", 0), 0u) << alone;
    EXPECT_NE(alone.find(" bytes, more than the " + std::to_string(transient + 1) + fewer), std::string::npos) << alone;
}

// ---- Long calls ----

struct Stage {
    // Steps finished before this stage begins, and the number of steps in the whole call.
    std::uint64_t done, total;
    // Description of the step about to start, copied because the callback receives a view whose
    // text may not outlive the call.
    std::string next;
};

// A control that records the stages it is told of and raises its flag when told of `stopAt`.
struct Watched {
    // Atomic because the control points to it as its cancel flag. Once raised it stays up, so a
    // new Watched is needed for another run.
    std::atomic<bool> stop{false};
    std::vector<Stage> stages;
    std::string stopAt;
    CallControl control;
    // The control keeps the address of stop, and the callback captures this, so the object must
    // stay where it is while a call uses it.
    Watched() {
        control.cancelled = &stop;
        control.progress = [this](std::uint64_t done, std::uint64_t total, std::string_view next) {
            // Recorded before the flag is raised, so the stage that triggered the cancel is always
            // the last in the list.
            stages.push_back({done, total, std::string(next)});
            // Raising the flag from inside the callback fixes the moment of the cancel without a
            // second thread or any timing.
            if (next == stopAt) stop = true;
        };
    }
};

// Runs one preview to its end to learn its stages, then cancels the same preview at two of them,
// and finally cancels a commit.
TEST(McpLongCalls, StagesAreReportedAndACancelLeavesEverythingAsItWas) {
    Server server(largerDrawing(2000));
    const std::vector<InvocationInput> moveAll = {{InvocationKind::Token, "ALL", {}, 0, 0, {}},
                                                  {InvocationKind::Point, "", {0, 0}, 0, 0, {}},
                                                  {InvocationKind::Point, "", {3, 0}, 0, 0, {}}};
    Watched run;
    std::string error;
    ASSERT_TRUE(server.service.preview("move", moveAll, &error, &run.control)) << error;
    // Asserted because stages 3 and 6 are read by index below.
    ASSERT_EQ(run.stages.size(), 9u);
    for (std::size_t i = 0; i < run.stages.size(); ++i) {
        // Reports come before a step, so done runs from 0 to 8 out of 9 and no closing report of 9
        // is made.
        EXPECT_EQ(run.stages[i].done, i);
        EXPECT_EQ(run.stages[i].total, 9u);
    }
    EXPECT_EQ(run.stages[3].next, "running MOVE");
    EXPECT_EQ(run.stages[6].next, "answering input 3 of 3, point (3, 0)");

    // Cancelled before it starts, and inside MOVE's work on the 2007 entities: nothing changed, nothing kept.
    const RevisionCheckpoint before = captured(server.document);
    const std::uint64_t revision = server.document.geometry.revision;
    // The names must match the reported texts exactly; with a different text the flag would never
    // be raised and the call would succeed.
    for (const char* stopAt : {"reading the drawing", "answering input 3 of 3, point (3, 0)"}) {
        Watched cancelled;
        cancelled.stopAt = stopAt;
        EXPECT_FALSE(server.service.preview("move", moveAll, &error, &cancelled.control)) << stopAt;
        EXPECT_EQ(error, kCallCancelled);
        EXPECT_TRUE(captured(server.document).sameState(before)) << stopAt;
        EXPECT_EQ(server.document.geometry.revision, revision);
        // The finished preview from the first run is still pending, and the cancelled ones added
        // nothing.
        EXPECT_EQ(server.service.pending.size(), 1u);
        // The next id is still 2, so a cancelled preview uses no number, like a failed one.
        EXPECT_EQ(server.service.nextPreviewId, 2u);
    }

    // A commit called off before it applies keeps its preview pending; a later one applies it.
    Watched commit;
    // Raised before the call, so the commit is called off at its first check.
    commit.stop = true;
    EXPECT_FALSE(server.service.commit(1, &error, &commit.control));
    EXPECT_EQ(error, kCallCancelled);
    EXPECT_TRUE(captured(server.document).sameState(before));
    // Unlike a commit refused as stale, a cancelled one does not use up its preview.
    EXPECT_EQ(server.service.pending.count(1), 1u);
    ASSERT_TRUE(server.service.commit(1, &error)) << error;
    EXPECT_EQ(server.document.geometry.line(2007)->a, (Vec2{3, 2999}));
}

// ---- Writeback ----

struct WritebackServer {
    // Declared first, so the paths below can be built from it and the folder is removed after the
    // server has been destroyed.
    ov::testing::TempDir dir{"orv-mcp-writeback"};
    // A folder of its own inside the temporary one. It can be deleted to make saves fail while the
    // temporary folder stays in place.
    fs::path folder = dir / "out";
    fs::path file = folder / "d.ovbin";
    // Held by pointer because the server can be built only after the file exists: its constructor
    // notes the file's version.
    std::unique_ptr<Server> server;

    WritebackServer() {
        fs::create_directories(folder);
        std::string error;
        // The file and the server's document are both built from servedDrawing, so they start out
        // equal.
        if (!BinaryFormat::save(servedDrawing(), file, &error)) throw std::runtime_error(error);
        server = std::make_unique<Server>(servedDrawing(), file);
    }
    // From now on every save fails: the folder is gone.
    void breakSaves() { fs::remove_all(folder); }
};

// Checks the file by loading it into a fresh document, independent of the server's own state.
TEST(McpWriteback, SavesEveryCommit) {
    WritebackServer w;
    Server& s = *w.server;
    s.ok("move", moveInputs(1, 10, 5));
    EXPECT_FALSE(s.tool("commit_preview", "{\"preview_id\":1}").isError);
    Document saved;
    ASSERT_TRUE(BinaryFormat::load(saved, w.file, nullptr));
    EXPECT_EQ(saved.geometry.line(1)->a, (Vec2{10, 5}));
    EXPECT_FALSE(s.gateway.lastCommit);  // consumed by the hook
}

TEST(McpWriteback, TheAnswerToACommitSaysWhereItWasSaved) {
    WritebackServer w;
    Server& s = *w.server;
    s.ok("move", moveInputs(1, 10, 5));
    // The path goes through json::escape as it does in any JSON string, so the comparison holds
    // whatever the temporary folder is called.
    EXPECT_EQ(s.tool("commit_preview", "{\"preview_id\":1}").text,
              "{\"committed\":true,\"preview_id\":1,\"saved\":true,\"file\":" + json::escape(w.file.string()) + "}");
}

// A commit the client calls off before its save is taken back and stays pending; one called off too late
// stands, saved, and a retry of it says so.
TEST(McpWriteback, ACancelBeforeTheSaveTakesTheCommitBack) {
    WritebackServer w;
    Server& s = *w.server;
    s.ok("move", moveInputs(1, 10, 5));
    // The raw bytes are kept to show that the file was not written at all, not merely written with
    // an equal drawing.
    const std::string file = readFile(w.file);
    const RevisionCheckpoint before = captured(s.document);
    const std::uint64_t step = journal(s).currentSequence();
    Watched late;
    // By this stage there is a commit to take back, but the save has not begun.
    late.stopAt = "recording the undo step";
    std::string error;
    // The service is called directly with the server's own hook, because the test's tool helper
    // has no way to pass a control.
    EXPECT_FALSE(s.service.commit(1, &error, &late.control, s.wire.writeback));
    EXPECT_EQ(error, kCallCancelled);
    // The last stage reported is still the undo step, so the save was never started.
    EXPECT_EQ(late.stages.back().next, "recording the undo step");
    EXPECT_EQ(readFile(w.file), file);
    EXPECT_TRUE(captured(s.document).sameState(before));
    // The journal is back at the earlier step too; otherwise an undo would act on a commit that no
    // longer exists.
    EXPECT_EQ(journal(s).currentSequence(), step);
    EXPECT_EQ(s.service.pending.count(1), 1u);

    // The same preview commits later, and is saved.
    Watched tooLate;
    // Once saving has begun the cancel comes too late. The commit succeeds despite the raised
    // flag, since the file would otherwise hold a change that the drawing does not.
    tooLate.stopAt = "saving the drawing";
    ASSERT_TRUE(s.service.commit(1, &error, &tooLate.control, s.wire.writeback)) << error;
    Document saved;
    ASSERT_TRUE(BinaryFormat::load(saved, w.file, nullptr));
    EXPECT_EQ(saved.geometry.line(1)->a, (Vec2{10, 5}));
    EXPECT_EQ(s.error("commit_preview", "{\"preview_id\":1}"), "MCP service: preview 1 was already committed");
    // Still moved once. Had the retry applied the move again, the line would start at (20,10).
    EXPECT_EQ(s.document.geometry.line(1)->a, (Vec2{10, 5}));

    // A new entity, called off and committed again, is made once; its step undoes as any other.
    s.ok("offset", inputs({entity(2), token("5"), point(0, 50)}));
    // Taken after the offset's preview, which leaves the live drawing alone, so it is the state
    // both the cancel and the undo must return to.
    const RevisionCheckpoint moved = captured(s.document);
    Watched again;
    again.stopAt = "recording the undo step";
    EXPECT_FALSE(s.service.commit(2, &error, &again.control, s.wire.writeback));
    EXPECT_EQ(again.stages.back().next, "recording the undo step");
    // Entity 8 was made by the commit and has to disappear with it, and its id must be free for
    // the second attempt.
    EXPECT_FALSE(s.document.geometry.exists(8));
    EXPECT_TRUE(captured(s.document).sameState(moved));
    ASSERT_TRUE(s.service.commit(2, &error, nullptr, s.wire.writeback)) << error;
    ASSERT_TRUE(BinaryFormat::load(saved, w.file, nullptr));
    // The seven entities of the served drawing and the one copy. A second copy left over from the
    // cancelled attempt would make nine.
    EXPECT_EQ(saved.geometry.liveCount(), 8u);
    EXPECT_TRUE(saved.geometry.line(8));
    ASSERT_TRUE(s.session.undo(nullptr, &error)) << error;
    EXPECT_TRUE(captured(s.document).sameState(moved));
}

// A file another program saved while the server ran is never overwritten, whether it was replaced or
// rewritten in place; the commit is taken back.
TEST(McpWriteback, AFileChangedOnDiskIsNeverOverwritten) {
    WritebackServer w;
    Server& s = *w.server;
    s.ok("move", moveInputs(1, 10, 5));
    // The server's save changes the file as well. This first commit makes sure that a later
    // refusal comes from the other save and not from the server's own.
    ASSERT_FALSE(s.tool("commit_preview", "{\"preview_id\":1}").isError);  // the server's own save
    const std::string changed =
        "writeback failed and commit was rolled back: the file changed on disk since it was opened";

    Document theirs = servedDrawing();
    theirs.geometry.addLine({7, 7}, {8, 8}, theirs.layers.currentStyle());
    ASSERT_TRUE(BinaryFormat::save(theirs, w.file, nullptr));
    const std::string theirBytes = readFile(w.file);
    // Includes the first, saved commit, which must survive when the second is taken back.
    const RevisionCheckpoint live = captured(s.document);
    s.ok("move", moveInputs(2, 10, 0));
    EXPECT_EQ(s.error("commit_preview", "{\"preview_id\":2}"), changed);
    // The other drawing's bytes are untouched: the check comes before the save and not after it.
    EXPECT_EQ(readFile(w.file), theirBytes);
    EXPECT_TRUE(captured(s.document).sameState(live));

    // The same bytes written into the file the server wrote last: still not the server's version.
    WritebackServer inPlace;
    Server& t = *inPlace.server;
    std::string bytes = readFile(inPlace.file);
    // Flips the lowest bit of the last byte, so the length stays the same and a comparison of
    // sizes would see no difference.
    bytes[bytes.size() - 1] ^= 1;
    // Opened for reading and writing together, the file is neither truncated nor replaced; its
    // bytes are written over in place. The temporary stream closes at the end of the statement, so
    // they are on disk before the commit.
    std::ofstream(inPlace.file, std::ios::binary | std::ios::in | std::ios::out) << bytes;
    t.ok("move", moveInputs(1, 1, 1));
    EXPECT_EQ(t.error("commit_preview", "{\"preview_id\":1}"), changed);
    EXPECT_EQ(readFile(inPlace.file), bytes);
}

// One saved commit is followed by three whose saves fail. After each failure the drawing must be
// back at the first commit, neither before it nor beyond it.
TEST(McpWriteback, AFailedSaveTakesBackExactlyThatCommit) {
    WritebackServer w;
    Server& s = *w.server;
    // A first commit is saved and stays.
    s.ok("mirror",
         "{\"inputs\":[{\"kind\":\"entity\",\"id\":3},{\"kind\":\"point\",\"x\":0,\"y\":0},"
         "{\"kind\":\"point\",\"x\":0,\"y\":1}]}");
    ASSERT_FALSE(s.tool("commit_preview", "{\"preview_id\":1}").isError);
    ASSERT_EQ(s.document.selectedEntities, (std::vector<std::uint64_t>{3}));
    const RevisionCheckpoint afterFirst = captured(s.document);
    // The journal position that must still hold after all the failed commits.
    const std::uint64_t firstStep = journal(s).currentSequence();
    w.breakSaves();

    // A geometry commit whose save fails: drawing, journal and selection as before it.
    s.ok("move", moveInputs(2, 10, 0));
    const std::string failed = s.error("commit_preview", "{\"preview_id\":2}");
    // Only the start is compared, because the rest describes the file system's error.
    EXPECT_EQ(failed.rfind("writeback failed and commit was rolled back: ", 0), 0u) << failed;
    // This part would appear if taking the commit back had failed as well.
    EXPECT_EQ(failed.find("; rollback: "), std::string::npos) << failed;
    EXPECT_TRUE(captured(s.document).sameState(afterFirst));
    EXPECT_EQ(s.document.selectedEntities, (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(number(*s.ok("get_entity", "{\"entity\":2}").get("bounds"), "min_x"), 10);

    // A selection-only commit and an unchanged command commit record no step, so nothing older is undone.
    s.ok("select_entities", "{\"entities\":[1,2]}");
    EXPECT_EQ(s.error("commit_preview", "{\"preview_id\":3}").rfind("writeback failed and commit was rolled back: ", 0),
              0u);
    // The selection from the first commit is back, although this commit changed nothing but the
    // selection.
    EXPECT_EQ(s.document.selectedEntities, (std::vector<std::uint64_t>{3}));
    s.ok("move", moveInputs(1, 0, 0));
    // Even a commit that changes nothing is saved, so it fails here too.
    EXPECT_TRUE(s.tool("commit_preview", "{\"preview_id\":4}").isError);
    EXPECT_TRUE(captured(s.document).sameState(afterFirst));
    // The outline is still mirrored. Undoing the journal's newest step without asking whether the
    // failed commit had recorded it would have returned it to 0 to 60.
    EXPECT_EQ(json::stringify(*s.ok("get_entity", "{\"entity\":3}").get("bounds")),
              "{\"max_x\":0,\"max_y\":30,\"min_x\":-60,\"min_y\":0}");
    EXPECT_EQ(journal(s).currentSequence(), firstStep);
}

}  // namespace
}  // namespace ov::mcp::test
