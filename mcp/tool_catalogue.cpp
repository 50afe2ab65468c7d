// The "tools/list" catalogue: name, description, presentation and input schema of every tool, in table
// order, and the input schemas the rows name.
#include "json_builders.h"
#include "mcp/tools.h"
#include "mcp/wire_server.h"
#include "tool_parts.h"

namespace ov::mcp {

namespace {

// An object schema that admits exactly the listed properties.
json::Value objectSchema(json::Value properties, json::Value required = json::Value()) {
    // The default null for `required` means that no member is required, and the keyword is then
    // left out altogether.
    json::Value schema = obj({{"type", "object"}, {"additionalProperties", false}, {"properties", properties}});
    if (!required.is<std::nullptr_t>()) schema.as<json::Object>()->emplace("required", std::move(required));
    return schema;
}

// A schema with its description.
json::Value described(json::Value schema, const char* description) {
    // The schema must be a JSON object, since the pointer is used without a test. It is taken by
    // value, so the caller's copy does not change.
    schema.as<json::Object>()->emplace("description", description);
    return schema;
}

json::Value typed(const char* type, const char* description) {
    return obj({{"type", type}, {"description", description}});
}

// The minimum tells clients what the parsers accept: 0 for entity and block ids, as in
// unsignedInteger, and 1 for preview ids, where callTool refuses zero.
json::Value idSchema(int minimum, const char* description) {
    return obj({{"type", "integer"}, {"minimum", minimum}, {"description", description}});
}

// Both coordinates are required, in step with pointValue, which refuses a point that lacks either.
json::Value pointSchema(const char* description) {
    return described(objectSchema(obj({{"x", typed("number", "X coordinate, in drawing units.")},
                                       {"y", typed("number", "Y coordinate, in drawing units.")}}),
                                  arr({"x", "y"})),
                     description);
}

// A fixed value instead of a type; it lets a client tell the four input forms of
// commandInputsSchema apart.
json::Value kindSchema(const char* kind, const char* description) {
    return obj({{"const", kind}, {"description", description}});
}

// Turns one table row into its catalogue entry. The input schema is built by the function the row
// names, which is given the row itself, so one function can serve several tools with different
// texts. The title is written twice, at the top level and among the annotations.
json::Value tool(const ToolSpec& row) {
    const ToolPresentation& p = row.presentation;
    return obj({{"name", row.name},
                {"title", p.title},
                {"description", row.description},
                {"inputSchema", row.inputSchema(row)},
                {"annotations", obj({{"title", p.title},
                                     {"readOnlyHint", p.readOnly},
                                     {"destructiveHint", p.destructive},
                                     {"idempotentHint", p.idempotent},
                                     {"openWorldHint", false}})}});
}

}  // namespace

json::Value noArgumentsSchema(const ToolSpec&) { return objectSchema(obj({})); }

// Nothing is listed as required, because either an id or a type or text will do. A schema this
// plain does not express that choice; entityOrQueryArguments enforces it. The type names and the
// upper limit must stay in step with that parser.
json::Value entityOrQuerySchema(const ToolSpec&) {
    return objectSchema(obj(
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
}

json::Value closedEntitySchema(const ToolSpec&) {
    return objectSchema(obj({{"entity", idSchema(0, "Id of a closed polyline, closed curve or surface.")}}),
                        arr({"entity"}));
}

// Both points are required, matching the refusal in twoPointArguments when either is missing or
// malformed.
json::Value twoPointsSchema(const ToolSpec&) {
    return objectSchema(obj({{"a", pointSchema("The first point.")}, {"b", pointSchema("The second point.")}}),
                        arr({"a", "b"}));
}

// The array itself is required even when it is empty, so clearing the selection has to be asked
// for with an explicit [].
json::Value entityListSchema(const ToolSpec&) {
    return objectSchema(obj({{"entities", obj({{"type", "array"},
                                               {"description",
                                                "Ids of the entities to select, replacing the whole selection; an "
                                                "empty list clears it. Write tools act on it when they are given no "
                                                "objects of their own."},
                                               {"items", idSchema(0, "Id of an entity of the drawing.")}})}}),
                        arr({"entities"}));
}

json::Value previewIdSchema(const ToolSpec&) {
    return objectSchema(obj({{"preview_id", idSchema(1, "Id of a pending preview, as a write tool returned it.")}}),
                        arr({"preview_id"}));
}

// Describes what typedInputs reads: a list of tokens, points, entities and blocks in any mixture.
// The member names and required lists of each form must match that parser. Only the description of
// the list differs between tools, and it comes from the row.
json::Value commandInputsSchema(const ToolSpec& row) {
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
    // The pick point is left out of the required list, as the parser takes an entity without one.
    const json::Value entity =
        objectSchema(obj({{"kind", kindSchema("entity", "An entity of the drawing, as if picked.")},
                          {"id", idSchema(0, "Id of the entity (get_entity finds them).")},
                          {"pick", pointSchema("Where the entity was picked; only some prompts look at it.")}}),
                     arr({"kind", "id"}));
    const json::Value block =
        objectSchema(obj({{"kind", kindSchema("block", "A block instance of the drawing, as if picked.")},
                          {"id", idSchema(0, "Id of the block instance.")}}),
                     arr({"kind", "id"}));
    // "inputs" is not marked as required, since typedInputs reads its absence as an empty list.
    return objectSchema(obj({{"inputs", obj({{"type", "array"},
                                             {"description", row.inputsDescription},
                                             {"items", obj({{"oneOf", arr({token, point, entity, block})}})}})}}));
}

// Builds the catalogue anew on each call, in the order of kTools, so the order of the table is
// what clients see.
json::Value WireServer::toolsList(bool modern) const {
    json::Array tools;
    tools.reserve(kTools.size());
    for (const ToolSpec& row : kTools)
        if (row.route != ToolRoute::CommitPreview || allowCommit) tools.push_back(tool(row));

    json::Value result = obj({{"tools", std::move(tools)}});
    if (modern) {
        // A reference into `result`, so the members added here become part of the value returned
        // below.
        json::Object& members = *result.as<json::Object>();
        members.emplace("resultType", "complete");
        members.emplace("ttlMs", 0);
        members.emplace("cacheScope", "private");
        members.emplace("_meta", modernMeta());
    }
    return result;
}

}  // namespace ov::mcp
