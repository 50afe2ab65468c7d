// The tool catalogue: which tools, in which order, with which descriptions and input schemas.

#include "core/commands/command_aliases.h"
#include "mcp/tools.h"
#include "mcp_test_support.h"

namespace ov::mcp::test {
namespace {

std::vector<std::string> names(const json::Value& list) {
    std::vector<std::string> out;
    for (const json::Value& tool : *list.get("tools")->as<json::Array>())
        out.emplace_back(*json::stringMember(tool, "name"));
    return out;
}

const json::Value& toolNamed(const json::Value& list, std::string_view name) {
    for (const json::Value& tool : *list.get("tools")->as<json::Array>())
        if (json::stringMember(tool, "name") == name) return tool;
    throw std::runtime_error("no tool " + std::string(name));
}

TEST(McpCatalogue, ToolsInTableOrderAndCommitOnlyWhenAllowed) {
    std::vector<std::string> expected;
    for (const ToolSpec& row : kTools) expected.emplace_back(row.name);
    expected.push_back("discard_preview");

    Server previewOnly(servedDrawing(), false);
    const json::Value plain = previewOnly.wire.toolsList(false);
    EXPECT_EQ(names(plain), expected);
    EXPECT_EQ(plain.as<json::Object>()->size(), 1u);  // only "tools"

    expected.insert(expected.end() - 1, "commit_preview");
    Server server;
    EXPECT_EQ(names(server.wire.toolsList(false)), expected);
    EXPECT_EQ(json::stringify(*toolNamed(server.wire.toolsList(false), "commit_preview").get("inputSchema")),
              "{\"additionalProperties\":false,\"properties\":{\"preview_id\":{\"minimum\":1,\"type\":\"integer\"}},"
              "\"required\":[\"preview_id\"],\"type\":\"object\"}");

    // Each entry has exactly its three members.
    for (const json::Value& tool : *plain.get("tools")->as<json::Array>()) {
        ASSERT_EQ(tool.as<json::Object>()->size(), 3u);
        EXPECT_TRUE(json::stringMember(tool, "description"));
        EXPECT_TRUE(tool.get("inputSchema")->is<json::Object>());
    }
}

TEST(McpCatalogue, SchemasAndDescriptions) {
    Server server;
    const json::Value list = server.wire.toolsList(false);
    const auto schema = [&](std::string_view name) {
        return json::stringify(*toolNamed(list, name).get("inputSchema"));
    };
    const std::string none = "{\"additionalProperties\":false,\"properties\":{},\"type\":\"object\"}";
    for (const char* name : {"get_document_info", "get_selection", "get_layers", "query_xrefs"})
        EXPECT_EQ(schema(name), none) << name;
    const std::string entity =
        "{\"additionalProperties\":false,\"properties\":{\"entity\":{\"minimum\":0,\"type\":\"integer\"}},"
        "\"required\":[\"entity\"],\"type\":\"object\"}";
    EXPECT_EQ(schema("get_entity"), entity);
    EXPECT_EQ(schema("measure_area"), entity);
    const std::string point =
        "{\"additionalProperties\":false,\"properties\":{\"x\":{\"type\":\"number\"},\"y\":{\"type\":\"number\"}},"
        "\"required\":[\"x\",\"y\"],\"type\":\"object\"}";
    EXPECT_EQ(schema("measure_distance"), "{\"additionalProperties\":false,\"properties\":{\"a\":" + point +
                                              ",\"b\":" + point + "},\"required\":[\"a\",\"b\"],\"type\":\"object\"}");
    EXPECT_EQ(schema("select_entities"),
              "{\"additionalProperties\":false,\"properties\":{\"entities\":{\"items\":{\"minimum\":0,\"type\":"
              "\"integer\"},\"type\":\"array\"}},\"required\":[\"entities\"],\"type\":\"object\"}");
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
    for (const ToolSpec& row : kTools) {
        if (row.kind < 8) continue;
        EXPECT_EQ(schema(row.name), inputs) << row.name;
        EXPECT_EQ(json::stringMember(toolNamed(list, row.name), "description"), preview) << row.name;
    }
    EXPECT_EQ(json::stringMember(toolNamed(list, "get_entity"), "description"),
              "Read one native entity's type, layer/style and world bounds by id.");
    EXPECT_EQ(json::stringMember(toolNamed(list, "discard_preview"), "description"),
              "Discard a detached preview without changing the live document.");
}

TEST(McpCatalogue, ModernListCarriesResultMembers) {
    Server server;
    const json::Value reply = parsed(
        server.request("tools/list", "{\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":\"2026-07-28\"}}"));
    const json::Value& result = *reply.get("result");
    EXPECT_EQ(json::stringMember(result, "resultType"), "complete");
    EXPECT_EQ(json::numberMember(result, "ttlMs"), 0.0);
    EXPECT_EQ(json::stringMember(result, "cacheScope"), "private");
    EXPECT_EQ(json::stringify(*result.get("_meta")),
              json::stringify(*parsed(server.request("server/discover")).get("result")->get("_meta")));
    EXPECT_EQ(result.as<json::Object>()->size(), 5u);
}

TEST(McpCatalogue, EveryCommandToolNamesARuntimeCommand) {
    for (const ToolSpec& row : kTools) {
        EXPECT_EQ(row.kind, &row - kTools.data());
        EXPECT_TRUE(row.deterministic);
        EXPECT_EQ(row.writes, row.kind >= 7);
        EXPECT_EQ(row.detachedPreview, row.writes);
        EXPECT_EQ(row.effect, row.kind < 7 ? 0 : row.kind == 7 ? 2 : 1);
        EXPECT_TRUE(row.effect != 1 || isRuntimeCommand(row.command)) << row.command;
    }
}

}  // namespace
}  // namespace ov::mcp::test
