#pragma once
// What both DXF writers share: one geometry-store entity as DXF entity records, the per-run cache of
// formatted style groups, the object-handle allocator, the TABLES section and the names that fonts and
// layers take in DXF; and the flat writer of one store (one ENTITIES section, no tables, blocks or handles).
// Record writers throw std::runtime_error with fixed texts; the writers catch them at their entry.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/drawing/block_manager.h"
#include "core/drawing/drawing_linetypes.h"
#include "core/drawing/layer_table.h"
#include "core/drawing/plot_style_table.h"
#include "core/geometry/dimension_graphics.h"
#include "core/geometry/entity.h"
#include "core/geometry/geometry_store.h"
#include "dxf_stream.h"

namespace ov {

struct DxfDimensionBlocks;

// Handles of one hierarchical file, from 0x100 in writing order.
struct DxfObjectHandles {
    std::uint64_t nextHandle = 0x100;
    std::string modelSpaceRecord;
    std::string paperSpaceRecord;
    std::unordered_map<std::uint32_t, std::string> blockRecords;  // definition id -> its BLOCK_RECORD handle

    std::string allocate() { return dxfHandleText(nextHandle++); }
};

// Writes the handle, owner, subclass and style groups of records; the text from the layer group on depends
// only on the style and is formatted once per style (256 slots keyed by a hash of the style's fields).
class DxfStyleDictionary {
public:
    DxfStyleDictionary(const PlotStyleTable& plotStyles, const LayerTable* layers, bool byLayerMode,
                       DxfObjectHandles* handles)
        : handles(handles), plotStyles(plotStyles), layers(layers), byLayerMode(byLayerMode) {}

    void emit(DxfStream& out, const EntityStyle& style, bool suppressHandle);

    DxfObjectHandles* handles;
    std::string ownerHandle;          // group 330 of every record styled; empty: none
    std::string currentInsertHandle;  // the INSERT just written, owner of its ATTRIBs
    const PlotStyleTable& plotStyles;
    const LayerTable* layers;
    bool byLayerMode;
    // The blocks that draw dimensions; without them (the flat writer) a dimension is written as its measured
    // line.
    const DxfDimensionBlocks* dimensions = nullptr;
    // Records take layer 0 and the colour and linetype of the block reference that shows them, as the
    // content of a dimension's block does.
    bool byBlock = false;
    // The drawing's own linetypes, which name the linetype codes of its table; without them such a code
    // writes no linetype.
    const DrawingLinetypeTable* linetypes = nullptr;

private:
    struct Slot {
        EntityStyle style;
        std::string text;
        std::uint64_t hash = 0;
        bool valid = false;
    };
    const std::string& styleText(const EntityStyle& style, int precision);

    std::array<Slot, 256> slots_{};
};

// FNV-1a over colour, layer, flags, linetype code and the bit pattern of the scale, each taken whole.
std::uint64_t dxfStyleHash(const EntityStyle& style);

// Records of one entity with the given style; a non-empty tag makes a text an ATTDEF. Nothing for an id that
// names no entity.
void emitDxfEntity(DxfStream& out, const GeometryStore& store, std::uint64_t id, const EntityStyle& style,
                   DxfStyleDictionary& dictionary, std::string_view attributeTag);
void emitDxfLine(DxfStream& out, Vec2 a, Vec2 b, bool withZ, const EntityStyle& style, DxfStyleDictionary& dictionary);
// TEXT or MTEXT as the text's kind says; ATTDEF when the tag is not empty.
void emitDxfText(DxfStream& out, const TextRec& text, const EntityStyle& style, DxfStyleDictionary& dictionary,
                 std::string_view tag);
// One LWPOLYLINE: from the vertices (bulges and widths) when there are any, else from the points; nothing
// when there are no points.
void dxfPolyline(DxfStream& out, std::span<const Vec2> points, bool closed, const EntityStyle& style,
                 DxfStyleDictionary& dictionary, std::span<const PolylineVertex> vertices);

// The whole TABLES section (LAYER, LTYPE, and with a store STYLE, with dimension blocks DIMSTYLE, and with
// definitions or handles BLOCK_RECORD); nothing at all without a layer table. The LTYPE table holds every
// linetype of the drawing's own table too, and its names take the drawing's definitions first.
void writeLayerTable(DxfStream& out, const LayerTable* layers, std::span<const BlockDefinition* const> definitions,
                     const GeometryStore* store, DxfObjectHandles* handles,
                     const DxfDimensionBlocks* dimensions = nullptr, const DrawingLinetypeTable* linetypes = nullptr);

std::string dxfUpperName(std::string_view name);
// The file-name part of a font path (after the last slash or backslash).
std::string dxfFontName(std::string font);
// "Standard" for no font, else "OV_FONT_" and the name's bytes in upper-case hexadecimal.
std::string dxfFontStyle(std::string_view fontFile);
// A stored text as a DXF text value: each line feed becomes "\P" and carriage returns are dropped, so a
// value never splits the group stream. The text keeps the codes it was written with.
std::string dxfTextValue(std::string_view text);

// The HEADER section: the release, the millimetre units every coordinate is written in, the two linetype
// scales as given and, with a style, the current dimension style's name and settings.
void writeDxfHeader(DxfStream& out, double ltscale, double celtscale, const NamedDimensionStyle* dimensions = nullptr);
// The dimension settings as a header's variables ($DIMTXT and the others), or as the groups of a DIMSTYLE
// record, which carry the same values.
void writeDxfDimensionSettings(DxfStream& out, const DimensionStyle& style, bool asHeader);

// The flat writer: every entity of the store into one ENTITIES section.
bool writeDxf(const GeometryStore& store, const PlotStyleTable& plotStyles, const LayerTable* layers,
              const std::filesystem::path& path, std::string* error, double ltscale, double celtscale,
              bool byLayerMode);

// Opens path for writing (created or truncated, 256 KiB buffer) and runs body over a DXF stream into it.
// The three messages are thrown when the file cannot be created, written or closed; a failure leaves what
// was written at the path.
void writeDxfFile(const std::filesystem::path& path, int precision, const char* createMessage, const char* writeMessage,
                  const char* closeMessage, const std::function<void(DxfStream&)>& body);

}  // namespace ov
