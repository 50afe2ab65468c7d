// The "tools/list" catalogue: name, description and input schema of every tool, in table order, then the
// two preview-management tools.
#include "json_builders.h"
#include "mcp/tools.h"
#include "mcp/wire_server.h"
#include "write_inputs.h"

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

// How a client may treat a tool: its title, and whether it leaves the drawing alone, would (once committed)
// take back or overwrite what the drawing holds, and gives the same outcome when called again. Every tool
// acts on the one served drawing only.
struct Presentation {
    const char* title;
    bool readOnly;
    bool destructive;
    bool idempotent;
};

Presentation presentationOf(std::string_view name, std::uint8_t kind) {
    if (name == "commit_preview") return {"Commit a preview into the drawing", false, true, true};
    if (name == "discard_preview") return {"Discard a preview", false, false, true};
    switch (kind) {
        case 0: return {"Document summary", true, false, true};
        case 1: return {"Current selection", true, false, true};
        case 2: return {"Layers", true, false, true};
        case 3: return {"Read or find entities", true, false, true};
        case 4: return {"External references", true, false, true};
        case 5: return {"Measure a distance", true, false, true};
        case 6: return {"Measure an area", true, false, true};
        case 7: return {"Preview a new selection", false, false, true};
        case 8: return {"Preview setting the current layer", false, false, true};
        case 9: return {"Preview a new layer", false, false, false};
        case 10: return {"Preview moving objects", false, true, false};
        case 11: return {"Preview rotating objects", false, true, false};
        case 12: return {"Preview mirroring objects", false, true, false};
        case 13: return {"Preview an offset copy of a curve", false, false, false};
        case 14: return {"Preview joining curves into one", false, true, false};
        case 15: return {"Preview copies along a path", false, false, false};
        default: return {"Preview a surface inside closed curves", false, false, false};
    }
}

// An object schema that admits exactly the listed properties.
json::Value objectSchema(json::Value properties, json::Value required = json::Value()) {
    json::Value schema = obj({{"type", "object"}, {"additionalProperties", false}, {"properties", properties}});
    if (!required.is<std::nullptr_t>()) schema.as<json::Object>()->emplace("required", std::move(required));
    return schema;
}

// A schema with its description.
json::Value described(json::Value schema, const char* description) {
    schema.as<json::Object>()->emplace("description", description);
    return schema;
}

json::Value typed(const char* type, const char* description) {
    return obj({{"type", type}, {"description", description}});
}

json::Value idSchema(int minimum, const char* description) {
    return obj({{"type", "integer"}, {"minimum", minimum}, {"description", description}});
}

json::Value pointSchema(const char* description) {
    return described(objectSchema(obj({{"x", typed("number", "X coordinate, in drawing units.")},
                                       {"y", typed("number", "Y coordinate, in drawing units.")}}),
                                  arr({"x", "y"})),
                     description);
}

json::Value previewIdSchema() {
    return objectSchema(obj({{"preview_id", idSchema(1, "Id of a pending preview, as a write tool returned it.")}}),
                        arr({"preview_id"}));
}

json::Value kindSchema(const char* kind, const char* description) {
    return obj({{"const", kind}, {"description", description}});
}

json::Value genericInputsSchema(std::uint8_t kind) {
    const json::Value token = objectSchema(
        obj({{"kind", kindSchema("token", "A typed answer.")},
             {"value", typed("string",
                             "What is typed at the prompt: an option word, a number, a name, or a point as "
                             "\"x,y\", \"@dx,dy\" (relative to the last point) or \"distance<angle\".")}}),
        arr({"kind", "value"}));
    const json::Value point = objectSchema(obj({{"kind", kindSchema("point", "A point given as if clicked.")},
                                                {"x", typed("number", "X coordinate, in drawing units.")},
                                                {"y", typed("number", "Y coordinate, in drawing units.")}}),
                                           arr({"kind", "x", "y"}));
    const json::Value entity =
        objectSchema(obj({{"kind", kindSchema("entity", "An entity of the drawing, as if picked.")},
                          {"id", idSchema(0, "Id of the entity (get_entity finds them).")},
                          {"pick", pointSchema("Where the entity was picked; only some prompts look at it.")}}),
                     arr({"kind", "id"}));
    const json::Value block =
        objectSchema(obj({{"kind", kindSchema("block", "A block instance of the drawing, as if picked.")},
                          {"id", idSchema(0, "Id of the block instance.")}}),
                     arr({"kind", "id"}));
    return objectSchema(obj({{"inputs", obj({{"type", "array"},
                                             {"description", inputsDescription(kind)},
                                             {"items", obj({{"oneOf", arr({token, point, entity, block})}})}})}}));
}

json::Value tool(std::string_view name, std::uint8_t kind, const char* description, json::Value schema) {
    const Presentation p = presentationOf(name, kind);
    return obj({{"name", name},
                {"title", p.title},
                {"description", description},
                {"inputSchema", std::move(schema)},
                {"annotations", obj({{"title", p.title},
                                     {"readOnlyHint", p.readOnly},
                                     {"destructiveHint", p.destructive},
                                     {"idempotentHint", p.idempotent},
                                     {"openWorldHint", false}})}});
}

}  // namespace

json::Value WireServer::toolsList(bool modern) const {
    const json::Value none = objectSchema(obj({}));
    const json::Value entityId = objectSchema(obj(
        {{"entity", idSchema(0,
                             "Id of the entity to read; ids start at 1. Leave it out to find entities by "
                             "type or text instead.")},
         {"type",
          obj({{"type", "string"},
               {"enum", arr({"line", "polyline", "curve", "legacy_hatch", "surface", "point", "dimension", "text"})},
               {"description", "Without an id: find the drawing's entities of this type."}})},
         {"text", typed("string",
                        "Without an id: find the texts that hold this string, as written or as "
                        "shown, ASCII letters compared without case.")},
         {"after", idSchema(0,
                            "With type or text: only entities whose id is above this one, to read on "
                            "where a truncated answer ended.")},
         {"limit", obj({{"type", "integer"},
                        {"minimum", 1},
                        {"maximum", kMaxEntityMatches},
                        {"description", "With type or text: at most this many entities (200 when left out)."}})}}));
    const json::Value areaEntity = objectSchema(
        obj({{"entity", idSchema(0, "Id of a closed polyline, closed curve or surface.")}}), arr({"entity"}));
    const json::Value twoPoints = objectSchema(
        obj({{"a", pointSchema("The first point.")}, {"b", pointSchema("The second point.")}}), arr({"a", "b"}));
    const json::Value entityList =
        objectSchema(obj({{"entities", obj({{"type", "array"},
                                            {"description",
                                             "Ids of the entities to select, replacing the whole selection; an "
                                             "empty list clears it. Write tools act on it when they are given no "
                                             "objects of their own."},
                                            {"items", idSchema(0, "Id of an entity of the drawing.")}})}}),
                     arr({"entities"}));

    json::Array tools;
    tools.reserve(19);
    for (const ToolSpec& row : kTools) {
        json::Value schema;
        switch (row.kind) {
            case 0:
            case 1:
            case 2:
            case 4: schema = none; break;
            case 3: schema = entityId; break;
            case 6: schema = areaEntity; break;
            case 5: schema = twoPoints; break;
            case 7: schema = entityList; break;
            default: schema = genericInputsSchema(row.kind); break;
        }
        tools.push_back(tool(row.name, row.kind, descriptionOf(row.kind), std::move(schema)));
    }
    if (allowCommit)
        tools.push_back(tool("commit_preview", 0,
                             "Commit one previously detached preview. This tool exists only when the Orvaline host "
                             "was started with explicit commit permission.",
                             previewIdSchema()));
    tools.push_back(tool("discard_preview", 0, "Discard a detached preview without changing the live document.",
                         previewIdSchema()));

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
