// A staged DWG drawing as an editable document: block content once per definition, nested INSERTs as nested
// components (never expanded), model-space entities and top-level instances.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/document/dwg_semantic_store.h"
#include "core/drawing/block_manager.h"
#include "core/drawing/dimension_block.h"
#include "core/drawing/hatch_pattern_edit.h"
#include "core/drawing/placement_fan_out.h"
#include "core/geometry/cad_text_content.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/hatch_pattern_transform.h"
#include "core/geometry/text_layout.h"
#include "import/dwg/dwg_staging.h"
#include "import/dwg/semantic_store.h"
#include "import/dxf/hatch_readers.h"
#include "import/dxf/import_context.h"
#include "import/dxf/materialize_decoded.h"
#include "import/dxf/memory_at_hand.h"
#include "staged_geometry.h"

namespace ov {

namespace {

namespace k = dwg_staged;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Equals 5.625 degrees, so a full turn takes 64 pieces.
constexpr double kPieceSweep = kPi / 32.0;
constexpr std::size_t kProgressStep = 8192;

// Fewer than three points enclose no area, so such a clip is ignored. State 2 does not clip
// either; rootPass reports it in a note.
bool clipApplies(const ClipRegion& clip) { return clip.state == 1 && clip.points.size() >= 3; }

// The sweep of an arc in (0, 2 pi]: the end angle raised by whole turns until it passes the start.
double arcSweep(double start, double end) {
    // With start 5 and end 1 the floor gives 0, so one turn is added and the sweep is about 2.28.
    // Equal angles also gain one turn and become a full circle.
    if (start >= end) end += kTwoPi * (std::floor((start - end) / kTwoPi) + 1.0);
    // Catches an end that rounding in the line above left at or below the start.
    if (start >= end) end += kTwoPi;
    return std::min(end - start, kTwoPi);
}

// Writes pieces + 1 points, both ends included, so a full circle ends on a repeat of its first
// point. The reserve counts in indexPass rely on this extra point.
void appendArc(std::vector<Vec2>& out, Vec2 centre, double radius, double start, double sweep, int pieces) {
    for (int i = 0; i <= pieces; ++i) {
        const double a = start + sweep * i / pieces;
        out.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    }
}

// The bounds are applied while the count is still a double, so a huge value never reaches the cast
// to int. A quarter turn gives 16 pieces; an arc of 0.1 radians needs 2 and is raised to its
// minimum of 8. The sign of the sweep does not matter, but it must not be NaN.
int piecesFor(double sweep, int least, int most) {
    const double n = std::ceil(std::fabs(sweep) / kPieceSweep);
    return n <= least ? least : n >= most ? most : static_cast<int>(n);
}

// How an entity went into the drawing.
enum class Emitted {
    Failed,   // nothing was created, or a component was refused
    Created,  // at least one entity (and, for block content, its component)
    Skipped,  // an empty text or a value the store refuses: left out and counted
};

// Builds everything in its own document and moves it to the caller only when all passes have
// succeeded, so a failed run leaves the caller's document and ids as they were; notes may already
// have been added. The passes depend on their order: handles and counts first, then empty
// definitions, then block content, then model space. The stage must outlive the object, which
// keeps a reference to it and views of its strings.
class Materializer {
public:
    Materializer(const DwgStagingDocument& stage, std::vector<std::string>* notes, std::string* error,
                 const DwgStaging::MaterializeProgress& progress, DwgMaterializedIds* ids)
        : stage_(stage), notes_(notes), error_(error), progress_(progress), ids_(ids) {
        // Room for the longest arc, 512 pieces and the closing point.
        scratch_.reserve(513);
    }

    bool run(Document& out) {
        doc_.geometry.clear();
        // Also fills layerMap_, which layerOf needs for the entities added later.
        if (!DwgStaging::applyDocumentMetadata(stage_, doc_, &layerMap_, notes_, error_)) return false;
        if (!indexPass()) return false;
        if (!defineBlocks()) return false;
        linkDynamicSources();
        // Must come before definitionPass, because attributeValues indexes this table by block for
        // nested INSERTs and for top-level ones.
        mapAttributeDefinitions();
        if (!definitionPass()) return false;
        // The edges between definitions exist only once definitionPass has added the nested
        // INSERTs. A cycle is rejected here, before model space places an instance.
        if (!doc_.blocks.validateDefinitionGraphAcyclic())
            return fail("DWG block definition graph contains a cycle or invalid edge");
        if (!rootPass()) return false;
        const std::size_t total = stage_.entities.size();
        report(processed_, "native-finalize-index");
        report(processed_, "native-block-bounds");
        // Done once at the end, when components and instances are all in place.
        doc_.blocks.refreshAllBounds(doc_.geometry);
        report(total, "native-complete");
        if (notes_) {
            if (emptyTexts_ != 0) notes_->push_back("empty_text_entities_skipped=" + std::to_string(emptyTexts_));
            if (refused_ != 0)
                notes_->push_back("store_refused_entities_skipped=" + std::to_string(refused_) +
                                  "; first=" + firstRefusal_);
            if (leaks_ != 0)
                notes_->push_back("quarantined_definition_leaks=" + std::to_string(leaks_) +
                                  "; root_source=*Model_Space");
            notes_->push_back(
                "true_instancing=1; nested_block_instances=lazy; block_bounds=memoized; "
                "binding_layer=absent");
        }
        // Nothing below this point can return false, so document and ids are handed over together.
        out = std::move(doc_);
        if (ids_) {
            made_.seal();
            *ids_ = std::move(made_);
        }
        return true;
    }

private:
    bool fail(std::string message) {
        if (error_) *error_ = std::move(message);
        return false;
    }

    void report(std::size_t done, std::string_view phase) {
        if (progress_) progress_(done, stage_.entities.size(), phase);
    }

    // definitionPass steps the entities owned by a block and rootPass the rest, so each entity is
    // counted once and the count ends at the size of the list. Skipped viewports and leaked
    // entities must be stepped too, or the last report would not come.
    void step(std::string_view phase) {
        ++processed_;
        if (processed_ % kProgressStep == 0 || processed_ == stage_.entities.size()) report(processed_, phase);
    }

    bool validBlock(std::int64_t i) const { return i >= 0 && static_cast<std::uint64_t>(i) < stage_.blocks.size(); }

    // A model-space entity whose handle also belongs to block content is a second copy of that
    // content. It is counted and left out of model space. Entities without a handle cannot be
    // matched and are kept.
    bool leaked(const DwgStagedEntity& e) const {
        return e.ownerBlock < 0 && !e.handle.empty() && definitionHandles_.count(e.handle) != 0;
    }

    // Counts for the reserve, the definition sizes and the placement budget, before anything is added.
    bool indexPass() {
        // Needs a loop of its own: a leaked copy may come before its block twin in the list, and
        // the next loop already asks leaked().
        for (const DwgStagedEntity& e : stage_.entities)
            if (e.ownerBlock >= 0 && !e.handle.empty()) definitionHandles_.insert(e.handle);
        blockEntities_.assign(stage_.blocks.size(), 0);
        GeometryReserveHint hint;
        std::uint64_t blockOwned = 0, inserts = 0;
        for (const DwgStagedEntity& e : stage_.entities) {
            const bool owned = e.ownerBlock >= 0;
            if (owned) {
                // An owner index beyond the block table ends the run here. definitionPass relies
                // on it when it indexes definitionOf_ without a check.
                if (!validBlock(e.ownerBlock)) return fail("failed to materialize/attach DWG block prototype entity");
                ++blockEntities_[static_cast<std::size_t>(e.ownerBlock)];
                ++blockOwned;
            } else if (leaked(e)) {
                ++leaks_;
                continue;
            }
            // Tested before the type, since a dimension can be stored as an INSERT and would
            // otherwise be counted as a block placement.
            if (e.dimension) {
                ++hint.entities;
                ++hint.dimensions;
                continue;
            }
            switch (e.type) {
                // The continue moves on to the next entity and so passes over the shared entity
                // count below the switch.
                case k::kInsert: ++inserts; continue;
                case k::kViewport: continue;
                case k::kOutlineLoops:
                    for (const std::vector<Vec2>& loop : e.loops) {
                        ++hint.paths;
                        hint.arenaPoints += loop.size();
                    }
                    ++hint.entities;
                    continue;
                default: break;
            }
            ++hint.entities;
            switch (e.type) {
                case k::kLine: ++hint.lines; break;
                case k::kPoint: ++hint.points; break;
                case k::kCircle:
                    ++hint.paths;
                    // 64 segments and the repeated first point, as circleOrArc writes them.
                    hint.arenaPoints += 65;
                    break;
                case k::kArc:
                    ++hint.paths;
                    // Arcs with angles that are not finite get no room: piecesFor could not
                    // convert their count, and circleOrArc turns them away later.
                    if (std::isfinite(e.startAngle) && std::isfinite(e.endAngle))
                        hint.arenaPoints += piecesFor(arcSweep(e.startAngle, e.endAngle), 8, 512) + 1;
                    break;
                case k::kPolyline:
                    ++hint.paths;
                    // Only an estimate. A half-circle segment alone makes 32 points, and a
                    // polyline without bulges needs just its vertices.
                    hint.arenaPoints += 4 * e.vertices.size();
                    break;
                case k::kText:
                case k::kMText: ++hint.texts; break;
                case k::kHatch:
                    ++hint.surfaces;
                    for (const std::vector<Vec2>& loop : e.loops) hint.arenaPoints += loop.size();
                    break;
                default: break;
            }
        }
        // One INSERT may ask for 10^10 cells, forty nested blocks placing the next twice for 2^40 instances: the
        // whole drawing is refused before anything is placed.
        expansion_ = dwgStagedPlacements(stage_, kDwgBlockExpansionBudget);
        if (expansion_ > kDwgBlockExpansionBudget) return fail(kDwgBlockExpansionBudgetMessage);
        // Reserving waits for the budget check, so a refused drawing costs no memory for geometry
        // or blocks.
        doc_.geometry.reserve(hint);
        doc_.blocks.reserve(stage_.blocks.size(), blockOwned, inserts);
        report(0, "native-index");
        return true;
    }

    // Creates all definitions empty before any content is added, so a nested INSERT can refer to a
    // block that comes later in the list. definitionOf_ then turns a stage index into a definition
    // id.
    bool defineBlocks() {
        std::unordered_set<std::string> given;
        definitionOf_.assign(stage_.blocks.size(), 0);
        for (std::size_t i = 0; i < stage_.blocks.size(); ++i) {
            const DwgStagedBlock& b = stage_.blocks[i];
            const std::string start = b.name.empty() ? std::string("Unnamed") : b.name;
            std::string name = start;
            if (given.count(name)) {
                // The first block keeps its name. A second "A" with handle 2F becomes "A__H_2F",
                // and one without a handle at index 5 becomes "A__H_5". If that is taken as well,
                // the loop appends "_5" until the name is free.
                name += "__H_" + (b.handle.empty() ? std::to_string(i) : b.handle);
                while (given.count(name)) name += "_" + std::to_string(i);
            }
            given.insert(name);
            if (name != start && notes_)
                notes_->push_back("Duplicate BLOCK name preserved by source handle: " + start + " -> " + name);
            const std::uint32_t id = doc_.blocks.defineEmpty(std::move(name), b.handle, b.basePoint);
            definitionOf_[i] = id;
            if (!doc_.blocks.setDefinitionExternalReference(id, b.isXref, b.isOverlay, b.xrefPath))
                return fail("failed assigning DWG block/XREF provenance");
            // The count from indexPass has one per entity, so a nested INSERT with several cells
            // adds more components than this reserves.
            doc_.blocks.reserveDefinitionComponents(id, blockEntities_[i]);
        }
        return true;
    }

    // Runs after defineBlocks because the source of a block may stand later in the list. A
    // negative root means there is no source to link. A link that is refused costs only a note,
    // and the definition keeps its own content.
    void linkDynamicSources() {
        const DwgDynamicGraph graph = inspectDwgDynamicGraph(stage_);
        for (std::size_t i = 0; i < stage_.blocks.size(); ++i) {
            const std::int32_t s = graph.dynamicRoot[i];
            if (s < 0) continue;
            if (!doc_.blocks.setDefinitionDynamicSource(definitionOf_[i], definitionOf_[static_cast<std::size_t>(s)]) &&
                notes_)
                notes_->push_back("Unresolved dynamic source for BLOCK " + stage_.blocks[i].name +
                                  "; evaluated geometry retained");
        }
    }

    void mapAttributeDefinitions() {
        attributeDefinitions_.resize(stage_.blocks.size());
        for (std::size_t i = 0; i < stage_.entities.size(); ++i) {
            const DwgStagedEntity& e = stage_.entities[i];
            if (!validBlock(e.ownerBlock) || !e.isAttributeDefinition || e.attributeTag.empty()) continue;
            // emplace keeps the first definition of a repeated tag, the same choice
            // resolveDwgDynamicBlockAttributes makes, so both ways of resolving an attribute
            // agree.
            attributeDefinitions_[static_cast<std::size_t>(e.ownerBlock)].emplace(e.attributeTag, i);
        }
    }

    // The attribute values of an INSERT; one resolved here when the stage left it without a transform.
    std::vector<BlockAttributeValue> attributeValues(const DwgStagedEntity& insert) const {
        std::vector<BlockAttributeValue> values;
        values.reserve(insert.attributes.size());
        for (const DwgStagedAttribute& a : insert.attributes) {
            // Resolved on a copy, since the stage is read-only here.
            DwgStagedAttribute copy = a;
            if (!copy.hasLocalTransform && copy.hasPlacement && validBlock(insert.block)) {
                const auto block = static_cast<std::size_t>(insert.block);
                const auto& map = attributeDefinitions_[block];
                if (const auto found = map.find(copy.tag); found != map.end())
                    resolveAttributeLocalTransform(insert, stage_.blocks[block].basePoint,
                                                   stage_.entities[found->second], copy);
            }
            // Passed on even when no definition matched: tag and value are kept and the flag says
            // that there is no transform.
            values.push_back({copy.tag, copy.value, copy.hasLocalTransform, copy.localTransform});
        }
        return values;
    }

    // The offset is in spacing units: row 2, column 1 with column spacing 10 and row spacing 4
    // gives {10, 8}. The block index is used without a check, so callers must have tested it with
    // validBlock.
    AffineFunction2D cellPlacement(const DwgStagedEntity& insert, std::int32_t row, std::int32_t column) const {
        return insertFunction(insert, stage_.blocks[static_cast<std::size_t>(insert.block)].basePoint,
                              {column * insert.columnSpacing, row * insert.rowSpacing});
    }

    bool definitionPass() {
        for (const DwgStagedEntity& e : stage_.entities) {
            if (e.ownerBlock < 0) continue;
            step("native-definitions");
            if (e.type == k::kViewport) continue;
            const std::uint32_t owner = definitionOf_[static_cast<std::size_t>(e.ownerBlock)];
            // An INSERT that carries a dimension goes through emit as one entity; the loop below
            // is for real block placements.
            if (e.type != k::kInsert || e.dimension) {
                if (emit(e, owner) == Emitted::Failed)
                    return fail(overBudget_ ? kDwgBlockExpansionBudgetMessage
                                            : "failed to materialize/attach DWG block prototype entity");
                continue;
            }
            // A child of 0 makes the loop below fail the run. rootPass is more lenient and skips
            // an INSERT whose block is not held.
            const std::uint32_t child = validBlock(e.block) ? definitionOf_[static_cast<std::size_t>(e.block)] : 0;
            const std::vector<BlockAttributeValue> values = attributeValues(e);
            // Each array cell becomes a component of its own, so 2 rows by 3 columns add 6, all
            // with the same layer, clip and attribute values. Zero rows or columns add none.
            for (std::int32_t m = 0; m < e.rows; ++m) {
                for (std::int32_t c = 0; c < e.columns; ++c) {
                    const std::uint64_t component = child == 0 ? 0
                                                               : doc_.blocks.addImportedBlockComponent(
                                                                     owner, child, cellPlacement(e, m, c), e.handle);
                    if (component == 0) return fail("invalid nested block INSERT reference: " + e.handle);
                    doc_.blocks.mutableComponent(component)->layer = layerOf(e);
                    if (clipApplies(e.clip))
                        doc_.blocks.setComponentClip(component, true, e.clip.inverted, e.clip.points);
                    if (!values.empty()) doc_.blocks.setComponentAttributes(component, values);
                }
            }
        }
        return true;
    }

    bool rootPass() {
        for (std::size_t i = 0; i < stage_.entities.size(); ++i) {
            const DwgStagedEntity& e = stage_.entities[i];
            if (e.ownerBlock >= 0) continue;
            step("native-root");
            if (leaked(e) || e.type == k::kViewport) continue;
            if (e.type != k::kInsert || e.dimension) {
                // Set only around this call, so that emit can pair the new geometry ids with the
                // entity they came from. Block content has no such pairing.
                rootSource_ = dwgSemanticId(i);
                const Emitted emitted = emit(e, 0);
                rootSource_ = 0;
                if (emitted == Emitted::Failed)
                    return fail(overBudget_ ? kDwgBlockExpansionBudgetMessage
                                            : "failed to materialize root DWG entity");
                continue;
            }
            // An INSERT of a block the stage does not hold has nothing to place.
            if (!validBlock(e.block)) continue;
            const std::uint32_t definition = definitionOf_[static_cast<std::size_t>(e.block)];
            const std::vector<BlockAttributeValue> values = attributeValues(e);
            for (std::int32_t m = 0; m < e.rows; ++m) {
                for (std::int32_t c = 0; c < e.columns; ++c) {
                    const std::uint64_t instance =
                        doc_.blocks.instantiate(definition, cellPlacement(e, m, c), 0, 0, e.handle);
                    // A cell that gets no instance is left out and the others go on, unlike a
                    // nested INSERT, where a missing component ends the run.
                    if (instance == 0) continue;
                    doc_.blocks.mutableInstance(instance)->layer = layerOf(e);
                    // The key includes column and row, so the cells of one array get separate
                    // entries for the same staged entity.
                    if (ids_)
                        made_.instances.emplace_back(
                            dwgInstanceKey(0, i, static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(m)),
                            instance);
                    if (!values.empty()) doc_.blocks.setInstanceAttributes(instance, values);
                    if (clipApplies(e.clip)) {
                        doc_.blocks.setInstanceClip(instance, true, e.clip.inverted, e.clip.points);
                    } else if (e.clip.state == 2 && notes_) {
                        notes_->push_back("XCLIP metadata unresolved for INSERT " + e.handle +
                                          "; source instance preserved unclipped");
                    }
                }
            }
        }
        return true;
    }

    // The index is used on both tables, so it must lie inside both. Otherwise the entity goes to
    // layer 0 and keeps its own colour.
    bool layerKnown(const DwgStagedEntity& e) const {
        return e.layer < stage_.layers.size() && e.layer < layerMap_.size();
    }
    std::uint32_t layerOf(const DwgStagedEntity& e) const { return layerKnown(e) ? layerMap_[e.layer] : 0; }

    EntityStyle styleOf(const DwgStagedEntity& e, bool prototype) const {
        EntityStyle s;
        // A by-layer colour is resolved to the layer's colour while the flag below still records
        // where it came from. The mask keeps the low 24 bits: 0xFF112233 becomes 0x112233.
        s.color = (e.colorByLayer && layerKnown(e) ? stage_.layers[e.layer].color : e.color) & 0xFFFFFFu;
        s.layer = layerOf(e);
        s.flags = static_cast<std::uint16_t>((e.colorByLayer ? style_flags::kColorByLayer : 0) |
                                             (e.linetypeByLayer ? style_flags::kLinetypeByLayer : 0) |
                                             (e.styleFlag ? kXrefContentFlag : 0) | (prototype ? kBlockMemberFlag : 0));
        s.linetype = e.linetype;
        const double scale = e.linetypeScale;
        // The upper limit is tested on the double, since converting a value beyond the float range
        // is undefined. Zero, negative, tiny, infinite and NaN scales become 1.
        s.linetypeScale = std::isfinite(scale) && scale > 1e-12 && scale <= FLT_MAX ? static_cast<float>(scale) : 1.0f;
        return s;
    }

    void refuse(const DwgStagedEntity& e, const char* reason) {
        // Only the first refusal is kept as text, however many follow, so the closing note stays
        // short. A dash stands for a missing handle.
        if (refused_++ == 0) firstRefusal_ = (e.handle.empty() ? std::string("-") : e.handle) + " " + reason;
    }

    // One store call; a value the store refuses leaves the entity out (0), counted for the closing note.
    template <class Add>
    std::uint64_t tryAdd(const DwgStagedEntity& e, Add&& add) {
        // Only std::invalid_argument counts as a refused value. Other exceptions, std::bad_alloc
        // among them, pass through and end the run.
        try {
            return add();
        } catch (const std::invalid_argument& refusal) {
            refuse(e, refusal.what());
            return 0;
        }
    }

    // Adds the entity's geometry; for block content (definition not 0) every new entity becomes a component.
    Emitted emit(const DwgStagedEntity& e, std::uint32_t definition) {
        const bool prototype = definition != 0;
        const EntityStyle style = styleOf(e, prototype);
        // Compared at the end to tell an entity the store refused from one that simply produced
        // nothing. A count is enough even when one entity makes several store calls.
        const std::uint64_t refusedBefore = refused_;
        std::size_t created = 0;
        bool attached = true;
        // Takes the id from every store call below. An id of 0 is a refused value, already counted
        // by tryAdd; model-space geometry is paired with its source when ids are wanted, and block
        // content is attached to its definition.
        const auto keep = [&](std::uint64_t id, const char* sourceKind) {
            if (id == 0) return;
            ++created;
            if (!prototype) {
                if (ids_ && rootSource_ != 0) made_.entities.emplace_back(rootSource_, id);
                return;
            }
            const std::uint64_t component = doc_.blocks.addEntityComponent(definition, id, sourceKind, e.handle);
            if (component == 0) {
                // One component that cannot be attached makes the whole entity Failed, even if
                // other parts of it were created.
                attached = false;
                return;
            }
            if (e.isAttributeDefinition && !e.attributeTag.empty())
                doc_.blocks.setComponentAttributeTag(component, e.attributeTag);
        };
        GeometryStore& g = doc_.geometry;
        switch (e.type) {
            case k::kLine: keep(tryAdd(e, [&] { return g.addLine(e.point, e.endPoint, style); }), "DWG"); break;
            case k::kPoint: keep(tryAdd(e, [&] { return g.addPoint(e.point, style); }), "DWG"); break;
            case k::kCircle:
            case k::kArc:
                if (!circleOrArc(e)) {
                    // Recorded by hand because no store call was made. Without it the entity would
                    // count as Failed and end the run instead of being skipped.
                    refuse(e, "entity values must be finite");
                    break;
                }
                keep(tryAdd(e, [&] { return g.addPath(scratch_, e.type == k::kCircle, EntityType::Curve, style); }),
                     "DWG");
                break;
            case k::kPolyline:
                // A stored spline takes precedence and the vertices are not read.
                if (e.spline) {
                    keep(tryAdd(e, [&] { return g.addSpline(*e.spline, style); }), "DWG");
                    break;
                }
                tessellateBulgePolyline(e, scratch_);
                if (scratch_.size() >= 2)
                    keep(tryAdd(e, [&] { return g.addPath(scratch_, e.closed, EntityType::Polyline, style); }), "DWG");
                break;
            case k::kText:
            case k::kMText:
                // Empty text is left out, with one exception: a tagged attribute definition inside
                // a block stays, because its component carries the tag.
                if (cadTextContent(stagedShownText(e), e.type == k::kMText).empty() &&
                    !(prototype && e.isAttributeDefinition && !e.attributeTag.empty())) {
                    ++emptyTexts_;
                    return Emitted::Skipped;
                }
                keep(tryAdd(e,
                            [&] {
                                const StagedTextLayout layout = stagedTextLayout(e);
                                // The detour through sine and cosine brings the angle into the
                                // range from -pi to pi, so 7.0 is passed on as about 0.717.
                                return g.addText(e.point, stagedShownText(e), e.height,
                                                 std::atan2(std::sin(e.rotation), std::cos(e.rotation)), style,
                                                 e.fontName, e.type == k::kMText, layout.referenceWidth,
                                                 layout.lineSpacing, layout.alignment);
                            }),
                     "DWG");
                break;
            case k::kOutlineLoops:
                // Each loop becomes a path of its own, so one entity can create several ids. Loops
                // with fewer than two points are passed over.
                for (const std::vector<Vec2>& loop : e.loops)
                    if (loop.size() >= 2)
                        keep(tryAdd(e, [&] { return g.addPath(loop, e.closed, EntityType::Polyline, style); }),
                             "MLINE");
                break;
            case k::kHatch: hatch(e, style, keep); break;
            // A DIMENSION becomes the dimension entity its points define, as the DXF import makes it, drawn by
            // its block.
            case k::kInsert:
                if (const std::optional<DwgStagedDimension>& d = e.dimension) {
                    // Without a valid block the dimension is still added, with a null drawing.
                    const std::uint32_t picture =
                        validBlock(e.block) ? definitionOf_[static_cast<std::size_t>(e.block)] : 0;
                    // Claimed before the graphics are built. On refusal overBudget_ is set, which
                    // makes the calling pass report the budget message instead of the general one.
                    if (picture != 0 && !claimPicture(picture)) return Emitted::Failed;
                    // The dimension goes in first because its drawing is attached by id; if the
                    // store refuses the points, no graphics are built.
                    const std::uint64_t id =
                        tryAdd(e, [&] { return g.addDimension(d->first, d->second, d->location, style); });
                    if (id != 0)
                        g.setDimensionDrawing(
                            id, d->kind,
                            picture != 0 ? dimensionBlockGraphics(doc_.blocks, g, picture, cellPlacement(e, 0, 0))
                                         : nullptr);
                    keep(id, "DIMENSION");
                }
                break;
            default: break;
        }
        // Tested before the created count, since geometry that was made but not attached must
        // still end the run.
        if (!attached) return Emitted::Failed;
        if (created != 0) return Emitted::Created;
        // Nothing created is Skipped only if a refusal explains it. Otherwise it is Failed and the
        // calling pass stops.
        return refused_ != refusedBefore ? Emitted::Skipped : Emitted::Failed;
    }

    // A dimension's picture holds what a walk of its block makes, one copy per dimension: claimed on top of
    // the placements before it is drawn, against the budget and a share of the memory at hand.
    bool claimPicture(std::uint32_t definition) {
        const DimensionBlockCost cost = dimensionBlockCost(doc_.blocks, doc_.geometry, definition);
        // 0 means not yet set. The limit is taken from the memory at hand at the first picture and
        // then stays fixed; the minimum of 1 keeps a result of 0 from being read as unset and
        // measured again.
        if (pictureByteBudget_ == 0)
            pictureByteBudget_ = std::max<std::uint64_t>(memoryAtHand() / kBlockExpansionMemoryShare, 1);
        // Both sums run over the whole drawing. Two dimensions with the same block claim its cost
        // twice, and the step count starts from the placements found in indexPass.
        expansion_ = fanOutAdd(expansion_, cost.steps, kDwgBlockExpansionBudget);
        pictureBytes_ = fanOutAdd(pictureBytes_, cost.bytes, UINT64_MAX);
        overBudget_ = expansion_ > kDwgBlockExpansionBudget || pictureBytes_ > pictureByteBudget_;
        return !overBudget_;
    }

    // The outline of a circle (64 segments, closed) or an arc (8 to 512 pieces) into the scratch list; false
    // for values that are not finite.
    bool circleOrArc(const DwgStagedEntity& e) {
        // Emptied before the checks, so a rejected entity does not leave the previous outline
        // behind.
        scratch_.clear();
        // Has to come before arcSweep and piecesFor, which cannot turn NaN or infinity into a
        // number of pieces.
        if (!isFinite(e.point) || !std::isfinite(e.radius) || !std::isfinite(e.startAngle) ||
            !std::isfinite(e.endAngle))
            return false;
        if (e.type == k::kCircle) {
            appendArc(scratch_, e.point, e.radius, 0.0, kTwoPi, 64);
            return true;
        }
        const double sweep = arcSweep(e.startAngle, e.endAngle);
        appendArc(scratch_, e.point, e.radius, e.startAngle, sweep, piecesFor(sweep, 8, 512));
        return true;
    }

    template <class Keep>
    void hatch(const DwgStagedEntity& e, const EntityStyle& style, Keep& keep) {
        // Returns without a refusal, so emit reports a hatch without loops as Failed.
        if (e.loops.empty()) return;
        std::vector<HatchPatternLineDef> lines;
        lines.reserve(e.hatchLines.size());
        for (const DwgStagedHatchLine& l : e.hatchLines) lines.push_back({l.angle, l.origin, l.offset, l.dashes});
        lines = normalizeHatchPatternDefinitions(lines, 1.0, 0.0);
        // Built from the hatch's point and axes. The boundary loops and the pattern lines both go
        // through this one frame, which keeps the pattern in place against its outline.
        const AffineFunction2D frame{e.point, e.axisX, e.axisY};
        std::vector<std::vector<Vec2>> loops;
        loops.reserve(e.loops.size());
        for (const std::vector<Vec2>& loop : e.loops) {
            std::vector<Vec2>& mapped = loops.emplace_back();
            mapped.reserve(loop.size());
            for (const Vec2 p : loop) mapped.push_back(frame.apply(p));
        }
        SurfaceAppearance appearance;
        appearance.kind = e.hatchSolid ? 1 : 4;
        appearance.baseColor = style.color;
        appearance.patternName = e.hatchPattern;
        appearance.patternScale = e.hatchScale;
        // Turns radians into degrees: pi / 4 is stored as 45.
        appearance.patternRotation = e.hatchAngle * 180.0 / kPi;
        // Only a pattern fill gets lines. They are projected against the mapped loops, so this has
        // to follow the loop above.
        if (!e.hatchSolid)
            appearance.patternLines =
                projectHatchPatternDefinitionsToTopology(transformHatchPatternDefinitions(lines, frame), loops);
        // A copy, so the surface flag is not set on the style emit shares with its other branches.
        EntityStyle surfaceStyle = style;
        surfaceStyle.flags |= kHatchSurfaceFlag;
        keep(tryAdd(e, [&] { return doc_.geometry.addSurface(loops, surfaceStyle, std::move(appearance)); }), "HATCH");
    }

    const DwgStagingDocument& stage_;
    std::vector<std::string>* notes_;
    std::string* error_;
    const DwgStaging::MaterializeProgress& progress_;
    DwgMaterializedIds* ids_;
    // Filled during the passes and handed to the caller only on success.
    DwgMaterializedIds made_;
    std::uint64_t rootSource_ = 0;  // semantic id of the model-space entity being emitted
    Document doc_;
    // Document layer ids by stage layer index, filled by applyDocumentMetadata.
    std::vector<std::uint32_t> layerMap_;
    // Definition ids by stage block index. 0 is read as no definition, both for nested INSERTs and
    // for dimension pictures.
    std::vector<std::uint32_t> definitionOf_;
    std::vector<std::uint64_t> blockEntities_;
    // Views of the handles in the stage, as the tags in the table below are, so the staged strings
    // must not change during a run.
    std::unordered_set<std::string_view> definitionHandles_;
    std::vector<std::unordered_map<std::string_view, std::size_t>> attributeDefinitions_;
    std::size_t processed_ = 0;
    std::uint64_t emptyTexts_ = 0;
    std::uint64_t leaks_ = 0;
    std::uint64_t refused_ = 0;
    std::string firstRefusal_;
    // Placements and dimension picture pieces against kDwgBlockExpansionBudget, picture bytes against theirs.
    std::uint64_t expansion_ = 0;
    std::uint64_t pictureBytes_ = 0;
    std::uint64_t pictureByteBudget_ = 0;
    // Lets the passes tell a budget refusal from other failures when they choose the error
    // message.
    bool overBudget_ = false;
    // Shared by circles, arcs and polylines to save allocations. Its content is valid only until
    // the next outline is made, and whoever fills it clears it first.
    std::vector<Vec2> scratch_;
};

}  // namespace

// Returns a reference into the staged entity, so the result must not outlive it. An attribute
// definition with an empty tag falls back to its content.
const std::string& stagedShownText(const DwgStagedEntity& text) {
    const bool tagShown = text.isAttributeDefinition && text.ownerBlock < 0 && !text.attributeTag.empty();
    return tagShown ? text.attributeTag : text.text;
}

StagedTextLayout stagedTextLayout(const DwgStagedEntity& text) {
    StagedTextLayout out;
    if (text.type == dwg_staged::kMText) {
        out.alignment = attachmentAlignment(text.attachment);
        out.lineSpacing = paragraphLineSpacing(text.lineSpacingFactor);
    } else {
        // Line spacing is not read for single-line text, which keeps the default of 1.2.
        out.alignment = justificationAlignment(text.textHorizontal, text.textVertical);
    }
    // Zero, negative, infinite or NaN widths leave the default of 0. The width factor below is
    // tested the same way and keeps the default of the alignment.
    if (std::isfinite(text.referenceWidth) && text.referenceWidth > 0) out.referenceWidth = text.referenceWidth;
    if (std::isfinite(text.widthFactor) && text.widthFactor > 0)
        out.alignment.widthFactor = static_cast<float>(text.widthFactor);
    return out;
}

void tessellateBulgePolyline(const DwgStagedEntity& polyline, std::vector<Vec2>& points) {
    points.clear();
    const std::vector<Vec2>& v = polyline.vertices;
    const std::size_t count = v.size();
    // A single vertex has no segment, so the list stays empty and emit adds no path.
    if (count < 2) return;
    // A closed polyline has one more segment, from the last vertex back to the first: 4 vertices
    // give 4 segments closed and 3 open. The modulo below wraps the index for it.
    const std::size_t segments = polyline.closed ? count : count - 1;
    points.reserve(count + 4 * segments);
    points.push_back(v[0]);
    for (std::size_t i = 0; i < segments; ++i) {
        const Vec2 a = v[i], b = v[(i + 1) % count];
        // The bulge list may be shorter than the vertex list; segments without an entry are
        // straight.
        const double bulge = i < polyline.bulges.size() ? polyline.bulges[i] : 0.0;
        const Vec2 d = b - a;
        const double chord = length(d);
        // Written as negated comparisons so that NaN also takes the straight branch. A chord near
        // zero would otherwise be divided by below.
        if (!(chord > 1e-12) || !(std::fabs(bulge) > 1e-12)) {
            points.push_back(b);
            continue;
        }
        // A bulge is the tangent of a quarter of the arc's angle, so 1 gives a half circle. The
        // sign is kept: positive runs counter-clockwise, negative clockwise.
        const double theta = 4.0 * std::atan(bulge);
        const double t = std::tan(theta / 2.0);
        // Reached by a huge or infinite bulge, where the angle nears a full turn and its half has
        // a tangent near zero. The centre would then lie extremely far away, so the segment is
        // drawn straight.
        if (!(std::fabs(t) > 1e-15)) {
            points.push_back(b);
            continue;
        }
        // Goes from the middle of the chord along its left normal; a negative t puts the centre on
        // the right. From (0, 0) to (2, 0) with a bulge of about 0.4142 the angle is pi / 2 and t
        // is 1, so the centre is (1, 1), the radius about 1.414, and the arc gets 16 pieces.
        const Vec2 centre = (a + b) * 0.5 + Vec2{-d.y, d.x} * (1.0 / chord) * (chord / (2.0 * t));
        const double radius = length(a - centre);
        const double start = std::atan2(a.y - centre.y, a.x - centre.x);
        const int n = piecesFor(theta, 2, 512);
        // Starts at 1 because the segment's first point is already in the list, from the previous
        // segment or from the push before the loop.
        for (int j = 1; j <= n; ++j) {
            const double angle = start + theta * j / n;
            points.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
        }
    }
    if (polyline.closed && points.size() >= 2) {
        // The closing segment ends on the first vertex again, and rounding on an arc may miss it
        // slightly. The test uses the squared distance, so a gap of up to 1e-10 counts as the same
        // point.
        const Vec2 gap = points.back() - points.front();
        if (dot(gap, gap) <= 1e-20) points.pop_back();
    }
}

bool DwgStaging::materialize(const DwgStagingDocument& stage, Document& document, std::vector<std::string>* notes,
                             std::string* error, const MaterializeProgress& progress, DwgMaterializedIds* ids) {
    // A new object for each call, since the counters, maps and budgets are not reset between runs.
    Materializer m(stage, notes, error, progress, ids);
    return m.run(document);
}

}  // namespace ov
