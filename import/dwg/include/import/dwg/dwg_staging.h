#pragma once
// The DWG bridge's binary staging file, checked field by field and read into a staged drawing, and the
// placement of INSERT attributes that every read ends with.

#include <filesystem>
#include <string>

#include "core/geometry/types.h"
#include "import/dwg/staged_model.h"

namespace ov {

class DwgStaging {
public:
    // Overwrites `document` with the staging file at `path`; true only when every rule of the format holds.
    // On false, *error (when given) holds the first failure; the document holds what was read so far.
    static bool read(const std::filesystem::path& path, DwgStagingDocument& document, std::string* error);
};

// The placement of a staged INSERT (or of the array cell at arrayOffset) for a definition based at base.
AffineFunction2D insertFunction(const DwgStagedEntity& insert, Vec2 base, Vec2 arrayOffset);

// Fills the attribute's block-local transform that puts the definition's text where the attribute stands;
// clears hasLocalTransform when the placement cannot be undone (no placement, zero height or scale).
void resolveAttributeLocalTransform(const DwgStagedEntity& insert, Vec2 base, const DwgStagedEntity& definition,
                                    DwgStagedAttribute& attribute);

// Resolves every INSERT attribute against the attribute definition of the same tag in the inserted block.
void resolveDwgDynamicBlockAttributes(DwgStagingDocument& document);

}  // namespace ov
