#pragma once
// The hierarchical DXF of a whole document: layers, linetypes and text styles in TABLES, block definitions
// as BLOCKs with nested INSERTs, model-space entities and placed instances in ENTITIES, attribute values as
// ATTRIBs and reference clips as SPATIAL_FILTER objects. Everything the file cannot express faithfully is
// refused before the output is created.

#include <cstddef>
#include <filesystem>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/block_manager.h"
#include "core/geometry/clip_core.h"
#include "core/geometry/types.h"
#include "dxf_attributes.h"
#include "dxf_records.h"

namespace ov {

struct Document;

struct DxfInsertParams {
    Vec2 insertionPoint;
    double xScale = 1.0;
    double yScale = 1.0;  // negative for a mirrored insert
    double rotationDegrees = 0.0;
};

// Splits a placement into insertion point, scales and rotation around the block's base point; false for a
// sheared or singular map.
bool decomposeDxfInsert(const AffineFunction2D& placement, Vec2 basePoint, DxfInsertParams& out);

// One INSERT record (with its extension dictionary link when the clip needs a spatial filter, whose record
// is appended to `filters`).
void emitDxfInsert(DxfStream& out, const BlockDefinition& definition, const AffineFunction2D& placement,
                   const EntityStyle& style, DxfStyleDictionary& dictionary, const ClipRegion* clip,
                   std::vector<DxfSpatialFilterRecord>* filters, std::size_t attributeCount);

// Definitions that only hold the content of a drawing's layouts ("*Model_Space", "*Paper_Space..." in any
// case): shown nowhere, never written as BLOCKs and never inserted.
bool dxfLayoutContainerName(std::string_view name);

// Validates, then writes the file at path (created or truncated). False with the message on failure; a
// refusal found in validation never touches the path.
bool writeDxfHierarchical(const Document& document, const std::filesystem::path& path, std::string* error);
// The same into a stream buffer that the caller owns and publishes.
bool writeDxfHierarchical(const Document& document, std::streambuf& sink, std::string* error);

// The document form of PlotExport::dxf (imported DWG content promoted on a copy) into a stream buffer.
bool exportDxfDocument(const Document& document, std::streambuf& sink, std::string* error);

}  // namespace ov
