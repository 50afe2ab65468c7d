#pragma once
// The state of one DXF import after the decode: the document being built and the maps from the file's
// names to the ids it was given. The import driver owns it; materialization and the recovery tree work on it.

#include <cstdint>
#include <future>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/document/document.h"
#include "import/dxf/dxf_reader.h"
#include "import/dxf/import_options.h"
#include "import/dxf/insert_function.h"
#include "import/dxf/validation_report.h"
#include "util/workers/beside.h"

namespace ov {

// Block components plus block instances one import may create: what a native drawing file holds.
inline constexpr std::uint64_t kBlockExpansionBudget = 10000000;
inline constexpr const char* kBlockExpansionBudgetMessage = "DXF block expansion exceeds the import budget";
// What one block component and one block instance cost a drawing: in memory, in its native file and in the
// buffers saving it takes (measured on arrays of a one-line block).
inline constexpr std::uint64_t kBlockComponentBytes = 560;
inline constexpr std::uint64_t kBlockInstanceBytes = 720;
// The expansion may claim this fraction (1/n) of the memory at hand when the import starts creating it: the
// drawing still has to be drawn, saved and kept in undo history.
inline constexpr std::uint64_t kBlockExpansionMemoryShare = 4;

struct ImportCtx {
    Document doc;
    DwgValidationReport* report = nullptr;  // may be null
    ParsedDxf* dxf = nullptr;
    const DwgImportOptions* options = nullptr;
    double unitScale = 1.0;  // millimetres per drawing unit
    std::uint64_t materialized = 0;
    std::uint64_t materializeTotal = 0;
    std::uint32_t workers = 1;
    std::unordered_map<std::string, std::uint32_t> layerIds;  // upper-cased layer name -> layer id
    std::unordered_map<std::string, std::uint32_t> blockIds;  // upper-cased block name -> definition id

    // Block components, instances and dimension picture pieces created so far, against
    // kBlockExpansionBudget, and their estimated bytes against the share of the memory at hand (measured at
    // the first claim; 0 until then).
    std::uint64_t expansion = 0;
    std::uint64_t expansionBytes = 0;
    std::uint64_t expansionByteBudget = 0;
    // Instances a walk below one instance creates, per (definition, depth); filled on demand.
    std::unordered_map<std::uint64_t, std::uint64_t> nestedInstanceCounts;
    // Set by an import that reads the decoded model-space rows no more once they are built: the pass then
    // frees them as it goes.
    bool releaseBuiltRows = false;
    // Rows set aside without a warning line of their own (the warning limit was reached), per "Unsupported
    // TYPE" or "Quarantined TYPE": each kind is still named, once, when the pass ends.
    std::map<std::string, std::uint64_t> unlistedRows;

    // The attribute definitions of each block (by definition id) that its references give values to: upper-cased
    // tag to the definition's tag and where its text stands in the block.
    struct AttributePrototype {
        std::string tag;  // as the definition spells it, which its values take
        TextFrame frame;
        TextAlignment alignment;
    };
    std::unordered_map<std::uint32_t, std::unordered_map<std::string, AttributePrototype>> attributePrototypes;
    // Model-space ATTRIB rows that are their INSERT's attribute values rather than texts of their own (1 by row),
    // and those values by the row of their INSERT.
    std::vector<char> attachedAttributeRows;
    std::unordered_map<std::uint64_t, std::vector<BlockAttributeValue>> insertAttributes;

    // Freed memory being given back to the system beside the build, one task at a time; declared last, so
    // that the context waits for it before anything it may touch is gone.
    Beside memoryReturn;
};

}  // namespace ov
