// Tool calls: which path a name takes, how loose JSON arguments become typed inputs, and how every outcome
// is wrapped as a tool result.

#include "mcp_test_support.h"

namespace ov::mcp::test {
namespace {

// Follows a tool call from its JSON arguments to the wrapped result, and pins the message of each
// refusal. server.wire turns arguments into typed inputs, and server.service keeps the pending
// previews that write tools create. A preview ends when it is committed or discarded by its id,
// and only a commit changes the document. Ids start at 1 in a new Server, which is why the tests
// can write them as literals, and the order of the checks shows in which message comes back.
TEST(McpToolCalls, ResultShapes) {
    Server server;
    // An unknown tool is reported inside an ordinary tool result, marked with isError, not as a
    // failure of the request.
    EXPECT_EQ(json::stringify(server.call("NoSuchTool")),
              "{\"content\":[{\"text\":\"unknown Orvaline tool\",\"type\":\"text\"}],\"isError\":true}");
    // The answer is JSON carried as a string, hence the second level of escaping. On success
    // isError is left out, not set to false.
    EXPECT_EQ(json::stringify(server.call("get_selection")),
              "{\"content\":[{\"text\":\"{\\\"entities\\\":[],\\\"blocks\\\":[],\\\"semantic_count\\\":0}\","
              "\"type\":\"text\"}]}");
    // A request whose _meta names this protocol version gets two additions in its result: server
    // information and a resultType.
    const json::Value reply = parsed(server.request(
        "tools/call", "{\"name\":\"move\",\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":\"2026-07-28\"}}"));
    const std::string modern = json::stringify(*reply.get("result"));
    // Searching backwards from position 0 tests for a prefix. The details of the server
    // information between this prefix and the next search are left open.
    EXPECT_EQ(modern.rfind("{\"_meta\":{\"io.modelcontextprotocol/serverInfo\":{", 0), 0u) << modern;
    EXPECT_NE(modern.find("},\"content\":[{\"text\":\"MCP preview incomplete: Select objects:\",\"type\":\"text\"}],"
                          "\"isError\":true,\"resultType\":\"complete\"}"),
              std::string::npos)
        << modern;
}

TEST(McpToolCalls, NamesCompareExactly) {
    Server server;
    // Case is not folded and blanks are not trimmed, and "commit" shows that the start of a real
    // name is not enough.
    for (const char* name : {"MOVE", "Move", "move ", "", "commit", "Get_entity"})
        EXPECT_EQ(server.error(name, "{}"), "unknown Orvaline tool") << name;
}

TEST(McpToolCalls, PreviewIdsAreCheckedBeforeAnythingElse) {
    Server server;
    // No conversion is attempted: a numeric string and true are refused just like a missing id.
    // 9007199254740992 is 2^53, where doubles stop holding every integer exactly.
    const std::vector<std::string> bad = {"{}",
                                          "{\"preview_id\":0}",
                                          "{\"preview_id\":-3}",
                                          "{\"preview_id\":2.5}",
                                          "{\"preview_id\":\"7\"}",
                                          "{\"preview_id\":true}",
                                          "{\"preview_id\":9007199254740992}",
                                          "{\"preview_id\":null}",
                                          ""};
    for (const std::string& args : bad) {
        EXPECT_EQ(server.error("commit_preview", args), "commit_preview requires positive preview_id") << args;
        EXPECT_EQ(server.error("discard_preview", args), "discard_preview requires positive preview_id") << args;
    }
    // 2^53 - 1 is the largest id that passes the check, so it gets as far as the lookup. The two
    // tools word a failed lookup differently.
    EXPECT_EQ(server.error("commit_preview", "{\"preview_id\":9007199254740991}"), "MCP service: preview id not found");
    EXPECT_EQ(server.error("discard_preview", "{\"preview_id\":4}"), "preview id not found");

    const json::Value summary = server.ok("select_entities", "{\"entities\":[1]}");
    EXPECT_EQ(number(summary, "preview_id"), 1);
    // Two members: the discarded flag and the id.
    EXPECT_EQ(server.ok("discard_preview", "{\"preview_id\":1}").as<json::Object>()->size(), 2u);
    // A preview can be discarded once; after that its id is unknown.
    EXPECT_EQ(server.tool("discard_preview", "{\"preview_id\":1}").text, "preview id not found");
    // The discarded id is not handed out again, so this preview is number 2.
    server.ok("select_entities", "{\"entities\":[2]}");
    EXPECT_EQ(json::stringify(server.ok("commit_preview", "{\"preview_id\":2}").get("committed")), "true");
    // The selection holds entity 2 alone; nothing of the discarded preview for entity 1 remains.
    EXPECT_EQ(server.document.selectedEntities, (std::vector<std::uint64_t>{2}));
}

TEST(McpToolCalls, CommitIsRefusedWithoutPermissionAndThePreviewStays) {
    // The second argument withholds the permission to commit.
    Server server(servedDrawing(), false);
    server.ok("select_entities", "{\"entities\":[1]}");
    // An invalid or missing id gets the same denial, so permission is checked before the id.
    for (const char* args : {"{\"preview_id\":1}", "{\"preview_id\":0}", "{}"})
        EXPECT_EQ(server.error("commit_preview", args), "commit_preview denied by Orvaline host policy");
    // The refusal must not use up the preview, and the selection it proposes must not have been
    // applied.
    EXPECT_EQ(server.service.pending.count(1), 1u);
    EXPECT_TRUE(server.document.selectedEntities.empty());
    // Discarding needs no permission.
    EXPECT_EQ(server.tool("discard_preview", "{\"preview_id\":1}").text, "{\"discarded\":true,\"preview_id\":1}");
}

TEST(McpToolCalls, ReadArguments) {
    Server server;
    // Id 0 is well formed and fails only in the lookup, like 99, while the entries before it never
    // get that far.
    const std::vector<std::pair<std::string, std::string>> entityCases = {
        {"{}", "entity must be a non-negative integer id"},
        {"{\"entity\":\"1\"}", "entity must be a non-negative integer id"},
        {"{\"entity\":-1}", "entity must be a non-negative integer id"},
        {"{\"entity\":1.5}", "entity must be a non-negative integer id"},
        {"{\"entity\":9007199254740992}", "entity must be a non-negative integer id"},
        {"{\"entity\":0}", "get_entity: entity not found"},
        {"{\"entity\":99}", "get_entity: entity not found"},
    };
    for (const auto& [args, text] : entityCases) EXPECT_EQ(server.error("get_entity", args), text) << args;
    // Leaving the arguments out altogether reads the same as an empty object.
    EXPECT_EQ(server.error("get_entity"), "entity must be a non-negative integer id");
    EXPECT_EQ(server.error("measure_area", "{\"entity\":true}"), "entity must be a non-negative integer id");

    // Both points must be objects with numeric x and y. A missing point, a missing coordinate, an
    // array and a number in quotes all end in one message.
    for (const char* args :
         {"{}", "{\"a\":{\"x\":0,\"y\":0}}", "{\"a\":{\"x\":0,\"y\":0},\"b\":{\"x\":1}}",
          "{\"a\":[0,0],\"b\":{\"x\":1,\"y\":1}}", "{\"a\":{\"x\":\"0\",\"y\":0},\"b\":{\"x\":1,\"y\":1}}"})
        EXPECT_EQ(server.error("measure_distance", args), "measure_distance requires a={x,y} and b={x,y}") << args;
    // Other members are ignored.
    EXPECT_FALSE(server.tool("get_layers", "{\"entity\":\"x\",\"z\":[1]}").isError);

    // From here on the mapper is called directly, which shows the typed values that the answers
    // hide.
    ReadArguments out;
    std::string error;
    const json::Value notObject(json::Array{});
    EXPECT_FALSE(server.wire.parseReadArguments("get_layers", &notObject, out, &error));
    EXPECT_EQ(error, "arguments must be an object");
    // A write tool has no mapping to read arguments, so its name is refused even when no arguments
    // are given.
    EXPECT_FALSE(server.wire.parseReadArguments("select_entities", nullptr, out, &error));
    EXPECT_EQ(error, "read tool argument mapper missing");
    const json::Value points = parsed("{\"a\":{\"x\":1,\"y\":2},\"b\":{\"x\":-3.5,\"y\":1e300}}");
    ASSERT_TRUE(server.wire.parseReadArguments("measure_distance", &points, out, &error));
    EXPECT_EQ(*out.a, (Vec2{1, 2}));
    EXPECT_EQ(*out.b, (Vec2{-3.5, 1e300}));
    // Members that the tool does not use stay unset.
    EXPECT_FALSE(out.entity);
}

TEST(McpToolCalls, InvocationInputs) {
    Server server;
    // Gives an empty string on success and the error otherwise, so one comparison checks both the
    // outcome and the message.
    const auto parse = [&](std::string_view tool, const std::string& args, std::vector<InvocationInput>& out) {
        const json::Value value = parsed(args);
        std::string error;
        return server.wire.parseInvocationInputs(tool, &value, out, &error) ? std::string() : error;
    };
    // Uses a new list each time, for cases where only the message matters.
    const auto refusal = [&](std::string_view tool, const std::string& args) {
        std::vector<InvocationInput> out;
        return parse(tool, args, out);
    };
    // Coordinates must stand on the input itself, so a nested point object is refused. Kinds are
    // case-sensitive, and select_entities checks its entities even when an inputs array is
    // present.
    const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
        {"select_entities", "{}", "select_entities requires entities array"},
        {"select_entities", "{\"entities\":{}}", "select_entities requires entities array"},
        {"select_entities", "{\"inputs\":[],\"entities\":[1,\"2\"]}", "entities must contain integer native ids"},
        {"select_entities", "{\"entities\":[1,-2]}", "entities must contain integer native ids"},
        {"move", "{\"inputs\":{}}", "inputs must be an array"},
        {"move", "{\"inputs\":[5]}", "each input must be an object"},
        {"move", "{\"inputs\":[{}]}", "input.kind is required"},
        {"move", "{\"inputs\":[{\"kind\":3}]}", "input.kind is required"},
        {"move", "{\"inputs\":[{\"kind\":\"token\"}]}", "token input requires string value"},
        {"move", "{\"inputs\":[{\"kind\":\"token\",\"value\":1}]}", "token input requires string value"},
        {"move", "{\"inputs\":[{\"kind\":\"point\",\"point\":{\"x\":1,\"y\":2}}]}",
         "point input requires finite x and y"},
        {"move", "{\"inputs\":[{\"kind\":\"point\",\"x\":1}]}", "point input requires finite x and y"},
        {"move", "{\"inputs\":[{\"kind\":\"block\",\"id\":-1}]}", "block input requires integer id"},
        {"move", "{\"inputs\":[{\"kind\":\"entity\"}]}", "entity input requires integer id"},
        {"move", "{\"inputs\":[{\"kind\":\"entity\",\"id\":1,\"pick\":5}]}", "entity pick requires x and y"},
        {"move", "{\"inputs\":[{\"kind\":\"entity\",\"id\":1,\"pick\":{\"x\":1}}]}", "entity pick requires x and y"},
        {"move", "{\"inputs\":[{\"kind\":\"Token\",\"value\":\"x\"}]}", "unsupported input.kind"},
        // The first failing element decides.
        {"move", "{\"inputs\":[{\"kind\":\"token\",\"value\":\"x\"},{\"kind\":\"nope\"},7]}", "unsupported input.kind"},
    };
    for (const auto& [tool, args, text] : refused) EXPECT_EQ(refusal(tool, args), text) << tool << " " << args;

    std::vector<InvocationInput> inputs;
    // Here entities is a string, yet rotate accepts the call, because only select_entities reads
    // that member.
    ASSERT_EQ(
        parse("rotate",
              "{\"entities\":\"ignored\",\"inputs\":[{\"kind\":\"token\",\"value\":\"ALL\"},{\"kind\":\"point\","
              "\"x\":1.5,\"y\":-2},{\"kind\":\"entity\",\"id\":3,\"pick\":{\"x\":4,\"y\":5}},{\"kind\":\"entity\","
              "\"id\":0},{\"kind\":\"block\",\"id\":9}]}",
              inputs),
        "");
    ASSERT_EQ(inputs.size(), 5u);
    EXPECT_EQ(inputs[0].kind, InvocationKind::Token);
    EXPECT_EQ(inputs[0].value, "ALL");
    EXPECT_EQ(inputs[1].kind, InvocationKind::Point);
    EXPECT_EQ(inputs[1].point, (Vec2{1.5, -2}));
    EXPECT_EQ(inputs[2].kind, InvocationKind::Entity);
    EXPECT_EQ(inputs[2].entity, 3u);
    EXPECT_EQ(inputs[2].pick, (Vec2{4, 5}));
    // The pick is optional, and this entity was given without one. Its id of 0 is also accepted at
    // this stage.
    EXPECT_FALSE(inputs[3].pick);
    EXPECT_EQ(inputs[4].kind, InvocationKind::Block);
    EXPECT_EQ(inputs[4].block, 9u);
    // A block's id goes into its own field and leaves the entity id at 0.
    EXPECT_EQ(inputs[4].entity, 0u);

    // The list still holds five inputs from the call before, so a size of 3 shows that parsing
    // replaces them. The repeated 4 and the 0 are kept; nothing is filtered here.
    ASSERT_EQ(parse("select_entities", "{\"entities\":[4,4,0]}", inputs), "");
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].kind, InvocationKind::Entity);
    EXPECT_EQ(inputs[2].entity, 0u);
    // An empty array is valid, unlike a missing one.
    ASSERT_EQ(parse("select_entities", "{\"entities\":[]}", inputs), "");
    EXPECT_TRUE(inputs.empty());
    ASSERT_EQ(parse("move", "{}", inputs), "");
    EXPECT_TRUE(inputs.empty());
    std::string error;
    // No arguments at all is a success too, and means no inputs.
    EXPECT_TRUE(server.wire.parseInvocationInputs("move", nullptr, inputs, &error));

    // 256 inputs are read; at 257 the count is refused before any element is looked at.
    std::string many = "{\"inputs\":[";
    // A comma goes before every element but the first. The array is left open, so the same text
    // can be closed at 256 elements or extended to 257.
    for (int i = 0; i < 256; ++i) many += std::string(i ? "," : "") + "{\"kind\":\"token\",\"value\":\"x\"}";
    ASSERT_EQ(parse("move", many + "]}", inputs), "");
    EXPECT_EQ(inputs.size(), 256u);
    // The extra element is a bare number, which would give "each input must be an object" if
    // elements were examined before the count.
    EXPECT_EQ(refusal("move", many + ",7]}"), "too many command inputs");
}

TEST(McpToolCalls, WriteToolsRunTheirCommandWord) {
    Server server;
    // Without inputs the command word runs alone and waits for its objects.
    EXPECT_EQ(server.error("move"), "MCP preview incomplete: Select objects:");
    EXPECT_EQ(server.error("rotate", "{}"), "MCP preview incomplete: Select objects:");
    // Arguments are parsed before the command runs, so this gives the parser's message and not the
    // prompt for objects.
    EXPECT_EQ(server.error("move", "{\"inputs\":[{\"kind\":\"nope\"}]}"), "unsupported input.kind");
    // Entity 5 is named twice but selected once, so selection_after is 2. The id is still 1, so
    // the failed calls above used none, and document_changed is false because only the selection
    // differs.
    EXPECT_EQ(server.tool("select_entities", "{\"entities\":[5,5,3]}").text,
              "{\"preview_id\":1,\"summary\":{\"entities_before\":7,\"entities_after\":7,\"layers_before\":2,"
              "\"layers_after\":2,\"selection_before\":0,\"selection_after\":2,\"document_changed\":false,"
              "\"message\":\"Selection preview: 2 entity(s)\"}}");
}

}  // namespace
}  // namespace ov::mcp::test
