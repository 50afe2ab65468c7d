/*
 * Writes a document as a DXF that keeps its blocks as BLOCKs and INSERTs instead of flattening
 * them. One run has two passes over the same object: validation refuses what DXF cannot express
 * and gathers the definitions to write, the entities they own and the dimensions that need a
 * block, then writing turns that into sections. The writing pass relies on those results, so
 * validation has to come first; it also finishes before any output starts. Checks throw, and the
 * two public writers turn exceptions into a false return with a message. Clipped INSERTs collect
 * filter records on the way, which are written after all entities.
 */
#include "dxf_hierarchy.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "core/document/document.h"
#include "core/drawing/layer_table.h"
#include "core/drawing/xref_domain.h"
#include "core/geometry/ascii_text.h"
#include "dxf_dimensions.h"

namespace ov {

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// A DXF value ends with its line, so a break inside one would shift the group code and value pairs
// after it.
bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Swallows what the attribute dry run writes.
class DiscardBuffer final : public std::streambuf {
protected:
    // not_eof turns an end-of-file argument into another value, since returning eof would signal a
    // failed write and set the stream's error state.
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Points are compared exactly and in order, so the same outline started at another corner counts
// as different.
bool sameClip(const ClipRegion& a, const ClipRegion& b) {
    return a.state == b.state && a.inverted == b.inverted && a.points == b.points;
}

// The order of the values matters: the same tags in another order are a difference.
bool sameAttributes(const std::vector<BlockAttributeValue>& a, const std::vector<BlockAttributeValue>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].tag != b[i].tag || a[i].value != b[i].value || a[i].hasTransform != b[i].hasTransform) return false;
        // The flags are equal by now, so testing one covers both; a transform that is not in use
        // is not compared.
        if (a[i].hasTransform && !(a[i].transform == b[i].transform)) return false;
    }
    return true;
}

// Each of the six numbers may differ by 1e-9 in absolute terms: an origin x of 100 against
// 100.0000000005 passes, against 100.00000001 it fails. The negated test makes a NaN on either
// side fail too.
bool closeTransforms(const AffineFunction2D& a, const AffineFunction2D& b) {
    const double pa[6] = {a.origin.x, a.origin.y, a.xAxis.x, a.xAxis.y, a.yAxis.x, a.yAxis.y};
    const double pb[6] = {b.origin.x, b.origin.y, b.xAxis.x, b.xAxis.y, b.yAxis.x, b.yAxis.y};
    for (int i = 0; i < 6; ++i)
        if (!(std::fabs(pa[i] - pb[i]) <= 1e-9)) return false;
    return true;
}

// Zero, negative, infinite and NaN scales all become 1.
double positiveOrOne(double v) { return std::isfinite(v) && v > 0 ? v : 1.0; }

// The number of an anonymous dimension block's name ("*D12" gives 12), or 0 for any other name.
std::uint64_t dimensionBlockNumber(std::string_view name) {
    // The length limit leaves at most 18 digits, which fit in 64 bits, so neither the loop nor the
    // +1 of the numbering can overflow. "*D0" gives 0 and so counts as an ordinary name.
    if (name.size() < 3 || name.size() > 20 || name[0] != '*' || (name[1] != 'D' && name[1] != 'd')) return 0;
    std::uint64_t n = 0;
    for (const char c : name.substr(2)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// What validation found, kept for the writing pass: the definitions written as BLOCKs (document order), the
// entities that belong to definitions, and the attribute prototypes of the definitions that carry values.
class DxfHierarchy {
public:
    // lock() gives null when the registry is gone; exportXrefClip and topLevelInsertStyle both
    // accept that.
    explicit DxfHierarchy(const Document& document) : doc_(document), registry_(document.xrefOwnerRegistry.lock()) {}

    void validate();
    void write(DxfStream& out);

private:
    // Worked out on first use and kept by definition id, so the dry run and the writing pass share
    // one result. The returned reference stays valid while other definitions are added, because
    // unordered_map does not move its elements.
    const std::vector<DxfAttributePrototype>& prototypes(const BlockDefinition& definition) {
        auto it = prototypes_.find(definition.id);
        if (it == prototypes_.end())
            it = prototypes_.emplace(definition.id, dxfAttributePrototypes(definition, doc_.geometry)).first;
        return it->second;
    }
    const ClipRegion& exportClip(const BlockInstance& instance) const {
        return exportXrefClip(doc_, instance, registry_.get());
    }
    void validateDefinitions();
    void validateInstances();
    void validatePlacements();
    void dryRunAttributes();
    void planDimensionBlocks();
    void writeBlock(DxfStream& out, DxfStyleDictionary& dictionary, const BlockDefinition* definition,
                    const std::string& name, const std::string& record, std::size_t dimension);
    EntityStyle topLevelInsertStyle(const BlockDefinition& definition, const BlockInstance& instance) const;

    const Document& doc_;
    std::shared_ptr<const XrefRegistry> registry_;  // alive for the run, so placements stay put
    // Points into the document's definitions, so the document must not change between validate and
    // write.
    std::vector<const BlockDefinition*> exported_;
    // Also holds the entities of definitions that are not exported; write keeps all of these out
    // of the ENTITIES section.
    std::unordered_set<std::uint64_t> members_;
    std::unordered_map<std::uint32_t, std::vector<DxfAttributePrototype>> prototypes_;
    // Filled by emitDxfInsert for nested and top-level INSERTs alike, and read once at the end of
    // write.
    std::vector<DxfSpatialFilterRecord> filters_;
    DxfDimensionBlocks dimensions_;
};

// The order matters: later steps follow definition pointers without a null check because earlier
// ones refused dangling references, and the dimension plan reads the exported definitions and
// members gathered here.
void DxfHierarchy::validate() {
    if (!doc_.blocks.validateDefinitionGraphAcyclic()) fail("Cannot export cyclic/invalid BLOCK definition graph");
    for (const LayerRecord& layer : doc_.layers.records())
        if (!dxfTableNameWritable(layer.name) || !dxfTableNameWritable(layer.linetype))
            fail("DXF layer or linetype name contains a line break");
    validateDefinitions();
    validateInstances();
    validatePlacements();
    dryRunAttributes();
    planDimensionBlocks();
}

void DxfHierarchy::validateDefinitions() {
    const GeometryStore& store = doc_.geometry;
    std::unordered_set<std::string> names;
    // A dimension's block read from a file is drawn again from the dimension itself; one that nothing places
    // is left out, so that it does not pile up in each round trip.
    std::unordered_set<std::uint32_t> placed;
    // A nested reference counts even if the definition holding it is itself not placed, since that
    // definition is still exported and its INSERT needs the block.
    for (const BlockInstance& inst : doc_.blocks.instances) placed.insert(inst.definitionId);
    for (const BlockDefinition& def : doc_.blocks.definitions)
        for (const BlockComponent& c : def.components)
            if (c.kind == BlockComponent::kBlock) placed.insert(c.definitionId);
    for (const BlockDefinition& def : doc_.blocks.definitions) {
        const auto addMembers = [&] {
            for (const std::uint64_t id : def.entities)
                if (id != 0) members_.insert(id);
        };
        // Skipped definitions get no BLOCK of their own, yet their entities are still marked as
        // members, or they would turn up loose in the ENTITIES section. A placed "*D12" does not
        // come here and is exported like any other block.
        if (dxfLayoutContainerName(def.name) || (dimensionBlockNumber(def.name) != 0 && !placed.count(def.id))) {
            addMembers();
            for (const BlockComponent& c : def.components)
                if (c.kind == BlockComponent::kEntity && c.entityId != 0) members_.insert(c.entityId);
            continue;
        }
        // The made-up name, such as "OV_BLOCK_7" for id 7, serves the messages alone; a definition
        // without a name is still refused below.
        const std::string name = def.name.empty() ? "OV_BLOCK_" + std::to_string(def.id) : def.name;
        // Names are compared in upper case because DXF symbol names ignore case: "Door" and "DOOR"
        // in one drawing are a duplicate.
        if (!dxfSymbolNameValid(name) || !names.insert(upperAscii(name)).second)
            fail("BLOCK name missing, invalid or duplicated: " + name);
        if (name != def.name) fail("BLOCK has no name; refusing to change its identity implicitly");
        if (def.externalReference && (def.externalPath.empty() || hasLineBreak(def.externalPath)))
            fail("XREF " + name + " has no explicit source path");
        addMembers();
        for (const BlockComponent& c : def.components) {
            if (c.kind == BlockComponent::kEntity) {
                if (!store.exists(c.entityId)) fail("BLOCK " + name + " has missing prototype");
                members_.insert(c.entityId);
                if (!c.attributeTag.empty() && store.typeOf(c.entityId) != EntityType::Text)
                    fail("ATTDEF prototype is not TEXT in BLOCK " + name);
            } else if (c.kind == BlockComponent::kBlock) {
                // Must precede the attribute check further down, which dereferences the same
                // lookup.
                const BlockDefinition* child = doc_.blocks.definition(c.definitionId);
                if (!child) fail("BLOCK " + name + " has a dangling nested INSERT");
                if (dxfLayoutContainerName(child->name))
                    fail("BLOCK " + name + " inserts the layout block " + child->name + ", which DXF cannot nest");
            }
            validateDxfClip(c.clip, "BLOCK " + name);
            if (c.kind == BlockComponent::kBlock)
                validateDxfAttributeValues(*doc_.blocks.definition(c.definitionId), store, c.attributes);
        }
        // Members of a definition without components are written one by one; a missing one is refused
        // here, before the file exists.
        if (def.components.empty() && !def.externalReference)
            for (const std::uint64_t id : def.entities)
                if (!store.exists(id)) fail("BLOCK member is missing");
        // This order fixes the order of the block record handles and of the BLOCKs.
        exported_.push_back(&def);
    }
}

void DxfHierarchy::validateInstances() {
    const BlockManager& blocks = doc_.blocks;
    for (const BlockInstance& inst : blocks.instances) {
        const BlockDefinition* def = blocks.definition(inst.definitionId);
        if (!def) fail("INSERT has missing definition");
        if (dxfLayoutContainerName(def->name))
            fail("INSERT of the layout block " + def->name + " cannot be represented in DXF");
        // Checks the clip that will be written, which for a reference may come from the
        // external-reference graph and not from the instance.
        validateDxfClip(exportClip(inst), "INSERT");
        validateDxfAttributeValues(*def, doc_.geometry, inst.attributes);
        // A top-level instance gets an INSERT of its own, so its transform, clip and values are
        // free; the comparisons below concern nested ones.
        if (inst.parent == 0) continue;
        // A DXF BLOCK is shared by all its inserts, so a nested instance must be exactly what its component
        // describes.
        const BlockComponent* comp = blocks.component(inst.parentComponent);
        if (!blocks.instance(inst.parent) || !comp || comp->kind != BlockComponent::kBlock ||
            comp->definitionId != inst.definitionId)
            fail("Ad-hoc nested INSERT cannot be represented in shared DXF BLOCK definition");
        if (!sameAttributes(inst.attributes, comp->attributes) || !sameClip(inst.clip, comp->clip))
            fail("Per-instance nested ATTRIB/XCLIP overrides require BLOCK specialization");
        // Transforms get a tolerance, unlike clips and values, so rounding in a stored copy does
        // not block the export.
        if (!closeTransforms(inst.transform, comp->transform))
            fail("Per-instance nested INSERT transform requires block specialization");
    }
}

// Runs the decomposition for its verdict and drops the parameters. emitDxfInsert makes the same
// test, but by then output has begun.
void DxfHierarchy::validatePlacements() {
    DxfInsertParams params;
    for (const BlockDefinition* def : exported_) {
        for (const BlockComponent& c : def->components) {
            if (c.kind != BlockComponent::kBlock) continue;
            const BlockDefinition* child = doc_.blocks.definition(c.definitionId);
            if (!child || !decomposeDxfInsert(c.transform, child->basePoint, params))
                fail("BLOCK " + def->name + " has a singular or sheared nested INSERT");
        }
    }
    for (const BlockInstance& inst : doc_.blocks.instances) {
        // A nested instance matches its component, whose placement was tested above.
        if (inst.parent != 0) continue;
        const BlockDefinition* def = doc_.blocks.definition(inst.definitionId);
        if (!decomposeDxfInsert(inst.transform, def->basePoint, params))
            fail("BLOCK " + def->name + " has a singular or sheared INSERT");
    }
}

// Sends the attribute records through the real emitter into a buffer that drops them, so that a
// value or placement it throws on is found before output starts. It visits the same two sources as
// write: block components and top-level instances.
void DxfHierarchy::dryRunAttributes() {
    DiscardBuffer discard;
    DxfStream out(&discard, 17);
    // The null allocator means that the rehearsal uses up no handles.
    DxfStyleDictionary dictionary(doc_.plotStyles, &doc_.layers, true, nullptr);
    dictionary.linetypes = &doc_.linetypes;
    for (const BlockDefinition* def : exported_) {
        for (const BlockComponent& c : def->components) {
            if (c.kind != BlockComponent::kBlock || c.attributes.empty()) continue;
            const BlockDefinition& child = *doc_.blocks.definition(c.definitionId);
            emitDxfAttributes(out, child, prototypes(child), c.transform, c.attributes, dictionary);
        }
    }
    for (const BlockInstance& inst : doc_.blocks.instances) {
        if (inst.parent != 0 || inst.attributes.empty()) continue;
        const BlockDefinition& def = *doc_.blocks.definition(inst.definitionId);
        emitDxfAttributes(out, def, prototypes(def), inst.transform, inst.attributes, dictionary);
    }
}

// Lists every dimension that write will emit, so its conditions have to match those of writeBlock
// and of the ENTITIES loop; a dimension missed here would have no picture block. With a kept block
// "*D12" as the highest, numbering starts at 13; with none it starts at 1.
void DxfHierarchy::planDimensionBlocks() {
    const GeometryStore& store = doc_.geometry;
    std::vector<std::uint64_t>& ids = dimensions_.ids;
    const auto consider = [&](std::uint64_t id) {
        if (store.typeOf(id) == EntityType::Dimension) ids.push_back(id);
    };
    for (const BlockDefinition* def : exported_) {
        if (def->externalReference) continue;
        for (const BlockComponent& c : def->components)
            if (c.kind == BlockComponent::kEntity) consider(c.entityId);
        if (def->components.empty())
            for (const std::uint64_t id : def->entities) consider(id);
    }
    for (const DimensionRec& d : store.dimensions)
        if (d.alive && !members_.count(d.id) && !(d.style.flags & style_flags::kComponentOnly)) ids.push_back(d.id);
    // indexOf searches by bisection and needs ascending ids. Duplicates go because one entity can
    // be listed by several definitions, while one block per dimension is enough.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // Numbered after every dimension block name the file keeps, so that no two blocks share a name.
    for (const BlockDefinition* def : exported_)
        dimensions_.firstNumber = std::max(dimensions_.firstNumber, dimensionBlockNumber(def->name) + 1);
    dimensions_.styles = doc_.dimensionStyles();
    dimensions_.textFont = doc_.textFont;
}

EntityStyle DxfHierarchy::topLevelInsertStyle(const BlockDefinition& definition, const BlockInstance& instance) const {
    EntityStyle style;  // colour 0xFFFFFF, layer 0, colour and linetype ByLayer, CONTINUOUS, scale 1
    // A layer unknown to the layer table falls back to layer 0.
    if (doc_.layers.view(instance.layer)) style.layer = instance.layer;
    if (!definition.externalReference || !registry_) return style;
    const XrefPlacementEdge* p = registry_->graph.placementBySourceHandle(doc_.xrefAssetId, instance.handle);
    if (!p) return style;
    // The placement in the reference graph takes precedence over the instance's layer. Its colour
    // is stored in any case, and clearing the by-layer flag is what marks it as the INSERT's own.
    style.layer = p->layerId;
    style.color = p->color;
    if (!p->colorByLayer) style.flags &= static_cast<std::uint16_t>(~style_flags::kColorByLayer);
    if (!p->linetypeByLayer) {
        style.flags &= static_cast<std::uint16_t>(~style_flags::kLinetypeByLayer);
        style.linetype = p->linetype;
    }
    style.linetypeScale = static_cast<float>(p->linetypeScale);
    return style;
}

// A definition's block, a layout block (no definition) or the block of dimension `dimension` (no definition).
void DxfHierarchy::writeBlock(DxfStream& out, DxfStyleDictionary& dictionary, const BlockDefinition* def,
                              const std::string& name, const std::string& record, std::size_t dimension) {
    // Needs a dictionary with a handle allocator, unlike the one of the dry run.
    DxfObjectHandles& handles = *dictionary.handles;
    // BLOCK and ENDBLK each get a handle of their own but share the block record as owner.
    const auto head = [&](const char* kind, const char* subclass) {
        out.text(0, kind);
        out.text(5, handles.allocate());
        out.text(330, record);
        out.text(100, "AcDbEntity");
        out.text(8, "0");
        out.text(100, subclass);
    };
    head("BLOCK", "AcDbBlockBegin");
    out.text(2, name);
    const bool ofDimension = dimension != DxfDimensionBlocks::npos;
    // An overlay gets 8 in place of 4, not both; 1 marks the dimension's block as anonymous.
    out.integer(70, def && def->externalReference ? (def->overlay ? 8 : 4) : ofDimension ? 1 : 0);
    const Vec2 base = def ? def->basePoint : Vec2{};
    out.real(10, base.x);
    out.real(20, base.y);
    out.real(30, 0.0);
    out.text(3, name);
    out.text(1, def && def->externalReference ? def->externalPath : std::string());

    if (ofDimension) {
        // Set before any content is emitted, or the entities would be written with the owner of
        // the block before.
        dictionary.ownerHandle = record;
        emitDxfDimensionBlockContent(out, doc_.geometry, dimensions_, dimension, dictionary);
    }

    // An external reference gets an empty BLOCK, as its content lives in the file named by the
    // path above.
    if (def && !def->externalReference) {
        const GeometryStore& store = doc_.geometry;
        dictionary.ownerHandle = record;
        for (const BlockComponent& c : def->components) {
            if (c.kind == BlockComponent::kEntity) {
                emitDxfEntity(out, store, c.entityId, store.styleOf(c.entityId), dictionary, c.attributeTag);
            } else if (c.kind == BlockComponent::kBlock) {
                const BlockDefinition* child = doc_.blocks.definition(c.definitionId);
                if (!child) fail("Nested BLOCK definition missing");
                EntityStyle placed;
                if (doc_.layers.view(c.layer)) placed.layer = c.layer;
                // The attribute count makes the INSERT announce the records that follow, so
                // emitDxfAttributes must come directly after it with the same values.
                emitDxfInsert(out, *child, c.transform, placed, dictionary, &c.clip, &filters_, c.attributes.size());
                emitDxfAttributes(out, *child, prototypes(*child), c.transform, c.attributes, dictionary);
            }
        }
        // Entities are listed one by one only without components; otherwise the components
        // describe them already and they would be written twice.
        if (def->components.empty()) {
            for (const std::uint64_t id : def->entities) {
                if (!store.exists(id)) fail("BLOCK member is missing");
                emitDxfEntity(out, store, id, store.styleOf(id), dictionary, {});
            }
        }
    }
    head("ENDBLK", "AcDbBlockEnd");
}

void DxfHierarchy::write(DxfStream& out) {
    writeDxfHeader(out, positiveOrOne(doc_.ltscale), positiveOrOne(doc_.celtscale), &dimensions_.styles.front());

    // Record handles are given out before the tables are written, because both the tables and the
    // BLOCKs refer to them.
    DxfObjectHandles handles;
    handles.modelSpaceRecord = handles.allocate();
    handles.paperSpaceRecord = handles.allocate();
    for (const BlockDefinition* def : exported_) handles.blockRecords[def->id] = handles.allocate();
    // Reserves one run of handles for the dimension blocks, whose records are addressed as first
    // plus index: with the next handle at 48 and three dimensions they take 48 to 50, and
    // allocation goes on at 51.
    dimensions_.firstHandle = handles.nextHandle;
    handles.nextHandle += dimensions_.ids.size();

    writeLayerTable(out, &doc_.layers, exported_, &doc_.geometry, &handles, &dimensions_, &doc_.linetypes);

    DxfStyleDictionary dictionary(doc_.plotStyles, &doc_.layers, true, &handles);
    dictionary.dimensions = &dimensions_;
    dictionary.linetypes = &doc_.linetypes;
    constexpr std::size_t none = DxfDimensionBlocks::npos;
    out.text(0, "SECTION");
    out.text(2, "BLOCKS");
    // Both layout blocks are written empty; the top-level entities follow in ENTITIES.
    writeBlock(out, dictionary, nullptr, "*Model_Space", handles.modelSpaceRecord, none);
    writeBlock(out, dictionary, nullptr, "*Paper_Space", handles.paperSpaceRecord, none);
    for (const BlockDefinition* def : exported_)
        writeBlock(out, dictionary, def, def->name, handles.blockRecords[def->id], none);
    // The one index gives name, record handle and content, so the three stay matched.
    for (std::size_t i = 0; i < dimensions_.ids.size(); ++i)
        writeBlock(out, dictionary, nullptr, dimensions_.name(i), dimensions_.recordHandle(i), i);
    out.text(0, "ENDSEC");

    out.text(0, "SECTION");
    out.text(2, "ENTITIES");
    // The blocks left their own record here as owner; what follows belongs to model space.
    dictionary.ownerHandle = handles.modelSpaceRecord;
    const GeometryStore& store = doc_.geometry;
    for (const std::uint64_t id : store.entityIds()) {
        if (!members_.empty() && members_.count(id) != 0) continue;
        const EntityStyle style = store.styleOf(id);
        // planDimensionBlocks applies this same flag, so a change here needs one there.
        if (style.flags & style_flags::kComponentOnly) continue;
        emitDxfEntity(out, store, id, style, dictionary, {});
    }
    for (const BlockInstance& inst : doc_.blocks.instances) {
        if (inst.parent != 0) continue;
        const BlockDefinition& def = *doc_.blocks.definition(inst.definitionId);
        emitDxfInsert(out, def, inst.transform, topLevelInsertStyle(def, inst), dictionary, &exportClip(inst),
                      &filters_, inst.attributes.size());
        emitDxfAttributes(out, def, prototypes(def), inst.transform, inst.attributes, dictionary);
    }
    out.text(0, "ENDSEC");

    // Has to wait for both the BLOCKs and the ENTITIES, as each can add records, and takes further
    // handles from the same allocator.
    writeDxfSpatialFilters(out, filters_, handles);
    out.text(0, "EOF");
}

}  // namespace

// Splits a placement into insertion point, two scales and a rotation; a false return leaves `out`
// untouched. Example: x axis (0,2), y axis (3,0), origin (10,20) and base point (1,1) give scales
// 2 and -3, rotation 90 and insertion point (13,22).
bool decomposeDxfInsert(const AffineFunction2D& placement, Vec2 basePoint, DxfInsertParams& out) {
    const Vec2 a = placement.xAxis, b = placement.yAxis;
    const double sx = std::hypot(a.x, a.y);
    // Written as a negated comparison so that NaN is refused along with a zero axis.
    if (!(sx > 1e-15) || !std::isfinite(sx)) return false;
    const double ux = a.x / sx, uy = a.y / sx;
    // The y axis measured along the normal of the x axis; a mirrored placement comes out as a
    // negative y scale.
    const double sy = ux * b.y - uy * b.x;
    if (!std::isfinite(sy) || !(std::fabs(sy) > 1e-15)) return false;
    // The tolerance grows with the longer axis but not below 1e-9: axes 1000 long may deviate by
    // 1e-6.
    const double tol = std::max(std::hypot(b.x, b.y), std::max(sx, 1.0)) * 1e-9;
    // What the y axis has along the x direction is shear, which an INSERT has no parameter for.
    if (std::fabs(ux * b.x + uy * b.y) > tol) return false;
    // A DXF INSERT puts the block's base point at its insertion point, so this is where the
    // placement takes the base point, not its origin.
    const Vec2 insertion = placement.origin + a * basePoint.x + b * basePoint.y;
    const double rotation = std::atan2(uy, ux) * 57.29577951308232;
    if (!isFinite(insertion) || !std::isfinite(rotation)) return false;
    out.insertionPoint = insertion;
    out.xScale = sx;
    out.yScale = sy;
    out.rotationDegrees = rotation;
    return true;
}

void emitDxfInsert(DxfStream& out, const BlockDefinition& definition, const AffineFunction2D& placement,
                   const EntityStyle& style, DxfStyleDictionary& dictionary, const ClipRegion* clip,
                   std::vector<DxfSpatialFilterRecord>* filters, std::size_t attributeCount) {
    DxfInsertParams p;
    if (!decomposeDxfInsert(placement, definition.basePoint, p))
        fail("BLOCK " + definition.name + " has a singular or sheared INSERT; cannot preserve hierarchy in DXF");
    out.text(0, "INSERT");
    // Cleared first, so that without an allocator the handle of an earlier INSERT does not linger.
    dictionary.currentInsertHandle.clear();
    if (dictionary.handles) {
        dictionary.currentInsertHandle = dictionary.handles->allocate();
        out.text(5, dictionary.currentInsertHandle);
    }
    if (clip && dxfClipNeedsFilter(*clip)) {
        if (!dictionary.handles) fail("XCLIP handle allocator missing");
        DxfSpatialFilterRecord record;
        record.insertHandle = dictionary.currentInsertHandle;
        record.extensionDictionaryHandle = dictionary.handles->allocate();
        record.filterDictionaryHandle = dictionary.handles->allocate();
        record.spatialFilterHandle = dictionary.handles->allocate();
        // The clip is copied, as the record outlives this call.
        record.clip = *clip;
        out.text(102, "{ACAD_XDICTIONARY");
        out.text(360, record.extensionDictionaryHandle);
        out.text(102, "}");
        if (filters) filters->push_back(std::move(record));
    }
    dictionary.emit(out, style, !dictionary.currentInsertHandle.empty());
    out.text(100, "AcDbBlockReference");
    out.text(2, definition.name);
    out.real(10, p.insertionPoint.x);
    out.real(20, p.insertionPoint.y);
    out.real(30, 0.0);
    out.real(41, p.xScale);
    out.real(42, p.yScale);
    out.real(43, 1.0);
    out.real(50, p.rotationDegrees);
    // Announces the ATTRIB records and SEQEND that the caller must write next.
    if (attributeCount != 0) out.integer(66, 1);
}

// Ignores case. Paper space matches by prefix, so "*Paper_Space0" of a further layout counts too,
// while model space must match in full.
bool dxfLayoutContainerName(std::string_view name) {
    const std::string upper = upperAscii(std::string(name));
    return upper == "*MODEL_SPACE" || upper.rfind("*PAPER_SPACE", 0) == 0;
}

// Validation runs before writeDxfFile, so a refused document does not touch the path. `error` may
// be null.
bool writeDxfHierarchical(const Document& document, const std::filesystem::path& path, std::string* error) {
    try {
        DxfHierarchy hierarchy(document);
        hierarchy.validate();
        writeDxfFile(path, 17, "cannot create hierarchy-preserving DXF", "DXF hierarchy write failed",
                     "DXF hierarchy close failed", [&](DxfStream& out) { hierarchy.write(out); });
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

// A refused document leaves the sink untouched, but a failure during writing can leave part of the
// output in it.
bool writeDxfHierarchical(const Document& document, std::streambuf& sink, std::string* error) {
    try {
        DxfHierarchy hierarchy(document);
        hierarchy.validate();
        DxfStream out(&sink, 17);
        hierarchy.write(out);
        // Write errors can surface as late as the flush, so success is reported after it.
        if (!out.flush()) fail("DXF hierarchy write failed");
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace ov
