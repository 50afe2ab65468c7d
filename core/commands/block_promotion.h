#pragma once
// The block and reference commands (BLOCKEDIT, XREFEDIT, XCLIP, EXPLODE) work on one native block instance.
// When the user selected one object of an imported drawing instead, the drawing is made editable and the
// instance that now stands where the object was picked becomes the selection.

#include <string>

namespace ov {

struct Document;

// True at once without an imported drawing. Otherwise exactly one imported object must be selected; the
// whole drawing is promoted on a copy, the object is picked again there and must lie in a block instance.
// Only then does the copy replace the document, with that instance as its only selection; on false the
// document is unchanged and `reason` says why.
bool promoteSingleSemanticSelectionToNativeBlock(Document& document, std::string* reason);

}  // namespace ov
