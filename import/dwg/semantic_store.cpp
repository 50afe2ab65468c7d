/*
 * Turns a staged DWG document into a store that can be searched by text and by box, and decodes
 * its geometry on demand. create runs initialize, whose steps build on one another: block members
 * and local boxes, then the bounds and leaf counts of the definitions, then the roots, and last
 * the semantic database and the spatial index. Drawing data comes later through cachedEntity,
 * which has buildCachedEntity make the primitives and keeps them in a least-recently-used cache
 * with a byte budget. Const calls share that cache and its counters, so cacheMutex_ guards them.
 */
#include "import/dwg/semantic_store.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <new>
#include <unordered_set>
#include <utility>

#include "core/drawing/hatch_pattern_edit.h"
#include "core/geometry/cad_text_content.h"
#include "core/geometry/hatch_pattern_transform.h"
#include "core/geometry/nurbs.h"
#include "import/dxf/hatch_readers.h"
#include "import/dxf/materialize_decoded.h"
#include "semantic_geometry.h"
#include "staged_geometry.h"

namespace ov {

namespace k = dwg_staged;

namespace {

constexpr std::uint64_t kProgressStep = 16384;

// A count that reaches the cap stays there, so deeply nested arrays cannot wrap round to a small
// number.
std::uint64_t satAdd(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t cap = DwgStagedSemanticStore::kLeafSaturation;
    if (a >= cap || b >= cap || a + b >= cap) return cap;
    return a + b;
}

// Divides before it multiplies, so the product is not formed when it would pass the cap. With a
// cap of 1000, 30 times 40 compares 40 with 33 and returns 1000. The test for zero protects the
// division.
std::uint64_t satMul(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t cap = DwgStagedSemanticStore::kLeafSaturation;
    if (a >= cap || b >= cap) return cap;
    if (a != 0 && b > cap / a) return cap;
    return a * b;
}

// Relies on the type codes from kLine to kPolyline being one unbroken range: a new code placed
// between them would count as a GPU type too.
bool gpuType(std::uint8_t type) { return (type >= k::kLine && type <= k::kPolyline) || type == k::kOutlineLoops; }

// GPU and CPU leaves of one non-INSERT entity.
std::pair<std::uint64_t, std::uint64_t> entityLeaves(const DwgStagedEntity& e) {
    // One leaf per loop, and at least one even when the entity has no loops.
    if (e.type == k::kOutlineLoops) return {std::max<std::uint64_t>(1, e.loops.size()), 0};
    if (gpuType(e.type)) return {1, 0};
    return {0, 1};
}

std::uint64_t cellCount(const DwgStagedEntity& insert, std::uint64_t* cols, std::uint64_t* rows) {
    *cols = static_cast<std::uint64_t>(std::max(1, insert.columns));
    *rows = static_cast<std::uint64_t>(std::max(1, insert.rows));
    // Both factors come from positive 32-bit counts, so the product stays below 2^62 and cannot
    // overflow.
    return *cols * *rows;
}

// The union of the four corner cells of an insert (array) placement.
Aabb2 cornerCellBounds(const DwgStagedEntity& insert, const Aabb2& definitionBox, Vec2 base) {
    // Cells are shifted by whole steps of the column and row spacing, so the corner cells enclose
    // the ones between them. An array of 1000 by 1000 is measured with four boxes instead of a
    // million. For a plain insert all four are the same cell.
    std::uint64_t cols = 0, rows = 0;
    cellCount(insert, &cols, &rows);
    const int c = static_cast<int>(cols - 1), r = static_cast<int>(rows - 1);
    const AffineFunction2D identity;
    Aabb2 box = placedInsertBounds(insert, definitionBox, base, identity, 0, 0);
    box.expand(placedInsertBounds(insert, definitionBox, base, identity, c, 0));
    box.expand(placedInsertBounds(insert, definitionBox, base, identity, 0, r));
    box.expand(placedInsertBounds(insert, definitionBox, base, identity, c, r));
    return box;
}

template <class T>
std::uint64_t capacityBytes(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

// Estimates the memory a primitive holds, as a charge against the cache budget. It counts capacity
// rather than size, since that is what is allocated, and for nested vectors both the outer array
// and the inner contents.
std::uint64_t chargeOf(const DwgCachedPrimitive& p) {
    std::uint64_t bytes = sizeof(DwgCachedPrimitive) + p.text.capacity() + p.textStyle.capacity();
    const SurfaceAppearance& s = p.surface;
    bytes += s.patternName.capacity();
    for (const std::string& t : s.materialTexts) bytes += t.capacity();
    if (p.spline)
        bytes +=
            capacityBytes(p.spline->knots) + capacityBytes(p.spline->weights) + capacityBytes(p.spline->controlPoints);
    bytes += capacityBytes(p.points) + capacityBytes(p.loops);
    for (const auto& loop : p.loops) bytes += capacityBytes(loop);
    bytes += capacityBytes(s.patternLines);
    for (const auto& line : s.patternLines) bytes += capacityBytes(line.dashes);
    return bytes;
}

}  // namespace

// Folds the parent key, the entity index, the column and the row into one key, in that order, with
// unsigned wrap-around as part of the mix. The same path through the inserts gives the same key,
// which lets records from different searches be matched. A result of 0 becomes 1, since 0 stands
// for an entity outside any insert.
std::uint64_t dwgInstanceKey(std::uint64_t p, std::uint64_t n, std::uint64_t c, std::uint64_t r) {
    const std::uint64_t h1 = p ^ ((p << 6) + (p >> 2) + 0x9e3779b97f4a7c15ULL + n);
    const std::uint64_t h2 = h1 ^ ((h1 << 7) + (h1 >> 3) + 0xbf58476d1ce4e5b9ULL + c);
    const std::uint64_t t = (h2 << 5) + (h2 >> 2) + 0x94d049bb133111ebULL + r;
    const std::uint64_t key = h2 ^ t;
    return key == 0 ? 1 : key;
}

std::shared_ptr<DwgStagedSemanticStore> DwgStagedSemanticStore::create(DwgStagingDocument document,
                                                                       std::vector<std::uint32_t> layerIds,
                                                                       std::string* error, Progress progress) {
    std::shared_ptr<DwgStagedSemanticStore> store(new DwgStagedSemanticStore());
    store->document_ = std::move(document);
    store->layerIdMap_ = std::move(layerIds);
    if (!store->initialize(error, progress)) return nullptr;
    return store;
}

// A false return leaves the members half filled; create then drops the store, so callers do not
// get to see that state.
bool DwgStagedSemanticStore::initialize(std::string* error, const Progress& progress) {
    auto fail = [error](const char* message) {
        if (error) *error = message;
        return false;
    };
    std::vector<DwgStagedEntity>& entities = document_.entities;
    insertCount_ = clippedInsertCount_ = clipVertexCount_ = 0;
    for (DwgStagedEntity& e : entities) {
        // Texts and attribute values arrive decoded by the staging reader; decoding again would turn an
        // escaped code into a live one.
        if (e.type == k::kInsert) {
            ++insertCount_;
            if (stagedClipApplies(e.clip)) {
                ++clippedInsertCount_;
                clipVertexCount_ += e.clip.points.size();
            }
        }
    }
    // Runs before the boxes, the text index and the primitives are made from the document, so that
    // they are built from its result.
    resolveDwgDynamicBlockAttributes(document_);
    if (layerIdMap_.size() != document_.layers.size()) return fail("DWG semantic layer-id mapping size mismatch");

    const std::size_t definitions = document_.blocks.size();
    definitionMembers_.assign(definitions, {});
    localBounds_.assign(entities.size(), Aabb2{});
    singleInsertCount_ = arrayInsertCount_ = 0;
    std::vector<std::uint64_t> insertMembers(definitions, 0);
    std::unordered_set<std::string> memberHandles;
    std::vector<TextIndexSource> texts;
    texts.reserve(entities.size() / 16 + 1);
    // A deque keeps its strings in place when it grows at the end. In a vector, growth would move
    // short strings and leave the views in texts pointing at freed memory. It must live until the
    // index is rebuilt.
    std::deque<std::string> shown;  // the decoded texts the index reads
    for (std::size_t j = 0; j < entities.size(); ++j) {
        const DwgStagedEntity& e = entities[j];
        // Nested inserts are just filed and counted here: their boxes depend on definitions that
        // are not measured yet. Root inserts wait for the loop over the roots for the same reason.
        // What remains is measured at once in its own coordinates.
        if (e.ownerBlock >= 0) {
            if (static_cast<std::size_t>(e.ownerBlock) >= definitions)
                return fail("DWG semantic entity has invalid owner block");
            definitionMembers_[static_cast<std::size_t>(e.ownerBlock)].push_back(j);
            if (!e.handle.empty()) memberHandles.insert(e.handle);
            if (e.type == k::kInsert) {
                ++insertMembers[static_cast<std::size_t>(e.ownerBlock)];
                ++(e.columns > 1 || e.rows > 1 ? arrayInsertCount_ : singleInsertCount_);
                continue;
            }
        } else if (e.type == k::kInsert) {
            continue;
        }
        localBounds_[j] = primitiveLocalBounds(e);
        if (e.type == k::kText || e.type == k::kMText) {
            // Found by what it reads, not by its codes.
            const std::string_view written = stagedShownText(e);
            const bool paragraph = e.type == k::kMText;
            // Text without codes is indexed straight from the document's own storage; text with
            // codes needs a decoded copy.
            texts.push_back(
                {dwgSemanticId(j), cadTextHasCodes(written, paragraph)
                                       ? std::string_view(shown.emplace_back(cadTextContent(written, paragraph)))
                                       : written});
        }
    }
    // A dimension's picture is drawn as the DXF import draws the dimension entity: in the dimension's own
    // layer, colour and linetype, without the points that mark its definition points.
    pictureOf_.assign(entities.size(), -1);
    for (std::size_t j = 0; j < entities.size(); ++j) {
        const DwgStagedEntity& e = entities[j];
        if (e.type != k::kInsert || !e.dimension || e.block < 0 || static_cast<std::size_t>(e.block) >= definitions)
            continue;
        // If two dimensions use the same block, the first in document order gives its members
        // their style.
        for (const std::uint64_t m : definitionMembers_[static_cast<std::size_t>(e.block)])
            if (pictureOf_[m] < 0) pictureOf_[m] = static_cast<std::int64_t>(j);
    }
    // A failed build leaves the index unbuilt, and text search scans instead.
    textIndex_.rebuild(texts, document_.sourceId != 0 ? document_.sourceId : 1);
    insertHeavyDefinition_.assign(definitions, 0);
    insertHeavyDefinitionCount_ = 0;
    for (std::size_t d = 0; d < definitions; ++d) {
        const std::uint64_t members = definitionMembers_[d].size();
        // True when more than half of the members are inserts: 3 of 5 passes as 5 < 6, while 2 of
        // 4 fails as 4 < 4.
        if (members >= 1 && members < 2 * insertMembers[d]) {
            insertHeavyDefinition_[d] = 1;
            ++insertHeavyDefinitionCount_;
        }
    }
    // Has to come after pictureOf_ is filled, which decides whether a point counts as a leaf, and
    // before the roots, which read the bounds and counts made here.
    if (!computeDefinitionMetas(error)) return false;

    roots_.clear();
    roots_.reserve(entities.size());
    leafCount_ = cpuLeafCount_ = gpuLeafCount_ = rootPrimitiveCount_ = rootInsertCount_ = 0;
    worldBounds_ = Aabb2{};
    std::uint64_t seen = 0;
    for (std::size_t j = 0; j < entities.size(); ++j) {
        const DwgStagedEntity& e = entities[j];
        if (e.ownerBlock >= 0) continue;
        ++seen;
        // A root entity whose handle also belongs to a block member is not taken as a root. The
        // set of handles must be complete for this test, which is why the roots have a loop of
        // their own after the members.
        if (!e.handle.empty() && memberHandles.count(e.handle) != 0) continue;
        Aabb2 box;
        std::uint64_t cpu = 0, gpu = 0;
        if (e.type == k::kInsert) {
            ++rootInsertCount_;
            ++(e.columns > 1 || e.rows > 1 ? arrayInsertCount_ : singleInsertCount_);
            if (e.block < 0 || static_cast<std::size_t>(e.block) >= definitions)
                return fail("DWG semantic root INSERT references invalid definition");
            const auto d = static_cast<std::size_t>(e.block);
            std::uint64_t cols = 0, rows = 0;
            const std::uint64_t n = cellCount(e, &cols, &rows);
            if (!definitionBounds_[d].empty())
                box = cornerCellBounds(e, definitionBounds_[d], document_.blocks[d].basePoint);
            // An insert of 3 by 2 cells with a definition of 4 CPU leaves counts 24.
            cpu = satMul(definitionCpuLeafCount_[d], n);
            gpu = satMul(definitionGpuLeafCount_[d], n);
        } else {
            ++rootPrimitiveCount_;
            box = localBounds_[j];
            std::tie(gpu, cpu) = entityLeaves(e);
        }
        // An entity without bounds gets no root and adds no leaves, though the root counts above
        // include it. The weight is at least 1, so a root that has a box but no leaves still
        // weighs something.
        if (!box.empty()) {
            const std::uint64_t leaves = satAdd(cpu, gpu);
            roots_.push_back({j, box, leaves == 0 ? 1 : leaves});
            worldBounds_.expand(box);
            leafCount_ = satAdd(leafCount_, leaves);
            cpuLeafCount_ = satAdd(cpuLeafCount_, cpu);
            gpuLeafCount_ = satAdd(gpuLeafCount_, gpu);
        }
        // Progress counts root entities against the number of all entities, so it can stay well
        // short of the total until the closing call.
        if (progress && seen % kProgressStep == 0) progress(seen, entities.size(), "semantic-index");
    }
    insertDominated_ = rootPrimitiveCount_ < rootInsertCount_;
    std::string reason;
    if (!semanticDb_.build(document_, &reason)) {
        if (error) *error = "DWG SemanticDB build failed (OrvaDB required): " + reason;
        return false;
    }
    // Comes last because it reads the roots, the world bounds and the leaf counts of the
    // definitions.
    if (!buildRootSpatialIndex(error)) return false;
    if (progress) progress(entities.size(), entities.size(), "semantic-ready");
    return true;
}

// Depth-first over the definition graph with an explicit stack: chains as deep as the definition count
// (hundreds of thousands) must not exhaust the call stack.
bool DwgStagedSemanticStore::computeDefinitionMetas(std::string* error) {
    const std::size_t definitions = document_.blocks.size();
    definitionBounds_.assign(definitions, Aabb2{});
    definitionLeafCount_.assign(definitions, 0);
    definitionCpuLeafCount_.assign(definitions, 0);
    definitionGpuLeafCount_.assign(definitions, 0);
    // Marks: 0 is not visited, 1 is on the stack and still open, 2 is measured and ready for use
    // by its inserters.
    std::vector<std::uint8_t> mark(definitions, 0);
    struct Frame {
        std::size_t definition;
        std::size_t next;  // member position still to measure
        Aabb2 box;
        std::uint64_t cpu;
        std::uint64_t gpu;
    };
    std::vector<Frame> stack;
    auto fail = [error](const char* message) {
        if (error) *error = message;
        return false;
    };
    for (std::size_t root = 0; root < definitions; ++root) {
        if (mark[root] == 2) continue;
        mark[root] = 1;
        stack.push_back({root, 0, Aabb2{}, 0, 0});
        // Say A holds a line and a 2 by 1 insert of B, and B holds three lines. A counts its line,
        // finds B unmeasured and pushes it. B finishes with 3 leaves and is popped. A then reads
        // the same insert again, finds B measured and adds 2 times 3, which makes 7.
        while (!stack.empty()) {
            Frame& f = stack.back();
            const std::vector<std::uint64_t>& members = definitionMembers_[f.definition];
            bool descended = false;
            while (f.next < members.size()) {
                const std::uint64_t m = members[f.next];
                const DwgStagedEntity& e = document_.entities[m];
                if (e.type != k::kInsert) {
                    f.box.expand(localBounds_[m]);
                    // The points of a dimension's picture draw nothing.
                    const auto [gpu, cpu] = e.type == k::kPoint && pictureOf_[m] >= 0
                                                ? std::pair<std::uint64_t, std::uint64_t>{0, 0}
                                                : entityLeaves(e);
                    f.gpu = satAdd(f.gpu, gpu);
                    f.cpu = satAdd(f.cpu, cpu);
                    ++f.next;
                    continue;
                }
                if (e.block < 0 || static_cast<std::size_t>(e.block) >= definitions)
                    return fail("DWG semantic nested INSERT references invalid definition");
                const auto t = static_cast<std::size_t>(e.block);
                // An open mark means the target is an ancestor on the present path, or the
                // definition itself, so its size could not be settled.
                if (mark[t] == 1) return fail("DWG semantic block graph contains a cycle");
                if (mark[t] == 0) {
                    mark[t] = 1;
                    // The push may move the stack's storage and leave f dangling, so the loop is
                    // left at once and the top frame is fetched anew. f.next is not advanced,
                    // because the insert must be read again once its target is measured.
                    stack.push_back({t, 0, Aabb2{}, 0, 0});
                    descended = true;
                    break;
                }
                std::uint64_t cols = 0, rows = 0;
                const std::uint64_t n = cellCount(e, &cols, &rows);
                if (!definitionBounds_[t].empty())
                    f.box.expand(cornerCellBounds(e, definitionBounds_[t], document_.blocks[t].basePoint));
                f.cpu = satAdd(f.cpu, satMul(n, definitionCpuLeafCount_[t]));
                f.gpu = satAdd(f.gpu, satMul(n, definitionGpuLeafCount_[t]));
                ++f.next;
            }
            if (descended) continue;
            definitionBounds_[f.definition] = f.box;
            definitionCpuLeafCount_[f.definition] = f.cpu;
            definitionGpuLeafCount_[f.definition] = f.gpu;
            definitionLeafCount_[f.definition] = satAdd(f.cpu, f.gpu);
            mark[f.definition] = 2;
            stack.pop_back();
        }
    }
    return true;
}

bool DwgStagedSemanticStore::buildRootSpatialIndex(std::string* error) {
    std::vector<DwgSpatialRoot> records;
    records.reserve(roots_.size());
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        const RootEntry& r = roots_[i];
        const DwgStagedEntity& e = document_.entities[r.entity];
        std::uint32_t kind = 0;
        if (e.type == k::kInsert) {
            const auto d = static_cast<std::size_t>(e.block);
            // Bits of kind: 1 for CPU leaves, 2 for GPU leaves, 4 for an insert, 8 for an external
            // reference or a set styleFlag. An external reference with both sorts of leaf gives
            // 15. The block index needs no check, since initialize refuses a root insert with a
            // bad one.
            kind = 4 | (definitionCpuLeafCount_[d] ? 1 : 0) | (definitionGpuLeafCount_[d] ? 2 : 0) |
                   (document_.blocks[d].isXref ? 8 : 0);
        } else {
            kind = gpuType(e.type) ? 2 : 1;
        }
        if (e.styleFlag) kind |= 8;
        // The first field is the position in roots_; the entity index is carried separately.
        records.push_back({static_cast<std::uint32_t>(i), kind, r.entity, r.bounds, r.weight});
    }
    if (!spatialIndex_.build(records, worldBounds_, document_.sourceId)) {
        if (error) *error = "DWG OrvaDB spatial index build failed; no fallback backend is permitted";
        return false;
    }
    return true;
}

DwgStagedSemanticStore::Stats DwgStagedSemanticStore::stats() const {
    Stats s;
    s.entities = document_.entities.size();
    s.roots = roots_.size();
    s.leaves = leafCount_;
    s.cpuLeaves = cpuLeafCount_;
    s.gpuLeaves = gpuLeafCount_;
    {
        // The two locks are taken one after the other and not nested. Cache figures agree among
        // themselves, but the query figures may belong to a slightly later moment.
        const std::lock_guard<std::mutex> lock(cacheMutex_);
        s.cachedEntities = cache_.size();
        s.cachedBytes = cachedBytes_;
        s.cacheHits = cacheHits_;
        s.cacheMisses = cacheMisses_;
    }
    {
        const std::lock_guard<std::mutex> lock(queryMutex_);
        s.indexQueries = indexQueryCount_;
        s.windowReuses = windowReuseCount_;
    }
    const DwgSpatialIndex::Stats index = spatialIndex_.stats();
    s.rootIndexDatabase = spatialIndex_.backend() == DwgSpatialIndex::Backend::Database;
    // Reads 0 when another backend answers the queries.
    s.rootIndexQueries = s.rootIndexDatabase ? index.queries : 0;
    s.rootIndexRows = index.rows;
    s.rootIndexShards = static_cast<std::uint32_t>(index.shards);
    s.rootIndexFileReuses = index.fileReuses;
    s.rootIndexCacheHits = index.cacheHits;
    s.rootIndexCacheMisses = index.cacheMisses;
    s.rootIndexCacheBytes = index.cacheBytes;
    s.rootIndexCacheEntries = index.cacheEntries;
    s.codecPacked = index.codecPacked;
    s.codecRecords = index.codecRecords;
    s.codecBytes = index.codecBytes;
    s.codecFileReused = index.codecFileReused ? 1 : 0;
    s.rootPrimitives = rootPrimitiveCount_;
    s.rootInserts = rootInsertCount_;
    const DwgSemanticDb::Stats db = semanticDb_.stats();
    s.dbExpectedRows = db.expectedRows;
    s.dbDefinitions = db.definitions;
    s.dbInserts = db.inserts;
    s.dbRootInserts = db.rootInserts;
    s.dbXrefDefinitions = db.xrefDefinitions;
    s.dbClippedInserts = db.clippedInserts;
    s.dbClipVertices = db.clipVertices;
    s.dbAnonymousDefinitions = db.anonymousDefinitions;
    s.dbResolvedAnonymous = db.resolvedAnonymous;
    s.dbUnresolvedAnonymous = db.unresolvedAnonymous;
    s.dbConflicts = db.conflicts;
    s.dbCycleDefinitions = db.cycleDefinitions;
    s.dbBuildMicros = db.buildMicros;
    s.dbReused = db.reused ? 1 : 0;
    s.dbReady = db.ready;
    s.singleInserts = singleInsertCount_;
    s.arrayInserts = arrayInsertCount_;
    s.insertHeavyDefinitions = insertHeavyDefinitionCount_;
    s.inserts = insertCount_;
    s.clippedInserts = clippedInsertCount_;
    s.clipVertices = clipVertexCount_;
    s.bounds = worldBounds_;
    return s;
}

Aabb2 DwgStagedSemanticStore::denseBounds(double fraction) const { return spatialIndex_.denseBounds(fraction); }

void DwgStagedSemanticStore::queryRootIndex(const Aabb2& box, std::vector<std::uint32_t>& out) const {
    spatialIndex_.query(box, out);
}

// ---- decoded primitive cache ----

std::shared_ptr<const DwgStagedSemanticStore::CachedEntity> DwgStagedSemanticStore::cachedEntity(
    std::uint64_t entityIndex, std::uint32_t referenceLayer) const {
    // Only an entity on layer "0" under a reference on another layer is drawn otherwise: it is kept apart,
    // under its index with the layer above the index bits.
    if (entityIndex >= document_.entities.size() || referenceLayer == kNoReferenceLayer ||
        documentLayer(referenceLayer) == 0 || documentLayer(document_.entities[entityIndex].layer) != 0)
        referenceLayer = kNoReferenceLayer;
    // The entity index fills the low 40 bits and the reference layer plus one sits above them:
    // entity 7 under layer 2 gives 7 + 3 * 2^40. Adding one keeps a reference layer of index 0
    // apart from the plain key.
    const std::uint64_t key =
        referenceLayer == kNoReferenceLayer ? entityIndex : entityIndex | (std::uint64_t{referenceLayer} + 1) << 40;
    {
        const std::lock_guard<std::mutex> lock(cacheMutex_);
        const auto it = cache_.find(key);
        if (it != cache_.end()) {
            // Moves the entry to the front without copying it, and the iterator kept in the slot
            // stays valid.
            lru_.splice(lru_.begin(), lru_, it->second.position);
            ++cacheHits_;
            return it->second.entity;
        }
        ++cacheMisses_;
    }
    // Built without the lock, so that a slow decode does not hold up other threads. Two threads
    // may build the same entity at once; the second finds the slot taken and returns the first
    // one's result, so the bytes are charged once.
    std::shared_ptr<const CachedEntity> built = buildCachedEntity(entityIndex, referenceLayer);
    // A null result is not stored, so asking again for an entity that draws nothing runs the build
    // again.
    if (!built) return built;
    const std::lock_guard<std::mutex> lock(cacheMutex_);
    const auto it = cache_.find(key);
    if (it != cache_.end()) return it->second.entity;
    lru_.push_front(key);
    cachedBytes_ += built->bytes;
    cache_.emplace(key, CacheSlot{built, built->bytes, lru_.begin()});
    // An entity larger than the whole budget is evicted right here, along with the rest. The
    // caller still gets it, because built holds its own reference.
    evictIfNeededLocked();
    return built;
}

// The caller must hold cacheMutex_. Entries go from the back of the list, the least recently used,
// and readers that still hold an evicted entity keep it alive.
void DwgStagedSemanticStore::evictIfNeededLocked() const {
    while (cachedBytes_ > budgetBytes_ && !lru_.empty()) {
        const std::uint64_t victim = lru_.back();
        lru_.pop_back();
        const auto it = cache_.find(victim);
        if (it == cache_.end()) continue;
        // The minimum keeps the unsigned total from wrapping below zero.
        cachedBytes_ -= std::min(cachedBytes_, it->second.bytes);
        cache_.erase(it);
    }
}

void DwgStagedSemanticStore::setCacheBudgetBytes(std::uint64_t bytes) {
    const std::lock_guard<std::mutex> lock(cacheMutex_);
    // A budget below the minimum is raised to it, and a smaller budget takes effect at once.
    budgetBytes_ = std::max(bytes, kMinimumBudgetBytes);
    evictIfNeededLocked();
}

std::uint64_t DwgStagedSemanticStore::cacheBudgetBytes() const {
    const std::lock_guard<std::mutex> lock(cacheMutex_);
    return budgetBytes_;
}

// Decodes one entity in the coordinates of its own block; placement is left to the users of the
// primitives. It takes no lock and reads data fixed by initialize. Null is returned for inserts,
// for the points of a dimension's picture and for entities that leave no primitive.
std::shared_ptr<const DwgStagedSemanticStore::CachedEntity> DwgStagedSemanticStore::buildCachedEntity(
    std::uint64_t entityIndex, std::uint32_t referenceLayer) const {
    if (entityIndex >= document_.entities.size()) return nullptr;
    const DwgStagedEntity& e = document_.entities[entityIndex];
    if (e.type == k::kInsert) return nullptr;
    const std::int64_t picture = entityIndex < pictureOf_.size() ? pictureOf_[entityIndex] : -1;
    if (picture >= 0 && e.type == k::kPoint) return nullptr;
    // s supplies the style and e the geometry. For a member of a dimension's picture, s is the
    // dimension insert; otherwise both are the same entity.
    const DwgStagedEntity& s = picture >= 0 ? document_.entities[static_cast<std::size_t>(picture)] : e;
    auto out = std::make_shared<CachedEntity>();
    EntityStyle style;
    // A reference layer takes the place of the entity's own, and a colour set by layer is then
    // read from it as well.
    const std::uint32_t layer = referenceLayer != kNoReferenceLayer ? referenceLayer : s.layer;
    style.color = s.colorByLayer && layer < document_.layers.size() ? document_.layers[layer].color : s.color;
    style.layer = documentLayer(layer);
    style.flags = static_cast<std::uint16_t>((s.colorByLayer ? 0x0001 : 0) | (s.linetypeByLayer ? 0x0002 : 0) |
                                             (e.styleFlag ? 0x1000 : 0) | (e.type == k::kHatch ? 0x4000 : 0));
    style.linetype = s.linetype;
    // A scale that is zero, negative, infinite or not a number becomes 1.
    style.linetypeScale =
        std::isfinite(s.linetypeScale) && s.linetypeScale > 1e-12 ? static_cast<float>(s.linetypeScale) : 1.0f;
    // The kind numbers must agree with the cases in materializeAll: 0 line, 1 point, 2 path, 3 arc
    // or circle, 4 text, 5 surface.
    auto make = [&](std::uint8_t kind) {
        DwgCachedPrimitive p;
        p.kind = kind;
        p.lane = gpuType(e.type) ? 1 : 0;
        p.style = style;
        return p;
    };
    auto push = [&](DwgCachedPrimitive&& p) {
        out->primitives.push_back(std::move(p));
        // Charged from the stored element, because p has been moved from by now.
        out->bytes += chargeOf(out->primitives.back());
    };
    switch (e.type) {
        case k::kLine: {
            DwgCachedPrimitive p = make(0);
            p.p0 = e.point;
            p.p1 = e.endPoint;
            push(std::move(p));
            break;
        }
        case k::kPoint: {
            DwgCachedPrimitive p = make(1);
            p.p0 = e.point;
            push(std::move(p));
            break;
        }
        case k::kCircle:
        case k::kArc: {
            DwgCachedPrimitive p = make(3);
            p.p0 = e.point;
            p.radius = e.radius;
            if (e.type == k::kCircle) {
                p.endAngle = 6.283185307179586;
                p.closed = true;
            } else {
                p.startAngle = e.startAngle;
                p.endAngle = e.endAngle;
                normalizeArcAngles(p.startAngle, p.endAngle);
            }
            push(std::move(p));
            break;
        }
        case k::kPolyline: {
            DwgCachedPrimitive p = make(2);
            p.closed = e.closed;
            if (e.spline) {
                // Keeps both forms: materializeAll passes on the exact curve when there is one,
                // and the sampled points serve as a path.
                p.spline = *e.spline;
                p.points = nurbs::sample(*e.spline);
            } else {
                if (e.vertices.size() < 2) break;
                tessellateBulgePolyline(e, p.points);
            }
            // A closed path must not repeat its first point at the end: a square given by five
            // points keeps four. The test compares squares, so 1e-20 means a distance of 1e-10.
            // Dropping the point can leave a single one, hence the second size test below.
            if (p.closed && p.points.size() >= 2) {
                const Vec2 d = p.points.back() - p.points.front();
                if (d.x * d.x + d.y * d.y <= 1e-20) p.points.pop_back();
            }
            if (p.points.size() >= 2) push(std::move(p));
            break;
        }
        case k::kText:
        case k::kMText: {
            DwgCachedPrimitive p = make(4);
            p.p0 = e.point;
            // The same source the text index reads, so a text that is found shows what was
            // searched.
            p.text = stagedShownText(e);
            p.textStyle = e.fontName;
            p.textHeight = e.height;
            p.textRotation = e.rotation;
            p.textWidth = e.widthFactor;
            p.mtext = e.type == k::kMText;
            const StagedTextLayout layout = stagedTextLayout(e);
            p.textAlignment = layout.alignment;
            p.textLineSpacing = layout.lineSpacing;
            p.textReferenceWidth = layout.referenceWidth;
            push(std::move(p));
            break;
        }
        case k::kOutlineLoops:
            for (const std::vector<Vec2>& loop : e.loops) {
                if (loop.size() < 2) continue;
                DwgCachedPrimitive p = make(2);
                p.points = loop;
                p.closed = e.closed;
                push(std::move(p));
            }
            break;
        case k::kHatch: {
            if (e.loops.empty()) break;
            DwgCachedPrimitive p = make(5);
            const AffineFunction2D frame{e.point, e.axisX, e.axisY};
            p.loops.reserve(e.loops.size());
            for (const std::vector<Vec2>& loop : e.loops) {
                std::vector<Vec2>& mapped = p.loops.emplace_back();
                mapped.reserve(loop.size());
                for (const Vec2 q : loop) mapped.push_back(frame.apply(q));
            }
            p.surface.kind = e.hatchSolid ? 1 : 4;
            p.surface.baseColor = style.color;
            p.surface.patternName = e.hatchPattern;
            p.surface.patternScale = e.hatchScale;
            // The staged angle is in radians and the surface takes degrees: half of pi becomes 90.
            p.surface.patternRotation = e.hatchAngle * 180.0 / 3.141592653589793;
            if (!e.hatchSolid) {
                std::vector<HatchPatternLineDef> lines;
                lines.reserve(e.hatchLines.size());
                for (const DwgStagedHatchLine& l : e.hatchLines)
                    lines.push_back({l.angle, l.origin, l.offset, l.dashes});
                lines = normalizeHatchPatternDefinitions(lines, 1.0, 0.0);
                // Pattern lines go through the same frame as the loops and are then projected onto
                // the mapped loops, so the loops have to be filled first.
                p.surface.patternLines =
                    projectHatchPatternDefinitionsToTopology(transformHatchPatternDefinitions(lines, frame), p.loops);
            }
            push(std::move(p));
            break;
        }
        default: break;
    }
    if (out->primitives.empty()) return nullptr;
    // Added last, when the vector no longer grows and its capacity is final.
    out->bytes += capacityBytes(out->primitives) + sizeof(CachedEntity);
    return out;
}

Aabb2 DwgStagedSemanticStore::primitiveLocalBounds(const DwgStagedEntity& e) const { return stagedLocalBounds(e); }

}  // namespace ov
