#pragma once
// References to imported objects: made from one visited primitive, and found again by the same-object rule
// in long lists without a linear search.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "core/document/document_state.h"
#include "core/document/dwg_semantic_store.h"

namespace ov {

// Keys from the leaf; the box is the leaf's world bounds, centred pick point, pick radius 5% of the larger side
// (at least 1e-9).
DwgSemanticSelectionRef semanticRefFromLeaf(const DwgSemanticLeafView& leaf);

// The first position, among the references added, that names the same imported object as a given one.
class ImportedObjectIndex {
public:
    // References must be added in list order; a later one never displaces an earlier one.
    void add(const DwgSemanticSelectionRef& ref, std::size_t position);
    std::optional<std::size_t> find(const DwgSemanticSelectionRef& ref) const;
    void reserve(std::size_t n);

private:
    std::unordered_map<std::uint64_t, std::size_t> byOuter_;         // outer key set
    std::unordered_map<std::uint64_t, std::size_t> byPathDirect_;    // no outer key, path key set
    std::unordered_map<std::uint64_t, std::size_t> byEntityDirect_;  // neither key set
    std::unordered_map<std::uint64_t, std::size_t> byPath_;          // path key set
    std::unordered_map<std::uint64_t, std::size_t> byEntityNoPath_;  // no path key
};

}  // namespace ov
