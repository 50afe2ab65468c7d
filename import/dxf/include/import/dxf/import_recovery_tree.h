#pragma once
// The record every DXF import leaves on its document of the rows it set aside instead of turning them into
// geometry, grouped by where they came from (model space, each block, each external-reference block), with
// each row's type, handle, reason and raw group pairs. Built once per import, then shared read-only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "import/dxf/dxf_reader.h"
#include "import/dxf/dxf_records.h"
#include "import/dxf/import_context.h"

namespace ov {

struct ImportRecoveryNode {
    std::uint64_t parent = 0;     // index in nodes; 0 for the root and the containers
    std::string kind;             // "source", "model", "block", "xref", or a row's record type
    std::string name;             // the source path, "ModelSpace", a block's upper-cased name, or a row index
    std::string handle;           // a block container's or a row's handle
    std::string detail;           // a row's diagnostic message
    std::uint64_t cleanRows = 0;  // containers: rows neither Unsupported nor Quarantined
    std::vector<Pair> pairs;      // rows: each record's type as a code-0 pair, then its pairs (in `texts`)
};

class ImportRecoveryTree {
public:
    std::string source;                     // UTF-8 path of the imported file
    std::vector<ImportRecoveryNode> nodes;  // node 0 is the root; each row node right after its container
    RecordTexts texts;                      // the rows' pair values, copied out of the parsed file
};

// Builds the tree into ctx.doc (replacing any held before). Decoded texts that are empty or have no positive
// finite height become Quarantined here, so that materialization sets them aside too.
void prepareRecoveryTree(ImportCtx& ctx, ParsedDxf& dxf, const std::filesystem::path& source);

}  // namespace ov
