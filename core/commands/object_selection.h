#pragma once
// How the editing commands take objects: a typed id or pick, ALL or CURRENT through the runtime's selection
// step, and the document's selection at start. Entities that belong to a block definition are reachable only
// while their own definition is being block-edited; anywhere else editing one would leave its definition
// pointing at an erased entity or with stale bounds.

#include <cstdint>
#include <string>
#include <vector>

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

// While it lives, a selection that a command left (Document::selectionFromCommand) is out of the document's
// lists, so that what starts then does not take it unasked; it comes back, less what was erased meanwhile,
// unless something else was selected meanwhile.
class CommandSelectionAside {
public:
    explicit CommandSelectionAside(Document& doc);
    ~CommandSelectionAside();
    CommandSelectionAside(const CommandSelectionAside&) = delete;
    CommandSelectionAside& operator=(const CommandSelectionAside&) = delete;

private:
    Document& doc_;
    bool taken_ = false;
    std::vector<std::uint64_t> entities_;
    std::vector<std::uint64_t> instances_;
};

}  // namespace ov
