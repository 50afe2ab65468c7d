#pragma once
// Block definitions, their components and the placed block instances of one document. Definitions list
// entity ids of the document's geometry store and never own geometry. A plain value type: copies are
// independent. Refusals are reported by results (false, 0, null) and change nothing; only instantiate
// throws. One thread at a time uses a manager.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/geometry/clip_core.h"
#include "core/geometry/types.h"

namespace ov {

class GeometryStore;
class LayerTable;
std::uint64_t nextMutationStamp();  // the process-wide mutation clock

struct BlockClearance {
    std::array<float, 4> sides{100.0f, 100.0f, 100.0f, 100.0f};
    float defaultClearance = 50.0f;
};

// Fixed clearance records; any other value reads as Preset0.
enum class ClearancePreset : std::uint8_t { Preset0 = 0, Preset1 = 1, Preset2 = 2, Preset3 = 3 };
BlockClearance clearancePresetRecord(ClearancePreset preset);

struct BlockAttributeValue {
    std::string tag;
    std::string value;
    bool hasTransform = false;
    AffineFunction2D transform;  // places the text relative to the owner's transform
};

// The character rule of block names and attribute tags a DXF file can carry: 1 to 255 bytes, no control
// characters and none of " , / ; < = > ? \ |.
bool dxfSymbolNameValid(std::string_view name);

struct TitleBlockField {
    std::string key;  // spelling under which it was first stored
    std::string value;
};

// The clip every component and instance starts with: off, unclassified, revision 1.
inline ClipRegion defaultBlockClip() {
    ClipRegion r;
    r.state = 0;
    r.shape = 2;
    r.revision = 1;
    return r;
}

struct BlockComponent {
    static constexpr std::uint8_t kEntity = 0;
    static constexpr std::uint8_t kBlock = 1;

    std::uint64_t id = 0;
    std::uint8_t kind = kEntity;
    std::uint64_t entityId = 0;      // entity components
    std::uint32_t definitionId = 0;  // block components
    std::uint32_t layer = 0;         // block components: the layer of the nested reference
    AffineFunction2D transform;      // placement of the nested definition
    ClipRegion clip = defaultBlockClip();
    bool locked = false;
    std::string sourceType;  // "INSERT" for block components
    std::string sourceName;
    std::string attributeTag;                     // entity components whose text an attribute value replaces
    std::vector<BlockAttributeValue> attributes;  // defaults carried by a block component
};

struct BlockDefinition {
    std::uint32_t id = 0;
    std::string name;
    std::vector<std::uint64_t> entities;  // as passed to define, duplicates kept
    std::vector<BlockComponent> components;
    std::array<float, 4> bounds{0.0f, 0.0f, 0.0f, 0.0f};  // minX, minY, maxX, maxY in definition space
    BlockClearance clearance;
    bool boundsValid = false;
    bool titleBlock = false;
    std::string handle;
    Vec2 basePoint;
    bool externalReference = false;
    bool overlay = false;
    std::string externalPath;
    std::uint32_t dynamicSource = 0;
};

struct BlockInstance {
    std::uint64_t id = 0;
    std::uint64_t sequence = 0;
    std::uint64_t branch = 0;
    std::uint32_t definitionId = 0;
    // The reference's layer: what its definition draws on layer 0 is drawn on this layer instead.
    std::uint32_t layer = 0;
    AffineFunction2D transform;  // relative to the parent instance's world transform
    std::uint64_t parent = 0;
    std::uint64_t parentComponent = 0;
    bool locked = false;
    std::string handle;
    std::vector<TitleBlockField> titleFields;
    std::vector<BlockAttributeValue> attributes;
    ClipRegion clip = defaultBlockClip();
};

// The name without its "XR$" + 16 characters + "$" qualification segments.
std::string_view blockUnqualifiedName(std::string_view name);
// Anonymous: the unqualified name is empty or begins with "*".
bool blockNameIsAnonymous(std::string_view name);
std::string blockDisplayLabel(std::string_view name, std::string_view handle, std::uint32_t id,
                              std::string_view dynamicSourceName);

class BlockManager {
public:
    struct ComponentLocation {
        std::size_t definition = 0;  // position in definitions
        std::size_t component = 0;   // position in that definition's components
        friend bool operator==(const ComponentLocation&, const ComponentLocation&) = default;
    };
    struct ParentComponentKey {
        std::uint64_t parent = 0;
        std::uint64_t component = 0;
        friend bool operator==(const ParentComponentKey&, const ParentComponentKey&) = default;
    };
    struct ParentComponentKeyHash {
        std::size_t operator()(const ParentComponentKey& k) const noexcept {
            std::uint64_t h = k.parent ^ (k.component + 0x9e3779b97f4a7c15ull + (k.parent << 6) + (k.parent >> 2));
            return static_cast<std::size_t>(h ^ (h >> 33));
        }
    };
    // One entity reached through nested components and instances. The text pointer and the clip span are
    // valid only during the callback.
    struct ResolvedLeaf {
        std::uint64_t entityId = 0;
        std::uint64_t instanceId = 0;   // nearest instance on the path
        std::uint64_t componentId = 0;  // the entity component
        // The layer of the nearest reference on the path that lies on a layer other than 0; 0 when none.
        std::uint32_t layer = 0;
        // The layer the leaf is drawn on when its own is `own`: what a definition holds on layer 0 is drawn on
        // its reference's layer, by that layer's colour, linetype and visibility, when the table holds it.
        std::uint32_t drawnLayer(std::uint32_t own, const LayerTable& layers) const;
        AffineFunction2D world;
        const std::string* attributeText = nullptr;
        std::span<const ClipStackEntry> clips;  // outermost first
    };

    static constexpr std::uint32_t kMaxNestingDepth = 64;
    static constexpr std::uint64_t kComponentClipOwnerBit = 1ull << 63;

    // Serial and mutation stamp advance together.
    void touch();

    // Definitions: look-up.
    const BlockDefinition* definition(std::uint32_t id) const;
    BlockDefinition* mutableDefinition(std::uint32_t id);  // writes do not touch
    const BlockDefinition* definitionByName(std::string_view name) const;
    std::string definitionLabel(std::uint32_t id) const;

    // Definitions: creation.
    std::uint32_t defineEmpty(std::string name, std::string handle, Vec2 basePoint);
    std::uint32_t define(std::string name, std::span<const std::uint64_t> entityIds);
    // A negative clearance keeps the default clearance.
    std::uint32_t define(std::string name, std::span<const std::uint64_t> entityIds, const GeometryStore& store,
                         float clearance);
    std::uint32_t defineTitleBlock(std::string name, std::span<const std::uint64_t> entityIds);
    void reserve(std::size_t definitionCount, std::size_t componentCount, std::size_t instanceCount);
    bool reserveDefinitionComponents(std::uint32_t id, std::size_t count);

    // Definitions: editing.
    bool renameDefinition(std::uint32_t id, std::string name);
    bool setDefinitionBasePoint(std::uint32_t id, Vec2 point);
    bool setDefaultClearance(std::uint32_t id, float value);
    bool setClearance(std::uint32_t id, const BlockClearance& clearance);
    bool applyClearancePreset(std::uint32_t id, ClearancePreset preset);
    bool setDefinitionExternalReference(std::uint32_t id, bool external, bool overlay, std::string path);
    bool setDefinitionDynamicSource(std::uint32_t id, std::uint32_t sourceId);

    void rebuildIndexes();

    // True when b is a or lies below a within 64 levels of depth.
    bool definitionDependsOn(std::uint32_t a, std::uint32_t b, std::uint32_t depth) const;
    bool validateDefinitionGraphAcyclic() const;
    // The first entity the definition draws, looking into nested definitions first to last within 64 levels;
    // 0 when it draws none. It gives the colour of the dot that stands for an instance too small to show.
    std::uint64_t firstEntityLeaf(std::uint32_t definitionId) const;

    // Components.
    std::uint64_t addEntityComponent(std::uint32_t definitionId, std::uint64_t entityId, std::string sourceType,
                                     std::string sourceName);
    std::uint64_t addBlockComponent(std::uint32_t parentDefinition, std::uint32_t childDefinition,
                                    const AffineFunction2D& transform, std::string name);
    // No self or cycle test: for importers that check the finished graph.
    std::uint64_t addImportedBlockComponent(std::uint32_t parentDefinition, std::uint32_t childDefinition,
                                            const AffineFunction2D& transform, std::string name);
    bool removeEntityComponent(std::uint32_t definitionId, std::uint64_t entityId);
    const BlockComponent* component(std::uint64_t id) const;
    BlockComponent* mutableComponent(std::uint64_t id);  // writes do not touch
    bool setComponentAttributeTag(std::uint64_t id, std::string tag);
    bool setComponentLocked(std::uint64_t id, bool locked);
    bool setComponentClip(std::uint64_t id, bool enabled, bool inverted, std::span<const Vec2> points);
    const ClipRegion* componentClip(std::uint64_t id) const;
    bool setComponentAttributes(std::uint64_t id, std::span<const BlockAttributeValue> attributes);
    bool setComponentSourceTransform4d(std::uint64_t id, const Transform4d& transform);
    const Transform4d* componentSourceTransform4d(std::uint64_t id) const;

    // Instances. instantiate throws std::invalid_argument for a missing definition, parent or component.
    std::uint64_t instantiate(std::uint32_t definitionId, const AffineFunction2D& transform, std::uint64_t parent,
                              std::uint64_t parentComponent, std::string handle);
    std::uint64_t instantiateTitleBlock(std::uint32_t definitionId, const AffineFunction2D& transform);
    const BlockInstance* instance(std::uint64_t id) const;
    BlockInstance* mutableInstance(std::uint64_t id);  // writes do not touch
    std::vector<std::uint64_t> children(std::uint64_t parent) const;
    std::uint64_t childInstanceForComponent(std::uint64_t parent, std::uint64_t componentId) const;
    // True when b is a or one of a's ancestors.
    bool isDescendant(std::uint64_t a, std::uint64_t b) const;
    AffineFunction2D worldTransform(std::uint64_t id) const;
    // The layer the instance's ancestors pass on to it were it on layer 0 (ResolvedLeaf::layer).
    std::uint32_t inheritedLayer(std::uint64_t id) const;
    bool transformInstance(std::uint64_t id, const AffineFunction2D& map, GeometryStore& store);
    bool reparentInstance(std::uint64_t id, std::uint64_t newParent, std::uint64_t parentComponent,
                          bool keepWorldPlacement);
    bool setInstanceLocked(std::uint64_t id, bool locked);
    bool instanceEffectivelyLocked(std::uint64_t id) const;
    bool prototypeEffectivelyLocked(std::uint64_t instanceId, std::uint64_t entityId) const;
    bool setInstanceClip(std::uint64_t id, bool enabled, bool inverted, std::span<const Vec2> points);
    const ClipRegion* instanceClip(std::uint64_t id) const;
    bool setInstanceAttributes(std::uint64_t id, std::span<const BlockAttributeValue> attributes);
    bool setInstanceSourceTransform4d(std::uint64_t id, const Transform4d& transform);
    const Transform4d* instanceSourceTransform4d(std::uint64_t id) const;

    // Title-block fields; keys compare without regard to ASCII case.
    bool setTitleBlockField(std::uint64_t instanceId, std::string key, std::string value);
    std::optional<std::string> titleBlockField(std::uint64_t instanceId, std::string_view key) const;
    // Replaces the instance's fields with the key,value rows of a file (title_block_csv.h); all or nothing.
    bool loadTitleBlockFieldsCsv(std::uint64_t instanceId, const std::filesystem::path& path,
                                 std::string* error = nullptr);

    // Resolution walk: root 0 visits every top-level instance, another root that instance alone.
    template <class F>
    void visitResolvedLeaves(std::uint64_t root, F&& callback) const {
        walkResolvedLeaves(root, nullptr, 0.0, sinkFor(callback));
    }
    // The same full walk for a callback that returns false to end it at once.
    template <class F>
    void visitResolvedLeavesWhile(std::uint64_t root, F&& callback) const {
        using Fn = std::remove_reference_t<F>;
        walkResolvedLeaves(
            root, nullptr, 0.0,
            {const_cast<void*>(static_cast<const void*>(std::addressof(callback))),
             [](void* target, const ResolvedLeaf& leaf) -> bool { return (*static_cast<Fn*>(target))(leaf); }});
    }
    // The same walk, skipping definitions whose cached bounds miss the box or the clips in force, or whose
    // mapped size is at most sizeThreshold (when positive).
    template <class F>
    void visitResolvedLeavesInAabbLod(std::uint64_t root, const Aabb2& box, double sizeThreshold, F&& callback) const {
        walkResolvedLeaves(root, &box, sizeThreshold, sinkFor(callback));
    }
    bool refreshBounds(std::uint32_t id, const GeometryStore& store);
    void refreshAllBounds(const GeometryStore& store);
    std::vector<std::string> treeLines() const;

    // Branches.
    std::uint64_t cloneBranch(std::uint64_t id, GeometryStore& store, std::uint64_t newParent,
                              const AffineFunction2D& map);
    std::uint64_t cloneBranchImpl(std::uint64_t id, GeometryStore& store, std::uint64_t parent,
                                  const AffineFunction2D& map, bool root);
    bool canExplodeBranch(std::uint64_t id) const;
    // Where an exploded leaf came from, so callers can carry data kept beside the store over to it.
    struct ExplodedLeaf {
        std::uint64_t root = 0;       // the selected top-level instance
        std::uint64_t instance = 0;   // the nearest instance on the leaf's path
        std::uint64_t component = 0;  // the component entity it copies
    };
    // `origins`, when given, is parallel to `created`.
    bool explodeBranches(std::span<const std::uint64_t> ids, GeometryStore& store,
                         std::vector<std::uint64_t>* created = nullptr, std::vector<ExplodedLeaf>* origins = nullptr);
    bool explodeBranch(std::uint64_t id, GeometryStore& store, std::vector<std::uint64_t>* created = nullptr);
    bool eraseBranch(std::uint64_t id, GeometryStore& store);
    // Validates and installs a whole block state; false and unchanged for any broken rule.
    bool restore(std::vector<BlockDefinition> definitions, std::vector<BlockInstance> instances);

    // Plain data, public like the geometry store's: loaders, the undo journal and reports read it. The five
    // indexes are derived from the two vectors (rebuildIndexes).
    std::uint64_t serial = 1;
    std::uint64_t mutationStamp = nextMutationStamp();  // drawn when the manager is built
    std::uint32_t nextDefinitionId = 1;
    std::uint64_t nextComponentId = 1;
    std::uint64_t nextInstanceId = 1;
    std::uint64_t nextSequence = 1;
    std::uint64_t nextBranch = 1;
    std::vector<BlockDefinition> definitions;
    std::vector<BlockInstance> instances;
    std::unordered_map<std::uint32_t, std::size_t> definitionIndex;
    std::unordered_map<std::uint64_t, std::size_t> instanceIndex;
    std::unordered_map<std::uint64_t, ComponentLocation> componentIndex;
    std::unordered_map<std::uint64_t, Transform4d> componentSourceTransforms;
    std::unordered_map<std::uint64_t, Transform4d> instanceSourceTransforms;
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> childrenIndex;
    std::unordered_map<ParentComponentKey, std::uint64_t, ParentComponentKeyHash> childByComponent;

private:
    struct LeafWalker;
    struct LeafSink {
        void* target = nullptr;
        bool (*call)(void*, const ResolvedLeaf&) = nullptr;  // false ends the walk
    };
    template <class F>
    static LeafSink sinkFor(F& callback) {
        using Fn = std::remove_reference_t<F>;
        return {const_cast<void*>(static_cast<const void*>(std::addressof(callback))),
                [](void* target, const ResolvedLeaf& leaf) {
                    (*static_cast<Fn*>(target))(leaf);
                    return true;
                }};
    }
    void walkResolvedLeaves(std::uint64_t root, const Aabb2* box, double sizeThreshold, LeafSink sink) const;

    std::uint64_t addBlockComponentRecord(std::uint32_t parentDefinition, std::uint32_t childDefinition,
                                          const AffineFunction2D& transform, std::string name);
    void registerChild(std::uint64_t parent, std::uint64_t child);
    void refreshParentComponentPair(std::uint64_t parent, std::uint64_t componentId);
    void removeInstances(const std::vector<std::uint64_t>& ids);
};

// A copy of the manager, a large one's made on the workers: its instance list a slice per task beside its
// indexes each on one. The undo history keeps a copy of every state of the blocks, and a drawing's first
// (50k instances) took 13 ms on one thread while its window waited.
BlockManager copyOnWorkers(const BlockManager& source);

}  // namespace ov
