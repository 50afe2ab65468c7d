// The inputs of the command-preview tools: the objects a tool acts on, taken from its leading inputs, the
// layer name of the layer tools, and the answers in order.
#include "write_inputs.h"

#include <algorithm>
#include <cstdio>

#include "core/document/document.h"
#include "core/drawing/layer_table.h"
#include "core/geometry/ascii_text.h"
#include "util/json/json.h"

namespace ov::mcp {

namespace {

// Which leading inputs name the objects of a tool's command.
enum class Objects : std::uint8_t {
    None,
    EntitiesAndBlocks,  // MOVE, ROTATE, MIRROR take block instances too
    One,                // OFFSET takes exactly one curve
    TwoOrMore,          // JOIN
    EntitiesThenPath,   // ARRAYCURVE: the last entity of the run is the path, not one of the objects
    Entities,
};

Objects objectsOf(std::uint8_t kind) {
    switch (kind) {
        case 10:
        case 11:
        case 12: return Objects::EntitiesAndBlocks;
        case 13: return Objects::One;
        case 14: return Objects::TwoOrMore;
        case 15: return Objects::EntitiesThenPath;
        case 16: return Objects::Entities;
        default: return Objects::None;
    }
}

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

std::string failedInput(std::size_t position, const std::string& reason) {
    return "MCP command input failed: input " + std::to_string(position) + ": " + reason;
}

InvocationInput tokenInput(std::string value) {
    InvocationInput input;
    input.kind = InvocationKind::Token;
    input.value = std::move(value);
    return input;
}

std::string g17(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The two layer tools: a single token is the layer's name.
bool planLayer(const ToolSpec& row, std::span<const InvocationInput> inputs, CommandPlan& plan) {
    if (inputs.size() != 1 || inputs.front().kind != InvocationKind::Token) return false;
    const std::string& name = inputs.front().value;
    if (row.kind == 8) {
        plan.steps.push_back({tokenInput("SET"), 0});
        plan.steps.push_back({tokenInput(name), 1, true});
        return true;
    }
    plan.newLayerName = name;
    plan.steps.push_back({tokenInput("LAYER"), 0, false, true});
    plan.steps.push_back({tokenInput("RENAME"), 0});
    CommandStep id{tokenInput(""), 0, true};
    id.currentLayerId = true;
    plan.steps.push_back(id);
    plan.steps.push_back({tokenInput(name), 1, true});
    return true;
}

}  // namespace

const char* inputsDescription(std::uint8_t kind) {
    switch (kind) {
        case 8:
            return "One token: the name or id of the layer to make current, such as {\"kind\":\"token\",\"value\":"
                   "\"Walls\"}. Two or more tokens are typed at LAYER's prompts as they stand, an option word "
                   "first (SET, NEW, MAKE, ON, OFF, FREEZE, THAW, LOCK, UNLOCK, ...).";
        case 9:
            return "Optional: one token, the name of the new layer. The layer is added and made current; without a "
                   "name it is called \"Layer N\" with the first free number.";
        case 10:
            return "The objects to move first: entity inputs, and block inputs for block instances; leave them out "
                   "to move the committed selection, or start with the token \"ALL\" to move everything. Then the "
                   "base point and the second point, as point inputs or as tokens such as \"10,5\" or \"@10,0\" "
                   "(relative to the base point).";
        case 11:
            return "The objects to rotate first: entity and block inputs, none for the committed selection, or the "
                   "token \"ALL\". Then the base point (a point input or a token \"x,y\") and the angle in degrees, "
                   "counter-clockwise, as a token such as \"90\".";
        case 12:
            return "The objects to mirror first: entity and block inputs, none for the committed selection, or the "
                   "token \"ALL\". Then the two points of the mirror line, as point inputs or tokens \"x,y\". The "
                   "objects are mirrored in place.";
        case 13:
            return "The one curve to offset first: an entity input, or none for a committed selection of one "
                   "entity. Then the distance as a token such as \"5\", then a point on the side to offset to.";
        case 14:
            return "The curves to join into one: two or more entity inputs that meet end to end in one unbranched "
                   "chain, or none to join the committed selection.";
        case 15:
            return "The objects to copy first: entity inputs, or none for the committed selection. Then the path: "
                   "one more entity input, a line, polyline or curve. Then the item count along the path, two or "
                   "more, as a token such as \"5\": the objects are the first item, so 5 makes 4 copies, spaced "
                   "evenly along the path.";
        case 16:
            return "The closed polylines or curves that bound the surface: entity inputs, or none for the "
                   "committed selection.";
        default: return "The answers to the command's prompts, in order.";
    }
}

std::string describeInput(const InvocationInput& input) {
    switch (input.kind) {
        case InvocationKind::Token: return "token " + json::escape(input.value);
        case InvocationKind::Point: return "point (" + g17(input.point.x) + ", " + g17(input.point.y) + ")";
        case InvocationKind::Entity: return "entity " + std::to_string(input.entity);
        case InvocationKind::Block: return "block " + std::to_string(input.block);
    }
    return "input";
}

bool planCommand(const ToolSpec& row, std::span<const InvocationInput> inputs, const Document& live, CommandPlan& plan,
                 std::string* error) {
    plan = CommandPlan{};
    if ((row.kind == 8 || row.kind == 9) && planLayer(row, inputs, plan)) {
        if (row.kind == 9) {
            if (plan.newLayerName.find_first_not_of(" \t") == std::string::npos)
                return fail(error, failedInput(1, "a layer name must not be empty"));
            if (const char* refused = layerNameRefusal(plan.newLayerName)) return fail(error, failedInput(1, refused));
            if (live.layers.find(plan.newLayerName))
                return fail(error, failedInput(1, "a layer named " + json::escape(plan.newLayerName) +
                                                      " already exists; set_current_layer makes it current"));
        }
        return true;
    }

    std::size_t next = 0;
    const Objects objects = objectsOf(row.kind);
    if (objects != Objects::None) {
        const bool blocks = objects == Objects::EntitiesAndBlocks;
        plan.editsInPlace = blocks;
        std::size_t run = 0;
        while (run < inputs.size() &&
               (inputs[run].kind == InvocationKind::Entity || (blocks && inputs[run].kind == InvocationKind::Block)))
            ++run;
        // A path after the objects stays an answer of its own.
        if (objects == Objects::EntitiesThenPath) run = run >= 2 ? run - 1 : 0;
        for (std::size_t i = 0; i < run; ++i) {
            const InvocationInput& input = inputs[i];
            if (input.kind == InvocationKind::Entity) {
                if (!live.geometry.exists(input.entity))
                    return fail(error,
                                failedInput(i + 1, "no entity " + std::to_string(input.entity) + " in the drawing"));
                // An id given twice (two search results joined) is still one object, edited once.
                if (std::find(plan.entities.begin(), plan.entities.end(), input.entity) == plan.entities.end())
                    plan.entities.push_back(input.entity);
            } else {
                if (!live.blocks.instance(input.block))
                    return fail(error, failedInput(i + 1, "no block instance " + std::to_string(input.block) +
                                                              " in the drawing"));
                if (std::find(plan.blocks.begin(), plan.blocks.end(), input.block) == plan.blocks.end())
                    plan.blocks.push_back(input.block);
            }
        }
        const std::size_t count = plan.entities.size() + plan.blocks.size();
        if (run > 0) {
            plan.objectsGiven = true;
            if (objects == Objects::One && count != 1)
                return fail(error, failedInput(2, std::string(row.name) + " takes one object; " +
                                                      std::to_string(count) + " given"));
            if (objects == Objects::TwoOrMore && count < 2)
                return fail(error, failedInput(1, std::string(row.name) + " takes two or more objects; " +
                                                      std::to_string(count) + " given"));
            next = run;
        } else if (!inputs.empty() && inputs.front().kind == InvocationKind::Token) {
            // CURRENT names the committed selection, ALL every object (the command's own answer to its object
            // prompt); any other first token answers whatever the command asks with the committed selection.
            const std::string word = upperAscii(inputs.front().value);
            if (word == "CURRENT") {
                if (live.selectedEntities.empty() && (!blocks || live.selectedBlockInstances.empty()))
                    return fail(error, failedInput(1,
                                                   "CURRENT names the committed selection, which is empty "
                                                   "(select_entities and commit_preview make one)"));
                next = 1;
            } else if (word == "ALL") {
                plan.noSelection = true;
            }
        }
    }
    for (std::size_t i = next; i < inputs.size(); ++i) plan.steps.push_back({inputs[i], i + 1});
    return true;
}

}  // namespace ov::mcp
