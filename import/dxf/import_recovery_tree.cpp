#include "import/dxf/import_recovery_tree.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "core/drawing/xref_path.h"
#include "core/geometry/cad_text_content.h"
#include "util/workers/parallel_for.h"

namespace ov {

namespace {

// A text whose codes leave nothing to show is as empty as one without characters (the store refuses both).
void applyTextRule(DecodedRecord& row) {
    if (row.status != DecodeStatus::Decoded) return;
    const DecodedText* text = std::get_if<DecodedText>(&row.geometry);
    if (!text) return;
    // An attribute definition's default may be empty: its references give the value, and out of a block its
    // tag is shown.
    const bool valued =
        text->attribute == 2 && (text->attributeFlags & 2) == 0 && !cadTextContent(text->tag, false).empty();
    if (!valued && cadTextContent(text->text, text->isMText).empty()) {
        row.status = DecodeStatus::Quarantined;
        row.message = "Empty text retained in recovery tree";
    } else if (!std::isfinite(text->height) || !(text->height > 0)) {
        row.status = DecodeStatus::Quarantined;
        row.message = "Invalid text height retained in recovery tree";
    }
}

// The row's pairs, their values kept in `texts`: the tree outlives the parsed file.
std::vector<Pair> rowPairs(const std::vector<EntityRecord>& records, const CompactPropertyDb& db, std::uint64_t row,
                           RecordTexts& texts) {
    std::vector<Pair> pairs;
    if (row >= db.rows()) return pairs;
    const std::uint64_t begin = db.begin[row], end = db.end[row];
    if (!(begin < end)) return pairs;
    for (std::uint64_t j = begin; j < end && j < records.size(); ++j) {
        pairs.push_back({0, texts.keep(records[j].type)});
        for (const Pair& p : records[j].pairs) pairs.push_back({p.code, texts.keep(std::string(p.value))});
    }
    return pairs;
}

void addContainer(ImportRecoveryTree& tree, std::string kind, std::string name, std::string handle,
                  const std::vector<EntityRecord>& records, const CompactPropertyDb& db, DecodedRecordDb& rows,
                  unsigned workers) {
    const std::uint64_t c = tree.nodes.size();
    tree.nodes.push_back({0, std::move(kind), std::move(name), std::move(handle), {}, 0, {}});
    // The text rule and the search for set-aside rows run on the workers, piece by piece; the nodes are then
    // added in row order.
    constexpr std::uint64_t kPiece = 8192;
    const std::uint64_t pieces = (rows.size() + kPiece - 1) / kPiece;
    std::vector<std::vector<std::uint64_t>> setAside(pieces);
    parallelFor(pieces, pieces > 1 ? workers : 1, [&](std::size_t p) {
        for (std::uint64_t i = p * kPiece; i < std::min<std::uint64_t>(rows.size(), (p + 1) * kPiece); ++i) {
            applyTextRule(rows[i]);
            if (rows[i].status == DecodeStatus::Unsupported || rows[i].status == DecodeStatus::Quarantined)
                setAside[p].push_back(i);
        }
    });
    std::uint64_t aside = 0;
    for (const std::vector<std::uint64_t>& piece : setAside) {
        for (const std::uint64_t i : piece) {
            const DecodedRecord& row = rows[i];
            tree.nodes.push_back(
                {c, row.typeName, std::to_string(i), row.handle, row.message, 0, rowPairs(records, db, i, tree.texts)});
        }
        aside += piece.size();
    }
    tree.nodes[c].cleanRows = rows.size() - aside;
}

}  // namespace

void prepareRecoveryTree(ImportCtx& ctx, ParsedDxf& dxf, const std::filesystem::path& source) {
    auto tree = std::make_shared<ImportRecoveryTree>();
    tree->source = xrefPathToUtf8(source);
    tree->nodes.push_back({0, "source", tree->source, {}, {}, 0, {}});
    addContainer(*tree, "model", "ModelSpace", {}, dxf.entities, dxf.properties, dxf.decoded, ctx.workers);
    std::vector<std::string> names;
    names.reserve(dxf.blocks.size());
    for (const auto& [name, block] : dxf.blocks) names.push_back(name);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        BlockSrc& block = dxf.blocks.at(name);
        addContainer(*tree, block.isXref ? "xref" : "block", name, block.handle, block.records, block.properties,
                     block.decoded, ctx.workers);
    }
    ctx.doc.importRecoveryTree = std::move(tree);
}

}  // namespace ov
