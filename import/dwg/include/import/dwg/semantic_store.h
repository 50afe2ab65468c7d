#pragma once
// An imported DWG drawing kept as the staged graph the DWG import read: every definition measured once,
// the top-level entities and inserts indexed as roots, primitives decoded on demand into a bounded LRU cache,
// and block references expanded lazily by the traversals. Read-only after creation except for the cache and
// the query-window memo, each under a mutex of its own; never both held, and none while visitors run.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/document/dwg_semantic_store.h"
#include "core/geometry/text_index.h"
#include "import/dwg/dwg_spatial_index.h"
#include "import/dwg/dwg_staging.h"
#include "import/dwg/semantic_graph_db.h"
#include "import/dwg/staged_model.h"

namespace ov {

// Semantic id of a staged entity: (index + 1) with the top bit set.
inline constexpr std::uint64_t dwgSemanticId(std::uint64_t entityIndex) { return (entityIndex + 1) | (1ULL << 63); }
// Identity of one placed cell of a block reference inside the instance parentKey (0 in model space); never 0.
std::uint64_t dwgInstanceKey(std::uint64_t parentKey, std::uint64_t entityIndex, std::uint64_t column,
                             std::uint64_t row);

class DwgStagedSemanticStore final : public DwgSemanticStore {
public:
    using Progress = std::function<void(std::uint64_t, std::uint64_t, std::string_view)>;

    struct RootEntry {
        std::uint64_t entity = 0;
        Aabb2 bounds;
        std::uint64_t weight = 1;
    };

    struct CachedEntity {
        std::vector<DwgCachedPrimitive> primitives;
        std::uint64_t bytes = 0;
    };

    struct CacheSlot {
        std::shared_ptr<const CachedEntity> entity;
        std::uint64_t bytes = 0;
        std::list<std::uint64_t>::iterator position;
    };

    struct Stats {
        std::uint64_t entities = 0;
        std::uint64_t roots = 0;
        std::uint64_t leaves = 0, cpuLeaves = 0, gpuLeaves = 0;
        std::uint64_t cachedEntities = 0;
        std::uint64_t cachedBytes = 0;
        std::uint64_t cacheHits = 0, cacheMisses = 0;
        std::uint64_t indexQueries = 0, windowReuses = 0;
        std::uint64_t rootIndexQueries = 0;  // only while the root index answers from its database
        std::uint64_t rootIndexRows = 0;
        std::uint32_t rootIndexShards = 0;
        std::uint64_t rootIndexFileReuses = 0, rootIndexCacheHits = 0, rootIndexCacheMisses = 0;
        std::uint64_t rootIndexCacheBytes = 0, rootIndexCacheEntries = 0;
        bool rootIndexDatabase = false;
        bool codecPacked = false;
        std::uint64_t codecRecords = 0, codecBytes = 0;
        std::uint64_t codecFileReused = 0;  // 0 or 1
        std::uint64_t rootPrimitives = 0, rootInserts = 0;
        // The semantic graph database's figures.
        std::uint64_t dbExpectedRows = 0, dbDefinitions = 0, dbInserts = 0, dbRootInserts = 0;
        std::uint64_t dbXrefDefinitions = 0, dbClippedInserts = 0, dbClipVertices = 0;
        std::uint64_t dbAnonymousDefinitions = 0, dbResolvedAnonymous = 0, dbUnresolvedAnonymous = 0;
        std::uint64_t dbConflicts = 0, dbCycleDefinitions = 0, dbBuildMicros = 0;
        std::uint64_t dbReused = 0;
        bool dbReady = false;
        std::uint64_t singleInserts = 0, arrayInserts = 0, insertHeavyDefinitions = 0;
        // Every INSERT the store holds, top level and nested, and those whose clip boundary it applies.
        std::uint64_t inserts = 0, clippedInserts = 0, clipVertices = 0;
        Aabb2 bounds;
    };

    static constexpr std::uint64_t kLeafSaturation = (1ULL << 62) - 1;
    static constexpr std::uint64_t kDefaultBudgetBytes = 64ULL << 20;
    static constexpr std::uint64_t kMinimumBudgetBytes = 1ULL << 20;
    static constexpr std::uint64_t kMaterializeLeafLimit = 100000000;

    // Takes the staged drawing over; an empty pointer with *error set when the graph is unusable.
    static std::shared_ptr<DwgStagedSemanticStore> create(DwgStagingDocument document,
                                                          std::vector<std::uint32_t> layerIds,
                                                          std::string* error = nullptr, Progress progress = {});

    Stats stats() const;
    Aabb2 denseBounds(double fraction) const override;
    Aabb2 worldBounds() const override { return worldBounds_; }
    std::uint64_t rootCount() const override { return roots_.size(); }
    void queryRootIndex(const Aabb2& box, std::vector<std::uint32_t>& out) const;

    // No reference layer: the entity as it is. With the staged layer of the nearest reference above it that
    // lies on a layer other than "0", an entity on "0" is drawn on that layer (by its colour when ByLayer).
    static constexpr std::uint32_t kNoReferenceLayer = 0xFFFFFFFFu;
    std::shared_ptr<const CachedEntity> cachedEntity(std::uint64_t entityIndex,
                                                     std::uint32_t referenceLayer = kNoReferenceLayer) const;
    void setCacheBudgetBytes(std::uint64_t bytes);
    std::uint64_t cacheBudgetBytes() const;
    Aabb2 primitiveLocalBounds(const DwgStagedEntity& entity) const;

    void visitVisible(const Aabb2& window, const DwgSemanticLeafVisitor& visitor, double minExtent) const override;
    void visitVisibleCpu(const Aabb2& window, const DwgSemanticLeafVisitor& visitor, double minExtent) const override;
    void visitVisiblePartitioned(const Aabb2& window, const DwgVisibleLaneVisitors& lanes,
                                 double minExtent) const override;
    void visitVisibleForSnap(const Aabb2& window, Vec2 focus, Vec2 direction, std::uint8_t mode,
                             const DwgSemanticLeafVisitor& visitor) const override;
    void visitGpuSceneSeeds(const DwgGpuSceneSeedVisitor& visitor) const override;

    std::vector<DwgSemanticSelectionRef> findTextOccurrences(std::string_view query,
                                                             std::uint64_t limit) const override;
    std::vector<DwgSemanticSelectionRef> similarOccurrences(const DwgSemanticSelectionRef& reference,
                                                            std::uint64_t limit) const override;
    std::vector<DwgSemanticSelectionRef> dimensionOccurrences(const std::function<bool(std::uint32_t)>& layerShown,
                                                              std::uint64_t limit) const override;
    std::vector<std::string> blockTreeLines() const override;

    bool materializeEditable(Document& target, std::vector<std::string>* warnings, std::string* error,
                             DwgStoreProgress progress, DwgMaterializedIds* ids = nullptr) const override;
    bool materializeAll(GeometryStore& target, std::string* error) const override;

    const DwgStagingDocument& document() const { return document_; }
    const std::vector<RootEntry>& roots() const { return roots_; }
    std::uint64_t leafCount() const { return leafCount_; }

private:
    friend struct DwgStagedSemanticStoreProbe;  // tests: reach the members behind the searches
    using Dispatch = std::function<void(const DwgSemanticLeafView&)>;

    DwgStagedSemanticStore() = default;
    bool initialize(std::string* error, const Progress& progress);
    bool computeDefinitionMetas(std::string* error);
    bool buildRootSpatialIndex(std::string* error);
    std::shared_ptr<const CachedEntity> buildCachedEntity(std::uint64_t entityIndex,
                                                          std::uint32_t referenceLayer) const;
    // The document layer id of a staged layer (0 for one out of range).
    std::uint32_t documentLayer(std::uint32_t stagedLayer) const {
        return stagedLayer < layerIdMap_.size() ? layerIdMap_[stagedLayer] : 0;
    }
    // The reference layer an INSERT passes on to what its block holds.
    std::uint32_t passedLayer(const DwgStagedEntity& reference, std::uint32_t referenceLayer) const {
        return documentLayer(reference.layer) != 0 ? reference.layer : referenceLayer;
    }
    void evictIfNeededLocked() const;

    void visitVisiblePartitionedImpl(const Aabb2& window, const DwgVisibleLaneVisitors& lanes,
                                     const DwgSpatialQueryHint* hint, double minExtent) const;
    void visitInsert(std::uint64_t entityIndex, const DwgStagedEntity& entity, const AffineFunction2D& parent,
                     const Aabb2& window, std::uint64_t depth, std::uint64_t parentKey, std::uint64_t selectionKey,
                     std::vector<ClipStackEntry>& clips, const Dispatch& dispatch, std::uint8_t laneMask,
                     double minExtent, std::uint32_t referenceLayer) const;
    void visitDefinition(std::uint64_t definitionIndex, const AffineFunction2D& transform, const Aabb2& window,
                         std::uint64_t depth, std::uint64_t instanceKey, std::uint64_t selectionKey,
                         const std::vector<DwgStagedAttribute>* attributes, std::vector<ClipStackEntry>& clips,
                         const Dispatch& dispatch, std::uint8_t laneMask, double minExtent,
                         std::uint32_t referenceLayer) const;
    void visitInsertGpuSeeds(std::uint64_t entityIndex, const DwgStagedEntity& reference,
                             const AffineFunction2D& parent, std::uint64_t depth, std::uint64_t parentKey,
                             std::vector<ClipStackEntry>& clips, const DwgGpuSceneSeedVisitor& visitor,
                             std::uint32_t referenceLayer) const;
    void visitDefinitionGpuSeeds(std::uint64_t definitionIndex, const AffineFunction2D& transform, std::uint64_t depth,
                                 std::uint64_t instanceKey, std::vector<ClipStackEntry>& clips,
                                 const DwgGpuSceneSeedVisitor& visitor, std::uint32_t referenceLayer) const;

    DwgStagingDocument document_;
    std::vector<std::uint32_t> layerIdMap_;
    std::vector<std::vector<std::uint64_t>> definitionMembers_;
    std::vector<Aabb2> localBounds_;
    // For each entity of a DIMENSION's picture block, the DIMENSION (its INSERT's index) whose style it is
    // drawn in, as the DXF import draws a dimension; -1 for every other entity.
    std::vector<std::int64_t> pictureOf_;
    std::vector<Aabb2> definitionBounds_;
    std::vector<std::uint64_t> definitionLeafCount_;
    std::vector<std::uint64_t> definitionCpuLeafCount_;
    std::vector<std::uint64_t> definitionGpuLeafCount_;
    std::vector<std::uint8_t> insertHeavyDefinition_;
    std::vector<RootEntry> roots_;
    Aabb2 worldBounds_;
    std::uint64_t leafCount_ = 0, cpuLeafCount_ = 0, gpuLeafCount_ = 0;
    std::uint64_t rootPrimitiveCount_ = 0, rootInsertCount_ = 0;
    std::uint64_t singleInsertCount_ = 0, arrayInsertCount_ = 0;
    std::uint64_t insertHeavyDefinitionCount_ = 0;
    std::uint64_t insertCount_ = 0, clippedInsertCount_ = 0, clipVertexCount_ = 0;
    bool insertDominated_ = false;
    DwgSpatialIndex spatialIndex_;
    DwgSemanticDb semanticDb_;
    // Over the TEXT and MTEXT strings as normalised at creation, keyed by semantic id; 64-byte aligned, so
    // the store is too.
    Wendrell64TextIndex textIndex_;

    mutable std::mutex queryMutex_;
    mutable Aabb2 lastQueryWindow_;
    mutable std::vector<std::uint32_t> lastQueryRoots_;
    mutable std::uint64_t indexQueryCount_ = 0;
    mutable std::uint64_t windowReuseCount_ = 0;

    mutable std::mutex cacheMutex_;
    mutable std::unordered_map<std::uint64_t, CacheSlot> cache_;
    mutable std::list<std::uint64_t> lru_;
    mutable std::uint64_t cachedBytes_ = 0;
    std::uint64_t budgetBytes_ = kDefaultBudgetBytes;
    mutable std::uint64_t cacheHits_ = 0, cacheMisses_ = 0;
};

}  // namespace ov
