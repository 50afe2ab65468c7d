#pragma once
// Materialization of decoded rows into the import's document: geometry-store entities with resolved styles,
// block definition contents (entity components and nested block components, INSERT arrays included), and
// model-space block instances with every instance nested below them. Runs on the importing thread, rows in
// order, so the document does not depend on how the decode was scheduled.

#include <cstdint>
#include <vector>

#include "core/drawing/drawing_linetypes.h"
#include "core/geometry/types.h"
#include "import/dxf/decoded_records.h"
#include "import/dxf/import_context.h"

namespace ov {

// Style flags the imports set.
inline constexpr std::uint16_t kXrefContentFlag = 0x1000;
inline constexpr std::uint16_t kBlockMemberFlag = 0x2000;
inline constexpr std::uint16_t kHatchSurfaceFlag = style_flags::kHatch;

// The style a decoded row's entities get on the given layer: the row's true colour or colour index (else
// ByLayer white), its named linetype (else ByLayer) and its linetype scale; definitionMember 1 marks block
// content. A name the drawing's own linetype table defines takes the code of that definition.
EntityStyle decodedRowStyle(const DecodedRecord& row, std::uint32_t layerId, int definitionMember,
                            const DrawingLinetypeTable* linetypes = nullptr);

// The whole pass: block contents first (every definition must exist in ctx.blockIds), then model space. Block
// components and instances beyond kBlockExpansionBudget, or whose estimated bytes pass the share of the memory
// at hand, are refused before any is created: std::length_error kBlockExpansionBudgetMessage. Errors of the
// geometry store and the block manager propagate.
void materializeDecodedRecords(ImportCtx& ctx);

// One Decoded row as entities, every point mapped by the transform; definitionMember 1 marks them as block
// content. The ids in creation order; nothing for any other status.
std::vector<std::uint64_t> materializeDecodedLeaves(ImportCtx& ctx, const DecodedRecord& row,
                                                    const AffineFunction2D& transform, int definitionMember);

// Instances of every nested block component below a new instance, down to 65 levels, skipping definitions
// already on the path.
void spawnNestedInstances(ImportCtx& ctx, std::uint64_t instanceId, std::uint32_t definitionId);

// A row's outcome as report counts and one limited warning line.
void reportDecodedDiagnostic(ImportCtx& ctx, const DecodedRecord& row, std::uint64_t rowIndex);

// One row of Materialize progress.
void materializationProgress(ImportCtx& ctx);
// `rows` rows of it at once, reporting what as many single calls would.
void materializationProgress(ImportCtx& ctx, std::uint64_t rows);

}  // namespace ov
