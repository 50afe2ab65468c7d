#pragma once
// Turning an imported DWG drawing, held as its semantic store, into editable native geometry before a
// command changes imported objects or an export writes the drawing. Matching selected imported objects to
// the expansion needs picking and lives with it (promoteSemanticSelectionForEditing, core/interaction).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ov {

struct Document;
struct DwgMaterializedIds;

using PromotionProgress = std::function<void(std::uint64_t, std::uint64_t, std::string_view)>;

// True at once without an imported drawing; refused when native entities, block definitions or block
// instances already exist beside it. Otherwise the store's editable expansion replaces the imported drawing,
// the user's layer states kept, and the selections and edit contexts are cleared. All or nothing: a failed
// expansion leaves the document as it was. ids, when given, receives what the model-space objects became.
bool promoteSemanticDwgToEditable(Document& document, std::string* error, PromotionProgress progress = {},
                                  DwgMaterializedIds* ids = nullptr);

}  // namespace ov
