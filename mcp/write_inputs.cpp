// The inputs of the command-preview tools: the objects a tool acts on, taken from its leading inputs, the
// layer name of the layer tools, and the answers in order.
#include "write_inputs.h"

#include <algorithm>
#include <cstdio>

#include "core/document/document.h"
#include "core/drawing/layer_table.h"
#include "core/geometry/ascii_text.h"
#include "tool_parts.h"
#include "util/json/json.h"

namespace ov::mcp {

namespace {

// Returns false so that a plan can refuse in one statement with "return fail(...)". A null error
// drops the text but still refuses.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// The position is 1-based, as in CommandStep::origin, so callers holding an index pass i + 1.
std::string failedInput(std::size_t position, const std::string& reason) {
    return "MCP command input failed: input " + std::to_string(position) + ": " + reason;
}

InvocationInput tokenInput(std::string value) {
    InvocationInput input;
    input.kind = InvocationKind::Token;
    input.value = std::move(value);
    return input;
}

// Seventeen significant digits are enough to read back the same double, at the price of texts such
// as 0.10000000000000001 for 0.1. The longest result has 24 characters, so the buffer cannot
// truncate it.
std::string g17(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

}  // namespace

std::string describeInput(const InvocationInput& input) {
    switch (input.kind) {
        case InvocationKind::Token: return "token " + json::escape(input.value);
        case InvocationKind::Point: return "point (" + g17(input.point.x) + ", " + g17(input.point.y) + ")";
        case InvocationKind::Entity: return "entity " + std::to_string(input.entity);
        case InvocationKind::Block: return "block " + std::to_string(input.block);
    }
    // Reached only by a kind outside the four enumerators; the switch has no default.
    return "input";
}

bool planSetLayer(const ToolSpec& row, std::span<const InvocationInput> inputs, const Document& live, CommandPlan& plan,
                  std::string* error) {
    // Only a lone token is read as a layer name. Two tokens such as "OFF", "Walls" go to LAYER's
    // prompts as they stand.
    if (inputs.size() != 1 || inputs.front().kind != InvocationKind::Token)
        return planAnswers(row, inputs, live, plan, error);
    plan = CommandPlan{};
    // Origin 0 marks SET as a word the client did not send; the name below has origin 1, the
    // client's own input.
    plan.steps.push_back({tokenInput("SET"), 0});
    // The last flag sets whole, so a name with blanks, such as "Ground Floor", stays one answer.
    plan.steps.push_back({tokenInput(inputs.front().value), 1, true});
    return true;
}

// LAYERADD adds the layer under a free name, which LAYER RENAME then changes to the one asked for.
bool planNewLayer(const ToolSpec& row, std::span<const InvocationInput> inputs, const Document& live, CommandPlan& plan,
                  std::string* error) {
    // With no inputs, planAnswers yields a plan without steps, and LAYERADD picks the name itself.
    if (inputs.size() != 1 || inputs.front().kind != InvocationKind::Token)
        return planAnswers(row, inputs, live, plan, error);
    plan = CommandPlan{};
    const std::string& name = inputs.front().value;
    // An empty string also gives npos, so this catches both no characters and blanks alone.
    if (name.find_first_not_of(" \t") == std::string::npos)
        return fail(error, failedInput(1, "a layer name must not be empty"));
    // layerNameRefusal gives null for an acceptable name, otherwise the reason that goes into the
    // message.
    if (const char* refused = layerNameRefusal(name)) return fail(error, failedInput(1, refused));
    // Checked before any step is planned, so a taken name is refused here and not at the RENAME,
    // after LAYERADD has already added a layer.
    if (live.layers.find(name))
        return fail(error, failedInput(1, "a layer named " + json::escape(name) +
                                              " already exists; set_current_layer makes it current"));
    plan.newLayerName = name;
    // The last flag sets startsCommand: LAYER is a new command and has to wait until LAYERADD has
    // finished.
    plan.steps.push_back({tokenInput("LAYER"), 0, false, true});
    plan.steps.push_back({tokenInput("RENAME"), 0});
    // The id cannot be known while planning, because the layer does not exist yet. LAYERADD makes
    // its layer current, so the current layer at this step is the one to rename.
    CommandStep id{tokenInput(""), 0, true};
    id.currentLayerId = true;
    plan.steps.push_back(id);
    plan.steps.push_back({tokenInput(name), 1, true});
    return true;
}

// Splits the inputs at next: those before it name objects, those from it on become steps. For move
// with entity 5, "0,0" and "@10,0", entities is {5} and the two tokens become steps with origins 2
// and 3. On failure the plan may be partly filled and must not be used.
bool planAnswers(const ToolSpec& row, std::span<const InvocationInput> inputs, const Document& live, CommandPlan& plan,
                 std::string* error) {
    plan = CommandPlan{};
    std::size_t next = 0;
    const CommandObjects objects = row.objects;
    if (objects != CommandObjects::None) {
        const bool blocks = objects == CommandObjects::EntitiesAndBlocks;
        plan.editsInPlace = blocks;
        std::size_t run = 0;
        // Counts the unbroken leading run of objects; an entity after the first token or point is
        // an answer. For EntitiesThenPath the run gives up its last entity: 4, 5, 9 leaves 4 and 5
        // as objects and 9 as the path, while a lone 9 is the path and the committed selection
        // supplies the objects.
        while (run < inputs.size() &&
               (inputs[run].kind == InvocationKind::Entity || (blocks && inputs[run].kind == InvocationKind::Block)))
            ++run;
        // A path after the objects stays an answer of its own.
        if (objects == CommandObjects::EntitiesThenPath) run = run >= 2 ? run - 1 : 0;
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
        // Counted after duplicates are dropped, so entity 5 given twice is one object: enough for
        // offset, too few for join. The size of a committed selection is not checked here.
        const std::size_t count = plan.entities.size() + plan.blocks.size();
        if (run > 0) {
            plan.objectsGiven = true;
            if (objects == CommandObjects::One && count != 1)
                return fail(error, failedInput(2, std::string(row.name) + " takes one object; " +
                                                      std::to_string(count) + " given"));
            if (objects == CommandObjects::TwoOrMore && count < 2)
                return fail(error, failedInput(1, std::string(row.name) + " takes two or more objects; " +
                                                      std::to_string(count) + " given"));
            next = run;
        } else if (!inputs.empty() && inputs.front().kind == InvocationKind::Token) {
            // CURRENT names the committed selection, ALL every object (the command's own answer to its object
            // prompt); any other first token answers whatever the command asks with the committed selection.
            const std::string word = upperAscii(inputs.front().value);
            // CURRENT is consumed here and does not become a step; objectsGiven stays false, which
            // keeps the committed selection. Selected blocks count only for commands that take
            // blocks.
            if (word == "CURRENT") {
                if (live.selectedEntities.empty() && (!blocks || live.selectedBlockInstances.empty()))
                    return fail(error, failedInput(1,
                                                   "CURRENT names the committed selection, which is empty "
                                                   "(select_entities and commit_preview make one)"));
                next = 1;
            } else if (word == "ALL") {
                // next stays 0, so ALL is also passed on as the first step, to answer the object
                // prompt.
                plan.noSelection = true;
            }
        }
    }
    // Origins count from the client's first input, even when leading ones were taken as objects.
    for (std::size_t i = next; i < inputs.size(); ++i) plan.steps.push_back({inputs[i], i + 1});
    return true;
}

}  // namespace ov::mcp
