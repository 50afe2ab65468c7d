#pragma once
// The block and reference commands (BLOCKEDIT, XREFEDIT, XCLIP, EXPLODE) work on one native block instance.
// When the user selected one object of an imported drawing instead, the drawing is made editable and the
// instance that the object's block reference became becomes the selection.

#include <string>

namespace ov {

struct Document;

// True at once without an imported drawing. Otherwise exactly one imported object must be selected; the
// whole drawing is promoted on a copy, and the instance that the object's model-space INSERT cell became there
// (picked again at the object's point only when the expansion did not record the cell) must exist.
// Only then does the copy replace the document, with that instance as its only selection; on false the
// document is unchanged and `reason` says why.
bool promoteSingleSemanticSelectionToNativeBlock(Document& document, std::string* reason);

}  // namespace ov
