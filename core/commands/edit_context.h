#pragma once
// The editing context of commands that change existing objects: editability of entities and block
// instances, the transform and erase of logical objects (entities, components of the block definition under
// edit, whole block-instance branches), and the adapters between world coordinates and the local space of
// the edited block definition.

#include <cstdint>
#include <optional>
#include <span>

#include "core/geometry/types.h"

namespace ov {

struct Document;

// A block edit is open: the block-edit stack is not empty and its innermost entry is not 0.
bool blockEditOpen(const Document& document);
// The instance being block-edited, 0 when none.
std::uint64_t editedInstance(const Document& document);

// Every id is editable (Document::entityEditable); an empty list passes.
bool allEditable(const Document& document, std::span<const std::uint64_t> ids);
// Every instance exists and is not effectively locked; an empty list passes.
bool allBlocksEditable(const Document& document, std::span<const std::uint64_t> instances);

// The world matrix m expressed in the local frame of the edited definition (W^-1 m W); m itself outside a
// block edit or when the edited instance's transform is singular.
Mat3 editLocalDelta(const Document& document, const Mat3& m);
// Transforms entities (components of the edited definition in its local frame) and block instances by m.
// All or nothing: false, with nothing changed, when any result would not be finite.
bool applyLogicalTransform(Document& document, std::span<const std::uint64_t> ids,
                           std::span<const std::uint64_t> instances, const Mat3& m);
// Erases an entity, or detaches a component of the edited definition (erasing it when no definition uses
// it any more). True when something was erased or detached.
bool eraseLogicalEntity(Document& document, std::uint64_t id);

// World to the edited definition's local space; the identity outside a block edit; none when the edited
// instance or its definition is missing or its transform is singular.
std::optional<Mat3> beditWorldToLocal(const Document& document);
// The entity component of the edited definition that holds this entity; none outside a block edit.
std::optional<std::uint64_t> directEditComponent(const Document& document, std::uint64_t entityId);
// Adds a newly drawn entity to the edited definition; true outside a block edit.
bool attachNewBeditEntity(Document& document, std::uint64_t entityId);
// b is a or one of a's ancestors within 256 parent steps.
bool instanceUnder(const Document& document, std::uint64_t a, std::uint64_t b);

}  // namespace ov
