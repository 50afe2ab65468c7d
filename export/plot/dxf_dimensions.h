#pragma once
// Dimensions in a hierarchical DXF file: each one a DIMENSION record whose picture is an anonymous block of
// its own ("*D" and a number), drawn from the same description the canvas draws, and the one dimension style
// the records name. Read back, the record gives the dimension's kind and points and its block what it draws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry/dimension_graphics.h"
#include "dxf_records.h"

namespace ov {

struct DxfDimensionBlocks {
    std::vector<std::uint64_t> ids;  // the dimensions the file writes, ascending; the i-th is drawn by block i
    std::uint64_t firstNumber = 1;   // block i is named "*D" + (firstNumber + i)
    std::uint64_t firstHandle = 0;   // and has the BLOCK_RECORD handle firstHandle + i
    // The drawing's dimension styles, the current one first: each draws the dimensions naming it that have
    // no drawing of their own.
    std::vector<NamedDimensionStyle> styles{{"Standard", {}}};
    std::string textFont;  // the font of such a dimension's measured text

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t indexOf(std::uint64_t id) const;
    std::string name(std::size_t index) const;
    std::string recordHandle(std::size_t index) const;
    // The STYLE record of the measured texts.
    std::string textStyle() const;
    // The style the dimension names, the current one for a name not in the list.
    const NamedDimensionStyle& styleOf(const DimensionRec& dimension) const;
};

// The DIMENSION record of the dimension drawn by block `index` of the dictionary's dimension blocks.
void emitDxfDimension(DxfStream& out, const DimensionRec& dimension, const EntityStyle& style,
                      DxfStyleDictionary& dictionary, std::size_t index);

// What block `index` holds: the dimension's lines, its arrowheads as SOLIDs and its texts, by block where they
// are in the dimension's colour, else in their own.
void emitDxfDimensionBlockContent(DxfStream& out, const GeometryStore& store, const DxfDimensionBlocks& blocks,
                                  std::size_t index, DxfStyleDictionary& dictionary);

// The DIMSTYLE table with the drawing's styles; their text style is the STYLE record of that handle.
void writeDxfDimStyleTable(DxfStream& out, const DxfDimensionBlocks& blocks, DxfObjectHandles* handles,
                           const std::string& textStyleHandle);

}  // namespace ov
