#pragma once
// How the editing commands take objects: a typed id or pick, ALL or CURRENT through the runtime's selection
// step, and the document's selection at start. Entities that belong to a block definition are reachable only
// while their own definition is being block-edited; anywhere else editing one would leave its definition
// pointing at an erased entity or with stale bounds.

#include <cstdint>
#include <string>

namespace ov {

class CommandRuntime;
struct Document;

// The entity exists and is not a definition component, or it is a component of the definition under edit.
bool reachableEntity(const Document& document, std::uint64_t id);

// The selection step, refusing definition components that are not reachable; true when the command now
// holds at least one entity or instance.
bool takeSelection(CommandRuntime& rt, const std::string& token);

// The document's selected entities (the reachable ones) and block instances become the command's; true
// when the document had any.
bool takeDocumentSelection(CommandRuntime& rt);

}  // namespace ov
