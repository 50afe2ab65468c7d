// Arbitrary bytes as a compact XREF tree image: decoding ends with a tree or one message and leaves the target
// alone on failure; a decoded tree encodes again into an image that decodes to the same nodes. When the low bit
// of reserved header byte 48 is set the payload hash is made to match first, so that mutations reach the
// structural checks behind it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/drawing/xref_tree.h"
#include "import/xref/xref_path_index.h"
#include "import/xref/xref_tree_db.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ov::XrefTreeDb db;
    db.bytes.assign(data, data + size);
    if (size >= 64 && (data[48] & 1) != 0) {
        const std::uint64_t hash = ov::xrefNameHash({reinterpret_cast<const char*>(data) + 64, size - 64});
        for (int i = 0; i < 8; ++i)
            db.bytes[40 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(hash >> (8 * i));
    }
    ov::XrefTree tree;
    tree.add(0, "untouched", {});
    std::string error;
    if (!db.decode(tree, &error)) {
        if (error.empty() || tree.nodes.size() != 1 || tree.nodes[0].recordedPath != "untouched") std::abort();
        return 0;
    }
    ov::XrefTreeDb again;
    if (!again.encode(tree, &error)) std::abort();
    ov::XrefTree copy;
    if (!again.decode(copy, &error) || copy.nodes.size() != tree.nodes.size()) std::abort();
    for (std::size_t i = 0; i < copy.nodes.size(); ++i)
        if (copy.nodes[i].id != tree.nodes[i].id || copy.nodes[i].parentId != tree.nodes[i].parentId ||
            copy.nodes[i].placements.size() != tree.nodes[i].placements.size())
            std::abort();
    return 0;
}
