// Newline-delimited JSON-RPC over a byte stream: frames cut at line feeds under the frame limit, each
// validated and dispatched, and answered with one flushed line before the next byte is read.
#include <exception>
#include <istream>
#include <ostream>
#include <streambuf>

#include "json_builders.h"
#include "mcp/wire_server.h"

namespace ov::mcp {

std::optional<std::string> WireServer::handleLine(std::string_view frame) {
    json::Value id;  // null until the request's own id is known to be usable
    try {
        return dispatch(frame, id);
    } catch (const std::exception& e) {
        // One request failing below the tools (memory, a store limit) must not end the server.
        return errorResponse(id, -32603, std::string("Internal error: ") + e.what());
    } catch (...) {
        return errorResponse(id, -32603, "Internal error: unknown exception");
    }
}

std::optional<std::string> WireServer::dispatch(std::string_view frame, json::Value& replyId) {
    if (frame.size() > maxFrameBytes) return oversizedFrameError(maxFrameBytes);
    json::Value request;
    std::string parseError;
    if (!json::parse(frame, request, &parseError, json::ParseLimits{maxFrameBytes, kMaxFrameDepth, kMaxFrameNodes}))
        return errorResponse(nullptr, -32700, "Parse error: " + parseError);
    if (!request.is<json::Object>()) return errorResponse(nullptr, -32600, "Invalid Request");

    const std::optional<std::string_view> jsonrpc = json::stringMember(request, "jsonrpc");
    const std::optional<std::string_view> method = json::stringMember(request, "method");
    const json::Value* id = request.get("id");
    if (jsonrpc != "2.0" || !method) {
        if (id) return errorResponse(*id, -32600, "Invalid Request");
        return std::nullopt;
    }
    if (id && (id->is<bool>() || id->is<json::Array>() || id->is<json::Object>()))
        return errorResponse(nullptr, -32600, "Invalid Request id");
    const bool modern = isModernRequest(*method, request);

    if (*method == "notifications/initialized" || *method == "notifications/cancelled") return std::nullopt;
    if (!id) return std::nullopt;  // notifications are never answered, nor executed
    replyId = *id;

    const json::Value* params = request.get("params");
    if (*method == "initialize") {
        std::string_view requested = "2025-11-25";
        if (params && params->is<json::Object>())
            if (const auto version = json::stringMember(*params, "protocolVersion")) requested = *version;
        return response(*id, initializeResult(requested));
    }
    if (*method == "ping")
        return response(*id, modern ? obj({{"resultType", "complete"}, {"_meta", modernMeta()}}) : obj({}));
    if (*method == "tools/list") return response(*id, toolsList(modern));
    if (*method == "tools/call") {
        if (!params || !params->is<json::Object>())
            return errorResponse(*id, -32602, "tools/call requires params object");
        const std::optional<std::string_view> name = json::stringMember(*params, "name");
        if (!name) return errorResponse(*id, -32602, "tools/call requires params.name");
        const json::Value* arguments = params->get("arguments");
        if (arguments && !arguments->is<json::Object>())
            return errorResponse(*id, -32602, "tools/call arguments must be an object");
        return response(*id, callTool(*name, arguments, modern));
    }
    if (*method == "server/discover") return response(*id, discoverResult());
    return errorResponse(*id, -32601, "Method not found");
}

int runLineTransport(std::istream& input, std::ostream& output, WireServer& server, std::ostream* diagnostics) {
    std::string line;
    line.reserve(4096);
    bool overflow = false;
    const auto finishFrame = [&] {
        if (overflow) {
            output << WireServer::oversizedFrameError(server.maxFrameBytes) << '\n';
            output.flush();
            if (diagnostics) *diagnostics << "Orvaline MCP: rejected oversized frame\n";
        } else if (!line.empty()) {
            if (const std::optional<std::string> reply = server.handleLine(line)) {
                output << *reply << '\n';
                output.flush();
            }
        }
        line.clear();
        overflow = false;
    };

    std::streambuf* buffer = input.good() ? input.rdbuf() : nullptr;
    while (buffer) {
        int c;
        try {
            c = buffer->sbumpc();
        } catch (...) {
            // What istream::get does with a throwing buffer: the stream goes bad.
            input.setstate(std::ios::badbit);
            break;
        }
        if (c == std::char_traits<char>::eof()) {
            input.setstate(std::ios::eofbit);
            break;
        }
        if (c == '\r') continue;
        if (c == '\n') {
            finishFrame();
            continue;
        }
        if (overflow) continue;
        if (line.size() < server.maxFrameBytes) {
            line.push_back(static_cast<char>(c));
        } else {
            overflow = true;
            line.clear();
        }
    }
    if (overflow || !line.empty()) finishFrame();
    return input.bad() ? 2 : 0;
}

}  // namespace ov::mcp
