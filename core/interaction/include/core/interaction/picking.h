#pragma once
// Click picks: the object under a world point within a tolerance in drawing units (raised to at least
// 1e-12). Native entities, components of the block being edited, block instances and the placements of
// referenced drawings (answered by the host instance standing for the picked array cell), and objects of an
// imported DWG drawing. Also the world clip of a reference instance and its keep rule. Read-only; the
// registry of referenced drawings is held for the length of one call.

#include <cstdint>
#include <optional>
#include <string>

#include "core/document/document_state.h"
#include "core/drawing/xref_clip.h"
#include "core/geometry/types.h"
#include "core/interaction/selection_hits.h"

namespace ov {

struct Document;
struct DwgMaterializedIds;
class DwgSemanticStore;

// The nearest selectable native entity; none while a reference is edited in place.
std::optional<std::uint64_t> nearestSelectableEntity(const Document& document, Vec2 point, double tolerance);
// The nearest visible imported object; none without an imported drawing or while a reference is edited in place.
std::optional<DwgSemanticSelectionRef> nearestSemanticSelectable(const Document& document, Vec2 point,
                                                                 double tolerance);
// The nearest native entity, edited component, block instance or reference placement, in that order of
// precedence on equal distance.
std::optional<LogicalSelectionTarget> nearestLogicalSelectable(const Document& document, Vec2 point, double tolerance);

// The selected imported objects made editable: the drawing promoted (promoteSemanticDwgToEditable) and each
// selected object matched, by a pick at its pick point, to the native entity or block instance of the
// expansion, which become the selection. All or nothing; the document changes only on success. With no
// imported object selected: true, or false (no message) when textOnly is set; textOnly asks for texts only.
bool promoteSemanticSelectionForEditing(Document& document, std::string* error, bool textOnly);

// The native block instance that the model-space INSERT cell holding an imported object became, as a
// promotion of the store recorded it in ids; 0 when the object lies in no recorded cell.
std::uint64_t promotedInstanceOf(const DwgSemanticStore& store, const DwgMaterializedIds& ids,
                                 const DwgSemanticSelectionRef& ref);

// The world clip of an instance: with a registry, the clip of the placement edge carrying the instance's
// source handle (none without one); otherwise the instance's own. `valid` carries the region's enabled flag.
XrefEditClip xrefInstanceClipWorld(const Document& document, std::uint64_t instanceId);
// True when the clip keeps the point (every point when there is no usable clip).
bool xrefClipKeepsPoint(const XrefEditClip& clip, Vec2 point);

}  // namespace ov
