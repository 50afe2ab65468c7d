// Random staged drawings (nested blocks, arrays small and above the narrowing threshold, clips kept and
// inverted, attributes with and without their own placement) against a brute force written here: every block
// reference expanded cell by cell without any index, window memo or range narrowing. The leaves of the
// visible traversal and of the snap traversal must be those of the brute force, by entity and placement, and
// the brute force of the whole drawing must be what the save-time flattening wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/geometry/geometry_store.h"
#include "core/geometry/text_layout.h"
#include "import/dwg/semantic_store.h"
#include "test_support/staged_store.h"

namespace ov {
namespace {

namespace k = dwg_staged;
using testing::Look;
using testing::StagedDrawing;

constexpr double kPi = std::numbers::pi;

// One drawn primitive of one placed cell. An entity outside any block keeps instance and selection
// at 0, a value cellKey() never returns, so the two sorts of leaf cannot be confused.
struct Leaf {
    std::uint64_t entity = 0, instance = 0, selection = 0, primitive = 0, clipCount = 0;
    AffineFunction2D transform;
    Aabb2 box;
    bool hasValue = false;
    std::string value;

    // Returns a tuple of references, so it must not outlive the leaf it was taken from.
    auto key() const { return std::tie(entity, instance, primitive, selection); }
};

// Written with <= so that a box of zero width or height, such as a point's, is valid. A NaN
// coordinate fails the comparison and makes the box invalid.
bool valid(const Aabb2& b) { return b.minX <= b.maxX && b.minY <= b.maxY; }
// The borders count as part of the box, so boxes that merely touch do meet. That lets a window of
// zero width still hit what it crosses.
bool meets(const Aabb2& a, const Aabb2& b) {
    return a.maxX >= b.minX && a.minX <= b.maxX && a.maxY >= b.minY && a.minY <= b.maxY;
}
double largerSide(const Aabb2& b) { return std::max(b.maxX - b.minX, b.maxY - b.minY); }

// Composes two placements: g acts first, then f. The origin goes through all of f, while the axes
// are directions and take its linear part without the translation. With f a move by (10, 0) and g
// at origin (1, 2), the result has origin (11, 2) and the axes of g.
AffineFunction2D after(const AffineFunction2D& f, const AffineFunction2D& g) {
    return {f.apply(g.origin), f.applyLinear(g.xAxis), f.applyLinear(g.yAxis)};
}

// Places all four corners, because under a rotation any of them can become an extreme. The result
// bounds the turned box rather than its content: a unit square turned by 45 degrees gives a box of
// side about 1.414. An invalid box yields the default one, not placed corners.
Aabb2 corners(const Aabb2& b, const AffineFunction2D& f) {
    Aabb2 out;
    if (!valid(b)) return out;
    for (const Vec2 p : {Vec2{b.minX, b.minY}, Vec2{b.maxX, b.minY}, Vec2{b.minX, b.maxY}, Vec2{b.maxX, b.maxY}})
        out.expand(f.apply(p));
    return out;
}

// Identity of a placed cell, written out again here from its definition.
std::uint64_t cellKey(std::uint64_t p, std::uint64_t n, std::uint64_t c, std::uint64_t r) {
    // Unsigned arithmetic wraps, so overflow here is well defined. The parent's key feeds the
    // first step, which gives the same nested cell a key that depends on the whole chain of cells
    // above it.
    const std::uint64_t h1 = p ^ ((p << 6) + (p >> 2) + 0x9e3779b97f4a7c15ULL + n);
    const std::uint64_t h2 = h1 ^ ((h1 << 7) + (h1 >> 3) + 0xbf58476d1ce4e5b9ULL + c);
    const std::uint64_t t = (h2 << 5) + (h2 >> 2) + 0x94d049bb133111ebULL + r;
    // Zero is reserved: insert() reads a selection key of 0 as not chosen yet, and leaves outside
    // blocks carry instance 0. A hash that happens to be 0 therefore becomes 1.
    return (h2 ^ t) == 0 ? 1 : h2 ^ t;
}

// A block point p of cell (c, r) lands at P + M R (S (p - B) + o).
AffineFunction2D cellPlacement(const DwgStagedEntity& e, Vec2 base, int c, int r) {
    const double cs = std::cos(e.rotation), sn = std::sin(e.rotation);
    // Rotates first, then maps the rotated vector onto the axes of the reference's plane. Swapping
    // the two steps would give another result whenever those axes are not the plain x and y axes.
    auto mr = [&](Vec2 v) {
        const Vec2 q{cs * v.x - sn * v.y, sn * v.x + cs * v.y};
        return e.axisX * q.x + e.axisY * q.y;
    };
    // The base point is scaled but the spacing is not. With scaleX 2, base x 3 and column spacing
    // 10, column 1 has the offset 10 - 6 = 4, and the base point itself lands at 4 + 2 * 3 = 10,
    // exactly one spacing along. In cell (0, 0) the base point lands on e.point.
    return {e.point + mr({c * e.columnSpacing - e.scaleX * base.x, r * e.rowSpacing - e.scaleY * base.y}),
            mr({e.scaleX, 0}), mr({0, e.scaleY})};
}

class BruteForce {
public:
    // Keeps references into the store, which must outlive this object. Members and primitive
    // counts are gathered first, then all definition boxes are measured, since definitionBox()
    // reads members_. Afterwards leaves() only reads these fields, which is what lets two threads
    // share one instance.
    explicit BruteForce(const DwgStagedSemanticStore& store) : store_(store), doc_(store.document()) {
        members_.resize(doc_.blocks.size());
        for (std::size_t j = 0; j < doc_.entities.size(); ++j)
            if (doc_.entities[j].ownerBlock >= 0)
                members_[static_cast<std::size_t>(doc_.entities[j].ownerBlock)].push_back(j);
        primitives_.resize(doc_.entities.size());
        for (std::size_t j = 0; j < doc_.entities.size(); ++j) {
            const auto decoded = store.cachedEntity(j);
            // An entity without a decoded form counts zero primitives and so never yields a leaf.
            primitives_[j] = decoded ? decoded->primitives.size() : 0;
        }
        boxes_.resize(doc_.blocks.size());
        measured_.assign(doc_.blocks.size(), false);
        for (std::size_t d = 0; d < doc_.blocks.size(); ++d) definitionBox(d);
    }

    // Walks the entities outside blocks in index order and lets insert() expand the references
    // among them. The clip stack is shared by the whole walk; insert() restores its size before
    // returning, so it is empty again for each entity here.
    std::vector<Leaf> leaves(const Aabb2& window, double minExtent) const {
        std::vector<Leaf> out;
        std::vector<ClipStackEntry> clips;
        for (std::size_t j = 0; j < doc_.entities.size(); ++j) {
            const DwgStagedEntity& e = doc_.entities[j];
            if (e.ownerBlock >= 0) continue;
            if (e.type == k::kInsert) {
                // The zero parent and selection keys mark the outermost level, so each cell placed
                // here passes its own key down as the selection of everything inside it.
                insert(j, AffineFunction2D{}, window, minExtent, 0, 0, 0, clips, out);
                continue;
            }
            const Aabb2 box = store_.primitiveLocalBounds(e);
            if (!valid(box) || !meets(box, window)) continue;
            // The cutoff is strict: with minExtent 5, a box with a larger side of exactly 5 is
            // dropped and one of 5.1 is kept. Points have no size to compare and are exempt. A
            // minExtent of 0 turns the test off, otherwise zero-sized boxes would fail it.
            if (minExtent > 0 && e.type != k::kPoint && minExtent >= largerSide(box)) continue;
            for (std::uint64_t i = 0; i < primitives_[j]; ++i) {
                Leaf l;
                l.entity = j;
                l.primitive = i;
                l.box = box;
                out.push_back(l);
            }
        }
        return out;
    }

private:
    // The cell's box: the definition's box placed, with the texts of placed attributes moved with the cell.
    Aabb2 cellBox(const DwgStagedEntity& e, const Aabb2& definition, Vec2 base, const AffineFunction2D& parent, int c,
                  int r) const {
        Aabb2 box = corners(definition, after(parent, cellPlacement(e, base, c, r)));
        // Scale and base point cancel in this difference, leaving the rotated cell offset. With
        // plain axes, column spacing 10 and a rotation of 90 degrees, column 2 is shifted by (0,
        // 20).
        const Vec2 shift = cellPlacement(e, base, c, r).origin - cellPlacement(e, base, 0, 0).origin;
        for (const DwgStagedAttribute& a : e.attributes) {
            // Written as a negated comparison so that a NaN height is skipped along with zero and
            // negative ones.
            if (!a.hasPlacement || !(a.height > 0.0)) continue;
            TextLayoutInput text;
            text.text = a.value;
            text.height = a.height;
            if (a.widthFactor > 0) text.alignment.widthFactor = static_cast<float>(a.widthFactor);
            Aabb2 local;
            // A placed attribute has its own position and rotation in the space that holds the
            // reference, so it takes the cell's shift but not the cell's rotation or scale. The
            // text is boxed here first and that box is then placed by the parent; placing the
            // corners directly would give a tighter box under a rotated parent.
            for (const Vec2 p : textPickCorners(text, a.position, a.rotation)) local.expand(p + shift);
            box.expand(corners(local, parent));
        }
        return box;
    }

    // Measures a definition in its own coordinates, nested definitions first, and remembers the
    // result. The nesting must be free of cycles, because a definition is marked as measured only
    // after all its members are done. The returned reference stays valid because boxes_ is sized
    // once.
    const Aabb2& definitionBox(std::size_t d) {
        if (measured_[d]) return boxes_[d];
        Aabb2 box;
        for (const std::size_t m : members_[d]) {
            const DwgStagedEntity& e = doc_.entities[m];
            if (e.type != k::kInsert) {
                box.expand(store_.primitiveLocalBounds(e));
                continue;
            }
            const auto t = static_cast<std::size_t>(e.block);
            const Aabb2 inner = definitionBox(t);
            // A reference to a definition without extent adds nothing, not even the texts of its
            // placed attributes. insert() likewise returns early for such a definition.
            if (!valid(inner)) continue;
            // Row and column counts below 1 are read as 1, so a reference that is not an array
            // still has its one cell.
            for (int r = 0; r < std::max(1, e.rows); ++r)
                for (int c = 0; c < std::max(1, e.columns); ++c)
                    box.expand(cellBox(e, inner, doc_.blocks[t].basePoint, AffineFunction2D{}, c, r));
        }
        measured_[d] = true;
        return boxes_[d] = box;
    }

    // Expands one reference cell by cell and recurses into nested ones. The parent key makes each
    // cell's identity depend on its ancestors, while the selection key stays that of the outermost
    // cell. A leaf two levels deep thus has the inner cell as instance and the outer cell as
    // selection.
    void insert(std::size_t j, const AffineFunction2D& parent, const Aabb2& window, double minExtent,
                std::uint64_t depth, std::uint64_t parentKey, std::uint64_t selectionKey,
                std::vector<ClipStackEntry>& clips, std::vector<Leaf>& out) const {
        const DwgStagedEntity& e = doc_.entities[j];
        // Depth starts at 0, so 64 nested levels are expanded and anything deeper is ignored.
        if (e.block < 0 || static_cast<std::size_t>(e.block) >= doc_.blocks.size() || depth > 63) return;
        const auto d = static_cast<std::size_t>(e.block);
        if (!valid(boxes_[d])) return;
        const Vec2 base = doc_.blocks[d].basePoint;
        for (int r = 0; r < std::max(1, e.rows); ++r)
            for (int c = 0; c < std::max(1, e.columns); ++c) {
                const AffineFunction2D world = after(parent, cellPlacement(e, base, c, r));
                const Aabb2 box = cellBox(e, boxes_[d], base, parent, c, r);
                const std::uint64_t key =
                    cellKey(parentKey, j, static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(r));
                const std::size_t mark = clips.size();
                // The cell's own clip goes on the stack before the cull below, so it takes part in
                // deciding whether the cell is entered. Fewer than three points enclose no area
                // and add no clip. The entry holds a pointer to the entity's clip, not a copy.
                if (e.clip.state != 0 && e.clip.points.size() > 2) clips.push_back({&e.clip, world, key});
                // A cell that fails here takes its whole content with it. That includes points:
                // with minExtent 5, a point in a cell of side 4 is dropped, although member()
                // exempts points from the size test. With no clip on the stack there is nothing to
                // compile.
                const bool keep = valid(box) && meets(box, window) && (minExtent <= 0 || largerSide(box) > minExtent) &&
                                  (clips.empty() || clipProgramMayIntersectAabb(compileExactClipProgram(clips), box));
                if (keep)
                    for (const std::size_t m : members_[d]) {
                        if (doc_.entities[m].type == k::kInsert)
                            insert(m, world, window, minExtent, depth + 1, key, selectionKey ? selectionKey : key,
                                   clips, out);
                        else
                            member(m, world, window, minExtent, key, selectionKey ? selectionKey : key, e.attributes,
                                   clips, out);
                    }
                // Removes this cell's clip, if one was pushed, whether or not the cell was
                // entered. Without this the clip would also apply to the next cell and to later
                // references.
                clips.resize(mark);
            }
    }

    // Emits the leaves of one non-reference member in one cell. The placement is taken by value
    // because an attribute's own transform may be composed into it.
    void member(std::size_t m, AffineFunction2D t, const Aabb2& window, double minExtent, std::uint64_t key,
                std::uint64_t selection, const std::vector<DwgStagedAttribute>& attributes,
                const std::vector<ClipStackEntry>& clips, std::vector<Leaf>& out) const {
        const DwgStagedEntity& e = doc_.entities[m];
        Aabb2 local = store_.primitiveLocalBounds(e);
        const DwgStagedAttribute* found = nullptr;
        // Tags are compared exactly, so TAG and tag are different attributes, and the first match
        // wins. A definition with an empty tag skips the lookup and is treated as an ordinary
        // member.
        if (e.isAttributeDefinition && !e.attributeTag.empty())
            for (const DwgStagedAttribute& a : attributes)
                if (a.tag == e.attributeTag) {
                    found = &a;
                    break;
                }
        if (e.isAttributeDefinition && !e.attributeTag.empty() && !found) return;  // shown only through a value
        if (found) {
            // The attribute's transform acts first, inside the block, and the cell's placement
            // after it.
            if (found->hasLocalTransform) t = after(t, found->localTransform);
            // The box must be that of the shown value, which can be longer or shorter than the
            // definition's text. Measuring a copy leaves the staged document unchanged.
            DwgStagedEntity copy = e;
            copy.text = found->value;
            local = store_.primitiveLocalBounds(copy);
        }
        const Aabb2 w = corners(local, t);
        // A box that is not valid does not drop the member here, whereas leaves() skips an entity
        // outside blocks in that case.
        if (valid(w) && !meets(w, window)) return;
        if (minExtent > 0 && e.type != k::kPoint && valid(w) && minExtent >= largerSide(w)) return;
        for (std::uint64_t i = 0; i < primitives_[m]; ++i) {
            Leaf l;
            l.entity = m;
            l.instance = key;
            l.selection = selection;
            l.primitive = i;
            l.transform = t;
            l.box = w;
            // Counts the clips of all enclosing cells. The member's own box is not tested against
            // them; a clip can drop a whole cell but not a single leaf.
            l.clipCount = clips.size();
            if (found) {
                l.hasValue = true;
                l.value = found->value;
            }
            out.push_back(l);
        }
    }

    const DwgStagedSemanticStore& store_;
    const DwgStagingDocument& doc_;
    // Indexed by block; holds entity indices in document order.
    std::vector<std::vector<std::size_t>> members_;
    std::vector<std::uint64_t> primitives_;
    // Indexed by block, in block coordinates with the base point not yet subtracted.
    std::vector<Aabb2> boxes_;
    std::vector<bool> measured_;
};

// Copies the attribute string, so the leaf can be kept after the traversal's callback has
// returned.
Leaf fromView(const DwgSemanticLeafView& v) {
    Leaf l;
    l.entity = v.entityIndex;
    l.instance = v.instanceKey;
    l.selection = v.selectionKey;
    l.primitive = v.primitiveIndex;
    l.transform = v.transform;
    l.box = v.bounds;
    l.clipCount = v.clipCount;
    if (v.attributeValue) {
        l.hasValue = true;
        l.value = *v.attributeValue;
    }
    return l;
}

// The tolerance is absolute, not relative to the size of the coordinates. Two NaNs count as equal,
// which a plain difference would reject.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 || (std::isnan(a) && std::isnan(b)); }
bool near(Vec2 a, Vec2 b) { return near(a.x, b.x) && near(a.y, b.y); }
bool near(const Aabb2& a, const Aabb2& b) {
    // Two invalid boxes match whatever their coordinates are; a valid box never matches an invalid
    // one.
    if (!valid(a) || !valid(b)) return valid(a) == valid(b);
    return near(a.minX, b.minX) && near(a.minY, b.minY) && near(a.maxX, b.maxX) && near(a.maxY, b.maxY);
}

// Empty when both lists hold the same leaves; otherwise the first difference.
std::string difference(std::vector<Leaf> got, std::vector<Leaf> want) {
    auto order = [](const Leaf& a, const Leaf& b) { return a.key() < b.key(); };
    std::sort(got.begin(), got.end(), order);
    std::sort(want.begin(), want.end(), order);
    auto name = [](const Leaf& l) {
        return "entity " + std::to_string(l.entity) + " instance " + std::to_string(l.instance) + " primitive " +
               std::to_string(l.primitive);
    };
    // Runs to the longer length so that surplus leaves are noticed: a leaf reported twice but
    // wanted once ends as an extra one. A gap in the middle shows as a mismatch instead: got B, C
    // against wanted A, B, C reports got B, wanted A.
    for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        if (i >= got.size()) return "missing " + name(want[i]);
        if (i >= want.size()) return "extra " + name(got[i]);
        const Leaf& g = got[i];
        const Leaf& w = want[i];
        if (g.key() != w.key()) return "got " + name(g) + ", wanted " + name(w);
        if (!near(g.box, w.box)) return "box of " + name(g);
        if (!near(g.transform.origin, w.transform.origin) || !near(g.transform.xAxis, w.transform.xAxis) ||
            !near(g.transform.yAxis, w.transform.yAxis))
            return "placement of " + name(g);
        if (g.hasValue != w.hasValue || g.value != w.value) return "attribute value of " + name(g);
        if (g.clipCount != w.clipCount) return "clips of " + name(g);
    }
    return "";
}

// A random drawing: definitions that nest only into later ones (so no cycle), members of every kind,
// attribute definitions, references single and arrayed, rotated, scaled and mirrored, some clipped.
StagedDrawing randomDrawing(std::uint64_t seed, bool hugeArray) {
    std::mt19937_64 rng(seed);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto chance = [&](double p) { return uniform(0, 1) < p; };
    auto count = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    StagedDrawing d;
    d.addLayer("WALLS", 0x00FF00, 1);
    auto somePoint = [&](double extent) { return Vec2{uniform(-extent, extent), uniform(-extent, extent)}; };
    auto primitive = [&](const Look& look, double extent) {
        const Vec2 p = somePoint(extent);
        switch (count(0, 8)) {
            case 0: d.line(p, p + somePoint(extent / 4), look); break;
            case 1: d.point(p, look); break;
            case 2: d.circle(p, uniform(0.5, extent / 5), look); break;
            case 3: d.arc(p, uniform(0.5, extent / 5), uniform(-kPi, kPi), uniform(-kPi, kPi), look); break;
            case 4:
                d.polyline({p, p + somePoint(extent / 5), p + somePoint(extent / 5)}, chance(0.5), look,
                           {chance(0.5) ? uniform(-1, 1) : 0.0, 0.0, chance(0.5) ? uniform(-1, 1) : 0.0});
                break;
            case 5: d.text(p, "T" + std::to_string(count(0, 999)), uniform(0.5, 4), look, uniform(-kPi, kPi)); break;
            case 6: d.loops({{p, p + Vec2{3, 0}, p + Vec2{3, 2}}, {p, p + Vec2{-2, 1}}}, true, look); break;
            case 7: d.hatch({{p, p + Vec2{4, 0}, p + Vec2{4, 4}, p + Vec2{0, 4}}}, true, look); break;
            default: d.text(p, "M" + std::to_string(count(0, 99)), uniform(0.5, 3), look, 0, uniform(0, 8), true);
        }
    };
    // Two of the tags differ in case alone, so a lookup that ignored case would show the wrong
    // value and fail the comparison.
    const std::vector<std::string> tags{"TAG", "tag", "NO", "ROOM"};
    auto reference = [&](std::int32_t target, const Look& look, double extent, int maxCells) {
        const std::size_t i = d.insert(target, somePoint(extent), look, uniform(0.3, 2), uniform(-kPi, kPi));
        DwgStagedEntity& e = d[i];
        if (chance(0.3)) e.scaleY = -e.scaleY;  // mirrored
        if (chance(0.2)) e.scaleX *= uniform(0.5, 2);
        if (chance(0.4)) {
            // The counts may still come out as 1. Spacings can be negative or close to zero, so
            // arrays run in both directions and their cells may overlap.
            e.columns = count(1, maxCells);
            e.rows = count(1, maxCells);
            e.columnSpacing = uniform(-30, 30);
            e.rowSpacing = uniform(-30, 30);
        }
        if (chance(0.35)) {
            const Vec2 c = somePoint(10);
            const double w = uniform(2, 20), h = uniform(2, 20);
            std::vector<Vec2> polygon{c, c + Vec2{w, 0}, c + Vec2{w, h}, c + Vec2{0, h}};
            if (chance(0.3)) polygon = {c, c + Vec2{w, 0}, c + Vec2{0, h}};
            d.clip(i, polygon, chance(0.4));
        }
        for (const std::string& tag : tags)
            if (chance(0.3)) {
                // The value starts with its tag, so a mix-up between attributes shows in the
                // compared string.
                d.attribute(i, tag, tag + "=" + std::to_string(count(0, 99999)));
                if (chance(0.4)) {
                    DwgStagedAttribute& a = d[i].attributes.back();
                    a.hasPlacement = true;
                    a.position = somePoint(extent);
                    a.height = uniform(0.5, 3);
                    a.rotation = uniform(-kPi, kPi);
                }
            }
        return i;
    };

    const int definitions = count(3, 6);
    // All blocks are declared before any content, so a reference can name its target by index.
    for (int b = 0; b < definitions; ++b) d.block("B" + std::to_string(b), chance(0.5) ? somePoint(5) : Vec2{});
    for (int b = definitions - 1; b >= 0; --b) {
        Look inside;
        inside.block = b;
        if (b == definitions - 1 && chance(0.3)) continue;  // an empty definition: its references show nothing
        for (int n = count(1, 6); n > 0; --n) {
            inside.layer = static_cast<std::uint32_t>(count(0, 1));
            primitive(inside, 20);
        }
        for (int n = count(0, 2); n > 0; --n)
            d.attributeDefinition(b, tags[static_cast<std::size_t>(count(0, 3))], "DEF", somePoint(10),
                                  uniform(0.5, 3));
        // The last definition has no later one to refer to and therefore holds no references.
        // Nested arrays stay at 3 by 3 cells at most, because cell counts multiply through the
        // levels.
        if (b + 1 < definitions)
            for (int n = count(0, 2); n > 0; --n) reference(count(b + 1, definitions - 1), inside, 20, 3);
    }
    for (int n = count(10, 30); n > 0; --n) primitive(Look{}, 500);
    for (int n = count(4, 10); n > 0; --n) reference(count(0, definitions - 1), Look{}, 400, 6);
    if (hugeArray) {
        // Above the cell count the traversal narrows by window: one grid, one long row.
        const std::size_t grid = reference(count(0, definitions - 1), Look{}, 100, 1);
        d[grid].columns = 70;
        d[grid].rows = 60;
        d[grid].columnSpacing = uniform(8, 15);
        d[grid].rowSpacing = uniform(8, 15);
        const std::size_t row = reference(count(0, definitions - 1), Look{}, 100, 1);
        d[row].columns = 4500;
        d[row].rows = 1;
        d[row].columnSpacing = uniform(0.5, 2);
    }
    return d;
}

// Returns two windows for each of the n rounds. The world box must be valid, since its limits are
// used as the ranges of the distributions.
std::vector<Aabb2> randomWindows(std::uint64_t seed, const Aabb2& world, int n) {
    std::mt19937_64 rng(seed);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    std::vector<Aabb2> out;
    const double span = std::max(world.maxX - world.minX, world.maxY - world.minY);
    for (int i = 0; i < n; ++i) {
        const Vec2 c{uniform(world.minX, world.maxX), uniform(world.minY, world.maxY)};
        // The exponent spreads sizes evenly over orders of magnitude, from about 0.003 to about
        // 1.26 times the larger side of the drawing.
        const double size = span * std::pow(10.0, uniform(-2.5, 0.1));
        // Some windows are degenerate: round 0 gives a single point, round 9 a vertical segment
        // and round 11 a horizontal one.
        const double w = i % 9 == 0 ? 0.0 : size * uniform(0.2, 1), h = i % 11 == 0 ? 0.0 : size * uniform(0.2, 1);
        out.push_back({c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2});
        // One inside the last: the traversal may answer it from its window memo.
        out.push_back({c.x - w / 4, c.y - h / 4, c.x + w / 3, c.y + h / 3});
    }
    return out;
}

std::vector<Leaf> visible(const DwgStagedSemanticStore& store, const Aabb2& window, double minExtent) {
    std::vector<Leaf> got;
    store.visitVisible(
        window, [&](const DwgSemanticLeafView& v) { got.push_back(fromView(v)); }, minExtent);
    return got;
}

std::vector<Leaf> forSnap(const DwgStagedSemanticStore& store, const Aabb2& window, Vec2 focus, Vec2 direction,
                          std::uint8_t mode) {
    std::vector<Leaf> got;
    store.visitVisibleForSnap(window, focus, direction, mode,
                              [&](const DwgSemanticLeafView& v) { got.push_back(fromView(v)); });
    return got;
}

class VisibleBruteForce : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(VisibleBruteForce, LeavesOfEveryWindowAreThoseOfTheBruteForce) {
    const std::uint64_t seed = GetParam();
    // Odd seeds include the huge arrays, even seeds do not.
    const StagedDrawing drawing = randomDrawing(seed, seed % 2 == 1);
    std::string error;
    const auto store = drawing.store(&error);
    ASSERT_TRUE(store) << error;
    const BruteForce brute(*store);
    const Aabb2 world = store->worldBounds();
    ASSERT_TRUE(valid(world));

    std::mt19937_64 rng(seed * 7 + 1);
    std::size_t compared = 0, clippedLeaves = 0, valuedLeaves = 0;
    for (const Aabb2& window : randomWindows(seed, world, 30)) {
        const double minExtent = rng() % 3 == 0 ? std::uniform_real_distribution<double>(0, 20)(rng) : 0.0;
        const std::vector<Leaf> want = brute.leaves(window, minExtent);
        EXPECT_EQ(difference(visible(*store, window, minExtent), want), "") << "visible, minExtent " << minExtent;
        // The snap traversal takes no minimum extent, so its leaves are compared with an expansion
        // that has the cutoff off. The list already computed is reused when it was made that way.
        const std::vector<Leaf> wantSnap = minExtent > 0 ? brute.leaves(window, 0) : want;
        // Focus, direction and mode vary while the expected leaves do not depend on them: whatever
        // the traversal does with them, it must not lose or add a leaf. A quarter of the
        // directions, on average, are zero vectors.
        const Vec2 focus{window.minX, window.maxY};
        const Vec2 direction = rng() % 4 == 0 ? Vec2{} : Vec2{std::cos(double(rng() % 7)), std::sin(double(rng() % 7))};
        const auto mode = static_cast<std::uint8_t>(rng() % 4);
        EXPECT_EQ(difference(forSnap(*store, window, focus, direction, mode), wantSnap), "") << "snap";
        compared += want.size();
        for (const Leaf& l : want) {
            clippedLeaves += l.clipCount != 0;
            valuedLeaves += l.hasValue;
        }
    }
    // The windows reached block content, clipped and attributed content included.
    EXPECT_GT(compared, 50u);
    EXPECT_GT(clippedLeaves + valuedLeaves, 0u);
}

TEST_P(VisibleBruteForce, TwoThreadsQueryingAtOnceEachSeeTheirOwnWindows) {
    const std::uint64_t seed = GetParam();
    const auto store = randomDrawing(seed, seed % 2 == 1).store();
    ASSERT_TRUE(store);
    const BruteForce brute(*store);
    const Aabb2 world = store->worldBounds();
    // One slot per thread, so neither writes to the other's string and no lock is needed.
    std::string failures[2];
    auto run = [&](int lane) {
        // The lane number enters the seed, so the two threads ask for different windows of the
        // same store at the same time.
        for (const Aabb2& window : randomWindows(seed * 31 + static_cast<std::uint64_t>(lane), world, 10)) {
            const std::string visibleDiff = difference(visible(*store, window, 0), brute.leaves(window, 0));
            const std::string snapDiff = difference(forSnap(*store, window, {}, {1, 0}, 1), brute.leaves(window, 0));
            // Keeps the first failure of the lane; later ones do not overwrite it.
            if (failures[lane].empty() && !(visibleDiff + snapDiff).empty()) failures[lane] = visibleDiff + snapDiff;
        }
    };
    std::thread other(run, 1);
    run(0);
    // The join must come before the checks, since the other thread writes its slot until it ends.
    other.join();
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
}

// The save-time flattening: one native entity per leaf of the whole drawing (no text is empty here), in the
// order the traversal hands the leaves out, each of its leaf's kind, inside its leaf's box, texts at their
// placed insertion point with their shown string; and those leaves are the brute force's.
TEST_P(VisibleBruteForce, TheFlattenedDrawingHoldsEveryLeafOfTheBruteForce) {
    const std::uint64_t seed = GetParam();
    const auto store = randomDrawing(seed, false).store();
    ASSERT_TRUE(store);
    const Aabb2 world = store->worldBounds();
    // Widens the window slightly so that rounding cannot push a leaf on the drawing's border
    // outside it. A drawing 1000 wide is padded by 1e-6 on each side; the inner maximum keeps the
    // pad above zero for a drawing without width.
    const double padX = 1e-9 * std::max(world.maxX - world.minX, 1e-9);
    const double padY = 1e-9 * std::max(world.maxY - world.minY, 1e-9);
    const Aabb2 whole{world.minX - padX, world.minY - padY, world.maxX + padX, world.maxY + padY};
    const std::vector<Leaf> all = visible(*store, whole, 0);
    ASSERT_EQ(difference(all, BruteForce(*store).leaves(whole, 0)), "");
    GeometryStore flat;
    std::string error;
    ASSERT_TRUE(store->materializeAll(flat, &error)) << error;
    const std::span<const std::uint64_t> ids = flat.entityIds();
    // Leaves and ids are paired by position below, so the counts must agree first. The list is
    // still in traversal order, because difference() sorted its own copies.
    ASSERT_EQ(ids.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Leaf& l = all[i];
        const DwgCachedPrimitive& p = store->cachedEntity(l.entity)->primitives[l.primitive];
        const EntityType kinds[] = {EntityType::Line,  EntityType::Point, EntityType::Polyline,
                                    EntityType::Curve, EntityType::Text,  EntityType::Surface};
        // Guards the table lookup on the next line, which is indexed by the primitive's kind.
        // Index 4 is text, the kind handled separately below.
        ASSERT_LT(p.kind, 6u);
        EXPECT_EQ(flat.typeOf(ids[i]), kinds[p.kind]) << "leaf " << i;
        // The geometry store keeps coordinates on its micro-unit grid.
        constexpr double kGrid = 1e-6;
        // Texts are checked by insertion point and string, not by box. An attribute shows the
        // value from its reference, other texts their own string.
        if (p.kind == 4) {
            const auto text = flat.text(ids[i]);
            ASSERT_TRUE(text);
            const Vec2 at = l.transform.apply(p.p0);
            EXPECT_LE(std::max(std::fabs(text->position.x - at.x), std::fabs(text->position.y - at.y)), kGrid)
                << "leaf " << i;
            EXPECT_EQ(text->text, l.hasValue ? l.value : p.text) << "leaf " << i;
            continue;
        }
        const Aabb2 b = flat.bounds(ids[i]);
        // Tests containment, not equality: the leaf's box covers the whole entity, of which this
        // is one primitive, and boxing a rotated box makes it looser still.
        EXPECT_TRUE(b.minX >= l.box.minX - kGrid && b.maxX <= l.box.maxX + kGrid && b.minY >= l.box.minY - kGrid &&
                    b.maxY <= l.box.maxY + kGrid)
            << "leaf " << i << " of entity " << l.entity;
    }
}

// Three odd and three even seeds, so the first two tests run both with and without the huge
// arrays.
INSTANTIATE_TEST_SUITE_P(Seeds, VisibleBruteForce, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
}  // namespace ov
