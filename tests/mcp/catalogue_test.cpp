// The tool catalogue: which tools, in which order, with which descriptions and input schemas.

#include <algorithm>
#include <cstdlib>
#include <set>

#include "core/commands/command_aliases.h"
#include "mcp/tools.h"
#include "mcp_test_support.h"

namespace ov::mcp::test {
namespace {

// Returns copies in list order, so it can be called on a temporary list and compared directly with
// the order of the table.
std::vector<std::string> names(const json::Value& list) {
    std::vector<std::string> out;
    for (const json::Value& tool : *list.get("tools")->as<json::Array>())
        out.emplace_back(*json::stringMember(tool, "name"));
    return out;
}

// The reference points into `list`, which has to outlive it; a temporary list works only within
// one expression. An unknown name throws, so the test ends with that name instead of going on with
// a null.
const json::Value& toolNamed(const json::Value& list, std::string_view name) {
    for (const json::Value& tool : *list.get("tools")->as<json::Array>())
        if (json::stringMember(tool, "name") == name) return tool;
    throw std::runtime_error("no tool " + std::string(name));
}

// A schema without its descriptions.
json::Value undescribed(json::Value v) {
    if (json::Object* o = v.as<json::Object>()) {
        // Removes the text at this level, and the recursion below does so for nested objects and
        // arrays. Schemas can then be compared by structure alone, while the wording is checked
        // separately. The argument is a copy, so the caller's list keeps its descriptions.
        o->erase("description");
        for (auto& [key, member] : *o) member = undescribed(member);
    } else if (json::Array* a = v.as<json::Array>()) {
        for (json::Value& item : *a) item = undescribed(item);
    }
    return v;
}

TEST(McpCatalogue, ToolsInTableOrderAndCommitOnlyWhenAllowed) {
    std::vector<std::string> all, previewOnlyNames;
    // Derives the expected names from the table itself, so a new tool needs no change here. The
    // size check below then requires exactly one CommitPreview row, the only one that a server
    // without commit permission leaves out.
    for (const ToolSpec& row : kTools) {
        all.emplace_back(row.name);
        if (row.route != ToolRoute::CommitPreview) previewOnlyNames.emplace_back(row.name);
    }
    EXPECT_EQ(all.back(), "discard_preview");
    EXPECT_EQ(all.size(), previewOnlyNames.size() + 1);

    // The second argument withholds commit permission. The default server further down grants it
    // and lists every row.
    Server previewOnly(servedDrawing(), false);
    const json::Value plain = previewOnly.wire.toolsList(false);
    EXPECT_EQ(names(plain), previewOnlyNames);
    EXPECT_EQ(plain.as<json::Object>()->size(), 1u);  // only "tools"

    Server server;
    EXPECT_EQ(names(server.wire.toolsList(false)), all);
    EXPECT_EQ(
        json::stringify(undescribed(*toolNamed(server.wire.toolsList(false), "commit_preview").get("inputSchema"))),
        "{\"additionalProperties\":false,\"properties\":{\"preview_id\":{\"minimum\":1,\"type\":\"integer\"}},"
        "\"required\":[\"preview_id\"],\"type\":\"object\"}");

    // Each entry has its name, title, description, input schema and annotations.
    for (const json::Value& tool : *plain.get("tools")->as<json::Array>()) {
        ASSERT_EQ(tool.as<json::Object>()->size(), 5u);
        EXPECT_TRUE(json::stringMember(tool, "description"));
        EXPECT_TRUE(json::stringMember(tool, "title"));
        EXPECT_TRUE(tool.get("inputSchema")->is<json::Object>());
        // The title appears twice, on the tool and inside its annotations, and clients may read
        // either one. The two must agree.
        EXPECT_EQ(json::stringMember(*tool.get("annotations"), "title"), json::stringMember(tool, "title"));
    }
}

// Every property of every input schema, nested ones included, says what it is for.
void expectDescribed(const json::Value& schema, const std::string& where, std::size_t& count) {
    if (const json::Value* properties = schema.get("properties"))
        for (const auto& [name, property] : *properties->as<json::Object>()) {
            // Counts the property even if its description turns out to be absent, so the total
            // reflects the schemas and not their wording.
            ++count;
            EXPECT_FALSE(json::stringMember(property, "description").value_or("").empty()) << where << "." << name;
            // The path grows with each level: "[]" for array items, "|" for a oneOf choice. The x
            // of an entity's pick point in `move` is reported as "move.inputs[]|.pick.x".
            expectDescribed(property, where + "." + name, count);
        }
    if (const json::Value* items = schema.get("items")) expectDescribed(*items, where + "[]", count);
    if (const json::Value* oneOf = schema.get("oneOf"))
        for (const json::Value& choice : *oneOf->as<json::Array>()) expectDescribed(choice, where + "|", count);
}

TEST(McpCatalogue, TitlesAnnotationsAndPropertyDescriptions) {
    Server server;
    const json::Value list = server.wire.toolsList(false);
    std::size_t properties = 0;
    for (const json::Value& tool : *list.get("tools")->as<json::Array>())
        expectDescribed(*tool.get("inputSchema"), std::string(*json::stringMember(tool, "name")), properties);
    // The exact total guards the walk itself, which would pass without checking anything if it
    // stopped reaching nested schemas. A command tool adds 13: `inputs`, then 2 for a token, 3 for
    // a point, 5 for an entity with its pick's x and y, and 2 for a block.
    EXPECT_EQ(properties, 132u);

    struct Hints {
        const char* tool;
        bool readOnly, destructive, idempotent;
    };
    // A sample of the different combinations. Selecting changes state without destroying anything,
    // so it is neither read-only nor destructive. `commit_preview` is both destructive and
    // idempotent, whereas `move` is destructive and not idempotent.
    for (const Hints& h :
         {Hints{"get_entity", true, false, true}, Hints{"measure_area", true, false, true},
          Hints{"select_entities", false, false, true}, Hints{"create_layer", false, false, false},
          Hints{"move", false, true, false}, Hints{"join", false, true, false}, Hints{"offset", false, false, false},
          Hints{"commit_preview", false, true, true}, Hints{"discard_preview", false, false, true}}) {
        const json::Value& a = *toolNamed(list, h.tool).get("annotations");
        EXPECT_EQ(json::boolMember(a, "readOnlyHint"), h.readOnly) << h.tool;
        EXPECT_EQ(json::boolMember(a, "destructiveHint"), h.destructive) << h.tool;
        EXPECT_EQ(json::boolMember(a, "idempotentHint"), h.idempotent) << h.tool;
        EXPECT_EQ(json::boolMember(a, "openWorldHint"), false) << h.tool;
    }
    // Each command tool says how it reads its inputs.
    const auto inputsText = [&](std::string_view tool) {
        return std::string(*json::stringMember(
            *toolNamed(list, tool).get("inputSchema")->get("properties")->get("inputs"), "description"));
    };
    EXPECT_NE(inputsText("move").find("leave them out to move the committed selection"), std::string::npos);
    EXPECT_NE(inputsText("set_current_layer").find("the name or id of the layer"), std::string::npos);
    EXPECT_NE(inputsText("create_layer").find("the name of the new layer"), std::string::npos);
}

TEST(McpCatalogue, SchemasAndDescriptions) {
    Server server;
    const json::Value list = server.wire.toolsList(false);
    // Serialises a tool's schema without descriptions. The expected strings below must list the
    // keys of each object in alphabetical order, because the comparison is on text.
    const auto schema = [&](std::string_view name) {
        return json::stringify(undescribed(*toolNamed(list, name).get("inputSchema")));
    };
    // A tool without parameters still gets an object schema that refuses extra members. It has no
    // `required` key at all, rather than an empty list.
    const std::string none = "{\"additionalProperties\":false,\"properties\":{},\"type\":\"object\"}";
    for (const char* name : {"get_document_info", "get_selection", "get_layers", "query_xrefs"})
        EXPECT_EQ(schema(name), none) << name;
    // Entity ids start at 0, so 0 has to be accepted here, unlike a preview id, whose minimum is
    // 1.
    const std::string entity =
        "{\"additionalProperties\":false,\"properties\":{\"entity\":{\"minimum\":0,\"type\":\"integer\"}},"
        "\"required\":[\"entity\"],\"type\":\"object\"}";
    EXPECT_EQ(schema("measure_area"), entity);
    // get_entity also finds entities by type or text, so its id is not required.
    EXPECT_EQ(schema("get_entity"),
              "{\"additionalProperties\":false,\"properties\":{\"after\":{\"minimum\":0,\"type\":\"integer\"},"
              "\"entity\":{\"minimum\":0,\"type\":\"integer\"},\"limit\":{\"maximum\":5000,\"minimum\":1,\"type\":"
              "\"integer\"},\"text\":{\"type\":\"string\"},\"type\":{\"enum\":[\"line\",\"polyline\",\"curve\","
              "\"legacy_hatch\",\"surface\",\"point\",\"dimension\",\"text\"],\"type\":\"string\"}},\"type\":"
              "\"object\"}");
    // Kept as a fragment because the same point schema appears in `measure_distance` and as the
    // optional pick of an entity input.
    const std::string point =
        "{\"additionalProperties\":false,\"properties\":{\"x\":{\"type\":\"number\"},\"y\":{\"type\":\"number\"}},"
        "\"required\":[\"x\",\"y\"],\"type\":\"object\"}";
    EXPECT_EQ(schema("measure_distance"), "{\"additionalProperties\":false,\"properties\":{\"a\":" + point +
                                              ",\"b\":" + point + "},\"required\":[\"a\",\"b\"],\"type\":\"object\"}");
    EXPECT_EQ(schema("select_entities"),
              "{\"additionalProperties\":false,\"properties\":{\"entities\":{\"items\":{\"minimum\":0,\"type\":"
              "\"integer\"},\"type\":\"array\"}},\"required\":[\"entities\"],\"type\":\"object\"}");
    // The constant `kind` tells the four choices apart, so an input can match only one of them.
    // `inputs` is not required, since a command may work on the committed selection, and neither
    // is an entity's `pick`.
    const std::string inputs =
        "{\"additionalProperties\":false,\"properties\":{\"inputs\":{\"items\":{\"oneOf\":["
        "{\"additionalProperties\":false,\"properties\":{\"kind\":{\"const\":\"token\"},\"value\":{\"type\":"
        "\"string\"}},\"required\":[\"kind\",\"value\"],\"type\":\"object\"},"
        "{\"additionalProperties\":false,\"properties\":{\"kind\":{\"const\":\"point\"},\"x\":{\"type\":\"number\"},"
        "\"y\":{\"type\":\"number\"}},\"required\":[\"kind\",\"x\",\"y\"],\"type\":\"object\"},"
        "{\"additionalProperties\":false,\"properties\":{\"id\":{\"minimum\":0,\"type\":\"integer\"},\"kind\":{"
        "\"const\":\"entity\"},\"pick\":" +
        point +
        "},\"required\":[\"kind\",\"id\"],\"type\":\"object\"},"
        "{\"additionalProperties\":false,\"properties\":{\"id\":{\"minimum\":0,\"type\":\"integer\"},\"kind\":{"
        "\"const\":\"block\"}},\"required\":[\"kind\",\"id\"],\"type\":\"object\"}]},\"type\":\"array\"}},\"type\":"
        "\"object\"}";
    const std::string preview =
        "Create a detached deterministic preview through Orvaline CommandRuntime. Supply the command prompt sequence "
        "as typed inputs; the live document is unchanged until commit_preview.";
    // The schema and description are the same for all command rows, so the table is walked instead
    // of naming the tools. A new command is covered as soon as it has a row.
    for (const ToolSpec& row : kTools) {
        if (row.route != ToolRoute::Command) continue;
        EXPECT_EQ(schema(row.name), inputs) << row.name;
        EXPECT_EQ(json::stringMember(toolNamed(list, row.name), "description"), preview) << row.name;
    }
    EXPECT_EQ(json::stringMember(toolNamed(list, "get_entity"), "description"),
              "Read one native entity's type, layer/style and world bounds by id.");
    EXPECT_EQ(json::stringMember(toolNamed(list, "discard_preview"), "description"),
              "Discard a detached preview without changing the live document.");
}

// The catalogue exactly as the program sends it, byte for byte: without commit permission, with it, and in
// the modern form. A deliberate change rewrites the golden file: ORV_UPDATE_GOLDENS=1 ./mcp_tests
// --gtest_filter='McpCatalogue.ListMatchesGolden', then review its diff.
TEST(McpCatalogue, ListMatchesGolden) {
    const std::string initialize =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":"
        "\"2025-06-18\",\"capabilities\":{},\"clientInfo\":{\"name\":\"t\",\"version\":\"1\"}}}\n";
    const std::string list = "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n";
    const std::string modern =
        "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/list\",\"params\":{\"_meta\":{"
        "\"io.modelcontextprotocol/protocolVersion\":\"2026-07-28\"}}}\n";
    const ServerRun previewOnly = runServer({}, initialize + list);
    // One process answers both forms, so the modern request is checked after an ordinary
    // `initialize` on the same connection.
    const ServerRun withCommit = runServer({"--allow-commit"}, initialize + list + modern);
    ASSERT_EQ(previewOnly.status, 0) << previewOnly.err;
    ASSERT_EQ(withCommit.status, 0) << withCommit.err;
    const std::vector<std::string> a = lines(previewOnly.out), b = lines(withCommit.out);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 3u);
    // The first line of each run is the reply to `initialize` and is left out. The golden file
    // holds three lines in this order: without commit permission, with it, and the modern form.
    const std::string actual = a[1] + "\n" + b[1] + "\n" + b[2] + "\n";
    const fs::path golden = fs::path(ORV_TEST_DATA_DIR) / "mcp" / "tools_list.jsonl";
    // The temporary stream is closed at the end of this statement, so the read below sees the
    // whole new file. Binary mode keeps line ends as they are, which a byte comparison needs. In
    // update mode the test then compares the output with itself.
    if (std::getenv("ORV_UPDATE_GOLDENS")) std::ofstream(golden, std::ios::binary) << actual;
    const std::string expected = readFile(golden);
    ASSERT_FALSE(expected.empty()) << golden;
    const std::vector<std::string> want = lines(expected), got = lines(actual);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // The first byte that differs, with some context, rather than two 25 kB lines.
        const auto at = std::mismatch(want[i].begin(), want[i].end(), got[i].begin(), got[i].end());
        // Starts 80 bytes before the difference, or at 0 if it comes earlier: a difference at byte
        // 500 shows bytes 420 to 619, one at byte 50 starts from 0. When one line is a prefix of
        // the other, the difference lies at the shorter one's end, so `substr` stays in range for
        // both.
        const std::size_t from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, at.first - want[i].begin() - 80));
        EXPECT_TRUE(got[i] == want[i]) << "line " << i + 1 << " first differs at byte " << at.first - want[i].begin()
                                       << ": expected ..." << want[i].substr(from, 200) << "\n got ..."
                                       << got[i].substr(from, 200);
    }
}

TEST(McpCatalogue, ModernListCarriesResultMembers) {
    Server server;
    // The reply is kept in a local because `result` refers into it.
    const json::Value reply = parsed(
        server.request("tools/list", "{\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":\"2026-07-28\"}}"));
    const json::Value& result = *reply.get("result");
    EXPECT_EQ(json::stringMember(result, "resultType"), "complete");
    EXPECT_EQ(json::numberMember(result, "ttlMs"), 0.0);
    EXPECT_EQ(json::stringMember(result, "cacheScope"), "private");
    // Compared with the `_meta` of `server/discover` instead of a literal, so the two replies
    // cannot drift apart.
    EXPECT_EQ(json::stringify(*result.get("_meta")),
              json::stringify(*parsed(server.request("server/discover")).get("result")->get("_meta")));
    // The fifth member is `tools` itself; the other four are checked above. An unexpected extra
    // member fails here.
    EXPECT_EQ(result.as<json::Object>()->size(), 5u);
}

// Each row has what its route needs, and no name is given twice.
TEST(McpCatalogue, EveryRowIsComplete) {
    std::set<std::string_view> seen;
    for (const ToolSpec& row : kTools) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_TRUE(seen.insert(row.name).second);
        // Compares addresses: the lookup must return the row in the table, not a copy or another
        // row of the same name. The loop variable has to stay a reference for this to work.
        EXPECT_EQ(findTool(row.name), &row);
        EXPECT_TRUE(row.inputSchema);
        EXPECT_NE(std::string_view(row.description), "");
        EXPECT_NE(std::string_view(row.presentation.title), "");
        // Comparing two conditions this way checks both directions: a Read row must be marked
        // read-only, and no other row may be. The checks below use the same form.
        EXPECT_EQ(row.presentation.readOnly, row.route == ToolRoute::Read);
        EXPECT_EQ(row.deterministic, !row.managesPreviews());
        EXPECT_EQ(row.detachedPreview, row.writes());
        // A Read row needs both functions. On any other row they must not both be set.
        EXPECT_EQ(row.readArguments && row.read, row.route == ToolRoute::Read);
        EXPECT_EQ(row.readInputs != nullptr, row.writes());
        const bool command = row.route == ToolRoute::Command;
        EXPECT_EQ(row.plan != nullptr, command);
        EXPECT_EQ(std::string_view(row.inputsDescription).empty(), !command);
        EXPECT_EQ(!row.command.empty(), command);
        // The command name has to be one the runtime knows, so a misspelt row fails here instead
        // of when a client first calls the tool.
        EXPECT_TRUE(!command || isRuntimeCommand(row.command)) << row.command;
        // Only command rows may say which objects they work on; elsewhere the field must stay
        // None.
        EXPECT_TRUE(command || row.objects == CommandObjects::None);
    }
    // An unknown name gives null rather than a default row, so callers have to check the result.
    EXPECT_EQ(findTool("nope"), nullptr);
}

}  // namespace
}  // namespace ov::mcp::test
