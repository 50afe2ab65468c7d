#pragma once
// Clips and selection of external-reference instances over a whole document: the host registry is reached
// through the document's weak pointer, locked for one call, and the clip is kept on the instance and on its
// placement edge in step.

#include <cstdint>
#include <span>

#include "core/drawing/xref_clip.h"
#include "core/geometry/types.h"

namespace ov {

struct Document;

bool blockInstanceIsExternalReference(const Document& document, std::uint64_t instanceId);
XrefEditClip defaultXrefEditClip(const Document& document, std::uint64_t instanceId);
// Replaces the selection with every selectable reference instance; returns their number.
std::uint64_t selectAllXrefPlacements(Document& document);
bool storeXrefInstanceClipLocal(Document& document, std::uint64_t instanceId, bool enabled, bool inverted,
                                std::span<const Vec2> points);
bool setXrefInstanceClipEnabled(Document& document, std::uint64_t instanceId, bool enabled);
bool toggleXrefInstanceClipInverted(Document& document, std::uint64_t instanceId);

}  // namespace ov
