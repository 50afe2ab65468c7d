#pragma once
// Shared by the tool server tests: the served drawing, an in-process server over it, and the real program
// as a child process with scripted standard input.

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/document/binary_format.h"
#include "core/document/document_compiler.h"
#include "core/document/document_session_controller.h"
#include "mcp/program.h"
#include "mcp/service.h"
#include "mcp/wire_server.h"
#include "test_support/owned_child.h"
#include "test_support/temp_dir.h"
#include "util/json/json.h"

namespace ov::mcp::test {

namespace fs = std::filesystem;

// Ids of the served drawing; they are handed out in this order from 1.
struct DrawingIds {
    std::uint64_t lineA = 0, lineB = 0, outline = 0, text = 0, surface = 0, leafA = 0, leafB = 0;
    std::uint32_t walls = 0, door = 0;
    std::uint64_t doorInstance = 0;
};

// Two layers ("0" and "Walls"), two lines, a closed polyline, a text, a surface and a block placed once.
// tests/data/mcp/drawing.ovbin is this drawing (mcp_fixture_test.cpp keeps the two in step) and the Node
// client test knows the same coordinates.
inline Document servedDrawing(DrawingIds* out = nullptr) {
    DrawingIds ids;
    Document d;
    ids.walls = *d.layers.create("Walls");
    d.layers.setColor(ids.walls, 0xFF8800);
    GeometryStore& g = d.geometry;
    const EntityStyle base = d.layers.currentStyle();
    EntityStyle walls = base;
    walls.layer = ids.walls;
    EntityStyle red = walls;
    red.color = 0xFF0000;
    red.flags = 0;  // colour of its own
    ids.lineA = g.addLine({0, 0}, {100, 50}, red);
    ids.lineB = g.addLine({10, 10}, {40, 50}, base);
    ids.outline = g.addPath(std::vector<Vec2>{{0, 0}, {60, 0}, {60, 30}, {0, 30}}, true, EntityType::Polyline, walls);
    ids.text = g.addText({5, 5}, "Room 1", 2.5, 0.0, base);
    ids.surface = g.addSurface({{{100, 0}, {140, 0}, {140, 20}, {100, 20}}}, walls, SurfaceAppearance{});
    EntityStyle component = base;
    component.flags |= style_flags::kComponentOnly;
    ids.leafA = g.addLine({0, 0}, {0, 9}, component);
    ids.leafB = g.addLine({0, 0}, {9, 0}, component);
    const std::vector<std::uint64_t> leaves{ids.leafA, ids.leafB};
    ids.door = d.blocks.define("DOOR", leaves, g, -1.0f);
    ids.doorInstance = d.blocks.instantiate(ids.door, AffineFunction2D{{200, 100}, {1, 0}, {0, 1}}, 0, 0, "2A");
    if (out) *out = ids;
    return d;
}

inline const fs::path kDrawingFile = fs::path(ORV_TEST_DATA_DIR) / "mcp" / "drawing.ovbin";

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline json::Value parsed(std::string_view text) {
    json::Value v;
    std::string error;
    if (!json::parse(text, v, &error, json::ParseLimits{1u << 26, 64, 1u << 24}))
        throw std::runtime_error("not JSON: " + error + ": " + std::string(text.substr(0, 200)));
    return v;
}

// One drawing served in process: document, session, gateway, service and wire server, as the program
// builds them.
struct Server {
    explicit Server(Document drawing = servedDrawing(), bool allowCommit = true,
                    std::function<bool(std::string*)> writeback = {},
                    std::uint64_t pendingBudget = Service::kDefaultPendingBudget)
        : document(std::move(drawing)),
          session(document),
          gateway(document, session),
          service(gateway, pendingBudget),
          wire(service, allowCommit, kMaxFrameBytes, std::move(writeback)) {
        initialize();
    }
    // With commits saved into the file, through the program's own hook over this server's gateway.
    Server(Document drawing, const fs::path& writebackFile)
        : document(std::move(drawing)),
          session(document),
          gateway(document, session),
          service(gateway),
          wire(service, true, kMaxFrameBytes, writebackHook(gateway, writebackFile, fileVersion(writebackFile)),
               writebackFile) {
        initialize();
    }
    void initialize() {
        std::string error;
        if (!session.initialize(L"test", {}, DocumentTabViewState{}, &error))
            throw std::runtime_error("session: " + error);
    }

    // The reply line to a request, as text.
    std::string request(const std::string& method, const std::string& params = "", const std::string& id = "1") {
        std::string frame = "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"" + method + "\"";
        if (!params.empty()) frame += ",\"params\":" + params;
        frame += "}";
        return wire.handleLine(frame).value_or("<no reply>");
    }

    // A tool call's result object.
    json::Value call(const std::string& tool, const std::string& arguments = "") {
        const std::string params =
            "{\"name\":\"" + tool + "\"" + (arguments.empty() ? "" : ",\"arguments\":" + arguments) + "}";
        const json::Value reply = parsed(request("tools/call", params));
        const json::Value* result = reply.get("result");
        if (!result) throw std::runtime_error("no result: " + json::stringify(reply));
        return *result;
    }

    // The text of a tool result, and whether the call failed.
    struct Answer {
        std::string text;
        bool isError = false;
    };
    Answer tool(const std::string& name, const std::string& arguments = "") {
        const json::Value result = call(name, arguments);
        Answer a;
        a.text = std::string(*json::stringMember((*result.get("content")->as<json::Array>())[0], "text"));
        a.isError = result.get("isError") != nullptr;
        return a;
    }
    // The text of a tool call that must succeed, parsed.
    json::Value ok(const std::string& name, const std::string& arguments = "") {
        const Answer a = tool(name, arguments);
        if (a.isError) throw std::runtime_error(name + " failed: " + a.text);
        return parsed(a.text);
    }
    // The message of a tool call that must fail.
    std::string error(const std::string& name, const std::string& arguments = "") {
        const Answer a = tool(name, arguments);
        if (!a.isError) throw std::runtime_error(name + " succeeded: " + a.text);
        return a.text;
    }

    Document document;
    DocumentSessionController session;
    Gateway gateway;
    Service service;
    WireServer wire;
};

// The arguments of a move of one entity by (dx, dy).
inline std::string moveInputs(std::uint64_t id, double dx, double dy) {
    return "{\"inputs\":[{\"kind\":\"entity\",\"id\":" + std::to_string(id) +
           "},{\"kind\":\"point\",\"x\":0,\"y\":0},{\"kind\":\"point\",\"x\":" + std::to_string(dx) +
           ",\"y\":" + std::to_string(dy) + "}]}";
}

inline RevisionCheckpoint captured(const Document& d) {
    RevisionCheckpoint c;
    std::string error;
    if (!DocumentCompiler::capture(d, c, &error)) throw std::runtime_error(error);
    return c;
}

inline double number(const json::Value& v, std::string_view key) {
    const std::optional<double> d = json::numberMember(v, key);
    if (!d) throw std::runtime_error("no number " + std::string(key) + " in " + json::stringify(v));
    return *d;
}

// ---- The real program ----

struct ServerRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal
};

// Root writes into read-only folders; without these two capabilities it honours permission bits.
enum class Access { Inherited, PermissionBitsHonoured };
constexpr int kCouldNotDropCapabilities = 125;

struct RunOptions {
    Access access = Access::Inherited;
    std::optional<fs::path> stdinPath;  // opened as standard input in place of the input text
};

// orvaline_mcp with the arguments, the input text on standard input, output and errors captured.
inline ServerRun runServer(const std::vector<std::string>& args, const std::string& input,
                           const RunOptions& options = {}) {
    ov::testing::TempDir io{"orv-mcp-io"};
    std::ofstream(io / "stdin", std::ios::binary) << input;
    const fs::path stdinPath = options.stdinPath.value_or(io / "stdin");
    const int in = ::open(stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0 || err < 0) throw std::runtime_error("cannot open the child's standard files");
    std::vector<std::string> argv0{ORVALINE_MCP_PATH};
    argv0.insert(argv0.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv0) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool dropCapabilities = options.access == Access::PermissionBitsHonoured && ::geteuid() == 0;

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!ov::testing::ownedByTest(parent)) ::_exit(126);
        if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        if (dropCapabilities && (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                                 ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
            ::_exit(kCouldNotDropCapabilities);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);
    if (pid < 0) throw std::runtime_error("fork failed");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int wait = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &wait, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() > deadline) ::kill(-pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ServerRun run;
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    run.out = readFile(io / "stdout");
    run.err = readFile(io / "stderr");
    return run;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline std::string callFrame(int id, const std::string& tool, const std::string& arguments = "{}") {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"tools/call\",\"params\":{\"name\":\"" +
           tool + "\",\"arguments\":" + arguments + "}}\n";
}

}  // namespace ov::mcp::test
