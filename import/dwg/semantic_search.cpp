// Text and occurrence searches, the block tree report, and the two materializations of a semantic store.

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>

#include "core/document/document.h"
#include "core/drawing/block_manager.h"
#include "core/geometry/cad_text_content.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/hatch_pattern_transform.h"
#include "import/dwg/semantic_store.h"
#include "semantic_geometry.h"

namespace ov {

namespace k = dwg_staged;

namespace {

// Root inserts enter the walk at level 1 and level 64 is refused, so one path can hold at most 63
// nested definitions.
constexpr std::uint64_t kSearchLevels = 64;
constexpr double kPi = 3.141592653589793;

// Folds a to z alone. Other bytes pass unchanged, so an accented letter in a multi-byte encoding
// matches only in the same case.
char foldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// An empty query would match any text that is not empty, so findTextOccurrences turns it away
// beforehand.
bool containsFolded(std::string_view text, std::string_view query) {
    if (text.empty() || query.size() > text.size()) return false;
    return std::search(text.begin(), text.end(), query.begin(), query.end(),
                       [](char a, char b) { return foldAscii(a) == foldAscii(b); }) != text.end();
}

// The pick point is the middle of the box and the tolerance is 5 percent of its longer side: a box
// of 10 by 2 gives 0.5. The floor of 1e-9 keeps the tolerance above zero for a box without extent.
DwgSemanticSelectionRef searchRecord(std::uint64_t entity, std::uint64_t key, const Aabb2& box) {
    DwgSemanticSelectionRef r;
    r.semanticId = dwgSemanticId(entity);
    r.instanceKey = key;
    r.worldBox = box;
    r.pickPoint = {0.5 * (box.minX + box.maxX), 0.5 * (box.minY + box.maxY)};
    r.pickTolerance = std::max(0.05 * std::max(box.maxX - box.minX, box.maxY - box.minY), 1e-9);
    return r;
}

}  // namespace

// Works in three passes: mark the matching texts, find the definitions that lead down to a mark,
// then walk from the roots and add a record for each placement. A text in a block that is inserted
// five times at the root gives five records, as far as the limit allows.
std::vector<DwgSemanticSelectionRef> DwgStagedSemanticStore::findTextOccurrences(std::string_view query,
                                                                                 std::uint64_t limit) const {
    std::vector<DwgSemanticSelectionRef> out;
    const std::vector<DwgStagedEntity>& entities = document_.entities;
    if (query.empty() || limit == 0 || entities.empty()) return out;
    std::vector<std::uint8_t> marked(entities.size(), 0);
    bool any = false;
    std::vector<std::uint64_t> ids;
    // An id from the index has its top bit set and holds the entity index plus one in the lower
    // bits: 2^63 + 5 marks entity 4. Ids of another form, or past the entity list, are ignored.
    if (textIndex_.tryQuery(query, ids)) {
        for (const std::uint64_t id : ids) {
            const std::uint64_t v = id & ~(1ULL << 63);
            if ((id >> 63) != 0 && v != 0 && v - 1 < entities.size()) marked[v - 1] = 1, any = true;
        }
    } else {
        // Slow path for when the index cannot answer. The text is decoded first, so that the query
        // is compared with what it reads and not with its formatting codes.
        for (std::size_t i = 0; i < entities.size(); ++i)
            if ((entities[i].type == k::kText || entities[i].type == k::kMText) &&
                containsFolded(cadTextContent(entities[i].text, entities[i].type == k::kMText), query))
                marked[i] = 1, any = true;
    }
    if (!any) return out;
    // Definitions that reach a marked entity, found upward from the owners of the marks; the walk below
    // enters no other definition, and gives the same records in the same order.
    const std::size_t definitions = document_.blocks.size();
    // Holds, for each definition, the definitions that insert it. Root inserts have no owning
    // block and are left out, since the walk starts from them anyway. The owner needs no upper
    // check here because initialize refuses an owner outside the block table.
    std::vector<std::vector<std::uint32_t>> inserters(definitions);
    for (const DwgStagedEntity& e : entities)
        if (e.type == k::kInsert && e.ownerBlock >= 0 && e.block >= 0 &&
            static_cast<std::size_t>(e.block) < definitions)
            inserters[static_cast<std::size_t>(e.block)].push_back(static_cast<std::uint32_t>(e.ownerBlock));
    std::vector<std::uint8_t> reaches(definitions, 0);
    std::deque<std::uint32_t> queue;
    for (std::size_t i = 0; i < entities.size(); ++i)
        if (marked[i] && entities[i].ownerBlock >= 0 && !reaches[static_cast<std::size_t>(entities[i].ownerBlock)]) {
            reaches[static_cast<std::size_t>(entities[i].ownerBlock)] = 1;
            queue.push_back(static_cast<std::uint32_t>(entities[i].ownerBlock));
        }
    while (!queue.empty()) {
        const std::uint32_t d = queue.front();
        queue.pop_front();
        // Setting the flag before queueing lets a definition in just once. For a text in D, with D
        // inserted in C and C in B, the queue runs D, C, B.
        for (const std::uint32_t owner : inserters[d])
            if (!reaches[owner]) reaches[owner] = 1, queue.push_back(owner);
    }

    auto report = [&](std::uint64_t m, const AffineFunction2D& t, std::uint64_t key) {
        if (out.size() >= limit || !marked[m]) return;
        const Aabb2 box = transformedBounds(localBounds_[m], t);
        if (box.empty()) return;
        out.push_back(searchRecord(m, key, box));
    };
    // Explicit recursion bounded by the 64 levels of the walk.
    std::function<void(std::size_t, const AffineFunction2D&, std::uint64_t, std::uint64_t)> walk =
        [&](std::size_t d, const AffineFunction2D& t, std::uint64_t key, std::uint64_t level) {
            if (level >= kSearchLevels || d >= definitions || !reaches[d]) return;
            // Members are entity indices in document order, which fixes the order of the records
            // and so which of them fall within the limit.
            for (const std::uint64_t m : definitionMembers_[d]) {
                if (out.size() >= limit) return;
                const DwgStagedEntity& member = entities[m];
                if (member.type != k::kInsert) {
                    report(m, t, key);
                    continue;
                }
                if (member.block < 0 || static_cast<std::size_t>(member.block) >= definitions) continue;
                const auto target = static_cast<std::size_t>(member.block);
                if (!reaches[target]) continue;
                const Vec2 base = document_.blocks[target].basePoint;
                const int cols = std::max(1, member.columns), rows = std::max(1, member.rows);
                // Cells run row by row. The key folds in the parent key, the insert's index, the
                // column and the row, so the six cells of a 3 by 2 array can be told apart. Counts
                // below 1 were raised to 1, so a plain insert is one cell.
                for (int r = 0; r < rows && out.size() < limit; ++r)
                    for (int c = 0; c < cols && out.size() < limit; ++c)
                        walk(
                            target,
                            compose(t, insertFunction(member, base, {c * member.columnSpacing, r * member.rowSpacing})),
                            dwgInstanceKey(key, m, static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(r)),
                            level + 1);
            }
        };
    // Root entities are placed as they stand, so they take the identity and key 0. dwgInstanceKey
    // does not return 0, so this key cannot be mistaken for that of an insert.
    const AffineFunction2D identity;
    for (const RootEntry& root : roots_) {
        if (out.size() >= limit) break;
        const DwgStagedEntity& e = entities[root.entity];
        if (e.type != k::kInsert) {
            report(root.entity, identity, 0);
            continue;
        }
        const auto d = static_cast<std::size_t>(e.block);
        if (e.block < 0 || d >= definitions || !reaches[d]) continue;
        const Vec2 base = document_.blocks[d].basePoint;
        const int cols = std::max(1, e.columns), rows = std::max(1, e.rows);
        for (int r = 0; r < rows && out.size() < limit; ++r)
            for (int c = 0; c < cols && out.size() < limit; ++c)
                walk(d, insertFunction(e, base, {c * e.columnSpacing, r * e.rowSpacing}),
                     dwgInstanceKey(0, root.entity, static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(r)), 1);
    }
    return out;
}

// Finds the placements of the referenced entity by visiting the leaves of the whole world box. The
// box in the reference is tested for being empty but does not narrow the search. Leaves that share
// an instance key are joined in one record.
std::vector<DwgSemanticSelectionRef> DwgStagedSemanticStore::similarOccurrences(
    const DwgSemanticSelectionRef& reference, std::uint64_t limit) const {
    std::vector<DwgSemanticSelectionRef> out;
    const std::uint64_t id = reference.semanticId;
    if (id == 0 || (id >> 63) == 0 || reference.worldBox.empty() || worldBounds_.empty() || limit == 0) return out;
    // Maps an instance key to a position in out. A position stays valid while out grows, where a
    // pointer to the record would not.
    std::unordered_map<std::uint64_t, std::size_t> byKey;
    byKey.reserve(128);
    visitVisible(
        worldBounds_,
        [&](const DwgSemanticLeafView& leaf) {
            if (out.size() >= limit || leaf.semanticId != id || leaf.bounds.empty()) return;
            const auto it = byKey.find(leaf.instanceKey);
            if (it != byKey.end()) {
                out[it->second].worldBox.expand(leaf.bounds);
                return;
            }
            DwgSemanticSelectionRef r = searchRecord(leaf.entityIndex, leaf.instanceKey, leaf.bounds);
            byKey.emplace(leaf.instanceKey, out.size());
            out.push_back(r);
        },
        0.0);
    return out;
}

std::vector<DwgSemanticSelectionRef> DwgStagedSemanticStore::dimensionOccurrences(
    const std::function<bool(std::uint32_t)>& layerShown, std::uint64_t limit) const {
    std::vector<DwgSemanticSelectionRef> out;
    for (const RootEntry& root : roots_) {
        if (out.size() >= limit) break;
        const DwgStagedEntity& e = document_.entities[root.entity];
        // Without a callback all layers count as shown. The callback gets the mapped layer id, not
        // the staged layer index, and an entity whose index lies past the map is kept.
        if (!e.dimension || (layerShown && e.layer < layerIdMap_.size() && !layerShown(layerIdMap_[e.layer]))) continue;
        DwgSemanticSelectionRef r = searchRecord(root.entity, 0, root.bounds);
        // Equals the key that the text walk gives to cell 0,0 of the same root insert, while the
        // instance key of this record stays 0.
        r.selectionKey = dwgInstanceKey(0, root.entity, 0, 0);
        out.push_back(r);
    }
    return out;
}

std::vector<std::string> DwgStagedSemanticStore::blockTreeLines() const {
    const std::vector<DwgStagedBlock>& blocks = document_.blocks;
    const std::size_t n = blocks.size();
    const DwgDynamicGraph graph = inspectDwgDynamicGraph(document_);
    std::vector<std::string> lines;
    lines.reserve(n + rootInsertCount_ + 3);
    auto origin = [&](std::size_t d) { return d < graph.dynamicRoot.size() ? graph.dynamicRoot[d] : -1; };
    auto label = [&](std::size_t d) {
        const std::int32_t o = origin(d);
        return blockDisplayLabel(
            blocks[d].name, blocks[d].handle, static_cast<std::uint32_t>(d),
            o >= 0 ? std::string_view(blocks[static_cast<std::size_t>(o)].name) : std::string_view());
    };
    const DwgSemanticDb::Stats db = semanticDb_.stats();
    const char* state = !db.ready ? "staging" : db.reused ? "OrvaDB(reuse)" : "OrvaDB";
    lines.push_back("SEMANTIC DWG \xC2\xB7 definitions=" + std::to_string(n) + " root-inserts=" +
                    std::to_string(rootInsertCount_) + " dynamic=" + std::to_string(db.resolvedAnonymous) + "/" +
                    std::to_string(db.anonymousDefinitions) + " unresolved=" + std::to_string(db.unresolvedAnonymous) +
                    " conflicts=" + std::to_string(db.conflicts) + " db=" + state);
    lines.emplace_back("DEFINITIONS");
    for (std::size_t d = 0; d < n; ++d) {
        std::string line = "  DEF #" + std::to_string(d) + " " + label(d);
        if (blocks[d].isXref) {
            line += " [XREF";
            if (blocks[d].isOverlay) line += ":overlay";
            line += "]";
            if (!blocks[d].xrefPath.empty()) line += " path=" + blocks[d].xrefPath;
        }
        if (!blocks[d].handle.empty()) line += " handle=" + blocks[d].handle;
        lines.push_back(std::move(line));
    }
    lines.emplace_back("DEFINITION TREE (source identities preserved)");
    // Children come from two sources: the inserts inside a definition, and the definitions that
    // have it as their dynamic root. The second loop puts a derived definition under its source
    // instead of at the top level.
    std::vector<std::vector<std::size_t>> children(n);
    for (const DwgStagedEntity& e : document_.entities)
        if (e.type == k::kInsert && e.ownerBlock >= 0 && e.block >= 0 && static_cast<std::size_t>(e.ownerBlock) < n &&
            static_cast<std::size_t>(e.block) < n)
            children[static_cast<std::size_t>(e.ownerBlock)].push_back(static_cast<std::size_t>(e.block));
    for (std::size_t d = 0; d < n; ++d)
        if (origin(d) >= 0 && static_cast<std::size_t>(origin(d)) < n)
            children[static_cast<std::size_t>(origin(d))].push_back(d);
    std::vector<bool> isChild(n, false), onPath(n, false), expanded(n, false);
    for (auto& list : children) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        for (const std::size_t c : list) isChild[c] = true;
    }
    std::function<void(std::size_t, std::size_t)> list = [&](std::size_t c, std::size_t depth) {
        const std::string indent(2 * (depth + 1), ' ');
        std::string line = indent + "DEF #" + std::to_string(c) + " " + label(c);
        // The cycle test comes first because a definition on the path is also marked as expanded
        // and would otherwise read as shared.
        if (onPath[c])
            line += " [cycle]";
        else if (expanded[c])
            line += " [shared]";
        lines.push_back(std::move(line));
        if (onPath[c] || expanded[c]) return;
        // A definition is opened once and later mentions get a single line. Otherwise a chain in
        // which each level inserts the next one through two routes would double the output at each
        // step.
        expanded[c] = true;
        if (depth == 64) {
            lines.push_back(indent + "  [depth limit; see definition list]");
            return;
        }
        onPath[c] = true;
        for (const std::size_t child : children[c]) list(child, depth + 1);
        onPath[c] = false;
    };
    for (std::size_t d = 0; d < n; ++d)
        if (!isChild[d]) list(d, 0);
    // Picks up what the first pass missed: definitions below the depth limit, and cycles, whose
    // members are all children of something. If D derives from S and also inserts S, neither is a
    // top; with S numbered first this prints S, D, then S with the cycle mark.
    for (std::size_t d = 0; d < n; ++d)
        if (!expanded[d]) list(d, 0);
    lines.emplace_back("ROOT INSERTS");
    // Runs over the document rather than roots_, so root inserts without bounds are listed too.
    for (std::size_t i = 0; i < document_.entities.size(); ++i) {
        const DwgStagedEntity& e = document_.entities[i];
        if (e.type != k::kInsert || e.ownerBlock >= 0 || e.block < 0 || static_cast<std::size_t>(e.block) >= n)
            continue;
        const auto t = static_cast<std::size_t>(e.block);
        std::string line = "  INSERT @" + std::to_string(i) + " -> DEF #" + std::to_string(t) + " " + label(t);
        if (e.columns > 1 || e.rows > 1) line += " [" + std::to_string(e.columns) + "x" + std::to_string(e.rows) + "]";
        if (blocks[t].isXref) line += " [XREF]";
        if (origin(t) >= 0) line += " [DYNAMIC]";
        // A negative determinant means the placement flips the drawing. Axes (-1,0) and (0,1) give
        // -1 and are marked; axes (-1,0) and (0,-1) give 1, a half turn, and are not.
        const AffineFunction2D f = insertFunction(e, blocks[t].basePoint, {0, 0});
        if (f.xAxis.x * f.yAxis.y - f.xAxis.y * f.yAxis.x < 0) line += " [MIRRORED]";
        if (!e.handle.empty()) line += " handle=" + e.handle;
        lines.push_back(std::move(line));
    }
    return lines;
}

bool DwgStagedSemanticStore::materializeEditable(Document& target, std::vector<std::string>* warnings,
                                                 std::string* error, DwgStoreProgress progress,
                                                 DwgMaterializedIds* ids) const {
    DwgStaging::MaterializeProgress adapter;
    // The adapter holds progress by reference, so it must not be called after this method returns.
    // Without a callback it stays empty.
    if (progress)
        adapter = [&progress](std::size_t done, std::size_t total, std::string_view stage) {
            progress(done, total, stage);
        };
    return DwgStaging::materialize(document_, target, warnings, error, adapter, ids);
}

// Flattens the drawing: leaves become native entities in world coordinates, with no blocks left.
// An empty drawing succeeds with nothing added. After a failure partway, the entities added so far
// stay in target, so a false result does not mean an untouched target.
bool DwgStagedSemanticStore::materializeAll(GeometryStore& target, std::string* error) const {
    if (worldBounds_.empty()) return true;
    if (leafCount_ > kMaterializeLeafLimit) {
        if (error) *error = "DWG save-time merge exceeds native entity safety limit";
        return false;
    }
    std::vector<Vec2> scratch;
    // Room for the longest arc below: 512 pieces have 513 points.
    scratch.reserve(513);
    bool ok = true;
    // Widens the box by a billionth of its extent, so that a leaf on the border is not lost to
    // rounding: a width of 1000 adds 0.000001 on either side.
    const double padX = 1e-9 * std::max(worldBounds_.maxX - worldBounds_.minX, 1e-9);
    const double padY = 1e-9 * std::max(worldBounds_.maxY - worldBounds_.minY, 1e-9);
    const Aabb2 all{worldBounds_.minX - padX, worldBounds_.minY - padY, worldBounds_.maxX + padX,
                    worldBounds_.maxY + padY};
    visitVisible(
        all,
        [&](const DwgSemanticLeafView& leaf) {
            if (!ok || !leaf.primitive) return;
            const DwgCachedPrimitive& p = *leaf.primitive;
            const AffineFunction2D& t = leaf.transform;
            std::uint64_t id = 0;
            bool skipped = false;
            switch (p.kind) {
                case 0: id = target.addLine(t.apply(p.p0), t.apply(p.p1), p.style); break;
                case 1: id = target.addPoint(t.apply(p.p0), p.style); break;
                case 2:
                    if (p.spline) {
                        // Copied because the cached primitive is shared. An affine function
                        // applied to the control points moves the whole curve in the same way, so
                        // knots and weights stay as they are.
                        SplineData s = *p.spline;
                        for (Vec2& c : s.controlPoints) c = t.apply(c);
                        id = target.addSpline(s, p.style);
                    } else if (p.points.size() >= 2) {
                        scratch.clear();
                        for (const Vec2 q : p.points) scratch.push_back(t.apply(q));
                        id = target.addPath(scratch, p.closed, EntityType::Polyline, p.style);
                    }
                    break;
                case 3: {
                    double s = p.startAngle, e = p.endAngle;
                    normalizeArcAngles(s, e);
                    const double sweep = e - s;
                    // Uses steps of at most 1/64 turn up to the cap of 512: a quarter turn gives
                    // 16 pieces, while a sixteenth gives 4 and is raised to 8. The arc goes out as
                    // points because a placement with unequal scales makes it an ellipse, which a
                    // centre and one radius cannot express.
                    const int pieces =
                        static_cast<int>(std::clamp(std::ceil(std::fabs(sweep) / (kPi / 32)), 8.0, 512.0));
                    scratch.clear();
                    for (int i = 0; i <= pieces; ++i) {
                        const double a = s + i * sweep / pieces;
                        scratch.push_back(t.apply({p.p0.x + p.radius * std::cos(a), p.p0.y + p.radius * std::sin(a)}));
                    }
                    id = target.addPath(scratch, p.closed, EntityType::Curve, p.style);
                    break;
                }
                case 4: {
                    // A value held by the leaf replaces the text of the primitive, so one
                    // attribute can read differently from insert to insert. Text that shows
                    // nothing is skipped and does not count as a failure.
                    const std::string& text = leaf.attributeValue ? *leaf.attributeValue : p.text;
                    if (ShownText(text, p.mtext).text().empty()) {
                        skipped = true;
                        break;
                    }
                    // d and u are the placed baseline and upward directions, and their lengths are
                    // the scales along and across the text. The height takes across and the width
                    // factor takes the ratio. With x doubled, y unchanged and no rotation, along
                    // is 2 and across is 1: the height stays and the width factor doubles.
                    const Vec2 d = t.xAxis * std::cos(p.textRotation) + t.yAxis * std::sin(p.textRotation);
                    const Vec2 u = t.xAxis * -std::sin(p.textRotation) + t.yAxis * std::cos(p.textRotation);
                    TextAlignment alignment = p.textAlignment;
                    const double along = std::hypot(d.x, d.y), across = std::hypot(u.x, u.y);
                    if (along > 1e-15 && across > 1e-15)
                        alignment.widthFactor = static_cast<float>(alignment.widthFactor * along / across);
                    id = target.addText(t.apply(p.p0), text, across * p.textHeight, std::atan2(d.y, d.x), p.style,
                                        p.textStyle, p.mtext, p.textReferenceWidth * along, p.textLineSpacing,
                                        alignment);
                    break;
                }
                case 5: {
                    if (p.loops.empty()) break;
                    std::vector<std::vector<Vec2>> loops = p.loops;
                    for (auto& loop : loops)
                        for (Vec2& q : loop) q = t.apply(q);
                    SurfaceAppearance surface = p.surface;
                    // The pattern goes through the same function as the loops, so its lines turn
                    // and scale with the boundary.
                    if (!surface.patternLines.empty())
                        surface.patternLines = transformHatchPatternDefinitions(surface.patternLines, t);
                    id = target.addSurface(loops, p.style, std::move(surface));
                    break;
                }
                default: break;
            }
            // An id of 0 marks a failed add, and an unknown kind leaves it at 0 as well. Blank
            // text is the one case excused.
            if (id == 0 && !skipped) ok = false;
        },
        0.0);
    if (!ok && error) *error = "failed to materialize semantic DWG primitive at save boundary";
    return ok;
}

}  // namespace ov
