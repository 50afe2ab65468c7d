// JSON-RPC framing and request handling: one reply (or none) per frame, exactly as the protocol table says,
// and serving goes on after every kind of bad frame.

#include <condition_variable>
#include <mutex>
#include <streambuf>

#include "mcp_test_support.h"

namespace ov::mcp::test {
namespace {

struct Case {
    std::string frame;
    std::optional<std::string> reply;  // nothing: no reply at all
};

std::string error(const std::string& id, int code, const std::string& message) {
    return "{\"error\":{\"code\":" + std::to_string(code) + ",\"message\":\"" + message + "\"},\"id\":" + id +
           ",\"jsonrpc\":\"2.0\"}";
}

TEST(McpWire, EnvelopeRules) {
    const std::vector<Case> cases = {
        // Not an object, or not a request.
        {"[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]", error("null", -32600, "Invalid Request")},
        {"\"ping\"", error("null", -32600, "Invalid Request")},
        {"{\"jsonrpc\":\"1.0\",\"id\":5,\"method\":\"ping\"}", error("5", -32600, "Invalid Request")},
        {"{\"jsonrpc\":\"1.0\",\"method\":\"ping\"}", std::nullopt},
        {"{\"id\":5,\"method\":\"ping\"}", error("5", -32600, "Invalid Request")},
        {"{\"jsonrpc\":2.0,\"id\":\"a\",\"method\":\"ping\"}", error("\"a\"", -32600, "Invalid Request")},
        {"{\"jsonrpc\":\"2.0\",\"id\":[1],\"method\":7}", error("[1]", -32600, "Invalid Request")},
        {"{\"jsonrpc\":\"2.0\",\"method\":7}", std::nullopt},
        // Ids that no reply can carry; checked before dispatch, so even notifications are answered.
        {"{\"jsonrpc\":\"2.0\",\"id\":true,\"method\":\"ping\"}", error("null", -32600, "Invalid Request id")},
        {"{\"jsonrpc\":\"2.0\",\"id\":[],\"method\":\"ping\"}", error("null", -32600, "Invalid Request id")},
        {"{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"ping\"}", error("null", -32600, "Invalid Request id")},
        {"{\"jsonrpc\":\"2.0\",\"id\":true,\"method\":\"notifications/cancelled\"}",
         error("null", -32600, "Invalid Request id")},
        // Ids written back as they came: numbers digit for digit, even where a double cannot hold them.
        {"{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}", "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{}}"},
        {"{\"jsonrpc\":\"2.0\",\"id\":1.5,\"method\":\"ping\"}", "{\"id\":1.5,\"jsonrpc\":\"2.0\",\"result\":{}}"},
        {"{\"jsonrpc\":\"2.0\",\"id\":9007199254740993,\"method\":\"ping\"}",
         "{\"id\":9007199254740993,\"jsonrpc\":\"2.0\",\"result\":{}}"},
        {"{\"jsonrpc\":\"2.0\",\"id\" : -123456789012345678901234567890 ,\"method\":\"ping\"}",
         "{\"id\":-123456789012345678901234567890,\"jsonrpc\":\"2.0\",\"result\":{}}"},
        {"{\"jsonrpc\":\"2.0\",\"id\":1E2,\"method\":\"ping\"}", "{\"id\":1E2,\"jsonrpc\":\"2.0\",\"result\":{}}"},
        {"{\"params\":{\"id\":1,\"a\":[\"}\"]},\"jsonrpc\":\"2.0\",\"\\u0069d\":9007199254740995,\"method\":\"ping\"}",
         "{\"id\":9007199254740995,\"jsonrpc\":\"2.0\",\"result\":{}}"},
        {"{\"jsonrpc\":\"1.0\",\"id\":9007199254740993,\"method\":\"ping\"}",
         error("9007199254740993", -32600, "Invalid Request")},
        {"{\"jsonrpc\":\"2.0\",\"id\":9007199254740993,\"method\":\"tools/call\"}",
         error("9007199254740993", -32602, "tools/call requires params object")},
        {"{\"jsonrpc\":\"2.0\",\"id\":\"r-7\",\"method\":\"ping\"}",
         "{\"id\":\"r-7\",\"jsonrpc\":\"2.0\",\"result\":{}}"},
        {"{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"ping\"}", "{\"id\":null,\"jsonrpc\":\"2.0\",\"result\":{}}"},
        // Notifications: never answered, whatever the method.
        {"{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}", std::nullopt},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"tools/list\"}", std::nullopt},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"server/discover\"}", std::nullopt},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"no/such\"}", std::nullopt},
        {"{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"notifications/initialized\"}", std::nullopt},
        {"{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"notifications/cancelled\"}", std::nullopt},
        // Methods.
        {"{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"resources/list\"}", error("5", -32601, "Method not found")},
        {"{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"PING\"}", error("5", -32601, "Method not found")},
        {"{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"tools/call\"}",
         error("6", -32602, "tools/call requires params object")},
        {"{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"tools/call\",\"params\":[]}",
         error("6", -32602, "tools/call requires params object")},
        {"{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"tools/call\",\"params\":{}}",
         error("6", -32602, "tools/call requires params.name")},
        {"{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"tools/call\",\"params\":{\"name\":3}}",
         error("6", -32602, "tools/call requires params.name")},
        {"{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"tools/call\",\"params\":{\"name\":\"get_layers\","
         "\"arguments\":[]}}",
         error("6", -32602, "tools/call arguments must be an object")},
        // Not JSON within the limits.
        {"   ", error("null", -32700, "Parse error: unexpected end of JSON at byte 3")},
        {"{\"a\":1} x", error("null", -32700, "Parse error: trailing bytes after JSON value at byte 8")},
    };
    Server server;
    for (const Case& c : cases) EXPECT_EQ(server.wire.handleLine(c.frame), c.reply) << c.frame;
}

TEST(McpWire, ParseLimitsAreThoseOfTheWire) {
    Server server;
    const auto nested = [](int depth) {
        return "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":" + std::string(depth - 1, '[') +
               std::string(depth - 1, ']') + "}";
    };
    // The request object is at depth 0: 32 levels of arrays below it are still read, 33 are not.
    EXPECT_EQ(server.wire.handleLine(nested(33)), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}");
    const std::string deep = *server.wire.handleLine(nested(34));
    EXPECT_EQ(deep.rfind("{\"error\":{\"code\":-32700,\"message\":\"Parse error: ", 0), 0u) << deep;

    std::string many = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":[0";
    for (int i = 1; i < 199995; ++i) many += ",0";  // 200,000 values with the request's own five
    EXPECT_EQ(server.wire.handleLine(many + "]}"), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}");
    EXPECT_EQ(server.wire.handleLine(many + ",0]}")->rfind("{\"error\":{\"code\":-32700,", 0), 0u);
}

TEST(McpWire, HandshakeAndDiscovery) {
    Server server;
    const std::string serverInfo =
        "{\"description\":\"Deterministic CAD geometry authority for Orvaline documents\",\"name\":\"Orvaline "
        "Vantrelix\",\"version\":\"1.5.46r\"}";
    const auto initialize = [&](const std::string& params) {
        return "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"capabilities\":{\"tools\":{\"listChanged\":false}},"
               "\"instructions\":\"Orvaline is the geometry authority. Writes are preview-first and require explicit "
               "host commit policy.\",\"protocolVersion\":\"" +
               params + "\",\"serverInfo\":" + serverInfo + "}}";
    };
    EXPECT_EQ(server.request("initialize", "{\"protocolVersion\":\"2025-06-18\"}"), initialize("2025-06-18"));
    // A second handshake is answered like the first; no state is kept.
    EXPECT_EQ(server.request("initialize", "{\"protocolVersion\":\"2025-06-18\"}"), initialize("2025-06-18"));
    for (const std::string params : {"{\"protocolVersion\":\"2024-11-05\"}", "{\"protocolVersion\":\"\"}",
                                     "{\"protocolVersion\":7}", "[]", "{}", ""})
        EXPECT_EQ(server.request("initialize", params), initialize("2025-11-25")) << params;
    // Even a modern request gets the plain handshake.
    EXPECT_EQ(server.request("initialize",
                             "{\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":\"2026-07-28\"},"
                             "\"protocolVersion\":\"2025-06-18\"}"),
              initialize("2025-06-18"));

    const std::string discover =
        "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"_meta\":{\"io.modelcontextprotocol/serverInfo\":" + serverInfo +
        "},\"cacheScope\":\"private\",\"capabilities\":{\"tools\":{}},\"instructions\":\"Orvaline is the geometry "
        "authority. Read tools are immediate. Write tools only create detached previews; commit_preview is "
        "advertised only when host policy explicitly enables commits.\",\"resultType\":\"complete\","
        "\"supportedVersions\":[\"2026-07-28\"],\"ttlMs\":0}}";
    EXPECT_EQ(server.request("server/discover"), discover);
    Server previewOnly(servedDrawing(), false);
    EXPECT_EQ(previewOnly.request("server/discover", "{\"anything\":1}"), discover);

    EXPECT_EQ(server.request("ping", "{\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":\"2026-07-28\"}}", "3"),
              "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"_meta\":{\"io.modelcontextprotocol/serverInfo\":" +
                  serverInfo + "},\"resultType\":\"complete\"}}");
    // Only that exact revision text makes a request modern.
    EXPECT_EQ(server.request("ping", "{\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":\"2026-07-29\"}}", "3"),
              "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{}}");
}

TEST(McpWire, ReplyBuilders) {
    Server server;
    EXPECT_EQ(server.wire.errorResponse(5, -32601, "Method not found"),
              "{\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":5,\"jsonrpc\":\"2.0\"}");
    EXPECT_EQ(WireServer::oversizedFrameError(4194304),
              error("null", -32001, "MCP frame exceeds configured byte limit (4194304)"));
    EXPECT_EQ(server.wire.response("x", json::Value(json::Array{})),
              "{\"id\":\"x\",\"jsonrpc\":\"2.0\",\"result\":[]}");
}

TEST(McpWire, NotificationsAreNotExecuted) {
    Server server;
    EXPECT_EQ(server.wire.handleLine("{\"jsonrpc\":\"2.0\",\"method\":\"tools/call\",\"params\":{\"name\":"
                                     "\"select_entities\",\"arguments\":{\"entities\":[1]}}}"),
              std::nullopt);
    EXPECT_TRUE(server.service.pending.empty());
    EXPECT_EQ(server.service.nextPreviewId, 1u);
}

TEST(McpWire, AnExceptionIsAnsweredAndServingGoesOn) {
    Server server(servedDrawing(), true, [](std::string*) -> bool { throw std::runtime_error("disk on fire"); });
    const std::string preview = server.request("tools/call",
                                               "{\"name\":\"select_entities\",\"arguments\":"
                                               "{\"entities\":[1]}}");
    ASSERT_EQ(preview.find("isError"), std::string::npos) << preview;
    EXPECT_EQ(server.request("tools/call", "{\"name\":\"commit_preview\",\"arguments\":{\"preview_id\":1}}", "\"c\""),
              error("\"c\"", -32603, "Internal error: disk on fire"));
    EXPECT_EQ(server.request("ping", "", "9"), "{\"id\":9,\"jsonrpc\":\"2.0\",\"result\":{}}");
}

// A tool call that names a progress token is told of each stage of its work; a cancellation of it, seen
// while it runs, stops it and its reply is never sent; a cancellation of another request changes nothing.
TEST(McpWire, ProgressNotificationsAndCancellation) {
    Server server;
    server.wire.progressInterval = std::chrono::hours(1);  // only the stages' own notices here
    std::vector<json::Value> notes;
    std::string cancel;
    server.wire.notify = [&](const std::string& line) {
        notes.push_back(parsed(line));
        if (!cancel.empty()) server.wire.observeIncoming(cancel);
    };
    const std::string move =
        "{\"name\":\"move\",\"_meta\":{\"progressToken\":\"p-1\"},\"arguments\":{\"inputs\":[{\"kind\":\"entity\","
        "\"id\":1},{\"kind\":\"point\",\"x\":0,\"y\":0},{\"kind\":\"point\",\"x\":4,\"y\":0}]}}";
    const std::string reply = server.request("tools/call", move, "7");
    EXPECT_EQ(reply.find("isError"), std::string::npos) << reply;
    // Reading, keeping the state, preparing, MOVE, its two points, keeping the outcome, giving back.
    ASSERT_EQ(notes.size(), 8u);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(json::stringMember(notes[i], "method"), "notifications/progress");
        const json::Value& params = *notes[i].get("params");
        EXPECT_EQ(json::stringMember(params, "progressToken"), "p-1");
        EXPECT_EQ(json::numberMember(params, "progress"), static_cast<double>(i));
        EXPECT_EQ(json::numberMember(params, "total"), 8.0);
        EXPECT_TRUE(json::stringMember(params, "message"));
    }
    // Without a token nothing is sent besides the reply.
    notes.clear();
    server.ok("get_layers");
    server.ok("move", moveInputs(1, 1, 0));
    EXPECT_TRUE(notes.empty());

    cancel = "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":6}}";
    EXPECT_NE(server.request("tools/call", move, "7"), "<no reply>");
    const RevisionCheckpoint before = captured(server.document);
    cancel =
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":8,\"reason\":\"user\"}}";
    notes.clear();
    EXPECT_EQ(server.request("tools/call", move, "8"), "<no reply>");
    EXPECT_EQ(notes.size(), 1u);  // none after the cancel
    EXPECT_TRUE(captured(server.document).sameState(before));
    EXPECT_EQ(server.service.pending.size(), 3u);
    cancel.clear();
    EXPECT_EQ(number(server.ok("move", moveInputs(1, 1, 0)), "preview_id"), 4);
}

// A stage that takes long is told of again while it lasts, each time with a progress between its own and the
// next stage's: here a save that goes on until the client heard from it once more.
TEST(McpWire, ALongStageIsToldOfAgainWhileItLasts) {
    struct Heard {
        std::mutex mutex;
        std::condition_variable more;
        std::vector<json::Value> notes;
    } heard;
    const auto heardAgain = [&] {
        for (const json::Value& n : heard.notes)
            if (json::numberMember(*n.get("params"), "progress") == 3.5) return true;
        return false;
    };
    Server server(servedDrawing(), true, [&](std::string*) {
        std::unique_lock<std::mutex> lock(heard.mutex);
        return heard.more.wait_for(lock, std::chrono::seconds(60), heardAgain);
    });
    server.wire.progressInterval = std::chrono::milliseconds(5);
    server.wire.notify = [&](const std::string& line) {
        const std::lock_guard<std::mutex> lock(heard.mutex);
        heard.notes.push_back(parsed(line));
        heard.more.notify_all();
    };
    server.ok("move", moveInputs(1, 4, 0));
    const std::string reply = server.request(
        "tools/call", "{\"name\":\"commit_preview\",\"_meta\":{\"progressToken\":7},\"arguments\":{\"preview_id\":1}}");
    EXPECT_NE(reply.find("\\\"committed\\\":true"), std::string::npos) << reply;
    const std::lock_guard<std::mutex> lock(heard.mutex);
    ASSERT_GE(heard.notes.size(), 5u);
    double last = -1;
    for (const json::Value& n : heard.notes) {
        const json::Value& params = *n.get("params");
        const double progress = *json::numberMember(params, "progress");
        EXPECT_GT(progress, last);
        last = progress;
        if (progress > 3) {
            EXPECT_EQ(json::stringMember(params, "message"), "saving the drawing");
        }
    }
    EXPECT_TRUE(heardAgain());
}

// A tool call cancelled while it waits in line is dropped when its turn comes: it leaves no preview and gets
// no reply; the calls after it are served as usual.
TEST(McpWire, ACallCancelledWhileItWaitsIsDropped) {
    Server server;
    server.wire.observeIncoming(
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":"
        "{\"requestId\":\"waiting\"}}");
    const std::string move = "{\"name\":\"move\",\"arguments\":" + moveInputs(1, 4, 0) + "}";
    EXPECT_EQ(server.request("tools/call", move, "\"waiting\""), "<no reply>");
    EXPECT_TRUE(server.service.pending.empty());
    EXPECT_NE(server.request("tools/call", move, "\"next\"").find("\"preview_id\\\":1"), std::string::npos);
}

// ---- Framing ----

std::string transport(const std::string& input, std::string* diagnostics = nullptr, int* status = nullptr) {
    Server server;
    std::istringstream in(input);
    std::ostringstream out, notes;
    const int s = runLineTransport(in, out, server.wire, &notes);
    if (diagnostics) *diagnostics = notes.str();
    if (status) *status = s;
    return out.str();
}

const std::string kPing = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}";
const std::string kPong = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}";

TEST(McpTransport, LinesAndLineEnds) {
    int status = -1;
    // CRLF, a carriage return inside the frame, empty and CR-only lines, a notification, a last line without LF.
    const std::string out = transport(kPing + "\r\n\n\r\n{\"jsonrpc\":\"2.0\",\r\"id\":2,\"method\":\"ping\"}\n" +
                                          "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n" +
                                          "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}",
                                      nullptr, &status);
    EXPECT_EQ(out,
              kPong + "\n{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(transport(""), "");
    EXPECT_EQ(transport("\n\n\r\n"), "");
    // A line of blanks is a frame, and not JSON.
    EXPECT_EQ(transport("  \n" + kPing + "\n"),
              error("null", -32700, "Parse error: unexpected end of JSON at byte 2") + "\n" + kPong + "\n");
}

// A ping padded to exactly `size` bytes.
std::string pingOfSize(std::size_t size) {
    const std::string head = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{\"pad\":\"";
    const std::string tail = "\"}}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(McpTransport, FrameLimit) {
    std::string notes;
    EXPECT_EQ(transport(pingOfSize(kMaxFrameBytes) + "\n", &notes), kPong + "\n");
    EXPECT_EQ(notes, "");

    const std::string refused = error("null", -32001, "MCP frame exceeds configured byte limit (4194304)") + "\n";
    EXPECT_EQ(transport(pingOfSize(kMaxFrameBytes + 1) + "\n" + kPing + "\n", &notes), refused + kPong + "\n");
    EXPECT_EQ(notes, "Orvaline MCP: rejected oversized frame\n");
    // Carriage returns do not count; a far longer line still gets one reply; so does one cut by the end.
    EXPECT_EQ(transport(pingOfSize(kMaxFrameBytes) + "\r\r\n"), kPong + "\n");
    EXPECT_EQ(transport(std::string(3 * kMaxFrameBytes, '[') + "\n" + kPing + "\n"), refused + kPong + "\n");
    EXPECT_EQ(transport(kPing + "\n" + pingOfSize(kMaxFrameBytes + 1), &notes), kPong + "\n" + refused);
    EXPECT_EQ(notes, "Orvaline MCP: rejected oversized frame\n");
    // handleLine holds the same limit for callers that bring their own frames.
    Server server;
    EXPECT_EQ(server.wire.handleLine(pingOfSize(kMaxFrameBytes + 1)).value_or("") + "\n", refused);
}

// Delivers its text, then fails the way a descriptor read error does.
class FailingBuffer final : public std::streambuf {
public:
    explicit FailingBuffer(std::string text) : text_(std::move(text)) {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

protected:
    int_type underflow() override { throw std::runtime_error("read error"); }

private:
    std::string text_;
};

TEST(McpTransport, ReadErrorEndsWithStatusTwo) {
    Server server;
    FailingBuffer buffer(kPing + "\n" + kPing);
    std::istream in(&buffer);
    std::ostringstream out;
    EXPECT_EQ(runLineTransport(in, out, server.wire, nullptr), 2);
    // The pending last line is still answered.
    EXPECT_EQ(out.str(), kPong + "\n" + kPong + "\n");

    std::istringstream ended(kPing);
    ended.setstate(std::ios::failbit);
    std::ostringstream none;
    EXPECT_EQ(runLineTransport(ended, none, server.wire, nullptr), 0);
    EXPECT_EQ(none.str(), "");
}

}  // namespace
}  // namespace ov::mcp::test
