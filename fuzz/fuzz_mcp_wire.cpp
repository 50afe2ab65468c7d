// The tool server's frame reader and request handler on arbitrary bytes: the line transport over a
// memory stream, with a small drawing behind it and commits allowed. Every output line must be one JSON-RPC
// reply or progress notification (valid UTF-8 JSON, our parser checks that), never more replies than frames,
// and a frame above the limit never grows the buffer.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "core/document/document.h"
#include "core/document/document_session_controller.h"
#include "mcp/service.h"
#include "mcp/wire_server.h"
#include "util/json/json.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

ov::Document drawing() {
    ov::Document d;
    const std::uint32_t walls = *d.layers.create("Walls\xE4");
    ov::EntityStyle style = d.layers.currentStyle();
    d.geometry.addLine({0, 0}, {100, 50}, style);
    style.layer = walls;
    d.geometry.addPath(std::vector<ov::Vec2>{{0, 0}, {60, 0}, {60, 30}}, true, ov::EntityType::Polyline, style);
    d.geometry.addText({5, 5}, "Room", 2.5, 0.0, style);
    d.geometry.addSurface({{{100, 0}, {140, 0}, {140, 20}}}, style, ov::SurfaceAppearance{});
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A small frame limit, so the oversized path is reached as often as the handler.
    constexpr std::size_t kLimit = 2048;

    ov::Document document = drawing();
    ov::DocumentSessionController session(document);
    std::string error;
    check(session.initialize(L"fuzz", {}, ov::DocumentTabViewState{}, &error));
    ov::mcp::Gateway gateway(document, session);
    ov::mcp::Service service(gateway);
    ov::mcp::WireServer server(service, true, kLimit);

    std::istringstream in{std::string(bytes)};
    std::ostringstream out, notes;
    check(ov::mcp::runLineTransport(in, out, server, &notes) == 0);

    std::size_t frames = 1;
    for (const char c : bytes) frames += c == '\n';
    std::size_t replies = 0;
    const std::string written = out.str();
    check(written.empty() || written.back() == '\n');
    std::istringstream lines(written);
    const ov::mcp::json::ParseLimits roomy{1u << 26, 64, 1u << 22};
    for (std::string line; std::getline(lines, line);) {
        ov::mcp::json::Value reply;
        check(ov::mcp::json::parse(line, reply, &error, roomy));
        check(ov::mcp::json::stringMember(reply, "jsonrpc") == "2.0");
        // Besides replies, only the progress of a tool call that asked for it.
        if (!reply.get("id")) {
            check(ov::mcp::json::stringMember(reply, "method") == "notifications/progress");
            const ov::mcp::json::Value* params = reply.get("params");
            check(params && params->get("progressToken") && ov::mcp::json::numberMember(*params, "progress"));
            continue;
        }
        ++replies;
        check((reply.get("result") != nullptr) != (reply.get("error") != nullptr));
    }
    check(replies <= frames);
    check(service.pending.size() <= 16);
    return 0;
}
