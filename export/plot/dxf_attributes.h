#pragma once
// Block attributes and clipped block references of the hierarchical DXF: the attribute prototypes of a
// definition (tagged single-line texts, written as ATTDEF), the checks of the values instances carry, the
// ATTRIB and SEQEND records after an INSERT, the clip an INSERT exports and the extension dictionary, filter
// dictionary and SPATIAL_FILTER objects that express it. Failures throw std::runtime_error.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/block_manager.h"
#include "core/geometry/clip_core.h"
#include "core/geometry/geometry_store.h"
#include "dxf_records.h"

namespace ov {

struct Document;
class XrefRegistry;

struct DxfAttributePrototype {
    const BlockComponent* component = nullptr;  // carries the tag
    const TextRec* text = nullptr;
    EntityStyle style;
};

// One clipped INSERT, in writing order; its three objects go to the OBJECTS section.
struct DxfSpatialFilterRecord {
    std::string insertHandle;
    std::string extensionDictionaryHandle;
    std::string filterDictionaryHandle;
    std::string spatialFilterHandle;
    ClipRegion clip;
};

std::vector<DxfAttributePrototype> dxfAttributePrototypes(const BlockDefinition& definition,
                                                          const GeometryStore& store);
void validateDxfAttributeValues(const BlockDefinition& definition, const GeometryStore& store,
                                std::span<const BlockAttributeValue> values);
// The ATTRIBs and SEQEND of one INSERT placed by `insert`; nothing for no values. The prototypes are those
// of the definition (dxfAttributePrototypes).
void emitDxfAttributes(DxfStream& out, const BlockDefinition& definition,
                       std::span<const DxfAttributePrototype> prototypes, const AffineFunction2D& insert,
                       std::span<const BlockAttributeValue> values, DxfStyleDictionary& dictionary);

// The clip of a reference's placement in the document's external-reference graph (registry: the document's
// owner registry, locked by the caller, or null), else the instance's own.
const ClipRegion& exportXrefClip(const Document& document, const BlockInstance& instance, const XrefRegistry* registry);
void validateDxfClip(const ClipRegion& clip, std::string_view context);
// An enabled or disabled boundary of more than two points is written as a spatial filter.
bool dxfClipNeedsFilter(const ClipRegion& clip);

// The OBJECTS section: a root dictionary, then per record its extension dictionary, filter dictionary and
// SPATIAL_FILTER. Nothing without records.
void writeDxfSpatialFilters(DxfStream& out, std::span<const DxfSpatialFilterRecord> records, DxfObjectHandles& handles);

}  // namespace ov
