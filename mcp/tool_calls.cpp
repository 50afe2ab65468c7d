// "tools/call": loose JSON arguments checked and typed, the call routed to the read service or the
// preview store, and every outcome, failures included, wrapped as an MCP tool result.
#include <cmath>
#include <limits>
#include <sstream>

#include "json_builders.h"
#include "mcp/tools.h"
#include "mcp/wire_server.h"
#include "tool_parts.h"

namespace ov::mcp {

namespace {

constexpr double kMaxSafeInteger = 9007199254740991.0;  // 2^53 - 1

// Builds the one result shape that every path of callTool returns. A failure is still an ordinary
// result, with its message as the text and isError set; on success isError is left out rather than
// written as false. The modern form adds resultType and _meta.
json::Value toolResult(std::string text, bool isError, bool modern) {
    json::Object result;
    result.emplace("content", arr({obj({{"type", "text"}, {"text", std::move(text)}})}));
    if (isError) result.emplace("isError", true);
    if (modern) {
        result.emplace("resultType", "complete");
        result.emplace("_meta", modernMeta());
    }
    return json::Value(std::move(result));
}

// Accepts an object whose x and y are both finite numbers, and ignores its other members. The
// output is written only on success, so a refused point leaves the caller's value as it was.
bool pointValue(const json::Value* value, Vec2& out) {
    if (!value || !value->is<json::Object>()) return false;
    const std::optional<double> x = json::numberMember(*value, "x");
    const std::optional<double> y = json::numberMember(*value, "y");
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return false;
    out = {*x, *y};
    return true;
}

// JSON numbers arrive as doubles, so a whole number has to be recognised by value: 12.0 is
// accepted, while 12.5, -1 and the string "12" are refused. Above the limit neighbouring integers
// share one double, so 9007199254740993 would silently become another id. A null value, meaning a
// missing member, is refused too.
bool unsignedInteger(const json::Value* value, std::uint64_t& out) {
    const double* d = value ? value->as<double>() : nullptr;
    if (!d || !std::isfinite(*d) || *d < 0 || *d != std::floor(*d) || *d > kMaxSafeInteger) return false;
    out = static_cast<std::uint64_t>(*d);
    return true;
}

// Returns false so that a parser can set its message and leave in one statement; a null error
// pointer just drops the message.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// A missing arguments member reads as an empty object.
const json::Value& argumentsOrEmpty(const json::Value* arguments) {
    // Static because a reference to it is returned; a local value would be gone by the time the
    // caller used it.
    static const json::Value empty(json::Object{});
    return arguments ? *arguments : empty;
}

// The text a client reads after a preview. It carries the preview_id that commit_preview or
// discard_preview needs next, beside the counts before and after.
std::string summaryText(const PreviewSummary& s) {
    std::ostringstream out;
    out << "{\"preview_id\":" << s.previewId << ",\"summary\":{\"entities_before\":" << s.entitiesBefore
        << ",\"entities_after\":" << s.entitiesAfter << ",\"layers_before\":" << s.layersBefore
        << ",\"layers_after\":" << s.layersAfter << ",\"selection_before\":" << s.selectionBefore
        << ",\"selection_after\":" << s.selectionAfter
        << ",\"document_changed\":" << (s.documentChanged ? "true" : "false")
        << ",\"message\":" << json::escape(s.message) << "}}";
    return out.str();
}

}  // namespace

// Called only after service.commit has succeeded. It reports "saved" from whether a writeback is
// configured and does not look at the file itself.
std::string WireServer::committedText(std::uint64_t previewId) const {
    std::string text = "{\"committed\":true,\"preview_id\":" + std::to_string(previewId);
    // Whether the file changed too: without writeback a commit lives only in this server's drawing.
    if (writeback) return text + ",\"saved\":true,\"file\":" + json::escape(documentFile.string()) + "}";
    text += ",\"saved\":false,\"note\":";
    if (documentFile.empty())
        return text + json::escape("no file is served: the commit is only in the server's drawing") + "}";
    return text +
           json::escape("the server runs without --writeback: the commit is only in the server's drawing, and " +
                        documentFile.string() + " is unchanged") +
           "}";
}

// Looks up the tool and branches on its route. The preview routes return from inside the switch; a
// read leaves it and is handled below. Refusals come back as tool results with isError, not as
// exceptions or a separate error type.
json::Value WireServer::callTool(std::string_view name, const json::Value* arguments, bool modern,
                                 const CallControl* control) {
    const ToolSpec* row = findTool(name);
    if (!row) return toolResult("unknown Orvaline tool", true, modern);
    std::uint64_t id = 0;
    // Testing the id also stores it in `id`, so this must run before commit or discard uses that
    // variable. Zero passes unsignedInteger but is refused here.
    const auto previewId = [&] { return arguments && unsignedInteger(arguments->get("preview_id"), id) && id != 0; };
    const std::string idRefusal = std::string(name) + " requires positive preview_id";
    std::string error;
    switch (row->route) {
        case ToolRoute::CommitPreview: {
            // Host policy is tested before the arguments, so a server that does not allow commits
            // gives the same answer whatever id is sent.
            if (!allowCommit) return toolResult("commit_preview denied by Orvaline host policy", true, modern);
            if (!previewId()) return toolResult(idRefusal, true, modern);
            // Stays empty when no writeback is configured, and is passed to commit in that state.
            std::function<bool(std::string*)> persist;
            if (writeback)
                persist = [this](std::string* reason) {
                    // A writeback that fails without saying why gets a general message, so the
                    // refusal is never blank. The reason pointer is read without a test, so
                    // whoever calls this must pass one.
                    if (writeback(reason)) return true;
                    if (reason->empty()) *reason = "post-commit persistence policy failed";
                    return false;
                };
            if (!service.commit(id, &error, control, persist))
                return toolResult(error.empty() ? "preview commit failed" : error, true, modern);
            return toolResult(committedText(id), false, modern);
        }
        case ToolRoute::DiscardPreview:
            if (!previewId()) return toolResult(idRefusal, true, modern);
            if (!service.discard(id)) return toolResult("preview id not found", true, modern);
            return toolResult("{\"discarded\":true,\"preview_id\":" + std::to_string(id) + "}", false, modern);
        // Selecting entities takes the same path as a drawing command: it makes a preview, and the
        // answer is its summary.
        case ToolRoute::Selection:
        case ToolRoute::Command: {
            std::vector<InvocationInput> inputs;
            if (!parseInvocationInputs(name, arguments, inputs, &error)) return toolResult(error, true, modern);
            const std::optional<PreviewSummary> summary = service.preview(name, inputs, &error, control);
            // The preview may fail without filling in an error; the fallback keeps the client from
            // receiving an empty message.
            if (!summary) return toolResult(error.empty() ? "preview failed" : error, true, modern);
            return toolResult(summaryText(*summary), false, modern);
        }
        case ToolRoute::Read: break;
    }
    ReadArguments parsed;
    if (!parseReadArguments(name, arguments, parsed, &error)) return toolResult(error, true, modern);
    ReadResult result = service.read(name, parsed);
    return result.ok ? toolResult(std::move(result.json), false, modern)
                     : toolResult(std::move(result.error), true, modern);
}

bool WireServer::parseReadArguments(std::string_view name, const json::Value* arguments, ReadArguments& out,
                                    std::string* error) const {
    // Clears what the caller passed in, so no id, point or query from an earlier call can remain
    // beside the new ones.
    out = ReadArguments{};
    // A missing member is allowed and reads as {}, but one that is present with another type, such
    // as an array, is refused.
    if (arguments && !arguments->is<json::Object>()) return fail(error, "arguments must be an object");
    const ToolSpec* row = findTool(name);
    if (!row || !row->readArguments) return fail(error, "read tool argument mapper missing");
    return row->readArguments(argumentsOrEmpty(arguments), out, error);
}

bool WireServer::parseInvocationInputs(std::string_view name, const json::Value* arguments,
                                       std::vector<InvocationInput>& out, std::string* error) const {
    out.clear();
    if (arguments && !arguments->is<json::Object>()) return fail(error, "arguments must be an object");
    const ToolSpec* row = findTool(name);
    // A row may name its own reader, as a tool with a plain entity list does; otherwise the
    // general "inputs" form is read. An unknown name also takes the general form, as this function
    // does not refuse it.
    return (row && row->readInputs ? row->readInputs : typedInputs)(argumentsOrEmpty(arguments), out, error);
}

// Takes whatever members are present and ignores them.
bool noArguments(const json::Value&, ReadArguments&, std::string*) { return true; }

// Zero is let through as a well-formed number; whether an entity has that id is decided later by
// the gateway.
bool entityArgument(const json::Value& args, ReadArguments& out, std::string* error) {
    std::uint64_t id = 0;
    if (!unsignedInteger(args.get("entity"), id)) return fail(error, "entity must be a non-negative integer id");
    out.entity = id;
    return true;
}

// Without an id, a type or a text finds entities.
bool entityOrQueryArguments(const json::Value& args, ReadArguments& out, std::string* error) {
    // An id wins over type and text, which are then ignored. With none of the three, the call
    // still goes to entityArgument, so the client is told that an id is missing.
    if (args.get("entity") || (!args.get("type") && !args.get("text"))) return entityArgument(args, out, error);
    EntityQuery query;
    if (const json::Value* type = args.get("type")) {
        const std::optional<std::uint8_t> code =
            type->is<std::string>() ? entityTypeCode(*type->as<std::string>()) : std::nullopt;
        if (!code)
            return fail(error,
                        "type must be one of line, polyline, curve, legacy_hatch, surface, point, "
                        "dimension, text");
        query.type = *code;
    }
    if (const json::Value* text = args.get("text")) {
        // An empty string is refused because it is found in every text and would match them all.
        if (!text->is<std::string>() || text->as<std::string>()->empty())
            return fail(error, "text must be a non-empty string");
        // The query would otherwise look through texts regardless of the type given, so
        // {"type":"line","text":"A1"} is refused instead of returning texts.
        if (query.type && *query.type != static_cast<std::uint8_t>(EntityType::Text))
            return fail(error, "text finds entities of type text only");
        query.text = *text->as<std::string>();
    }
    // When the member is absent nothing is written, and the query keeps its default; the limit
    // below works the same way.
    if (const json::Value* after = args.get("after"); after && !unsignedInteger(after, query.after))
        return fail(error, "after must be a non-negative integer id");
    if (const json::Value* limit = args.get("limit");
        limit && (!unsignedInteger(limit, query.limit) || query.limit < 1 || query.limit > kMaxEntityMatches))
        return fail(error, "limit must be an integer from 1 to " + std::to_string(kMaxEntityMatches));
    // The query reaches the caller only once all its parts have passed. A limit out of range has
    // by then been stored in the local query, but it goes no further.
    out.query = std::move(query);
    return true;
}

bool twoPointArguments(const json::Value& args, ReadArguments& out, std::string* error) {
    Vec2 a, b;
    if (!pointValue(args.get("a"), a) || !pointValue(args.get("b"), b))
        return fail(error, "measure_distance requires a={x,y} and b={x,y}");
    out.a = a;
    out.b = b;
    return true;
}

bool entityListInputs(const json::Value& args, std::vector<InvocationInput>& out, std::string* error) {
    // A missing member and one that is not an array both end as a null pointer and get the same
    // refusal. An empty array is accepted and gives no inputs.
    const json::Array* entities = args.get("entities") ? args.get("entities")->as<json::Array>() : nullptr;
    if (!entities) return fail(error, "select_entities requires entities array");
    out.reserve(entities->size());
    for (const json::Value& item : *entities) {
        InvocationInput input;
        input.kind = InvocationKind::Entity;
        // The first bad id refuses the whole list. Ids read before it are still in `out`, so a
        // caller must not use the list after a false result.
        if (!unsignedInteger(&item, input.entity)) return fail(error, "entities must contain integer native ids");
        out.push_back(std::move(input));
    }
    return true;
}

// Turns the "inputs" array into typed answers, keeping their order. The kind decides which other
// members are required, and the first bad item ends the reading with a message.
bool typedInputs(const json::Value& args, std::vector<InvocationInput>& out, std::string* error) {
    const json::Value* inputsMember = args.get("inputs");
    // A command may be called without any inputs, so a missing member is a success with an empty
    // list.
    if (!inputsMember) return true;
    const json::Array* inputs = inputsMember->as<json::Array>();
    if (!inputs) return fail(error, "inputs must be an array");
    // Checked before the reserve and the loop, so an oversized array costs neither memory nor
    // parsing here.
    if (inputs->size() > kMaxCommandInputs) return fail(error, "too many command inputs");
    out.reserve(inputs->size());
    for (const json::Value& item : *inputs) {
        if (!item.is<json::Object>()) return fail(error, "each input must be an object");
        const std::optional<std::string_view> kind = json::stringMember(item, "kind");
        if (!kind) return fail(error, "input.kind is required");
        InvocationInput input;
        if (*kind == "token") {
            const std::optional<std::string_view> value = json::stringMember(item, "value");
            if (!value) return fail(error, "token input requires string value");
            input.kind = InvocationKind::Token;
            input.value = std::string(*value);
        } else if (*kind == "point") {
            input.kind = InvocationKind::Point;
            // The coordinates are members of the input itself, so the item is read as the point:
            // {"kind":"point","x":1,"y":2}.
            if (!pointValue(&item, input.point)) return fail(error, "point input requires finite x and y");
        } else if (*kind == "block") {
            input.kind = InvocationKind::Block;
            if (!unsignedInteger(item.get("id"), input.block)) return fail(error, "block input requires integer id");
        } else if (*kind == "entity") {
            input.kind = InvocationKind::Entity;
            if (!unsignedInteger(item.get("id"), input.entity)) return fail(error, "entity input requires integer id");
            // The pick point is optional, but once present it must be valid; a bad one is refused
            // rather than dropped.
            if (const json::Value* pick = item.get("pick")) {
                Vec2 at;
                if (!pointValue(pick, at)) return fail(error, "entity pick requires x and y");
                input.pick = at;
            }
        } else {
            return fail(error, "unsupported input.kind");
        }
        out.push_back(std::move(input));
    }
    return true;
}

}  // namespace ov::mcp
