#include "import/dwg/semantic_graph_db.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/geometry/file_entries.h"
#include "core/geometry/name_hash.h"
#include "import/dwg/dwg_database_files.h"
#include "import/dwg/dwg_staging.h"
#include "orvadb/database.h"

namespace ov {

namespace fs = std::filesystem;
namespace k = dwg_staged;

struct DwgSemanticDb::Impl {
    Stats stats;
    fs::path path;
    // Shared with every other store of the same drawing in this process (the file's lock allows one open).
    std::shared_ptr<DwgSharedDatabase> database;
    std::optional<orvadb::Snapshot> snapshot;

    ~Impl() {
        snapshot.reset();
        database.reset();
    }
};

namespace {

std::uint64_t indexCell(std::int64_t index) {
    return index < 0 ? DwgSemanticDb::kNone : static_cast<std::uint64_t>(index);
}

// Clipped for the graph: an active region that still has a polygon.
bool clipped(const ClipRegion& clip) { return clip.state == 1 && clip.points.size() >= 3; }

void appendRow(orvadb::Transaction& tx, std::uint64_t kind, std::uint64_t source, std::uint64_t owner,
               std::uint64_t target, std::uint64_t flags, std::uint64_t handleHash, std::uint64_t nameHashCell,
               std::uint64_t pathHash, std::uint64_t clipCount, std::uint64_t clipHash, Vec2 at,
               std::uint64_t canonicalOrder, std::uint64_t dynamicOrigin) {
    const orvadb::Value row[14] = {kind,     source,    owner,    target, flags, handleHash,     nameHashCell,
                                   pathHash, clipCount, clipHash, at.x,   at.y,  canonicalOrder, dynamicOrigin};
    tx.append(std::span<const orvadb::Value>(row, 14));
}

void fillRows(orvadb::Database& database, const DwgStagingDocument& document, const DwgDynamicGraph& graph) {
    const std::uint64_t definitions = document.blocks.size();
    orvadb::Transaction tx = database.transaction();
    for (std::uint64_t d = 0; d < definitions; ++d) {
        const DwgStagedBlock& b = document.blocks[d];
        const std::uint64_t flags =
            (b.isXref ? DwgSemanticDb::kXrefFlag : 0) | (b.isOverlay ? DwgSemanticDb::kOverlayFlag : 0);
        const std::uint64_t order = d < graph.order.size() ? graph.order[d] : 0;
        const std::int64_t origin = d < graph.dynamicRoot.size() ? graph.dynamicRoot[d] : -1;
        appendRow(tx, DwgSemanticDb::kDefinitionRow, d, DwgSemanticDb::kNone, d, flags, nameHash(b.handle),
                  nameHash(b.name), nameHash(b.xrefPath), 0, 0, b.basePoint, order, indexCell(origin));
    }
    for (std::size_t j = 0; j < document.entities.size(); ++j) {
        const DwgStagedEntity& e = document.entities[j];
        if (e.type != k::kInsert) continue;
        const bool clip = clipped(e.clip);
        const std::uint64_t flags = (e.ownerBlock < 0 ? DwgSemanticDb::kRootFlag : 0) |
                                    (e.columns > 1 || e.rows > 1 ? DwgSemanticDb::kArrayFlag : 0) |
                                    (static_cast<std::uint64_t>(e.styleFlag) << 4) |
                                    (clip ? DwgSemanticDb::kClippedFlag : 0) |
                                    (clip && e.clip.inverted ? DwgSemanticDb::kInvertedClipFlag : 0);
        const bool known = e.block >= 0 && static_cast<std::uint64_t>(e.block) < definitions;
        const DwgStagedBlock* target = known ? &document.blocks[static_cast<std::size_t>(e.block)] : nullptr;
        appendRow(tx, DwgSemanticDb::kInsertRow, j, indexCell(e.ownerBlock), indexCell(e.block), flags,
                  nameHash(e.handle), target ? nameHash(target->name) : 0, target ? nameHash(target->xrefPath) : 0,
                  clip ? e.clip.points.size() : 0, clip ? e.clip.key : 0, e.point, 0, indexCell(e.dynamicRootBlock));
    }
    tx.commit();
}

bool sameSchema(const std::vector<orvadb::Field>& a, const std::vector<orvadb::Field>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].type != b[i].type) return false;
    return true;
}

}  // namespace

DwgSemanticDb::DwgSemanticDb() : impl_(std::make_unique<Impl>()) {}
DwgSemanticDb::~DwgSemanticDb() = default;
DwgSemanticDb::DwgSemanticDb(DwgSemanticDb&& other) noexcept = default;

DwgSemanticDb& DwgSemanticDb::operator=(DwgSemanticDb&& other) noexcept {
    if (this != &other) {
        impl_.reset();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

std::vector<orvadb::Field> DwgSemanticDb::schema() {
    using orvadb::Type;
    return {{"kind", Type::u64},
            {"source", Type::u64},
            {"owner", Type::u64},
            {"target", Type::u64},
            {"flags", Type::u64},
            {"handle_hash", Type::u64},
            {"name_hash", Type::u64},
            {"path_hash", Type::u64},
            {"clip_count", Type::u64},
            {"clip_hash", Type::u64},
            {"x", Type::f64},
            {"y", Type::f64},
            {"canonical_order", Type::u64},
            {"dynamic_origin", Type::u64}};
}

std::string DwgSemanticDb::fileName(std::uint64_t sourceHash, std::uint64_t definitions, std::uint64_t inserts) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sourceHash));
    return "dwg_graph_v6_" + std::string(hex) + "_b" + std::to_string(definitions) + "_i" + std::to_string(inserts) +
           ".ovdb";
}

bool DwgSemanticDb::build(const DwgStagingDocument& document, std::string* error) {
    auto next = std::make_unique<Impl>();
    Stats& s = next->stats;
    const DwgDynamicGraph graph = inspectDwgDynamicGraph(document);
    s.definitions = document.blocks.size();
    for (const DwgStagedEntity& e : document.entities) {
        if (e.type != k::kInsert) continue;
        ++s.inserts;
        if (e.ownerBlock < 0) ++s.rootInserts;
        if (clipped(e.clip)) {
            ++s.clippedInserts;
            s.clipVertices += e.clip.points.size();
        }
    }
    for (const DwgStagedBlock& b : document.blocks)
        if (b.isXref) ++s.xrefDefinitions;
    s.anonymousDefinitions = graph.anonymousDefinitions;
    s.resolvedAnonymous = graph.resolvedVariants;
    s.unresolvedAnonymous = graph.unresolvedVariants;
    s.conflicts = graph.conflicts;
    s.cycleDefinitions = graph.cycleMembers;
    s.expectedRows = s.definitions + s.inserts;

    if (s.expectedRows == 0) {
        s.ready = true;
        impl_ = std::move(next);
        return true;
    }
    auto fail = [&](std::string message) {
        next->snapshot.reset();
        next->database.reset();
        next->stats.ready = next->stats.reused = false;
        impl_ = std::move(next);
        if (error) *error = std::move(message);
        return false;
    };
    if (document.sourceId == 0) return fail("DWG staging sourceHash is zero (missing bridge fingerprint)");

    const auto start = std::chrono::steady_clock::now();
    try {
        const std::vector<orvadb::Field> expected = schema();
        const std::optional<fs::path> folder = processDatabaseFolder();
        if (!folder) throw std::runtime_error("no private database folder for this process");
        next->path = *folder / fileName(document.sourceId, s.definitions, s.inserts);
        // An existing file opens with the schema it holds, so another schema is told as such below.
        auto open = [&] {
            std::error_code ec;
            const bool exists = fs::exists(next->path, ec);
            next->database =
                openSharedDwgDatabase(next->path, exists ? std::vector<orvadb::Field>{} : expected, kCacheCapacity);
        };
        open();
        std::unique_lock fill(next->database->fillMutex);
        next->snapshot = next->database->database->snapshot();
        if (!sameSchema(next->snapshot->schema(), expected)) throw std::runtime_error("semantic DB schema mismatch");
        if (next->snapshot->size() != 0 && next->snapshot->size() != s.expectedRows) {
            // A stale file of other rows is replaced, but never under another live holder.
            next->snapshot.reset();
            fill.unlock();
            next->database.reset();
            if (dwgDatabaseInUse(next->path)) throw std::runtime_error("semantic DB stale cache removal failed");
            std::error_code ec;
            fs::remove(next->path, ec);
            if (ec && ec != std::errc::no_such_file_or_directory)
                throw std::runtime_error("semantic DB stale cache removal failed");
            open();
            fill = std::unique_lock(next->database->fillMutex);
            next->snapshot = next->database->database->snapshot();
            if (!sameSchema(next->snapshot->schema(), expected))
                throw std::runtime_error("semantic DB schema mismatch");
        }
        if (next->snapshot->size() == s.expectedRows) {
            s.reused = true;
        } else if (next->snapshot->size() == 0) {
            fillRows(*next->database->database, document, graph);
            next->snapshot = next->database->database->snapshot();
        }
        if (!next->snapshot || next->snapshot->size() != s.expectedRows)
            throw std::runtime_error("semantic DB row count mismatch");
        fill.unlock();
        s.buildMicros = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() /
            1000);
        s.ready = true;
        impl_ = std::move(next);
        return true;
    } catch (const std::exception& e) {
        const std::string text = e.what() ? e.what() : "";
        return fail(text.empty() ? "OrvaDB semantic graph: non-standard exception" : "OrvaDB semantic graph: " + text);
    } catch (...) {
        return fail("OrvaDB semantic graph: non-standard exception");
    }
}

DwgSemanticDb::Stats DwgSemanticDb::stats() const { return impl_ ? impl_->stats : Stats{}; }

fs::path DwgSemanticDb::path() const { return impl_ ? impl_->path : fs::path{}; }

}  // namespace ov
