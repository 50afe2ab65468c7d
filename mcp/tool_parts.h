#pragma once
// The parts the rows of the tool table are made of, each defined beside the code it belongs with: input
// schemas in tool_catalogue.cpp, argument readers in tool_calls.cpp, read answers in read_tools.cpp and
// command plans in write_inputs.cpp.

#include <span>
#include <string>
#include <vector>

#include "mcp/service.h"
#include "mcp/tools.h"
#include "util/json/json.h"

namespace ov::mcp {

// ---- Input schemas ----
json::Value noArgumentsSchema(const ToolSpec&);
json::Value entityOrQuerySchema(const ToolSpec&);  // get_entity
json::Value closedEntitySchema(const ToolSpec&);   // measure_area
json::Value twoPointsSchema(const ToolSpec&);
json::Value entityListSchema(const ToolSpec&);  // select_entities
json::Value commandInputsSchema(const ToolSpec& row);
json::Value previewIdSchema(const ToolSpec&);

// ---- Arguments of the read tools ----
bool noArguments(const json::Value& arguments, ReadArguments& out, std::string* error);
bool entityOrQueryArguments(const json::Value& arguments, ReadArguments& out, std::string* error);
bool entityArgument(const json::Value& arguments, ReadArguments& out, std::string* error);
bool twoPointArguments(const json::Value& arguments, ReadArguments& out, std::string* error);

// ---- Inputs of the preview tools ----
bool entityListInputs(const json::Value& arguments, std::vector<InvocationInput>& out, std::string* error);
bool typedInputs(const json::Value& arguments, std::vector<InvocationInput>& out, std::string* error);

// ---- Answers of the read tools ----
ReadResult readDocumentInfo(const Gateway& gateway, const ReadArguments& arguments);
ReadResult readSelection(const Gateway& gateway, const ReadArguments& arguments);
ReadResult readLayers(const Gateway& gateway, const ReadArguments& arguments);
ReadResult readEntities(const Gateway& gateway, const ReadArguments& arguments);
ReadResult readXrefs(const Gateway& gateway, const ReadArguments& arguments);
ReadResult readDistance(const Gateway& gateway, const ReadArguments& arguments);
ReadResult readArea(const Gateway& gateway, const ReadArguments& arguments);

// ---- Plans of the command tools ----
// The inputs answered in order, after the objects the row's leading inputs name.
bool planAnswers(const ToolSpec& row, std::span<const InvocationInput> inputs, const Document& live, CommandPlan& plan,
                 std::string* error);
// A single token names the layer to make current, or the new layer; other inputs are answered in order.
bool planSetLayer(const ToolSpec& row, std::span<const InvocationInput> inputs, const Document& live, CommandPlan& plan,
                  std::string* error);
bool planNewLayer(const ToolSpec& row, std::span<const InvocationInput> inputs, const Document& live, CommandPlan& plan,
                  std::string* error);

}  // namespace ov::mcp
