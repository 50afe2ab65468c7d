#pragma once
// The real back end of the imported-DWG promotions: the whole drawing expanded through its semantic store,
// and selected imported objects matched to the editable entities and block instances of that expansion.
// Programs install it at start with setSemanticPromotionBackend.

#include "core/document/semantic_promotion.h"

namespace ov {

SemanticPromotionBackend semanticPromotionBackend();

}  // namespace ov
