// The orvaline_mcp program end to end: command line and exit statuses with their exact stderr lines, the
// raw wire over a pipe, and writeback into a folder it may not write.

#include <sys/stat.h>

#include "mcp_test_support.h"

namespace ov::mcp::test {
namespace {

// Compared whole against standard error, so a changed space or line break fails the help cases.
// The program prints the same text with status 0 or status 2, depending on where the help option
// stands.
const std::string kUsage =
    "Orvaline MCP v1.5.46r\n"
    "Usage: orvaline_mcp [--document file.ovbin] [--allow-commit] [--writeback] [--transport stdio|pipe] "
    "[--pipe-name name]\n"
    "  stdio is newline-delimited JSON-RPC and never writes diagnostics to stdout.\n"
    "  --allow-commit exposes commit_preview; without it every geometry write remains detached.\n"
    "  --writeback saves successful commits only to the configured --document path.\n";
// The start-up line for stdio without --allow-commit. Three tests expect it, so a change to its
// wording has to be made here and in the longer variants spelled out in the case table.
const std::string kReady = "Orvaline MCP v1.5.46r ready; transport=stdio; commit=preview-only\n";

// Each case runs the real program with empty standard input, so a server that starts successfully
// meets end of input at once and exits with 0. The table pins the other statuses too: 2 for a
// rejected command line, 3 for a document that can't be loaded and 5 for the pipe transport on
// this platform.
TEST(McpProgram, CommandLineAndExitStatuses) {
    ov::testing::TempDir dir{"orv-mcp-cli"};
    const std::string drawing = kDrawingFile.string();
    const std::string missing = (dir / "missing.ovbin").string();
    // The first 200 bytes of a real drawing get past the minimum size check and fail later as
    // truncated, whereas the 7 bytes of the tiny file fail the size check itself.
    const std::string damaged = dir.file("damaged.ovbin", readFile(kDrawingFile).substr(0, 200)).string();
    const std::string tiny = dir.file("tiny.ovbin", "garbage").string();
    // The err member is the complete standard error output, not a fragment, so one extra
    // diagnostic fails the case.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // The rows fix the order of the checks. Help succeeds only as the first argument, and there it
    // hides a later unknown option; further along it prints the usage with status 2. The transport
    // value is judged after all arguments are read, so tcp followed by stdio starts normally while
    // stdio followed by tcp fails. That check comes before the writeback rules, and of those the
    // need for --allow-commit is reported ahead of the need for --document.
    const std::vector<Case> cases = {
        {{"--help"}, 0, kUsage},
        {{"-h", "--bogus"}, 0, kUsage},
        {{"--allow-commit", "--help"}, 2, kUsage},
        {{"--document", drawing, "-h"}, 2, kUsage},
        {{"bogus", "-h"}, 2, "Unknown option: bogus\n"},
        {{"--document=a.ovbin"}, 2, "Unknown option: --document=a.ovbin\n"},
        {{"--Help"}, 2, "Unknown option: --Help\n"},
        {{"--writeback"}, 2, "--writeback requires --allow-commit\n"},
        {{"--allow-commit", "--writeback"}, 2, "--writeback requires --document\n"},
        {{"--writeback", "--document", drawing}, 2, "--writeback requires --allow-commit\n"},
        {{"--transport", "tcp"}, 2, "--transport must be stdio or pipe\n"},
        {{"--transport", "STDIO"}, 2, "--transport must be stdio or pipe\n"},
        {{"--transport", "tcp", "--writeback"}, 2, "--transport must be stdio or pipe\n"},
        {{"--transport", "stdio", "--transport", "tcp"}, 2, "--transport must be stdio or pipe\n"},
        {{"--document"}, 2, "--document requires a value\n"},
        {{"--allow-commit", "--pipe-name"}, 2, "--pipe-name requires a value\n"},
        {{"--transport"}, 2, "--transport requires a value\n"},
        // A value is taken whatever it looks like: this names a file called --help.
        {{"--document", "--help"}, 3, "Orvaline MCP: failed to load document: cannot open input\n"},
        {{"--document", missing}, 3, "Orvaline MCP: failed to load document: cannot open input\n"},
        {{"--document", tiny}, 3, "Orvaline MCP: failed to load document: binary input too small\n"},
        {{"--document", damaged}, 3, "Orvaline MCP: failed to load document: truncated binary input\n"},
        {{"--document", dir.path().string()}, 3, "Orvaline MCP: failed to load document: cannot open input\n"},
        {{"--transport", "pipe", "--pipe-name", "X", "--document", drawing},
         5,
         "Orvaline MCP v1.5.46r ready; transport=pipe; commit=preview-only\n"
         "Orvaline MCP: local named-pipe transport is currently Windows-only; use stdio on this platform\n"},
        {{}, 0, kReady},
        {{"--transport", "tcp", "--transport", "stdio", "--document", drawing}, 0, kReady},
        {{"--allow-commit", "--writeback", "--document", drawing, "--allow-commit"},
         0,
         "Orvaline MCP v1.5.46r ready; transport=stdio; commit=policy-enabled; writeback=configured\n"},
        {{"--allow-commit"}, 0, "Orvaline MCP v1.5.46r ready; transport=stdio; commit=policy-enabled\n"},
    };
    for (const Case& c : cases) {
        // Joins the arguments in brackets, for example [--transport][tcp], so that a failure names
        // its row and shows where each argument ends.
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        const ServerRun run = runServer(c.args, "");
        EXPECT_EQ(run.status, c.status) << shown;
        EXPECT_EQ(run.err, c.err) << shown;
        // Even the usage text must stay off standard output, which is reserved for protocol
        // replies.
        EXPECT_EQ(run.out, "") << shown;
    }
}

// Separates a read error from an ordinary end of input, which gives status 0. The ready line is
// still expected, because the failure comes only once the server has started reading.
TEST(McpProgram, AFailingStandardInputEndsWithStatusTwo) {
    ov::testing::TempDir dir{"orv-mcp-stdin"};
    RunOptions options;
    options.stdinPath = dir.path();  // reading a folder fails with EISDIR
    const ServerRun run = runServer({}, "", options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, kReady);
    EXPECT_EQ(run.out, "");
}

// The raw wire, as a client that does everything wrong once would drive it.
TEST(McpProgram, RawWire) {
    // A ping of 4,194,305 bytes: one more than the frame limit.
    const std::string head = "{\"jsonrpc\":\"2.0\",\"id\":99,\"method\":\"ping\",\"params\":{\"p\":\"";
    // The 3 stands for the closing quote and two braces. With a head of 56 bytes, the filler is
    // 4,194,305 - 56 - 3 = 4,194,246 characters.
    const std::string big = head + std::string(kMaxFrameBytes + 1 - head.size() - 3, 'x') + "\"}}";
    // Each pair holds a frame and its expected reply. An empty reply means that none may come, a
    // reply starting with a brace must match exactly, and anything else need only occur in the
    // line. Errors return the request's id where it was readable and valid, otherwise null; the
    // oversized frame gets null although it contains id 99. The last frame has no newline and must
    // still be answered at end of input.
    const std::vector<std::pair<std::string, std::string>> exchanges = {
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-11-25\"}}\n",
         "\"id\":1,"},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n", ""},
        {"{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"\n",
         "{\"error\":{\"code\":-32700,\"message\":\"Parse error: unterminated object at byte 39\"},\"id\":null,"
         "\"jsonrpc\":\"2.0\"}"},
        {"[{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}]\n",
         "{\"error\":{\"code\":-32600,\"message\":\"Invalid Request\"},\"id\":null,\"jsonrpc\":\"2.0\"}"},
        {"{\"jsonrpc\":\"1.0\",\"id\":4,\"method\":\"ping\"}\n",
         "{\"error\":{\"code\":-32600,\"message\":\"Invalid Request\"},\"id\":4,\"jsonrpc\":\"2.0\"}"},
        {"{\"id\":5,\"method\":\"ping\"}\n",
         "{\"error\":{\"code\":-32600,\"message\":\"Invalid Request\"},\"id\":5,\"jsonrpc\":\"2.0\"}"},
        {"{\"jsonrpc\":\"2.0\",\"id\":true,\"method\":\"ping\"}\n",
         "{\"error\":{\"code\":-32600,\"message\":\"Invalid Request id\"},\"id\":null,\"jsonrpc\":\"2.0\"}"},
        {"{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"prompts/list\"}\n",
         "{\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":6,\"jsonrpc\":\"2.0\"}"},
        {"{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\",\"params\":[1]}\n",
         "{\"error\":{\"code\":-32602,\"message\":\"tools/call requires params "
         "object\"},\"id\":7,\"jsonrpc\":\"2.0\"}"},
        {"{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"tools/call\",\"params\":{\"name\":1}}\n",
         "{\"error\":{\"code\":-32602,\"message\":\"tools/call requires params.name\"},\"id\":8,\"jsonrpc\":\"2.0\"}"},
        {"{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"tools/call\",\"params\":{\"name\":\"get_layers\",\"arguments\":"
         "[]}}\n",
         "{\"error\":{\"code\":-32602,\"message\":\"tools/call arguments must be an object\"},\"id\":9,\"jsonrpc\":"
         "\"2.0\"}"},
        {big + "\n",
         "{\"error\":{\"code\":-32001,\"message\":\"MCP frame exceeds configured byte limit (4194304)\"},\"id\":null,"
         "\"jsonrpc\":\"2.0\"}"},
        {"{\"jsonrpc\":\"2.0\",\"id\":10,\"method\":\"ping\"}\r\n", "{\"id\":10,\"jsonrpc\":\"2.0\",\"result\":{}}"},
        {callFrame(11, "get_entity", "{\"entity\":5}"), "surface"},
        {"{\"jsonrpc\":\"2.0\",\"id\":12,\"method\":\"ping\"}", "{\"id\":12,\"jsonrpc\":\"2.0\",\"result\":{}}"},
    };
    // All frames go out in one stream, so every reply after a bad frame also shows that the server
    // found the next frame boundary.
    std::string input;
    std::vector<std::string> expected;
    for (const auto& [frame, reply] : exchanges) {
        input += frame;
        if (!reply.empty()) expected.push_back(reply);
    }
    // Guards both the index and the length arithmetic: the limit, plus the one byte too many, plus
    // the newline. Adding an exchange ahead of the oversized one shifts it from index 11.
    ASSERT_EQ(exchanges[11].first.size(), kMaxFrameBytes + 2);
    const ServerRun run = runServer({"--document", kDrawingFile.string()}, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, kReady + "Orvaline MCP: rejected oversized frame\n");
    const std::vector<std::string> replies = lines(run.out);
    // Must stop the test on a mismatch, since the loop below uses one index for both lists. The
    // message is cut to 2000 characters to keep the log readable.
    ASSERT_EQ(replies.size(), expected.size()) << run.out.substr(0, 2000);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // Standard output holds reply lines and nothing else.
        const json::Value reply = parsed(replies[i]);
        EXPECT_EQ(json::stringMember(reply, "jsonrpc"), "2.0");
        // Calling front is valid because empty replies were never added to the list.
        if (expected[i].front() == '{')
            EXPECT_EQ(replies[i], expected[i]);
        else
            EXPECT_NE(replies[i].find(expected[i]), std::string::npos) << replies[i];
    }
    EXPECT_EQ(run.out.back(), '\n');
}

// Two requests whose ids one double cannot tell apart get one reply each, under their own id.
TEST(McpProgram, IdsAboveTwoToTheFiftyThirdComeBackAsSent) {
    // 9007199254740993 is 2^53 + 1 and rounds to 2^53 as a double, which is the second id. The
    // third is 2^64 + 1, too large even for an unsigned 64-bit integer, where it would wrap to 1.
    const ServerRun run = runServer({},
                                    "{\"jsonrpc\":\"2.0\",\"id\":9007199254740993,\"method\":\"ping\"}\n"
                                    "{\"jsonrpc\":\"2.0\",\"id\":9007199254740992,\"method\":\"ping\"}\n"
                                    "{\"jsonrpc\":\"2.0\",\"id\":18446744073709551617,\"method\":\"tools/call\","
                                    "\"params\":{\"name\":\"get_layers\"}}\n");
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> replies = lines(run.out);
    ASSERT_EQ(replies.size(), 3u) << run.out;
    EXPECT_EQ(replies[0], "{\"id\":9007199254740993,\"jsonrpc\":\"2.0\",\"result\":{}}");
    EXPECT_EQ(replies[1], "{\"id\":9007199254740992,\"jsonrpc\":\"2.0\",\"result\":{}}");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the tool's content open.
    EXPECT_EQ(replies[2].rfind("{\"id\":18446744073709551617,\"jsonrpc\":\"2.0\",\"result\":{\"content\":", 0), 0u)
        << replies[2];
}

TEST(McpProgram, WritebackIntoAReadOnlyFolderRollsBack) {
    // Root ignores permission bits through CAP_DAC_OVERRIDE, so the read-only folder would not
    // stop the save. The test is skipped for root when that capability is not in the bounding set.
    if (::geteuid() == 0 && ::prctl(PR_CAPBSET_READ, CAP_DAC_OVERRIDE, 0, 0, 0) != 1)
        GTEST_SKIP() << "root without the capability to drop";
    ov::testing::TempDir dir{"orv-mcp-readonly"};
    const fs::path file = dir.file("plans/d.ovbin", readFile(kDrawingFile));
    const std::string before = readFile(file);
    // Mode 0555 prevents entries from being created, renamed or removed in the folder. The drawing
    // sits in a subfolder so that the temporary directory itself stays writable.
    ASSERT_EQ(::chmod(file.parent_path().c_str(), 0555), 0);

    std::string input;
    int id = 1;
    // Ids count up from 1 in call order, so the reply to id n is found at index n - 1 below.
    const auto call = [&](const std::string& tool, const std::string& args) { input += callFrame(id++, tool, args); };
    call("select_entities", "{\"entities\":[2]}");
    call("commit_preview", "{\"preview_id\":1}");  // a selection-only commit, refused by the save
    call("get_selection", "{}");
    call("move",
         "{\"inputs\":[{\"kind\":\"entity\",\"id\":1},{\"kind\":\"point\",\"x\":0,\"y\":0},{\"kind\":\"point\","
         "\"x\":10,\"y\":5}]}");
    // The move receives preview number 2, so the refused first commit does not free its number for
    // reuse.
    call("commit_preview", "{\"preview_id\":2}");  // a geometry commit, refused by the save
    call("get_entity", "{\"entity\":1}");
    call("get_document_info", "{}");
    RunOptions options;
    options.access = Access::PermissionBitsHonoured;
    const ServerRun run = runServer({"--document", file.string(), "--allow-commit", "--writeback"}, input, options);
    // This status means the run could not be set up without the capability, so nothing after it
    // would say anything about writeback.
    ASSERT_NE(run.status, kCouldNotDropCapabilities);
    EXPECT_EQ(run.status, 0);

    const std::vector<std::string> replies = lines(run.out);
    ASSERT_EQ(replies.size(), 7u) << run.out;
    // Returns the first content text and whether isError is present at all, whatever its value.
    // The text is copied into a string because the parsed reply ends with the call.
    const auto text = [&](std::size_t i) {
        const json::Value result = *parsed(replies[i]).get("result");
        return std::make_pair(std::string(*json::stringMember((*result.get("content")->as<json::Array>())[0], "text")),
                              result.get("isError") != nullptr);
    };
    // Indexes 1 and 4 are the two commit_preview calls. Only the start of the message is checked,
    // leaving the cause of the failure open.
    for (const std::size_t commit : {1u, 4u}) {
        const auto [message, isError] = text(commit);
        EXPECT_TRUE(isError);
        EXPECT_EQ(message.rfind("writeback failed and commit was rolled back: ", 0), 0u) << message;
    }
    // The refused commit would have selected entity 2, so an empty selection shows that the state
    // in memory was rolled back too.
    EXPECT_EQ(text(2).first, "{\"entities\":[],\"blocks\":[],\"semantic_count\":0}");
    // Had the move by (10, 5) survived, the bounds would run from (10, 5) to (110, 55).
    EXPECT_NE(text(5).first.find("\"bounds\":{\"min_x\":0,\"min_y\":0,\"max_x\":100,\"max_y\":50}"), std::string::npos)
        << text(5).first;
    EXPECT_EQ(readFile(file), before);
    ::chmod(file.parent_path().c_str(), 0755);
    // The drawing must be the only entry, so a temporary file left by a failed save would raise
    // the count above 1.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace ov::mcp::test
