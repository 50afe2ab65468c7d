// Reply envelopes, the server description and the fixed results of the handshake and of discovery.
#include <string>

#include "json_builders.h"
#include "mcp/wire_server.h"

namespace ov::mcp {

// Shared by the initialize result and modernMeta, so both protocol styles describe the same
// server.
json::Value serverInfo() {
    return obj({{"name", "Orvaline Vantrelix"},
                {"version", kVersion},
                {"description", "Deterministic CAD geometry authority for Orvaline documents"}});
}

json::Value modernMeta() { return obj({{"io.modelcontextprotocol/serverInfo", serverInfo()}}); }

// server/discover counts as modern whatever its params hold. Any other method must carry the exact
// version string in params._meta; if params or _meta is absent, the pointer stays null and the
// answer is false.
bool isModernRequest(std::string_view method, const json::Value& request) {
    if (method == "server/discover") return true;
    const json::Value* params = request.get("params");
    const json::Value* meta = params ? params->get("_meta") : nullptr;
    return meta && json::stringMember(*meta, "io.modelcontextprotocol/protocolVersion") == "2026-07-28";
}

// Stringifying the id keeps its JSON type: a string id goes back quoted, a number bare.
std::string WireServer::response(const json::Value& id, const json::Value& result) const {
    return responseWithIdText(json::stringify(id), result);
}

std::string WireServer::errorResponse(const json::Value& id, int code, std::string_view message) const {
    return errorResponseWithIdText(json::stringify(id), code, message);
}

// Members in key order, as the writer puts them.
std::string WireServer::responseWithIdText(std::string_view idText, const json::Value& result) const {
    // idText is spliced in unescaped, so it must already be valid JSON: 7, or "a" with its quotes.
    return "{\"id\":" + std::string(idText) + ",\"jsonrpc\":\"2.0\",\"result\":" + json::stringify(result) + "}";
}

std::string WireServer::errorResponseWithIdText(std::string_view idText, int code, std::string_view message) const {
    // A reply holds either error or result, as JSON-RPC 2.0 requires, and idText is again raw
    // JSON.
    return "{\"error\":" + json::stringify(obj({{"code", code}, {"message", message}})) +
           ",\"id\":" + std::string(idText) + ",\"jsonrpc\":\"2.0\"}";
}

// The id is null, JSON-RPC's form for an error that cannot be tied to a request id.
std::string WireServer::oversizedFrameError(std::size_t limit) {
    const std::string message = "MCP frame exceeds configured byte limit (" + std::to_string(limit) + ")";
    return json::stringify(
        obj({{"error", obj({{"code", -32001}, {"message", message}})}, {"id", nullptr}, {"jsonrpc", "2.0"}}));
}

// Only 2025-06-18 is echoed; any other request, say 2024-11-05, is answered with 2025-11-25, and
// the client decides whether to go on.
json::Value WireServer::initializeResult(std::string_view requestedVersion) const {
    return obj({
        {"protocolVersion", requestedVersion == "2025-06-18" ? "2025-06-18" : "2025-11-25"},
        {"capabilities", obj({{"tools", obj({{"listChanged", false}})}})},
        {"serverInfo", serverInfo()},
        {"instructions",
         "Orvaline is the geometry authority. Writes are preview-first and require explicit host commit policy."},
    });
}

// Lists only the version that isModernRequest accepts; the two older ones are negotiated through
// initializeResult.
json::Value WireServer::discoverResult() const {
    return obj({
        {"resultType", "complete"},
        {"supportedVersions", arr({"2026-07-28"})},
        {"capabilities", obj({{"tools", obj({})}})},
        {"instructions",
         "Orvaline is the geometry authority. Read tools are immediate. Write tools only create detached previews; "
         "commit_preview is advertised only when host policy explicitly enables commits."},
        {"ttlMs", 0},
        {"cacheScope", "private"},
        {"_meta", modernMeta()},
    });
}

}  // namespace ov::mcp
