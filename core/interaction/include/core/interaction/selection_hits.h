#pragma once
// What a pick or a rectangle takes, and how it merges into the document's selection: the three hit lists,
// the combine modes of a click or drag (Shift removes, Ctrl adds, plain replaces), selection by resolved
// colour and by layer. Everything runs on the thread that owns the document.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/document/document_state.h"

namespace ov {

struct Document;

// A picked object: a block instance when blockInstance is non-zero, else the native entity.
struct LogicalSelectionTarget {
    std::uint64_t entity = 0;
    std::uint64_t blockInstance = 0;
    friend bool operator==(const LogicalSelectionTarget&, const LogicalSelectionTarget&) = default;
};

struct LogicalSelectionHits {
    std::vector<std::uint64_t> entities;
    std::vector<std::uint64_t> blockInstances;
    std::vector<DwgSemanticSelectionRef> semantic;
};

// Any value other than Replace and Add removes.
enum class SelectionCombine : std::uint8_t { Replace = 0, Add = 1, Remove = 2 };

struct ResolvedColorSelection {
    std::uint32_t color = 0;  // 0xRRGGBB that was matched
    LogicalSelectionHits hits;
};

// True when two references name one imported object: the same outermost block reference when both have one,
// else the same occurrence path, else (both placed directly) the same source entity.
bool sameImportedObject(const DwgSemanticSelectionRef& a, const DwgSemanticSelectionRef& b);

// Merges hits into the document's three selection lists; nothing else changes. Add never repeats an object
// already selected (an imported object already selected widens its box instead); Replace copies the hits as
// they are, repeats included.
void combineLogicalSelection(Document& document, const LogicalSelectionHits& hits, SelectionCombine mode);
std::vector<std::uint64_t> combineSelection(const std::vector<std::uint64_t>& current,
                                            const std::vector<std::uint64_t>& hits, SelectionCombine mode);

// Every selectable native entity that shows the seed's resolved colour; none when the seed is not live or
// has no colour.
std::optional<ResolvedColorSelection> selectLogicalByResolvedColor(const Document& document, std::uint64_t seed);
// Every imported object that shows the colour of the seed's primitive; none without an imported drawing or
// when the seed's primitive is not found near its box.
std::optional<ResolvedColorSelection> selectSemanticByResolvedColor(const Document& document,
                                                                    const DwgSemanticSelectionRef& seed);
// Replaces the selection with everything on the layer: while a block is edited, that definition's entity
// components; otherwise native entities, whole top-level block instances with a leaf on it, and imported
// primitives. A missing, switched-off or frozen layer leaves the selection empty.
void selectObjectsOnLayer(Document& document, std::uint32_t layerId);

}  // namespace ov
