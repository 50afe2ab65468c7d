#pragma once
// The XREF tree as one compact, self-checking image ("WENXREF1"): a 64-byte header, 64-byte node and
// placement records, a payload of placement transforms, a payload of clip vertices and a table of
// zero-terminated strings, guarded by a 64-bit hash over everything behind the header. All counts and offsets
// are 32-bit. The import drivers encode their tree and decode it again as a validation; the document keeps
// the image with its tree. Neither operation throws.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ov {

class XrefTree;

class XrefTreeDb {
public:
    static constexpr std::array<char, 8> kMagic{'W', 'E', 'N', 'X', 'R', 'E', 'F', '1'};

    // Replaces the image and the counts; on failure both are empty and the message is in *error.
    bool encode(const XrefTree& tree, std::string* error);
    // Rebuilds the encoded nodes into `tree` through its restore; on failure `tree` is left as it was.
    bool decode(XrefTree& tree, std::string* error) const;

    std::vector<std::uint8_t> bytes;
    std::uint32_t nodeCount = 0;
    std::uint32_t placementCount = 0;
    std::uint32_t clipVertexCount = 0;
    std::uint32_t stringBytes = 0;  // the leading zero byte included
    std::uint64_t totalBytes = 0;
};

}  // namespace ov
