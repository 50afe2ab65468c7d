#pragma once
// Entity names and selection sets as scripts see them: plain LISP strings and lists in a fixed text form, so
// they survive the trip to the worker and back as printed LISP text. Stateless; only reads the document.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/document/document_state.h"
#include "lisp/lisp_value.h"

namespace ov {

struct Document;

class LispSelectionAdapter {
public:
    // "OVENT:" followed by the id in decimal.
    static LispValue encodeEntityName(std::uint64_t id);
    // The id of an "OVENT:" name (string or symbol); block and imported-object names give nothing.
    static std::optional<std::uint64_t> decodeEntityName(const LispValue& value);

    // A list headed by the symbol $OVSEL.
    static bool isSelectionSet(const LispValue& value);
    // Objects after the tag; 0 for anything that is no selection set.
    static std::size_t selectionLength(const LispValue& value);
    // The object at index (0 is the first), or nothing.
    static std::optional<LispValue> selectionName(const LispValue& value, std::uint64_t index);
    // The set of native entities, then block instances, then imported objects, each in its given order.
    static LispValue encodeSelection(std::span<const std::uint64_t> entities,
                                     std::span<const std::uint64_t> blockInstances,
                                     std::span<const DwgSemanticSelectionRef> imported);

    // The answer to an SSGET host call from its own arguments: a selection set, or nil when nothing was
    // selected (error emptied) or the call was refused (error holds why).
    static LispValue ssget(const Document& document, const std::vector<LispValue>& arguments,
                           std::string* error = nullptr);
};

}  // namespace ov
