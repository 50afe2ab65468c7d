#include "import/dxf/materialize_decoded.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <variant>

#include "core/drawing/block_manager.h"
#include "core/drawing/dimension_block.h"
#include "core/drawing/linetype_catalog.h"
#include "core/drawing/placement_fan_out.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/hatch_pattern_transform.h"
#include "core/geometry/nurbs.h"
#include "core/geometry/polyline_sampling.h"
#include "import/dxf/bulk_allocation.h"
#include "import/dxf/import_outcome.h"
#include "import/dxf/insert_function.h"
#include "import/dxf/memory_at_hand.h"
#include "import/dxf/record_classification.h"
#include "util/workers/answer.h"
#include "util/workers/parallel_for.h"

namespace ov {

namespace {

using Phase = DwgImportProgress::Phase;

constexpr std::uint32_t kMaxSpawnDepth = 65;

std::uint64_t addSaturated(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t mulSaturated(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

void checkCancelled(const ImportCtx& ctx) {
    if (ctx.options) throwIfCancelled(*ctx.options);
}

std::uint64_t expansionByteBudget(ImportCtx& ctx) {
    if (ctx.expansionByteBudget == 0)
        ctx.expansionByteBudget = std::max<std::uint64_t>(memoryAtHand() / kBlockExpansionMemoryShare, 1);
    return ctx.expansionByteBudget;
}

// Reserves room for `count` more components, instances or dimension picture pieces taking `bytes` in all, or
// refuses the whole import before creating them.
void claimExpansionBytes(ImportCtx& ctx, std::uint64_t count, std::uint64_t bytes) {
    const std::uint64_t total = addSaturated(ctx.expansion, count);
    const std::uint64_t totalBytes = addSaturated(ctx.expansionBytes, bytes);
    if (total > kBlockExpansionBudget || totalBytes > expansionByteBudget(ctx))
        throw std::length_error(kBlockExpansionBudgetMessage);
    ctx.expansion = total;
    ctx.expansionBytes = totalBytes;
}

// The same for `count` components or instances of `bytes` each.
void claimExpansion(ImportCtx& ctx, std::uint64_t count, std::uint64_t bytes) {
    claimExpansionBytes(ctx, count, mulSaturated(count, bytes));
}

// Instances spawnNestedInstances creates below an instance of the definition walked at `depth`.
std::uint64_t nestedInstances(ImportCtx& ctx, std::uint32_t definitionId, std::uint32_t depth) {
    if (depth >= kMaxSpawnDepth) return 0;
    const std::uint64_t key = (static_cast<std::uint64_t>(definitionId) << 8) | depth;
    if (const auto it = ctx.nestedInstanceCounts.find(key); it != ctx.nestedInstanceCounts.end()) return it->second;
    std::uint64_t count = 0;
    if (const BlockDefinition* d = ctx.doc.blocks.definition(definitionId)) {
        for (const BlockComponent& c : d->components) {
            if (c.kind != BlockComponent::kBlock || c.definitionId == 0) continue;
            count = addSaturated(count, addSaturated(1, nestedInstances(ctx, c.definitionId, depth + 1)));
        }
    }
    ctx.nestedInstanceCounts.emplace(key, count);
    return count;
}

// The linetype files of CAD programs name the half and double sizes of a linetype with the suffixes "2" and
// "X2" (CENTER2, DASHEDX2): such a name is the linetype at that scale.
std::optional<std::pair<EntityLinetype, float>> sizedLinetype(const std::string& name) {
    for (const auto& [suffix, scale] :
         {std::pair{std::string_view("X2"), 2.0f}, std::pair{std::string_view("2"), 0.5f}}) {
        if (name.size() <= suffix.size() || !std::string_view(name).ends_with(suffix)) continue;
        if (const auto code = entityLinetypeFromName(std::string_view(name).substr(0, name.size() - suffix.size())))
            return std::pair{*code, scale};
    }
    return std::nullopt;
}

}  // namespace

EntityStyle decodedRowStyle(const DecodedRecord& row, std::uint32_t layerId, int definitionMember,
                            const DrawingLinetypeTable* linetypes) {
    EntityStyle style;
    style.layer = layerId;
    if (row.hasTrueColor) {
        style.color = row.trueColor;
        style.flags = 0x2;
    } else if (const std::int64_t aci = std::abs(static_cast<std::int64_t>(row.color));
               row.hasColor && aci >= 1 && aci <= 255) {
        style.color = aciRgb(static_cast<std::int32_t>(aci));
        style.flags = 0x2;
    } else {
        style.color = 0xFFFFFF;
        style.flags = 0x3;
    }
    style.linetype = 0;
    style.linetypeScale =
        std::isfinite(row.linetypeScale) && row.linetypeScale > 1e-12 ? static_cast<float>(row.linetypeScale) : 1.0f;
    if (row.linetype != "BYLAYER" && row.linetype != "BYBLOCK") {
        // The drawing's own definition of the name comes first: CENTER2 of its table is not CENTER at half size.
        const std::optional<EntityLinetype> own =
            linetypes && linetypes->own(row.linetype) ? linetypes->codeOf(row.linetype) : std::nullopt;
        if (own) {
            style.linetype = *own;
            style.flags &= static_cast<std::uint16_t>(~0x2u);
        } else if (const auto code = entityLinetypeFromName(row.linetype)) {
            style.linetype = *code;
            style.flags &= static_cast<std::uint16_t>(~0x2u);
        } else if (const auto sized = sizedLinetype(row.linetype)) {
            style.linetype = sized->first;
            style.linetypeScale *= sized->second;
            style.flags &= static_cast<std::uint16_t>(~0x2u);
        }
    }
    if (definitionMember != 0) style.flags |= kBlockMemberFlag;
    return style;
}

namespace {

std::uint32_t rowLayer(const ImportCtx& ctx, const DecodedRecord& row) {
    const auto layer = ctx.layerIds.find(row.layer);
    return layer != ctx.layerIds.end() ? layer->second : 0;
}

EntityStyle rowStyle(const ImportCtx& ctx, const DecodedRecord& row, int definitionMember) {
    return decodedRowStyle(row, rowLayer(ctx, row), definitionMember, &ctx.doc.linetypes);
}

// Similarity: equal axis lengths and perpendicular axes; then widths scale by the axis length.
bool isSimilarity(const AffineFunction2D& t) {
    const double x = length(t.xAxis), y = length(t.yAxis);
    return x > 1e-15 && std::fabs(x - y) < std::max(x, y) * 1e-9 && std::fabs(dot(t.xAxis, t.yAxis)) < 1e-9 * x * y;
}

std::vector<Vec2> mapped(const std::vector<Vec2>& points, const AffineFunction2D& t) {
    std::vector<Vec2> out;
    out.reserve(points.size());
    for (const Vec2 p : points) out.push_back(t.apply(p));
    return out;
}

constexpr std::uint8_t kAttributeDefinition = 2;
constexpr std::uint8_t kAttributeInvisible = 1, kAttributeConstant = 2;

// An attribute definition inside a block is not drawn: the block's references show their own values instead.
// A constant one, which has no values, shows its default. (A definition outside any block shows its tag.)
bool hiddenAttribute(const DecodedRecord& row, bool definitionMember) {
    const DecodedText* t = std::get_if<DecodedText>(&row.geometry);
    if (!t || t->attribute != kAttributeDefinition || !definitionMember) return false;
    return (t->attributeFlags & (kAttributeInvisible | kAttributeConstant)) != kAttributeConstant;
}

// An attribute definition whose references may give it values: not constant, with a tag a DXF file can carry.
const DecodedText* valuedAttributeDefinition(const DecodedRecord& row) {
    const DecodedText* t = std::get_if<DecodedText>(&row.geometry);
    if (row.status != DecodeStatus::Decoded || !t || t->attribute != kAttributeDefinition) return nullptr;
    if ((t->attributeFlags & kAttributeConstant) != 0 || !dxfSymbolNameValid(t->tag)) return nullptr;
    return t;
}

TextFrame frameOf(const DecodedText& t) { return {t.position, t.height, t.rotation, t.alignment.widthFactor}; }

struct LeafBuilder {
    const ImportCtx& ctx;
    GeometryStore& target;
    const DecodedRecord& row;
    const AffineFunction2D& t;
    EntityStyle style;
    std::vector<std::uint64_t>& ids;
    std::vector<Vec2> scratch;
    bool definitionMember = false;

    GeometryStore& store() { return target; }
    bool identity() const { return t.origin == Vec2{0, 0} && t.xAxis == Vec2{1, 0} && t.yAxis == Vec2{0, 1}; }
    // Points bound for the store's point arena, which snaps them to its grid: under the identity (model space)
    // the decoded points go in as they are, since mapping them only turns -0 into +0, which the snap does too.
    std::span<const Vec2> arenaPoints(const std::vector<Vec2>& points) {
        if (identity()) return points;
        scratch = mapped(points, t);
        return scratch;
    }
    void keep(std::uint64_t id) {
        if (id != 0) ids.push_back(id);
    }

    void operator()(const std::monostate&) {}
    void operator()(const DecodedInsert&) {}
    void operator()(const DecodedLine& l) { keep(store().addLine(t.apply(l.start), t.apply(l.end), style)); }
    void operator()(const DecodedPoint& p) { keep(store().addPoint(t.apply(p.position), style)); }
    // A dimension stays a dimension entity, drawn by the block the file made for it where the file has it.
    // Definitions are all built before model space, so their content is there to read.
    void operator()(const DecodedDimension& d) {
        const std::uint64_t id = store().addDimension(t.apply(d.first), t.apply(d.second), t.apply(d.location), style);
        keep(id);
        if (id == 0) return;
        // What the dimension draws and names is part of its add: the revision counts the add alone, as it does
        // for a part built on a worker and joined.
        const std::uint64_t revision = store().revision;
        std::shared_ptr<const DimensionGraphics> drawn;
        if (const auto block = ctx.blockIds.find(d.blockName); !d.blockName.empty() && block != ctx.blockIds.end())
            drawn = dimensionBlockGraphics(ctx.doc.blocks, ctx.doc.geometry, block->second,
                                           compose(t, AffineFunction2D{d.blockOffset, {1, 0}, {0, 1}}));
        if (drawn || d.kind != 0) store().setDimensionDrawing(id, d.kind, std::move(drawn));
        if (d.notes != DimensionNotes{}) {
            DimensionNotes notes = d.notes;
            notes.firstLineStart = t.apply(notes.firstLineStart);
            notes.secondLineStart = t.apply(notes.secondLineStart);
            const Vec2 along = t.applyLinear({std::cos(notes.rotation), std::sin(notes.rotation)});
            notes.rotation = std::atan2(along.y, along.x);
            if (!isFinite(along) || along == Vec2{}) notes.hasRotation = false;
            // Lines out of the finite range are not kept: the dimension is drawn by its block or its points.
            if (!isFinite(notes.firstLineStart) || !isFinite(notes.secondLineStart)) {
                notes.hasLineStarts = false;
                notes.firstLineStart = notes.secondLineStart = Vec2{};
            }
            store().setDimensionNotes(id, std::make_shared<const DimensionNotes>(std::move(notes)));
        }
        store().revision = revision;
    }
    void operator()(const DecodedText& text) {
        const auto font = ctx.dxf->textStyleFonts.find(text.style);
        const std::string fontName = font != ctx.dxf->textStyleFonts.end() ? font->second : std::string();
        const double c = std::cos(text.rotation), n = std::sin(text.rotation);
        const Vec2 dir = t.applyLinear({c, n});
        const double rotation = std::atan2(dir.y, dir.x);
        const double height = text.height * length(t.applyLinear({-n, c}));
        // Lengths along the text (a paragraph's width, an aligned baseline) scale with the map's x axis.
        const double along = length(dir);
        TextAlignment alignment = text.alignment;
        const double across = length(t.applyLinear({-n, c}));
        if (along > 1e-15 && across > 1e-15)
            alignment.widthFactor = static_cast<float>(alignment.widthFactor * along / across);
        const std::string& content = text.attribute == kAttributeDefinition && !definitionMember ? text.tag : text.text;
        keep(store().addText(t.apply(text.position), content, height, rotation, style, fontName, text.isMText,
                             text.width * along, text.lineSpacing, alignment));
    }
    void operator()(const DecodedPath& path) {
        if (path.spline) {
            SplineData s = *path.spline;
            for (Vec2& p : s.controlPoints) p = t.apply(p);
            keep(store().addSpline(s, style));
            return;
        }
        if (!path.vertices.empty() && isSimilarity(t)) {
            std::vector<PolylineVertex> v = path.vertices;
            const double w = length(t.xAxis);
            const bool mirror = cross(t.xAxis, t.yAxis) < 0;
            for (PolylineVertex& vertex : v) {
                vertex.point = t.apply(vertex.point);
                vertex.startWidth *= w;
                vertex.endWidth *= w;
                if (mirror) vertex.bulge = -vertex.bulge;
            }
            keep(store().addPolyline(v, path.closed, style));
            return;
        }
        if (path.points.empty()) return;
        keep(store().addPath(arenaPoints(path.points), path.closed, static_cast<EntityType>(path.entityType), style));
    }
    void operator()(const DecodedArc& arc) {
        keep(store().addPath(arenaPoints(arcPoints(arc)), arc.closed, EntityType::Curve, style));
    }
    void operator()(const DecodedMultiPath& multi) {
        for (const std::vector<Vec2>& points : multi.paths) {
            if (points.size() < 2) continue;
            keep(store().addPath(arenaPoints(points), multi.closed, static_cast<EntityType>(multi.entityType), style));
        }
    }
    void operator()(const DecodedSurface& surface) {
        std::vector<std::vector<Vec2>> loops;
        if (!identity()) {
            loops.reserve(surface.loops.size());
            for (const std::vector<Vec2>& loop : surface.loops) loops.push_back(mapped(loop, t));
        }
        SurfaceAppearance appearance = *surface.appearance;
        appearance.baseColor = style.color;
        appearance.patternLines = transformHatchPatternDefinitions(appearance.patternLines, t);
        for (SurfaceHatchSegment& s : appearance.hatchSegments) {
            s.a = t.apply(s.a);
            s.b = t.apply(s.b);
        }
        EntityStyle surfaceStyle = style;
        if (row.typeName == "HATCH" || appearance.kind == 1) surfaceStyle.flags |= kHatchSurfaceFlag;
        keep(store().addSurface(identity() ? surface.loops : loops, surfaceStyle, std::move(appearance)));
    }
};

// One Decoded row as entities, attribute definitions included; nothing for any other status.
std::vector<std::uint64_t> buildLeaves(ImportCtx& ctx, const DecodedRecord& row, const AffineFunction2D& transform,
                                       int definitionMember) {
    std::vector<std::uint64_t> ids;
    if (row.status != DecodeStatus::Decoded) return ids;
    LeafBuilder builder{ctx, ctx.doc.geometry,     row, transform, rowStyle(ctx, row, definitionMember), ids,
                        {},  definitionMember != 0};
    std::visit(builder, row.geometry);
    return ids;
}

const DecodedInsert* insertOf(const DecodedRecord& row) {
    return row.status == DecodeStatus::Instance ? std::get_if<DecodedInsert>(&row.geometry) : nullptr;
}

AffineFunction2D cellFunction(const DecodedInsert& ins, Vec2 base, std::int32_t row, std::int32_t column) {
    return insertFunction(ins.position, base, ins.xScale, ins.yScale, ins.rotation,
                          {column * ins.columnSpacing, row * ins.rowSpacing}, ins.axisX, ins.axisY);
}

std::uint64_t cellCount(const DecodedInsert& ins) {
    return static_cast<std::uint64_t>(ins.rows) * static_cast<std::uint64_t>(ins.columns);
}

// Content the file asks for that the drawing does not get, named in the report: a line of its own while the
// report takes them, else counted under `kind` in the closing summary; and counted by type and reason.
void reportLeftOut(ImportCtx& ctx, std::string line, const char* kind, std::string_view type, std::string_view reason,
                   std::uint64_t count = 1) {
    if (!ctx.report) return;
    ++ctx.report->unsupportedGeometricEntities;
    ctx.report->countLeftOut(type, reason, count);
    if (!ctx.report->addLimitedWarning(std::move(line))) ++ctx.unlistedRows[kind];
}

void reportMissingBlock(ImportCtx& ctx, const std::string& name) {
    reportLeftOut(ctx, "Missing block definition: " + name, "Missing block definition", "INSERT",
                  "block " + name + " missing");
}

void reportCellsOutOfRange(ImportCtx& ctx, const DecodedInsert& ins, std::uint64_t cells) {
    if (cells != 0)
        reportLeftOut(ctx,
                      "INSERT of " + ins.blockName + ": " + std::to_string(cells) +
                          (cells == 1 ? " cell placed" : " cells placed") + " beyond the drawing's range left out",
                      "INSERT cells beyond range", "INSERT cell", "placed beyond the drawing's range", cells);
}

// The rows that pass `test`, ascending, found on several threads: model space's rows are many, and most of
// them pass none of the tests here.
template <class Test>
std::vector<std::size_t> rowsWhere(const DecodedRecordDb& rows, std::uint32_t workers, const Test& test) {
    constexpr std::size_t kPiece = 16384;
    std::vector<std::vector<std::size_t>> found((rows.size() + kPiece - 1) / kPiece);
    parallelFor(found.size(), found.size() > 1 ? workers : 1, [&](std::size_t p) {
        for (std::size_t i = p * kPiece; i < std::min(rows.size(), (p + 1) * kPiece); ++i)
            if (test(rows[i])) found[p].push_back(i);
    });
    std::vector<std::size_t> all;
    for (const std::vector<std::size_t>& piece : found) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// Block content is drawn down to this many levels of blocks below model space.
constexpr std::uint32_t kDrawnLevels = 65;

// Everything the blocks and model space are about to create, counted over the file's block graph before any
// of it is: components, and instances with everything nested below them, against the budget and its share
// of the memory at hand. A 3000 x 3000 array of a block that is itself a 3000 x 3000 array is refused at
// once, not after nine million components. Also names nesting deeper than the drawing draws.
void planExpansion(ImportCtx& ctx) {
    std::unordered_map<std::string_view, std::uint32_t> index;
    std::vector<const BlockSrc*> nodes;
    for (const auto& [name, block] : ctx.dxf->blocks) {
        index.emplace(name, static_cast<std::uint32_t>(nodes.size()));
        nodes.push_back(&block);
    }
    const auto target = [&](const DecodedRecord& row) {
        const DecodedInsert* ins = insertOf(row);
        const auto child = ins ? index.find(ins->blockName) : index.end();
        return child == index.end() ? std::optional<std::uint32_t>() : child->second;
    };
    std::vector<FanOutEdge> edges;
    std::uint64_t components = 0;
    for (std::uint32_t n = 0; n < nodes.size(); ++n) {
        const DecodedRecordDb& rows = nodes[n]->decoded;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].status == DecodeStatus::Decoded) components = addSaturated(components, 1);
            const std::optional<std::uint32_t> child = target(rows[i]);
            if (!child || *child == n) continue;  // a block placing itself gets no component
            const std::uint64_t cells = cellCount(std::get<DecodedInsert>(rows[i].geometry));
            components = addSaturated(components, cells);
            edges.push_back({n, *child, cells});
        }
    }
    const std::vector<std::uint64_t> below = placementsBelow(nodes.size(), edges, kBlockExpansionBudget);
    const std::vector<std::uint32_t> levels = levelsBelow(nodes.size(), edges);
    std::uint64_t instances = 0;
    std::uint32_t deepest = 0;
    const DecodedRecordDb& rows = ctx.dxf->decoded;
    for (const std::size_t i : rowsWhere(rows, ctx.workers, [&](const DecodedRecord& row) { return target(row); })) {
        const std::optional<std::uint32_t> child = target(rows[i]);
        const std::uint64_t cells = cellCount(std::get<DecodedInsert>(rows[i].geometry));
        instances = addSaturated(instances, mulSaturated(cells, addSaturated(1, below[*child])));
        deepest = std::max(deepest, 1 + levels[*child]);
    }
    const std::uint64_t bytes =
        addSaturated(mulSaturated(components, kBlockComponentBytes), mulSaturated(instances, kBlockInstanceBytes));
    if (addSaturated(components, instances) > kBlockExpansionBudget || bytes > expansionByteBudget(ctx))
        throw std::length_error(kBlockExpansionBudgetMessage);
    if (deepest > kDrawnLevels && ctx.report)
        ctx.report->addLimitedWarning("Blocks nested " + std::to_string(deepest) +
                                      " levels deep: content deeper than " + std::to_string(kDrawnLevels) +
                                      " levels is not drawn");
}

// The definition that draws a dimension row, 0 when it has none.
std::uint32_t dimensionPicture(const ImportCtx& ctx, const DecodedRecord& row) {
    const auto* d = row.status == DecodeStatus::Decoded ? std::get_if<DecodedDimension>(&row.geometry) : nullptr;
    if (!d || d->blockName.empty()) return 0;
    const auto block = ctx.blockIds.find(d->blockName);
    return block != ctx.blockIds.end() ? block->second : 0;
}

void claimDimensionPicture(ImportCtx& ctx, const DimensionBlockCost& cost) {
    claimExpansionBytes(ctx, cost.steps, cost.bytes);
}

// A dimension drawn by its block holds what a walk of that block makes, one copy per dimension: claimed for
// every dimension of model space before any is drawn, so a block fanning out 30 levels deep is refused
// rather than walked for ever. Every definition is complete by now, so each is counted once.
void claimModelSpaceDimensionPictures(ImportCtx& ctx) {
    std::unordered_map<std::uint32_t, DimensionBlockCost> known;
    const DecodedRecordDb& rows = ctx.dxf->decoded;
    for (const std::size_t i :
         rowsWhere(rows, ctx.workers, [&](const DecodedRecord& row) { return dimensionPicture(ctx, row) != 0; })) {
        const std::uint32_t picture = dimensionPicture(ctx, rows[i]);
        auto [cost, fresh] = known.try_emplace(picture);
        if (fresh) cost->second = dimensionBlockCost(ctx.doc.blocks, ctx.doc.geometry, picture);
        claimDimensionPicture(ctx, cost->second);
    }
}

void materializeBlock(ImportCtx& ctx, const BlockSrc& block, std::uint32_t d) {
    BlockManager& blocks = ctx.doc.blocks;
    const bool external = block.isXref || !block.xrefPath.empty();
    blocks.reserveDefinitionComponents(d, block.decoded.size());
    for (std::uint64_t j = 0; j < block.decoded.size(); ++j) {
        const DecodedRecord& row = block.decoded[j];
        reportDecodedDiagnostic(ctx, row, j);
        if (const DecodedInsert* ins = insertOf(row)) {
            const auto child = ctx.dxf->blocks.find(ins->blockName);
            const auto childId = ctx.blockIds.find(ins->blockName);
            if (child == ctx.dxf->blocks.end() || childId == ctx.blockIds.end()) {
                reportMissingBlock(ctx, ins->blockName);
            } else {
                const std::uint32_t c = childId->second;
                // The refusal of addBlockComponent, decided once for all cells: a child that is this block or
                // depends on it would close a cycle. Every accepted cell then adds the same edge again.
                if (c != d && !blocks.definitionDependsOn(c, d, 0)) {
                    claimExpansion(ctx, cellCount(*ins), kBlockComponentBytes);
                    std::uint64_t outOfRange = 0;
                    for (std::int32_t r = 0; r < ins->rows; ++r) {
                        checkCancelled(ctx);
                        for (std::int32_t k = 0; k < ins->columns; ++k) {
                            const AffineFunction2D f = cellFunction(*ins, child->second.base, r, k);
                            if (!isFinite(f))
                                ++outOfRange;
                            else if (BlockComponent* made =
                                         blocks.mutableComponent(blocks.addImportedBlockComponent(d, c, f, row.handle)))
                                made->layer = rowLayer(ctx, row);
                        }
                    }
                    reportCellsOutOfRange(ctx, *ins, outOfRange);
                } else {
                    const std::string& owner = blocks.definition(d)->name;
                    const std::string why =
                        "block " + owner +
                        (c == d ? " places itself" : " places " + ins->blockName + ", which places it");
                    reportLeftOut(ctx, "Cyclic INSERT left out: " + why, "Cyclic INSERT", "INSERT", why);
                }
            }
        } else if (row.status == DecodeStatus::Decoded) {
            if (const std::uint32_t picture = dimensionPicture(ctx, row))
                claimDimensionPicture(ctx, dimensionBlockCost(blocks, ctx.doc.geometry, picture));
            // The first definition of each tag becomes the block's attribute, drawn only through the values of
            // its references; a later one of the same tag stays hidden.
            const DecodedText* prototype = valuedAttributeDefinition(row);
            std::string tagKey;
            if (prototype) {
                tagKey = upperAscii(prototype->tag);
                if (ctx.attributePrototypes[d].count(tagKey) != 0) prototype = nullptr;
            }
            const std::vector<std::uint64_t> ids = prototype
                                                       ? buildLeaves(ctx, row, AffineFunction2D{}, 1)
                                                       : materializeDecodedLeaves(ctx, row, AffineFunction2D{}, 1);
            for (const std::uint64_t id : ids) {
                if (external) {
                    EntityStyle s = ctx.doc.geometry.styleOf(id);
                    s.flags |= kXrefContentFlag;
                    ctx.doc.geometry.setStyle(id, s);
                }
                claimExpansion(ctx, 1, kBlockComponentBytes);
                const std::uint64_t component = blocks.addEntityComponent(d, id, row.typeName, row.handle);
                if (prototype && component != 0 && blocks.setComponentAttributeTag(component, prototype->tag))
                    ctx.attributePrototypes[d].emplace(
                        tagKey,
                        ImportCtx::AttributePrototype{prototype->tag, frameOf(*prototype), prototype->alignment});
                if (ctx.report) ++ctx.report->blockLeavesMaterialized;
            }
        }
        materializationProgress(ctx);
    }
}

// The geometry-store records LeafBuilder adds for a row under the identity transform, by kind, and the points
// they put in the store's point arena: exactly, so that parts built side by side can write their points
// straight into their places in the arena.
struct LeafCount {
    GeometryReserveHint records;

    void add(std::uint64_t& kind) {
        ++kind;
        ++records.entities;
    }
    void operator()(const std::monostate&) {}
    void operator()(const DecodedInsert&) {}
    void operator()(const DecodedLine&) { add(records.lines); }
    void operator()(const DecodedPoint&) { add(records.points); }
    void operator()(const DecodedDimension&) { add(records.dimensions); }
    void operator()(const DecodedText&) { add(records.texts); }
    void operator()(const DecodedPath& p) {
        if (!p.spline && p.vertices.empty() && p.points.empty()) return;
        add(records.paths);
        if (p.spline) {
            records.arenaPoints += nurbs::valid(*p.spline) ? nurbs::sampleCount(*p.spline) : 0;
        } else if (!p.vertices.empty()) {
            records.arenaPoints += samplePolylineCount(p.vertices, p.closed);
        } else {
            records.arenaPoints += p.points.size();
        }
    }
    void operator()(const DecodedArc& a) {
        add(records.paths);
        records.arenaPoints += a.closed ? a.segments : a.segments + std::uint64_t{1};
    }
    void operator()(const DecodedMultiPath& m) {
        for (const std::vector<Vec2>& path : m.paths) {
            if (path.size() < 2) continue;
            add(records.paths);
            records.arenaPoints += path.size();
        }
    }
    void operator()(const DecodedSurface& s) {
        add(records.surfaces);
        records.loops += s.loops.size();
        for (const std::vector<Vec2>& loop : s.loops) records.arenaPoints += loop.size();
    }
};

void instantiateModelInsert(ImportCtx& ctx, std::uint64_t rowIndex, const DecodedRecord& row,
                            const DecodedInsert& ins) {
    const auto values = ctx.insertAttributes.find(rowIndex);
    const auto block = ctx.dxf->blocks.find(ins.blockName);
    if (block == ctx.dxf->blocks.end()) {
        reportMissingBlock(ctx, ins.blockName);
    } else if (const auto id = ctx.blockIds.find(ins.blockName); id != ctx.blockIds.end()) {
        const std::uint64_t perCell = addSaturated(1, nestedInstances(ctx, id->second, 0));
        claimExpansion(ctx, mulSaturated(cellCount(ins), perCell), kBlockInstanceBytes);
        const std::uint32_t layer = rowLayer(ctx, row);
        std::uint64_t outOfRange = 0;
        for (std::int32_t r = 0; r < ins.rows; ++r) {
            checkCancelled(ctx);
            for (std::int32_t k = 0; k < ins.columns; ++k) {
                const AffineFunction2D f = cellFunction(ins, block->second.base, r, k);
                if (!isFinite(f)) {
                    ++outOfRange;
                    continue;
                }
                const std::uint64_t instance = ctx.doc.blocks.instantiate(id->second, f, 0, 0, row.handle);
                if (instance == 0) continue;
                ctx.doc.blocks.mutableInstance(instance)->layer = layer;
                if (values != ctx.insertAttributes.end())
                    ctx.doc.blocks.setInstanceAttributes(instance, values->second);
                if (ctx.report) ++ctx.report->blockInstancesPreserved;
                spawnNestedInstances(ctx, instance, id->second);
            }
        }
        reportCellsOutOfRange(ctx, ins, outOfRange);
    }
}

// What the store takes for a model-space row.
GeometryReserveHint modelRowRecords(const DecodedRecord& row) {
    LeafCount count;
    if (row.status != DecodeStatus::Decoded) return count.records;
    std::visit(count, row.geometry);
    return count.records;
}

bool sameJustification(const TextAlignment& a, const TextAlignment& b) {
    return a.horizontal == b.horizontal && a.vertical == b.vertical && a.horizontal != text_align::kAligned &&
           a.horizontal != text_align::kFit;
}

bool attachedAttribute(const ImportCtx& ctx, std::uint64_t row) {
    return row < ctx.attachedAttributeRows.size() && ctx.attachedAttributeRows[row] != 0;
}

// The ATTRIB rows after a model-space INSERT whose block defines their tag become the attribute values of its
// instances, placed where the file has them: the first of each tag, single-line, at a placement that maps the
// definition's text onto them. The others stay texts of their own.
void attachModelSpaceAttributes(ImportCtx& ctx) {
    if (ctx.attributePrototypes.empty()) return;
    const DecodedRecordDb& rows = ctx.dxf->decoded;
    ctx.attachedAttributeRows.assign(rows.size(), 0);
    constexpr std::uint64_t kPiece = 8192;
    const std::uint64_t pieces = (rows.size() + kPiece - 1) / kPiece;
    std::vector<std::vector<std::pair<std::uint64_t, std::vector<BlockAttributeValue>>>> found(pieces);
    // Each INSERT walks its own run of ATTRIB rows, so every row is read once and marked by one piece.
    parallelFor(pieces, ctx.workers, [&](std::size_t p) {
        const std::uint64_t to = std::min<std::uint64_t>(rows.size(), (p + 1) * kPiece);
        for (std::uint64_t i = p * kPiece; i < to; ++i) {
            const DecodedInsert* ins = insertOf(rows[i]);
            if (!ins || i + 1 >= rows.size() || rows[i + 1].typeName != "ATTRIB") continue;
            const auto id = ctx.blockIds.find(ins->blockName);
            const auto block = ctx.dxf->blocks.find(ins->blockName);
            if (id == ctx.blockIds.end() || block == ctx.dxf->blocks.end()) continue;
            const auto prototypes = ctx.attributePrototypes.find(id->second);
            if (prototypes == ctx.attributePrototypes.end()) continue;
            const AffineFunction2D f = cellFunction(*ins, block->second.base, 0, 0);
            std::vector<BlockAttributeValue> values;
            for (std::uint64_t j = i + 1; j < rows.size() && rows[j].typeName == "ATTRIB"; ++j) {
                // An empty value is a skipped row that still holds its text.
                const DecodedText* t = std::get_if<DecodedText>(&rows[j].geometry);
                if (rows[j].status == DecodeStatus::Quarantined || !t || t->attribute != 1 ||
                    t->text.find_first_of("\r\n") != std::string::npos)
                    continue;
                // The value is drawn as its definition is justified: one justified otherwise, or fitted to a
                // length of its own, stays a text of its own where the file has it.
                const auto proto = prototypes->second.find(upperAscii(t->tag));
                if (proto == prototypes->second.end() || !sameJustification(t->alignment, proto->second.alignment) ||
                    std::any_of(values.begin(), values.end(),
                                [&](const BlockAttributeValue& v) { return v.tag == proto->second.tag; }))
                    continue;
                const std::optional<AffineFunction2D> local =
                    attributeLocalTransform(f, frameOf(*t), proto->second.frame);
                if (!local) continue;
                // A value where the reference alone puts its definition (as a CAD program writes one) is drawn
                // through the reference, so the reference is still culled by its box.
                const double slack = 1e-9 * (1.0 + std::fabs(proto->second.frame.position.x) +
                                             std::fabs(proto->second.frame.position.y));
                const bool own = std::fabs(local->xAxis.x - 1) > 1e-9 || std::fabs(local->xAxis.y) > 1e-9 ||
                                 std::fabs(local->yAxis.x) > 1e-9 || std::fabs(local->yAxis.y - 1) > 1e-9 ||
                                 std::fabs(local->origin.x) > slack || std::fabs(local->origin.y) > slack;
                values.push_back({proto->second.tag, t->text, own, own ? *local : AffineFunction2D{}});
                ctx.attachedAttributeRows[j] = 1;
            }
            if (!values.empty()) found[p].emplace_back(i, std::move(values));
        }
    });
    for (auto& piece : found)
        for (auto& [row, values] : piece) ctx.insertAttributes.emplace(row, std::move(values));
}

// Rows of model space per part when the store entities are built on several threads (from two parts on).
constexpr std::uint64_t kRowsPerPart = 1024;
// Parts are built and joined in waves of a part per worker or more (about this many waves for a large
// drawing), so that one wave of them at a time is held beside the store and the rows already built can be
// freed as the drawing grows; each wave copies the store's id map once.
constexpr std::uint64_t kPartWaves = 16;
// Threads that free the rows of a wave once it is built.
constexpr std::uint32_t kReleaseWorkers = 4;

// A row of a part the store refused as the part was built, and what it threw.
struct PartRefusal {
    std::uint64_t row = std::numeric_limits<std::uint64_t>::max();
    std::exception_ptr error;
};

// The parts [from, to) built, each from its rows alone.
struct PartWave {
    std::uint64_t from = 0, to = 0;
    // Where the parts' windows begin in the store's arena; none when the parts keep their points.
    std::optional<std::size_t> arenaFrom;
    std::vector<GeometryStore> parts;
    std::vector<PartRefusal> refusals;
    bool planMissed = false;
};

// Model space with the store entities built on several threads: each part of consecutive rows adds its
// entities to a loader part of the store under the ids adding them here one by one would hand out, its points
// straight into their places in the store's arena, and the parts join the store in row order, wave by wave.
// Everything else (reports, instances, progress, the first refusal of the store) happens on this thread in row
// order, as the one-thread pass does it.
//
// The stages: planParts counts what every part adds, reserveStore makes room in the store for all of it; then
// per wave, while the next wave is built beside this thread (buildAhead) in the room made for it (makeRoom,
// populateBeside), walkRows does this thread's part for the wave's rows, joinParts hands its parts to the
// store, and releaseRowsBefore frees the rows read no more.
class ModelSpaceInParts {
public:
    explicit ModelSpaceInParts(ImportCtx& ctx);
    void run();

private:
    void planParts();
    void reserveStore();
    std::uint64_t waveEnd(std::uint64_t from) const { return std::min(partCount_, from + waveParts_); }
    std::optional<std::size_t> makeRoom(std::uint64_t from, bool besideBuild, std::future<void>* populated = nullptr);
    std::future<void> populateBeside(std::uint64_t from);
    PartWave build(std::uint64_t from, Vec2* arena, std::optional<std::size_t> arenaFrom) const;
    bool inPlace(const PartWave& wave) const;
    std::future<PartWave> buildAhead(std::uint64_t from, std::optional<std::size_t> room);
    void walkRows(PartWave& wave, std::future<PartWave>& ahead);
    [[noreturn]] void meetRefusal(PartWave& wave, const PartRefusal& refusal, std::future<PartWave>& ahead);
    void joinParts(PartWave& wave, std::uint64_t end);
    void releaseRowsBefore(std::uint64_t part);

    ImportCtx& ctx_;
    const DecodedRecordDb& rows_;
    GeometryStore& store_;
    const std::uint64_t partCount_;
    // Parts per wave: a part per worker or more.
    const std::uint64_t waveParts_;
    // Per part, what it adds to the store (its plan) and the id it begins at; firstId_ has one more entry, the
    // id after the last part's.
    std::vector<GeometryReserveHint> plan_;
    std::vector<std::uint64_t> firstId_;
    // Where each part's points begin in the store's arena, counted from the first part's; one more entry too.
    std::vector<std::uint64_t> pointsBefore_;
    // Per part, the rows this thread has more to do for than count them: reports, instances.
    std::vector<std::vector<std::uint64_t>> noted_;
    // Parts with a dimension, whose build reads the document (its block's content).
    std::vector<char> readsDocument_;
    // Whether the parts write their points straight into their windows of the store's arena.
    bool windows_ = false;
    std::uint64_t next_ = 0;  // the first row whose progress is still to count
    Beside rowRelease_;       // rows being freed; its destruction waits for it
};

ModelSpaceInParts::ModelSpaceInParts(ImportCtx& ctx)
    : ctx_(ctx),
      rows_(ctx.dxf->decoded),
      store_(ctx.doc.geometry),
      partCount_((rows_.size() + kRowsPerPart - 1) / kRowsPerPart),
      waveParts_(std::max<std::uint64_t>(ctx.workers, (partCount_ + kPartWaves - 1) / kPartWaves)),
      plan_(partCount_),
      firstId_(partCount_ + 1, store_.nextId),
      pointsBefore_(partCount_ + 1, 0),
      noted_(partCount_),
      readsDocument_(partCount_, 0) {}

void ModelSpaceInParts::run() {
    planParts();
    reserveStore();
    // The room made for the wave after the one at hand, when windows are used and it was made beside a build.
    std::optional<std::size_t> nextRoom;
    const std::optional<std::size_t> firstRoom = windows_ ? makeRoom(0, false) : std::nullopt;
    PartWave wave = build(0, store_.pointArena.data(), firstRoom);
    for (;;) {
        if (wave.arenaFrom && !inPlace(wave)) throw std::logic_error("model-space point count differs from its plan");
        // The next wave is built while this one joins the store, in the room that follows this one's, and the
        // pages of the room for the wave after it are backed meanwhile.
        if (windows_ && !nextRoom && wave.to < partCount_) nextRoom = makeRoom(wave.to, false);
        std::future<PartWave> ahead = buildAhead(wave.to, nextRoom);
        std::future<void> populated;
        if (nextRoom && waveEnd(wave.to) < partCount_) populated = populateBeside(waveEnd(wave.to));
        if (wave.planMissed) throw std::logic_error("model-space entity count differs from its plan");
        walkRows(wave, ahead);
        joinParts(wave, wave.to);
        const std::uint64_t to = wave.to;
        // The room for the wave after the next is made while the next is built.
        std::optional<std::size_t> roomAfter;
        if (nextRoom && waveEnd(to) < partCount_) roomAfter = makeRoom(waveEnd(to), ahead.valid(), &populated);
        if (ctx_.releaseBuiltRows) releaseRowsBefore(to);
        wave.parts.clear();
        if (to >= partCount_) break;
        wave = ahead.valid() ? ahead.get() : build(to, store_.pointArena.data(), nextRoom);
        nextRoom = roomAfter;
    }
    materializationProgress(ctx_, rows_.size() - next_);
}

// What each part adds to the store, counted on the workers, and the rows of each this thread is to see.
void ModelSpaceInParts::planParts() {
    parallelFor(partCount_, ctx_.workers, [&](std::size_t p) {
        const std::uint64_t to = std::min<std::uint64_t>(rows_.size(), (p + 1) * kRowsPerPart);
        for (std::uint64_t i = p * kRowsPerPart; i < to; ++i) {
            const DecodedRecord& row = rows_[i];
            if (!attachedAttribute(ctx_, i)) plan_[p] += modelRowRecords(row);
            if (row.status != DecodeStatus::Decoded || row.approximate || !row.message.empty()) noted_[p].push_back(i);
            if (row.status == DecodeStatus::Decoded && std::holds_alternative<DecodedDimension>(row.geometry))
                readsDocument_[p] = 1;
        }
    });
}

// The parts' ids and points laid end to end after the store's, and the store's records reserved once for all
// parts; their pages come as the parts join.
void ModelSpaceInParts::reserveStore() {
    GeometryReserveHint whole;
    whole.entities = store_.liveCount();
    whole.lines = store_.lines.size();
    whole.paths = store_.paths.size();
    whole.arenaPoints = store_.pointArena.size();
    whole.points = store_.points.size();
    whole.dimensions = store_.dimensions.size();
    whole.texts = store_.texts.size();
    whole.surfaces = store_.surfaces.size();
    whole.loops = store_.loopArena.size();
    for (std::uint64_t p = 0; p < partCount_; ++p) {
        if (plan_[p].entities > std::numeric_limits<std::uint64_t>::max() - firstId_[p] - 1)
            throw std::overflow_error("entity id space exhausted");
        firstId_[p + 1] = firstId_[p] + plan_[p].entities;
        pointsBefore_[p + 1] = pointsBefore_[p] + plan_[p].arenaPoints;
        whole += plan_[p];
    }
    store_.reserve(whole);
    // The parts write their points straight into their places in the store's arena (each part's window),
    // unless the arena would outgrow its offsets: then each part keeps its points and the store refuses them
    // as it joins them.
    windows_ = whole.arenaPoints <= std::numeric_limits<std::uint32_t>::max();
}

// The room for the points of the parts of the wave from `from` at the end of the store's arena: where it
// begins. Its pages are backed on a few threads first, unless `populated` did so already: this thread alone
// would take every page fault of it. Beside a build only when the arena has the capacity, since the parts
// write into it; none otherwise.
std::optional<std::size_t> ModelSpaceInParts::makeRoom(std::uint64_t from, bool besideBuild,
                                                       std::future<void>* populated) {
    std::vector<Vec2>& arena = store_.pointArena;
    const std::size_t at = arena.size();
    const std::size_t size = at + (pointsBefore_[waveEnd(from)] - pointsBefore_[from]);
    if (populated && populated->valid()) {
        populated->get();
    } else {
        if (size > arena.capacity()) {
            if (besideBuild) return std::nullopt;
            arena.reserve(size);
        }
        const BulkRange room{arena.data() + at, (size - at) * sizeof(Vec2)};
        populateBulkMemory({&room, 1});
    }
    arena.resize(size);
    return at;
}

// The pages of that room backed beside this thread, when the arena has the capacity for it: the room is then
// made once they are.
std::future<void> ModelSpaceInParts::populateBeside(std::uint64_t from) {
    std::future<void> populated;
    std::vector<Vec2>& arena = store_.pointArena;
    const std::size_t size = arena.size() + (pointsBefore_[waveEnd(from)] - pointsBefore_[from]);
    if (size > arena.capacity()) return populated;
    const BulkRange room{arena.data() + arena.size(), (size - arena.size()) * sizeof(Vec2)};
    try {
        populated = answerBeside([room] { populateBulkMemory({&room, 1}); });
    } catch (const std::system_error&) {
        // No thread to be had: the room is backed as it is made.
    }
    return populated;
}

// The parts of the wave from `from` built on the workers, each from its rows alone into a loader part of the
// store, its points into its window of `arena` from `arenaFrom` when there is one.
PartWave ModelSpaceInParts::build(std::uint64_t from, Vec2* arena, std::optional<std::size_t> arenaFrom) const {
    PartWave w;
    w.from = from;
    w.to = waveEnd(from);
    w.arenaFrom = arenaFrom;
    w.parts.reserve(w.to - from);
    for (std::uint64_t p = from; p < w.to; ++p) w.parts.push_back(GeometryStore::loaderPart(false));
    w.refusals.resize(w.to - from);
    std::atomic<bool> planMissed{false};
    parallelFor(w.to - from, ctx_.workers, [&](std::size_t k) {
        const std::uint64_t p = from + k;
        GeometryStore& part = w.parts[k];
        part.nextId = firstId_[p];
        GeometryReserveHint own = plan_[p];
        if (arenaFrom) {
            const std::size_t at = *arenaFrom + (pointsBefore_[p] - pointsBefore_[from]);
            part.usePointWindow({arena + at, plan_[p].arenaPoints}, at);
            own.arenaPoints = 0;
        }
        part.reserve(own);
        const std::uint64_t end = std::min<std::uint64_t>(rows_.size(), (p + 1) * kRowsPerPart);
        std::vector<std::uint64_t> ids;
        for (std::uint64_t i = p * kRowsPerPart; i < end; ++i) {
            if (rows_[i].status != DecodeStatus::Decoded || attachedAttribute(ctx_, i)) continue;
            try {
                ids.clear();
                LeafBuilder builder{ctx_, part, rows_[i], AffineFunction2D{}, rowStyle(ctx_, rows_[i], 0), ids, {}};
                std::visit(builder, rows_[i].geometry);
            } catch (...) {
                w.refusals[k] = {i, std::current_exception()};
                return;
            }
        }
        if (part.nextId != firstId_[p + 1]) planMissed = true;
    });
    w.planMissed = planMissed;
    return w;
}

// Whether every part of a wave built with windows filled its window exactly (as the plan counts), up to the
// first part the store refused (the parts after that one are not joined).
bool ModelSpaceInParts::inPlace(const PartWave& wave) const {
    for (std::uint64_t k = 0; k < wave.parts.size(); ++k) {
        if (wave.refusals[k].error) break;
        const GeometryStore& part = wave.parts[k];
        if (part.pointWindowMissed() || part.pointWindowUsed() != plan_[wave.from + k].arenaPoints) return false;
    }
    return true;
}

// The wave from `from` built beside this thread, in the room made for it, unless its build reads the document
// this thread changes meanwhile.
std::future<PartWave> ModelSpaceInParts::buildAhead(std::uint64_t from, std::optional<std::size_t> room) {
    std::future<PartWave> ahead;
    if (from >= partCount_) return ahead;
    const std::uint64_t to = waveEnd(from);
    if (std::any_of(readsDocument_.begin() + from, readsDocument_.begin() + to, [](char r) { return r != 0; }))
        return ahead;
    try {
        ahead = answerBeside([this, from, arena = store_.pointArena.data(), room] { return build(from, arena, room); });
    } catch (const std::system_error&) {
        // No thread to be had: the wave is built once this one is in.
    }
    return ahead;
}

// The wave's rows in order on this thread: reports, instances and progress. A row not noted has nothing to
// report and no instance, so only its progress counts. At the first row the store refused the walk ends in
// that refusal.
void ModelSpaceInParts::walkRows(PartWave& wave, std::future<PartWave>& ahead) {
    PartRefusal first;
    for (const PartRefusal& r : wave.refusals)
        if (r.error && r.row < first.row) first = r;
    std::vector<std::uint64_t> order;
    for (std::uint64_t p = wave.from; p < wave.to; ++p) order.insert(order.end(), noted_[p].begin(), noted_[p].end());
    if (first.error && !std::binary_search(order.begin(), order.end(), first.row))
        order.insert(std::lower_bound(order.begin(), order.end(), first.row), first.row);
    for (const std::uint64_t i : order) {
        materializationProgress(ctx_, i - next_);
        next_ = i + 1;
        const DecodedRecord& row = rows_[i];
        reportDecodedDiagnostic(ctx_, row, i);
        if (i == first.row) meetRefusal(wave, first, ahead);
        if (const DecodedInsert* ins = insertOf(row)) instantiateModelInsert(ctx_, i, row, *ins);
        materializationProgress(ctx_);
    }
}

// The store refuses a row: the store gets what the one-thread pass had added by now, and the row is added here
// to meet the same refusal, with the arena ending where those parts end.
void ModelSpaceInParts::meetRefusal(PartWave& wave, const PartRefusal& refusal, std::future<PartWave>& ahead) {
    const std::uint64_t part = refusal.row / kRowsPerPart;
    joinParts(wave, part);
    if (ahead.valid()) ahead.wait();
    if (wave.arenaFrom) store_.pointArena.resize(*wave.arenaFrom + (pointsBefore_[part] - pointsBefore_[wave.from]));
    for (std::uint64_t j = part * kRowsPerPart; j < refusal.row; ++j)
        if (!attachedAttribute(ctx_, j)) materializeDecodedLeaves(ctx_, rows_[j], AffineFunction2D{}, 0);
    materializeDecodedLeaves(ctx_, rows_[refusal.row], AffineFunction2D{}, 0);
    std::rethrow_exception(refusal.error);
}

// The parts of the wave before `end` join the store as if their entities had been added here one by one.
void ModelSpaceInParts::joinParts(PartWave& wave, std::uint64_t end) {
    const std::uint64_t added = firstId_[end] - firstId_[wave.from];
    const std::uint64_t revision = store_.revision;
    const std::span<GeometryStore> joined(wave.parts.data(), end - wave.from);
    if (!store_.appendStores(joined, true)) throw std::logic_error("imported entity ids collide");
    // The revision one add after another would have reached.
    store_.revision = revision + added;
}

// The rows of the parts before `part` are read no more (by an import that says so): the drawing grows in their
// memory. They are freed beside the next wave, which reads only rows after them, on a few threads (freeing
// contends on the heaps' locks, and the waves want the rest), and given back to the system by a trim that
// starts once the one before is done: a trim walks the whole heap and takes longer than a wave.
void ModelSpaceInParts::releaseRowsBefore(std::uint64_t part) {
    rowRelease_.run([&rows = ctx_.dxf->decoded, end = part * kRowsPerPart,
                     workers = std::min(ctx_.workers, kReleaseWorkers)] { rows.releaseBefore(end, workers); });
    if (ctx_.memoryReturn.idle()) returnFreedMemoryBeside(ctx_.memoryReturn);
}

void materializeModelSpace(ImportCtx& ctx) {
    const DecodedRecordDb& rows = ctx.dxf->decoded;
    if (ctx.workers > 1 && rows.size() >= 2 * kRowsPerPart) {
        ModelSpaceInParts(ctx).run();
        return;
    }
    for (std::uint64_t i = 0; i < rows.size(); ++i) {
        const DecodedRecord& row = rows[i];
        reportDecodedDiagnostic(ctx, row, i);
        if (row.status == DecodeStatus::Decoded) {
            if (!attachedAttribute(ctx, i)) materializeDecodedLeaves(ctx, row, AffineFunction2D{}, 0);
        } else if (const DecodedInsert* ins = insertOf(row)) {
            instantiateModelInsert(ctx, i, row, *ins);
        }
        materializationProgress(ctx);
    }
}

void spawnWalk(ImportCtx& ctx, std::uint64_t instance, std::uint32_t definition, std::uint32_t depth,
               std::vector<std::uint32_t>& stack) {
    if (depth >= kMaxSpawnDepth) return;
    if (std::find(stack.begin(), stack.end(), definition) != stack.end()) return;
    checkCancelled(ctx);
    const BlockDefinition* d = ctx.doc.blocks.definition(definition);
    if (!d) return;
    stack.push_back(definition);
    // Components are read by index: instantiate never changes definitions, but keep no reference across it.
    const std::size_t count = d->components.size();
    for (std::size_t i = 0; i < count; ++i) {
        const BlockComponent& c = ctx.doc.blocks.definition(definition)->components[i];
        if (c.kind != BlockComponent::kBlock || c.definitionId == 0) continue;
        const std::uint32_t child = c.definitionId;
        const std::uint64_t j = ctx.doc.blocks.instantiate(child, c.transform, instance, c.id, c.sourceName);
        if (j == 0) continue;
        if (ctx.report) ++ctx.report->blockInstancesPreserved;
        spawnWalk(ctx, j, child, depth + 1, stack);
    }
    stack.pop_back();
}

}  // namespace

std::vector<std::uint64_t> materializeDecodedLeaves(ImportCtx& ctx, const DecodedRecord& row,
                                                    const AffineFunction2D& transform, int definitionMember) {
    if (hiddenAttribute(row, definitionMember != 0)) return {};
    return buildLeaves(ctx, row, transform, definitionMember);
}

void spawnNestedInstances(ImportCtx& ctx, std::uint64_t instanceId, std::uint32_t definitionId) {
    std::vector<std::uint32_t> stack;
    spawnWalk(ctx, instanceId, definitionId, 0, stack);
}

void reportDecodedDiagnostic(ImportCtx& ctx, const DecodedRecord& row, std::uint64_t rowIndex) {
    DwgValidationReport* r = ctx.report;
    if (!r) return;
    const char* prefix = "Approximate ";
    if (row.status == DecodeStatus::Quarantined) {
        ++r->quarantinedEntities;
        ++(row.geometric ? r->unsupportedGeometricEntities : r->unsupportedEntities);
        prefix = "Quarantined ";
    } else if (row.status == DecodeStatus::Unsupported) {
        ++(row.geometric ? r->unsupportedGeometricEntities : r->unsupportedEntities);
        prefix = "Unsupported ";
    } else if (row.approximate) {
        ++r->unsupportedGeometricEntities;
    }
    const bool leftOut = row.status == DecodeStatus::Unsupported || row.status == DecodeStatus::Quarantined;
    const std::string type = row.typeName.empty() ? std::string("DXF record") : row.typeName;
    if (leftOut)
        r->countLeftOut(type, row.message.empty() && row.status == DecodeStatus::Quarantined
                                  ? std::string("unreadable")
                                  : leftOutReason(type, row.message));
    const bool listed = !row.message.empty() && r->addLimitedWarning(prefix + row.typeName + " row " +
                                                                     std::to_string(rowIndex) + ": " + row.message);
    if (!listed && leftOut) ++ctx.unlistedRows[prefix + type];
}

void materializationProgress(ImportCtx& ctx) { materializationProgress(ctx, 1); }

void materializationProgress(ImportCtx& ctx, std::uint64_t rows) {
    if (!ctx.options) return;
    const auto report = [&] {
        const double f =
            ctx.materializeTotal == 0
                ? 1.0
                : std::min(1.0, static_cast<double>(ctx.materialized) / static_cast<double>(ctx.materializeTotal));
        emitProgress(*ctx.options, Phase::Materialize, ctx.materialized, ctx.materializeTotal, 0.68 + 0.17 * f,
                     ctx.workers, "Materializing object database");
    };
    // Row by row, the count meets every multiple of 128 and the total on the way.
    const std::uint64_t end = ctx.materialized + rows;
    while (ctx.materialized < end) {
        std::uint64_t step = (ctx.materialized / 128 + 1) * 128;
        if (ctx.materialized < ctx.materializeTotal) step = std::min(step, ctx.materializeTotal);
        ctx.materialized = std::min(step, end);
        if (ctx.materialized == ctx.materializeTotal || ctx.materialized % 128 == 0) report();
    }
}

void materializeDecodedRecords(ImportCtx& ctx) {
    ctx.materializeTotal = ctx.dxf->decoded.size();
    for (const auto& [name, block] : ctx.dxf->blocks) ctx.materializeTotal += block.decoded.size();
    ctx.materialized = 0;
    if (ctx.options)
        emitProgress(*ctx.options, Phase::Materialize, 0, ctx.materializeTotal, 0.68, ctx.workers,
                     "Materializing object database");
    planExpansion(ctx);
    // The pictures of dimensions (*D blocks) first: a dimension inside another block is drawn by its picture.
    for (const bool pictures : {true, false})
        for (const auto& [name, block] : ctx.dxf->blocks) {
            const auto id = ctx.blockIds.find(name);
            if (id == ctx.blockIds.end() || name.starts_with("*D") != pictures) continue;
            materializeBlock(ctx, block, id->second);
        }
    // Bounds once every definition has its content: a block materialized before a block it places would
    // otherwise miss that content, and a walk per block follows every nested path again.
    ctx.doc.blocks.refreshAllBounds(ctx.doc.geometry);
    claimModelSpaceDimensionPictures(ctx);
    attachModelSpaceAttributes(ctx);
    materializeModelSpace(ctx);
    // Summary lines, beyond the limit of per-row lines: no kind of record is left out unnamed.
    if (ctx.report)
        for (const auto& [kind, rows] : ctx.unlistedRows)
            ctx.report->warnings.push_back(kind + ": " + std::to_string(rows) + (rows == 1 ? " row" : " rows") +
                                           " not listed");
}

}  // namespace ov
