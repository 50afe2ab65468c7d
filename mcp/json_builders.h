#pragma once
// Small builders for the values of every message, and the server's self-description.

#include <initializer_list>
#include <string>
#include <utility>

#include "util/json/json.h"

namespace ov::mcp {

// An object from key/value pairs; of a repeated key the first pair wins.
inline json::Value obj(std::initializer_list<std::pair<std::string, json::Value>> members) {
    json::Object object;
    for (const auto& [key, value] : members) object.emplace(key, value);
    return json::Value(std::move(object));
}

inline json::Value arr(std::initializer_list<json::Value> items) { return json::Value(json::Array(items)); }

json::Value serverInfo();
// {"io.modelcontextprotocol/serverInfo": serverInfo()}, carried by every result of a modern request.
json::Value modernMeta();

// True for "server/discover" and for a request that names the 2026-07-28 revision in params._meta.
bool isModernRequest(std::string_view method, const json::Value& request);

}  // namespace ov::mcp
