#pragma once
// Turning an imported DWG drawing, held as its semantic store, into editable native geometry before a
// command changes imported objects or an export writes the drawing. The document model decides the cases
// that need no semantic store (nothing imported, nothing selected, native edits already beside the imported
// graph); the expansion itself belongs to the semantic store, which a program installs here as the promotion
// back end. Without one, a document that holds an imported drawing is refused with a plain message and left
// unchanged.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ov {

struct Document;

using PromotionProgress = std::function<void(std::uint64_t, std::uint64_t, std::string_view)>;

// True at once without an imported drawing; refused when native entities, block definitions or block
// instances already exist beside it; otherwise the whole imported drawing becomes editable.
bool promoteSemanticDwgToEditable(Document& document, std::string* error, PromotionProgress progress = {});

// With no imported object selected: true, or false (no message) when textOnly is set. Otherwise the selected
// imported objects become the matching editable native entities and block instances, all or nothing.
bool promoteSemanticSelectionForEditing(Document& document, std::string* error, bool textOnly);

// The semantic store's side of the two promotions, called only for a document that holds an imported
// drawing (after the checks above). Each works on copies and changes the document only on success.
struct SemanticPromotionBackend {
    std::function<bool(Document&, std::string*, PromotionProgress)> promoteDocument;
    std::function<bool(Document&, std::string*, bool)> promoteSelection;
};

// Installs the back end for the whole process (empty members uninstall); set once at program start.
void setSemanticPromotionBackend(SemanticPromotionBackend backend);

}  // namespace ov
