// The tool table: one row per tool, in catalogue order.
#include "mcp/tools.h"
#include "tool_parts.h"

namespace ov::mcp {

namespace {

// Each row built by commandTool carries this one text, so it must stay true of every runtime
// command in the table. What differs between commands, such as the order of points, distances and
// angles, belongs in the row's inputsDescription.
constexpr const char* kCommandPreviewDescription =
    "Create a detached deterministic preview through Orvaline CommandRuntime. Supply the command prompt sequence "
    "as typed inputs; the live document is unchanged until commit_preview.";

// A read tool: nothing changes, and the same call gives the same answer.
constexpr ToolSpec readTool(std::string_view name, const char* title, const char* description,
                            json::Value (*inputSchema)(const ToolSpec&),
                            bool (*readArguments)(const json::Value&, ReadArguments&, std::string*),
                            ReadResult (*read)(const Gateway&, const ReadArguments&)) {
    // The flags after the title are positional, so their order has to follow ToolPresentation.
    // Fields not named here, among them readInputs, command and plan, keep ToolSpec's defaults.
    // The two function pointers belong together: readArguments fills the ReadArguments that read
    // takes, so measure_distance pairs twoPointArguments with readDistance, and get_layers pairs
    // noArguments with readLayers.
    return {.name = name,
            .presentation = {title, true, false, true},
            .description = description,
            .inputSchema = inputSchema,
            .route = ToolRoute::Read,
            .deterministic = true,
            .readArguments = readArguments,
            .read = read};
}

// A tool that previews the runtime command `command` run on the client's typed inputs.
constexpr ToolSpec commandTool(std::string_view name, ToolPresentation presentation, std::string_view command,
                               CommandObjects objects, const char* inputsDescription,
                               bool (*plan)(const ToolSpec&, std::span<const InvocationInput>, const Document&,
                                            CommandPlan&, std::string*) = planAnswers) {
    // typedInputs turns the client's JSON into InvocationInputs, and plan turns those into a
    // CommandPlan. The value of objects is read back from the row by planAnswers, which uses it to
    // decide how many leading inputs are objects rather than answers. planSetLayer and
    // planNewLayer pass every input shape but a single token on to planAnswers, so their rows need
    // CommandObjects::None for all inputs to stay answers.
    return {.name = name,
            .presentation = presentation,
            .description = kCommandPreviewDescription,
            .inputSchema = commandInputsSchema,
            .route = ToolRoute::Command,
            .deterministic = true,
            .detachedPreview = true,
            .readInputs = typedInputs,
            .command = command,
            .objects = objects,
            .inputsDescription = inputsDescription,
            .plan = plan};
}

// A row's route, objects and plan decide how its inputs are treated, while inputsDescription tells
// clients the same rules in words; nothing ties the two together, so change them as a pair. For
// example, offset is CommandObjects::One and its text asks for one curve, and arraycurve is
// EntitiesThenPath and its text puts the path after the objects. Names must be unique, because
// findTool stops at the first match and a second row of the same name would not be reached by it.
// The commit and discard rows take only a preview id, so they set no input reader or plan.
constexpr ToolSpec kRows[] = {
    readTool("get_document_info", "Document summary",
             "Read deterministic document counts, current layer, revision and CTB state.", noArgumentsSchema,
             noArguments, readDocumentInfo),
    readTool("get_selection", "Current selection", "Read the current native entity/block selection.", noArgumentsSchema,
             noArguments, readSelection),
    readTool("get_layers", "Layers", "List document layers and their visibility/lock/plot properties.",
             noArgumentsSchema, noArguments, readLayers),
    readTool("get_entity", "Read or find entities",
             "Read one native entity's type, layer/style and world bounds by id.", entityOrQuerySchema,
             entityOrQueryArguments, readEntities),
    readTool("query_xrefs", "External references",
             "List XREF placements from the clean XrefRegistry authority when available.", noArgumentsSchema,
             noArguments, readXrefs),
    readTool("measure_distance", "Measure a distance", "Measure Euclidean model-space distance between two points.",
             twoPointsSchema, twoPointArguments, readDistance),
    readTool("measure_area", "Measure an area", "Measure a closed native entity/surface area by entity id.",
             closedEntitySchema, entityArgument, readArea),
    {.name = "select_entities",
     .presentation = {"Preview a new selection", false, false, true},
     .description = "Preview replacement of the session entity selection. No geometry mutation occurs until commit "
                    "policy permits it.",
     .inputSchema = entityListSchema,
     .route = ToolRoute::Selection,
     .deterministic = true,
     .detachedPreview = true,
     .readInputs = entityListInputs},
    commandTool("set_current_layer", {"Preview setting the current layer", false, false, true}, "LAYER",
                CommandObjects::None,
                "One token: the name or id of the layer to make current, such as {\"kind\":\"token\",\"value\":"
                "\"Walls\"}. Two or more tokens are typed at LAYER's prompts as they stand, an option word first "
                "(SET, NEW, MAKE, ON, OFF, FREEZE, THAW, LOCK, UNLOCK, ...).",
                planSetLayer),
    commandTool("create_layer", {"Preview a new layer", false, false, false}, "LAYERADD", CommandObjects::None,
                "Optional: one token, the name of the new layer. The layer is added and made current; without a "
                "name it is called \"Layer N\" with the first free number.",
                planNewLayer),
    commandTool("move", {"Preview moving objects", false, true, false}, "MOVE", CommandObjects::EntitiesAndBlocks,
                "The objects to move first: entity inputs, and block inputs for block instances; leave them out to "
                "move the committed selection, or start with the token \"ALL\" to move everything. Then the base "
                "point and the second point, as point inputs or as tokens such as \"10,5\" or \"@10,0\" (relative "
                "to the base point)."),
    commandTool("rotate", {"Preview rotating objects", false, true, false}, "ROTATE", CommandObjects::EntitiesAndBlocks,
                "The objects to rotate first: entity and block inputs, none for the committed selection, or the "
                "token \"ALL\". Then the base point (a point input or a token \"x,y\") and the angle in degrees, "
                "counter-clockwise, as a token such as \"90\"."),
    commandTool("mirror", {"Preview mirroring objects", false, true, false}, "MIRROR",
                CommandObjects::EntitiesAndBlocks,
                "The objects to mirror first: entity and block inputs, none for the committed selection, or the "
                "token \"ALL\". Then the two points of the mirror line, as point inputs or tokens \"x,y\". The "
                "objects are mirrored in place."),
    commandTool("offset", {"Preview an offset copy of a curve", false, false, false}, "OFFSET", CommandObjects::One,
                "The one curve to offset first: an entity input, or none for a committed selection of one entity. "
                "Then the distance as a token such as \"5\", then a point on the side to offset to."),
    commandTool("join", {"Preview joining curves into one", false, true, false}, "JOIN", CommandObjects::TwoOrMore,
                "The curves to join into one: two or more entity inputs that meet end to end in one unbranched "
                "chain, or none to join the committed selection."),
    commandTool("arraycurve", {"Preview copies along a path", false, false, false}, "ARRAYCURVE",
                CommandObjects::EntitiesThenPath,
                "The objects to copy first: entity inputs, or none for the committed selection. Then the path: one "
                "more entity input, a line, polyline or curve. Then the item count along the path, two or more, as "
                "a token such as \"5\": the objects are the first item, so 5 makes 4 copies, spaced evenly along "
                "the path."),
    commandTool("planarsrf", {"Preview a surface inside closed curves", false, false, false}, "PLANARSRF",
                CommandObjects::Entities,
                "The closed polylines or curves that bound the surface: entity inputs, or none for the committed "
                "selection."),
    {.name = "commit_preview",
     .presentation = {"Commit a preview into the drawing", false, true, true},
     .description = "Commit one previously detached preview. This tool exists only when the Orvaline host was "
                    "started with explicit commit permission.",
     .inputSchema = previewIdSchema,
     .route = ToolRoute::CommitPreview},
    {.name = "discard_preview",
     .presentation = {"Discard a preview", false, false, true},
     .description = "Discard a detached preview without changing the live document.",
     .inputSchema = previewIdSchema,
     .route = ToolRoute::DiscardPreview},
};

}  // namespace

// The span views kRows without copying it and takes its length from the array, so a new row
// appears here and in findTool with no count to update. The array has static storage, which keeps
// the view valid for the whole run.
constexpr std::span<const ToolSpec> kTools{kRows};

// The match is exact and case-sensitive, so "move" finds a row and "MOVE", the runtime command
// word, does not. No host policy is consulted: commit_preview is found like any other row, whether
// or not commits are permitted. A linear scan is enough for a table this short.
const ToolSpec* findTool(std::string_view name) {
    // Iterating by reference matters: the address returned is that of the row in kRows. With a
    // copy per iteration, it would point at a local that ends with the loop.
    for (const ToolSpec& tool : kTools)
        if (tool.name == name) return &tool;
    // Null means that no row has this name; an empty name ends here too, since every row is named.
    // Callers must test for it before using the row.
    return nullptr;
}

}  // namespace ov::mcp
