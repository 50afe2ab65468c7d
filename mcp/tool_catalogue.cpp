// The "tools/list" catalogue: name, description and input schema of every tool, in table order, then the
// two preview-management tools.
#include "json_builders.h"
#include "mcp/tools.h"
#include "mcp/wire_server.h"

namespace ov::mcp {

namespace {

constexpr const char* kCommandPreviewDescription =
    "Create a detached deterministic preview through Orvaline CommandRuntime. Supply the command prompt sequence "
    "as typed inputs; the live document is unchanged until commit_preview.";

const char* descriptionOf(std::uint8_t kind) {
    switch (kind) {
        case 0: return "Read deterministic document counts, current layer, revision and CTB state.";
        case 1: return "Read the current native entity/block selection.";
        case 2: return "List document layers and their visibility/lock/plot properties.";
        case 3: return "Read one native entity's type, layer/style and world bounds by id.";
        case 4: return "List XREF placements from the clean XrefRegistry authority when available.";
        case 5: return "Measure Euclidean model-space distance between two points.";
        case 6: return "Measure a closed native entity/surface area by entity id.";
        case 7:
            return "Preview replacement of the session entity selection. No geometry mutation occurs until commit "
                   "policy permits it.";
        default: return kCommandPreviewDescription;
    }
}

// An object schema that admits exactly the listed properties.
json::Value objectSchema(json::Value properties, json::Value required = json::Value()) {
    json::Value schema = obj({{"type", "object"}, {"additionalProperties", false}, {"properties", properties}});
    if (!required.is<std::nullptr_t>()) schema.as<json::Object>()->emplace("required", std::move(required));
    return schema;
}

json::Value typed(const char* type) { return obj({{"type", type}}); }

json::Value idSchema(int minimum) { return obj({{"type", "integer"}, {"minimum", minimum}}); }

json::Value pointSchema() {
    return objectSchema(obj({{"x", typed("number")}, {"y", typed("number")}}), arr({"x", "y"}));
}

json::Value previewIdSchema() { return objectSchema(obj({{"preview_id", idSchema(1)}}), arr({"preview_id"})); }

json::Value genericInputsSchema() {
    const json::Value token =
        objectSchema(obj({{"kind", obj({{"const", "token"}})}, {"value", typed("string")}}), arr({"kind", "value"}));
    const json::Value point =
        objectSchema(obj({{"kind", obj({{"const", "point"}})}, {"x", typed("number")}, {"y", typed("number")}}),
                     arr({"kind", "x", "y"}));
    const json::Value entity = objectSchema(
        obj({{"kind", obj({{"const", "entity"}})}, {"id", idSchema(0)}, {"pick", pointSchema()}}), arr({"kind", "id"}));
    const json::Value block =
        objectSchema(obj({{"kind", obj({{"const", "block"}})}, {"id", idSchema(0)}}), arr({"kind", "id"}));
    return objectSchema(
        obj({{"inputs", obj({{"type", "array"}, {"items", obj({{"oneOf", arr({token, point, entity, block})}})}})}}));
}

json::Value tool(std::string_view name, const char* description, json::Value schema) {
    return obj({{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}});
}

}  // namespace

json::Value WireServer::toolsList(bool modern) const {
    const json::Value none = objectSchema(obj({}));
    const json::Value entityId = objectSchema(obj({{"entity", idSchema(0)}}), arr({"entity"}));
    const json::Value twoPoints = objectSchema(obj({{"a", pointSchema()}, {"b", pointSchema()}}), arr({"a", "b"}));
    const json::Value entityList =
        objectSchema(obj({{"entities", obj({{"type", "array"}, {"items", idSchema(0)}})}}), arr({"entities"}));
    const json::Value inputs = genericInputsSchema();

    json::Array tools;
    tools.reserve(19);
    for (const ToolSpec& row : kTools) {
        const json::Value* schema = &inputs;
        switch (row.kind) {
            case 0:
            case 1:
            case 2:
            case 4: schema = &none; break;
            case 3:
            case 6: schema = &entityId; break;
            case 5: schema = &twoPoints; break;
            case 7: schema = &entityList; break;
            default: break;
        }
        tools.push_back(tool(row.name, descriptionOf(row.kind), *schema));
    }
    if (allowCommit)
        tools.push_back(tool("commit_preview",
                             "Commit one previously detached preview. This tool exists only when the Orvaline host "
                             "was started with explicit commit permission.",
                             previewIdSchema()));
    tools.push_back(
        tool("discard_preview", "Discard a detached preview without changing the live document.", previewIdSchema()));

    json::Value result = obj({{"tools", std::move(tools)}});
    if (modern) {
        json::Object& members = *result.as<json::Object>();
        members.emplace("resultType", "complete");
        members.emplace("ttlMs", 0);
        members.emplace("cacheScope", "private");
        members.emplace("_meta", modernMeta());
    }
    return result;
}

}  // namespace ov::mcp
