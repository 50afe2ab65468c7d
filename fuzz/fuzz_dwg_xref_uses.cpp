// Collects the XREF uses of staged drawings made from the input: a few blocks (some XREFs, with base
// points) and INSERTs with owners, targets (some invalid), array counts and spacings taken from the bytes,
// so nested blocks, cycles, arrays through blocks and the cell limit are reached. The walk must end, and
// what it returns must describe valid XREF definitions, one placement per counted INSERT.

#include <cstdint>
#include <cstdlib>

#include "import/xref/dwg_xref_use.h"

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    bool done() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    ov::DwgStagingDocument doc;
    const std::size_t blocks = in.next() % 8 + 1;
    for (std::size_t b = 0; b < blocks; ++b) {
        ov::DwgStagedBlock block;
        const std::uint8_t flags = in.next();
        block.name = "B" + std::to_string(b);
        block.isXref = (flags & 1) != 0;
        block.isOverlay = (flags & 2) != 0;
        block.basePoint = {static_cast<double>(flags >> 4), 0.0};
        doc.blocks.push_back(block);
    }
    while (!in.done() && doc.entities.size() < 256) {
        ov::DwgStagedEntity e;
        e.type = ov::dwg_staged::kInsert;
        e.ownerBlock = static_cast<std::int32_t>(in.next() % (blocks + 2)) - 2;  // -2, -1 or a block
        e.block = static_cast<std::int32_t>(in.next() % (blocks + 2)) - 1;       // -1 .. blocks
        const std::uint8_t array = in.next();
        e.columns = static_cast<std::int32_t>(array & 0x0F) * (array & 0x80 ? 40 : 1) - 1;
        e.rows = static_cast<std::int32_t>((array >> 4) & 0x07) * 30;
        e.columnSpacing = 2.5;
        e.rowSpacing = -1.0;
        e.rotation = static_cast<double>(in.next()) * 0.05;
        e.handle = e.ownerBlock == -1 ? "" : "H";
        doc.entities.push_back(e);
    }
    const ov::dwg_xref_use::Collection c = ov::dwg_xref_use::collect(doc);
    for (const ov::dwg_xref_use::Use& use : c.uses) {
        if (use.definitionIndex >= doc.blocks.size() || !doc.blocks[use.definitionIndex].isXref) std::abort();
        if (use.placements.size() != use.insertCount || use.handles.size() > use.placements.size()) std::abort();
        for (const ov::XrefPlacement& p : use.placements)
            if (p.columns < 1 || p.rows < 1) std::abort();
    }
    return 0;
}
