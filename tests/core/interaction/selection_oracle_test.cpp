// Picks, rectangles and selection bounds over random drawings against the independent model of
// selection_oracle.h: native entities of every kind on layers of every state, blocks with nested components
// and normal or inverted clips, isolation, block editing, reference editing, and placements of referenced
// drawings (arrays, clips, overlays, unloaded drawings, cycles, empty handles, a chain 66 deep, and arrays
// large enough to be narrowed to the cells a box can reach).

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/interaction/picking.h"
#include "core/interaction/selection_bounds.h"
#include "core/interaction/window_selection.h"
#include "selection_fixture.h"
#include "selection_oracle.h"

namespace ov {
namespace {

using namespace ov::testing;
using namespace ov::oracle;

// One seeded engine feeds the drawing, the pick points and the windows. Each draw moves it on, so
// adding, dropping or reordering a draw changes everything that follows it for the same seed.
struct Rng {
    std::mt19937_64 g;
    explicit Rng(std::uint64_t seed) : g(seed) {}
    // The engine's sequence is fixed by the standard but the distributions' mapping is not, so a
    // seed repeats a drawing only with the same standard library.
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); }
    int integer(int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); }
    bool chance(double p) { return uniform(0, 1) < p; }
    // Coordinates on a 1/64 grid, which the store's lattice keeps exactly.
    double grid(double a, double b) { return std::round(uniform(a, b) * 64) / 64; }
    // Braced initialisation evaluates left to right, so x is drawn before y.
    Vec2 point(const Aabb2& area) { return {grid(area.minX, area.maxX), grid(area.minY, area.maxY)}; }
};

// The tolerance of one answer: 0 for exact geometry, else the rounding of transformed coordinates and the
// flattening of curves (scaled by the placement).
double slack(const Entity& e, const AffineFunction2D& f, bool exact) {
    // The map and the entity must both be exact for the first term to vanish. Flattening 0.002
    // seen at scale 2 through a rotated map gives 0.000001 + 0.002 * 2 * 1.05 = 0.004201.
    return (exact && e.exact ? 0.0 : 1e-6) + e.flattening * scaleOf(f) * 1.05;
}

// Things one query can answer with: a native entity or component, or a block instance (a proxy for placements).
using Key = LogicalSelectionTarget;
struct KeyLess {
    bool operator()(const Key& a, const Key& b) const {
        // Entity first, then instance. Native answers are stored as {id, 0} and instances as {0,
        // id}, so equal numbers of the two kinds stay apart in the map.
        return std::tie(a.entity, a.blockInstance) < std::tie(b.entity, b.blockInstance);
    }
};

// A distance with its tolerance, and two bounds of whether the object is a candidate at all (the spatial
// query's box test, taken with the box grown and shrunk by the tolerance).
struct Measure {
    // Both distances start at infinity, so a key that was looked at but never offered a finite
    // distance cannot pass for a hit.
    double distance = kInf;  // a candidate for sure
    double loose = kInf;     // perhaps a candidate
    double slack = 0;
    // The minima are kept separately, while the slack is the largest seen, even from a part that
    // is not the nearest. Offers (2, 2, 0) and (5, 5, 0.01) leave distance 2 with slack 0.01,
    // which can only make the comparison more lenient.
    void offer(double strictD, double looseD, double s) {
        if (strictD < distance) distance = strictD;
        if (looseD < loose) loose = looseD;
        slack = std::max(slack, s);
    }
};

// Decisions of a rectangle: certainly taken, certainly not, or too close to call.
struct Decision {
    bool strict = false;  // taken even with the window shrunk by the tolerance
    bool loose = false;   // taken with the window grown by it
};

// Holds a random drawing twice: in the real documents, and as plain Drawing records from which
// pick, takenBy and selectionBounds compute their answers by visiting objects one by one. What
// build adds to a document it must also add to the records, or the two sides describe different
// drawings.
class Scenario {
public:
    // The default member initialisers, including that of targets further down, run before this
    // body, so build finds all containers ready. rng is declared first and seeded before build
    // draws from it.
    explicit Scenario(std::uint64_t seed) : rng(seed) { build(); }

    Rng rng;
    // Layer ids of the document being filled at the moment. randomStyle reads them, so
    // fillReference swaps them while it works on another document.
    Layers layers;
    Drawing host;
    XrefHost x;
    // When false, the model ignores placements and treats proxies like ordinary block instances.
    bool registryLive = true;
    // A std::map keeps its elements in place when others are inserted. build relies on that: it
    // holds references to several drawings while it adds more.
    std::map<std::uint64_t, Drawing> refs;
    // The clip as it was drawn at random, by placement id. The model reads this one and not the
    // normalised region stored on the edge, so the normalisation is tested too.
    std::map<std::uint64_t, Clip> edgeClips;
    // Instance id, or 0 when no block is being edited.
    std::uint64_t edited = 0;  // block edited in place
    std::string description;

    // --- Building ---

    EntityStyle randomStyle(bool prototype) {
        // A single draw decides: 70% on, and 10% each off, frozen and locked, so most shapes can
        // be seen while each hidden state still turns up.
        const double r = rng.uniform(0, 1);
        const std::uint32_t layer = r < 0.7   ? layers.on
                                    : r < 0.8 ? layers.off
                                    : r < 0.9 ? layers.frozen
                                              : layers.locked;
        return prototype ? prototypeOn(layer) : styleOn(layer);
    }

    // A random entity in the area; inside a referenced drawing's blocks only shapes whose selection geometry
    // stays inside their bounds.
    Entity& addEntity(Drawing& d, const Aabb2& area, bool prototype, bool simpleShapes = false) {
        Entity e;
        // Kinds 0 to 3 are line, point, dimension and surface, the only ones allowed as simple
        // shapes. Kinds 8 and 9 both fall to the default case, so text is twice as likely as a
        // spline.
        const int kind = rng.integer(0, simpleShapes ? 3 : 9);
        const double span = std::min(area.maxX - area.minX, area.maxY - area.minY);
        const Vec2 o = rng.point(area);
        auto near = [&](double r) { return o + Vec2{rng.grid(-r, r), rng.grid(-r, r)}; };
        GeometryStore& g = d.doc->geometry;
        const EntityStyle style = randomStyle(prototype);
        e.exact = true;
        switch (kind) {
            case 0:
                e.kind = EntityType::Line;
                e.a = o;
                // One line in ten has zero length, to cover a segment that is only a point.
                e.b = rng.chance(0.1) ? o : near(span / 4);
                e.id = g.addLine(e.a, e.b, style);
                break;
            case 1:
                e.kind = EntityType::Point;
                e.position = o;
                e.id = g.addPoint(o, style);
                break;
            case 2: {
                e.kind = EntityType::Dimension;
                e.dimStyle = d.doc->dimensionStyle();
                e.p1 = o;
                const double len = rng.grid(1, span / 4), off = rng.grid(-span / 8, span / 8);
                // The simple form is an upright rectangle: with p1 at (0,0), length 6 and offset
                // 2, p2 is (6,0), p3 is (0,2) and the fourth corner is (6,2). The free form below
                // puts p2 and p3 anywhere near p1.
                if (simpleShapes) {
                    e.p2 = o + Vec2{len, 0};
                    e.p3 = o + Vec2{0, off};
                } else {
                    e.p2 = near(span / 4);
                    e.p3 = near(span / 6);
                }
                e.id = g.addDimension(e.p1, e.p2, e.p3, style);
                break;
            }
            case 3: {
                e.kind = EntityType::Surface;
                // near(0) is o itself, but it still draws, so writing o here would change the
                // later shapes of a seed.
                const Vec2 c = near(0);
                const double w = rng.grid(2, span / 5), h = rng.grid(2, span / 5);
                e.loops.push_back(rectangle(c.x, c.y, c.x + w, c.y + h));
                // The second loop runs from a quarter to half of the size. For w = h = 8 at the
                // origin it spans (2,2) to (4,4), strictly inside the first loop.
                if (rng.chance(0.6)) e.loops.push_back(rectangle(c.x + w / 4, c.y + h / 4, c.x + w / 2, c.y + h / 2));
                e.id = g.addSurface(e.loops, style, {});
                break;
            }
            case 4:
            case 5: {
                // A path with straight and bulged segments, open or closed.
                e.kind = EntityType::Polyline;
                const int n = rng.integer(2, 5);
                for (int i = 0; i < n; ++i) {
                    PolylineVertex v;
                    v.point = near(span / 5);
                    if (kind == 5 && rng.chance(0.5)) v.bulge = (rng.chance(0.5) ? 1 : -1) * rng.uniform(0.1, 1.2);
                    e.vertices.push_back(v);
                }
                // Two vertices cannot enclose anything, so only paths of three or more may be
                // closed.
                e.closed = n > 2 && rng.chance(0.3);
                // Separates equal neighbours so that no segment has zero length. Going front to
                // back, a vertex that was moved is compared with its successor at its new place.
                // The closing segment is handled by the next statement.
                for (std::size_t i = 0; i + 1 < e.vertices.size(); ++i)
                    if (e.vertices[i].point == e.vertices[i + 1].point) e.vertices[i + 1].point.x += 1;
                if (e.closed && e.vertices.back().point == e.vertices.front().point) e.vertices.back().point.y += 1;
                // Paths of kind 5 count as inexact even when no bulge was drawn for them.
                e.exact = kind == 4;
                e.id = g.addPolyline(e.vertices, e.closed, style);
                break;
            }
            case 6: {
                // A wide band: straight and tapered, or along an arc with one width.
                e.kind = EntityType::Polyline;
                PolylineVertex a, b;
                a.point = o;
                b.point = near(span / 4);
                if (b.point == a.point) b.point.x += 2;
                // The start width is at least 0.25, while a straight band may end at width 0 and
                // so run to a tip. A curved band keeps one width along its whole length.
                a.startWidth = rng.grid(0.25, 3);
                if (rng.chance(0.5)) {
                    a.bulge = (rng.chance(0.5) ? 1 : -1) * rng.uniform(0.15, 1.0);
                    a.endWidth = a.startWidth;
                } else {
                    a.endWidth = rng.grid(0, 3);
                }
                e.vertices = {a, b};
                e.id = g.addPolyline(e.vertices, false, style);
                break;
            }
            case 7: {
                e.kind = EntityType::Curve;
                SplineData s;
                s.degree = 3;
                const int n = rng.integer(4, 6);
                for (int i = 0; i < n; ++i) s.controlPoints.push_back(near(span / 6));
                // Clamped uniform knots: four equal ones at each end and single steps between. For
                // n = 6 they are 0 0 0 0 1 2 3 3 3 3, ten in all, which is control points + degree
                // + 1. For n = 4 there are no inner knots.
                for (int i = 0; i < 4; ++i) s.knots.push_back(0);
                for (int i = 1; i < n - 3; ++i) s.knots.push_back(i);
                for (int i = 0; i < 4; ++i) s.knots.push_back(n - 3);
                s.weights.assign(n, 1.0);
                e.spline = s;
                e.id = g.addSpline(s, style);
                break;
            }
            default: {
                e.kind = EntityType::Text;
                const char* words[] = {"A", "door", "WALL-12", "Stair", "ab\ncdefghi", "first\nsecond\nx"};
                e.text = words[rng.integer(0, 5)];
                // The flag follows the word that was drawn: the two strings with a line break are
                // stored as multiline text, the other four as single-line text.
                e.multiline = e.text.find('\n') != std::string::npos;
                e.position = o;
                e.height = rng.grid(1, 4);
                e.rotation = rng.chance(0.5) ? 0.0 : rng.uniform(-3, 3);
                e.lineSpacing = 1.5;
                e.id = g.addText(o, e.text, e.height, e.rotation, style, {}, e.multiline, 0.0, e.lineSpacing);
                // The store keeps its rotation on a 1e-12 lattice.
                e.rotation = g.textView(e.id)->rotation;
                e.exact = false;
                break;
            }
        }
        // Has to come before measureFlattening, which reads e.dense, and nothing in the switch has
        // filled that.
        finish(e);
        if (e.kind == EntityType::Polyline || e.kind == EntityType::Curve) measureFlattening(g, e);
        // Stores a copy and returns a reference to that copy. The store's id is the key, so the
        // model and the document name an entity alike.
        return d.entities[e.id] = e;
    }

    // How far the store's sampled path strays from the true curve (and a width band's arcs from theirs).
    static void measureFlattening(const GeometryStore& g, Entity& e) {
        const std::vector<Vec2> stored = g.pathPoints(e.id);
        const std::vector<Vec2>& dense = e.dense;
        BLine line;
        for (const Vec2 p : stored) line.push_back(bp(p));
        // The stored points do not repeat the first one for the closing segment, so it is appended
        // here. Without it, dense points on that segment would seem far from the path.
        if (closingSegment(e) && !stored.empty()) line.push_back(bp(stored.front()));
        double worst = 0;
        if (line.size() >= 2)
            for (std::size_t i = 0; i < dense.size(); i += 7) worst = std::max(worst, bg::distance(bp(dense[i]), line));
        // A path with a bulge gets a lower limit for its error, which grows with the distance
        // between its first and last vertex. With those 30 apart it is 0.0001 * (30 + 10) = 0.004,
        // and the stored flattening becomes at least 0.005.
        for (const PolylineVertex& v : e.vertices)
            if (v.bulge != 0)
                worst = std::max(worst, 1e-4 * (length(e.vertices[0].point - e.vertices.back().point) + 10));
        // The added 0.001 also applies to straight paths. A polyline or spline therefore never has
        // zero slack, and windows judge it with the wide band.
        e.flattening = worst + 1e-3;  // and the model's own chords
        if (worst > 1e-9) e.exact = false;
    }

    // The + 1 on the upper sides keeps the region at least one unit wide and high, even if both
    // points coincide. Points (2,3) and (2,9) give x 2 to 3 and y 3 to 10, so the triangle is
    // (2,3), (3,5.33), (2.5,10).
    Clip randomClip(const Aabb2& area) {
        Clip c;
        const Vec2 a = rng.point(area), b = rng.point(area);
        const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x) + 1, y0 = std::min(a.y, b.y),
                     y1 = std::max(a.y, b.y) + 1;
        if (rng.chance(0.5))
            c.polygon = rectangle(x0, y0, x1, y1);
        else
            c.polygon = {{x0, y0}, {x1, y0 + (y1 - y0) / 3}, {(x0 + x1) / 2, y1}};
        // Disabled clips are kept and still handed to the store, so both sides have to treat such
        // an object as unclipped.
        c.inverted = rng.chance(0.35);
        c.enabled = rng.chance(0.85);
        return c;
    }

    // Half of the placements are pure translations. They keep the axes at identity, which lets
    // exact entities be compared with zero slack inside referenced drawings. The others cover
    // turning and scaling.
    AffineFunction2D randomPlacement(const Aabb2& area) {
        const Vec2 o = rng.point(area);
        if (rng.chance(0.5)) return translation(o);
        return similarity(o, rng.uniform(-3, 3), rng.uniform(0.5, 2), rng.chance(0.2));
    }

    // Definitions: a leaf block of prototype entities and a block nesting it (with a clip of its own at
    // times), then instances of both.
    void addBlocks(Drawing& d, int instances, const Aabb2& area, bool simpleShapes, const std::string& prefix) {
        // Each step is done twice, once through the BlockManager and once in d.definitions or
        // d.instances. The records are what Drawing::leaves walks, so a component missing from one
        // side would show up as a false mismatch.
        BlockManager& blocks = d.doc->blocks;
        const Aabb2 local{-10, -10, 10, 10};
        std::vector<std::uint64_t> leafIds;
        for (int i = 0, n = rng.integer(2, 4); i < n; ++i)
            leafIds.push_back(addEntity(d, local, true, simpleShapes).id);
        // The leaf block is defined first because the nesting block refers to it by its definition
        // id.
        const std::uint32_t leafDef = blocks.define(prefix + "LEAF", leafIds, d.doc->geometry, -1.0f);
        Definition& ld = d.definitions[leafDef];
        for (const std::uint64_t id : leafIds) ld.components.push_back({false, id, 0, {}, {}});

        std::vector<std::uint64_t> ownIds;
        for (int i = 0, n = rng.integer(1, 2); i < n; ++i) ownIds.push_back(addEntity(d, local, true, simpleShapes).id);
        const std::uint32_t outer = blocks.define(prefix + "NEST", ownIds, d.doc->geometry, -1.0f);
        Definition& od = d.definitions[outer];
        for (const std::uint64_t id : ownIds) od.components.push_back({false, id, 0, {}, {}});
        // The model's record is built first and its transform passed on to the store, so both
        // sides hold the same numbers.
        Component nested{true, 0, leafDef, randomPlacement({-10, -10, 10, 10}), {}};
        const std::uint64_t componentId = blocks.addBlockComponent(outer, leafDef, nested.transform, "LEAF");
        if (rng.chance(0.5)) {
            nested.clip = randomClip(local);
            blocks.setComponentClip(componentId, nested.clip.enabled, nested.clip.inverted, nested.clip.polygon);
        }
        od.components.push_back(nested);
        // The nesting block was defined with only its own entities. Its bounds have to be computed
        // again now that the nested component and its clip are in, and before the instances are
        // made.
        blocks.refreshAllBounds(d.doc->geometry);

        for (int i = 0; i < instances; ++i) {
            Instance inst;
            inst.definition = rng.chance(0.5) ? outer : leafDef;
            inst.world = randomPlacement(area);
            inst.id = blocks.instantiate(inst.definition, inst.world, 0, 0, "");
            if (rng.chance(0.35)) {
                // The polygon is in the block's own coordinates. The model maps it into the
                // drawing with the instance's world transform.
                inst.clip = randomClip(local);
                blocks.setInstanceClip(inst.id, inst.clip.enabled, inst.clip.inverted, inst.clip.polygon);
            }
            d.instances.push_back(inst);
        }
    }

    // Returns the drawing to fill and writes its id to asset. An unloaded drawing gets no entry in
    // refs, which is how loaded() later tells it apart. The shared empty Drawing it returns is
    // only there to have something to return and must not be filled.
    Drawing& addReference(const std::string& name, bool loaded, std::uint64_t& asset) {
        if (!loaded) {
            asset = x.addUnloaded(name);
            static Drawing none;
            return none;
        }
        auto doc = std::make_shared<Document>();
        // Creates the OFF, FROZEN and LOCKED layers, which fillReference looks up by name and
        // dereferences without a check.
        const Layers l = addStateLayers(*doc);
        (void)l;
        asset = x.addDrawing(name, doc);
        Drawing& d = refs[asset];
        d.doc = doc;
        return d;
    }

    void fillReference(Drawing& d, int natives, int instances, const std::string& prefix) {
        // randomStyle takes its layer ids from the member, and ids of the host mean nothing in
        // another document. They are replaced by this document's ids, with 0 as the visible layer,
        // and put back at the end.
        const Layers saved = layers;
        layers = Layers{0, *d.doc->layers.find("OFF"), *d.doc->layers.find("FROZEN"), *d.doc->layers.find("LOCKED")};
        for (int i = 0; i < natives; ++i) addEntity(d, {0, 0, 30, 30}, false);
        // Blocks inside a referenced drawing get simple shapes only, while its native entities may
        // be of all kinds.
        if (instances > 0) addBlocks(d, instances, {0, 0, 30, 30}, true, prefix);
        layers = saved;
    }

    // Adds one placement to the graph and returns its id. The clip is remembered for the model
    // only when place returned a nonzero id. force is set for a single placement, the one that
    // closes the cycle between a and c.
    std::uint64_t placeEdge(std::uint64_t parent, std::uint64_t child, const std::string& handle,
                            const AffineFunction2D& t, int columns, int rows, Vec2 columnStep, Vec2 rowStep,
                            bool overlay, std::optional<Clip> clip, bool force = false) {
        XrefPlacementEdge e = edgeTo(parent, child, handle, t);
        e.columns = static_cast<std::uint16_t>(columns);
        e.rows = static_cast<std::uint16_t>(rows);
        e.columnStep = columnStep;
        e.rowStep = rowStep;
        e.overlay = overlay;
        if (clip) e.clip = normalizeClipRegion(clip->enabled, clip->inverted, clip->polygon, 1);
        const std::uint64_t id = x.place(e, force);
        if (clip && id != 0) edgeClips[id] = *clip;
        return id;
    }

    // Proxies at the first cell or at every cell of a placement.
    void addProxies(const std::string& handle, const AffineFunction2D& t, int columns, int rows, Vec2 cs, Vec2 rs) {
        // Either each cell has its own proxy, or one proxy stands for the whole array. In the
        // second case proxyOf gives all cells to that one, so a hit on a distant cell must still
        // select it.
        const bool each = rng.chance(0.5);
        for (int r = 0; r < (each ? rows : 1); ++r)
            for (int c = 0; c < (each ? columns : 1); ++c) {
                AffineFunction2D cell = t;
                cell.origin = cell.origin + cs * c + rs * r;
                // A single proxy may lie up to 5 units off in x and y, so matching by the nearest
                // transform is tested and not just equality.
                if (!each && rng.chance(0.3)) cell.origin = cell.origin + Vec2{rng.grid(-5, 5), rng.grid(-5, 5)};
                Instance inst;
                inst.world = cell;
                inst.definition = x.refDefinition;
                inst.handle = handle;
                inst.id = x.addProxy(handle, cell);
                host.instances.push_back(inst);
            }
    }

    void build() {
        host.doc = x.host;
        // isReference reads this flag. Without it the model would treat proxies as ordinary blocks
        // while the registry is live.
        host.definitions[x.refDefinition].externalReference = true;
        layers = addStateLayers(*host.doc);
        const Aabb2 world{0, 0, 200, 200};
        for (int i = 0, n = rng.integer(15, 30); i < n; ++i) addEntity(host, world, false);
        addBlocks(host, rng.integer(3, 6), world, false, "H");

        // Referenced drawings.
        std::uint64_t a = 0, b = 0, c = 0, u = 0, big = 0;
        Drawing& da = addReference("a", true, a);
        fillReference(da, rng.integer(3, 6), rng.integer(0, 2), "A");
        Drawing& db = addReference("b", true, b);
        fillReference(db, rng.integer(2, 5), 0, "B");
        Drawing& dc = addReference("c", true, c);
        fillReference(dc, rng.integer(1, 3), 0, "C");
        addReference("u", false, u);
        Drawing& dbig = addReference("big", true, big);
        fillReference(dbig, 2, 0, "G");

        // In about a third of the cases a step also has a small part along the other axis, so the
        // cells form a skewed lattice.
        auto cellSteps = [&](Vec2& cs, Vec2& rs) {
            cs = {rng.grid(20, 40), rng.chance(0.3) ? rng.grid(-5, 5) : 0};
            rs = {rng.chance(0.3) ? rng.grid(-5, 5) : 0, rng.grid(20, 40)};
        };
        Vec2 cs, rs;
        // A 3 x 2 array of a, maybe clipped.
        cellSteps(cs, rs);
        const AffineFunction2D ta = randomPlacement({200, 0, 260, 60});
        std::optional<Clip> clipA;
        if (rng.chance(0.3)) clipA = randomClip({0, 0, 30, 30});
        placeEdge(0, a, "XA", ta, 3, 2, cs, rs, false, clipA);
        addProxies("XA", ta, 3, 2, cs, rs);
        // b, clipped, once.
        const AffineFunction2D tb = randomPlacement({0, 220, 60, 260});
        placeEdge(0, b, "XB", tb, 1, 1, {}, {}, false, randomClip({0, 0, 30, 30}));
        addProxies("XB", tb, 1, 1, {}, {});
        // c as an overlay, and c places b (not followed through the overlay, followed elsewhere).
        const AffineFunction2D tc = randomPlacement({100, 220, 160, 260});
        placeEdge(0, c, "XC", tc, 1, 1, {}, {}, rng.chance(0.5), std::nullopt);
        addProxies("XC", tc, 1, 1, {}, {});
        placeEdge(c, b, "CB", randomPlacement({0, 0, 30, 30}), 2, 1, {35, 0}, {}, false,
                  rng.chance(0.4) ? std::optional<Clip>(randomClip({0, 0, 30, 30})) : std::nullopt);
        // a places c inside it, and c places a back: a cycle.
        placeEdge(a, c, "AC", randomPlacement({0, 0, 30, 30}), 1, 1, {}, {}, false, std::nullopt);
        placeEdge(c, a, "CA", randomPlacement({0, 0, 30, 30}), 1, 1, {}, {}, false, std::nullopt, true);
        // The unloaded drawing, clipped once and unclipped once.
        const AffineFunction2D tu = randomPlacement({200, 200, 260, 260});
        Clip uc = randomClip({0, 0, 30, 30});
        // A disabled clip would leave the unloaded drawing with neither content nor outline.
        // Enabled, its outline is the one thing that can be picked.
        uc.enabled = true;
        placeEdge(0, u, "XU", tu, 1, 1, {}, {}, false, uc);
        addProxies("XU", tu, 1, 1, {}, {});
        // With no content and no clip, this placement must yield no hit at all, although it has a
        // proxy.
        placeEdge(0, u, "XU2", translation({220, 120}), 1, 1, {}, {}, false, std::nullopt);
        addProxies("XU2", translation({220, 120}), 1, 1, {}, {});
        // A placement with an empty handle.
        placeEdge(0, b, "", translation({260, 140}), 1, 1, {}, {}, false, std::nullopt);
        // The proxy shares the empty handle, yet proxyOf refuses to match on an empty one, so
        // neither side may answer through this placement.
        addProxies("", translation({260, 140}), 1, 1, {}, {});
        // An array large enough to be narrowed (12 x 9), and b arrayed inside a (7 x 10).
        placeEdge(0, big, "XG", translation({300, 0}), 12, 9, {7, 1}, {-1, 6}, false, std::nullopt);
        addProxies("XG", translation({300, 0}), 12, 9, {7, 1}, {-1, 6});
        // Gives 70 cells of b inside each of the six cells of a, so narrowing also has to work
        // through a nested placement, clipped about half the time.
        placeEdge(a, b, "AB", translation({40, 0}), 7, 10, {8, 0}, {0, 8}, false,
                  rng.chance(0.5) ? std::optional<Clip>(randomClip({0, 0, 60, 60})) : std::nullopt);

        // A chain 66 drawings deep.
        std::uint64_t parent = 0;
        // Levels 0 to 66 make 67 drawings, and level n is visited at depth n. The model stops at
        // depth 65, so the line of level 64 at y = 300 + 128 = 428 is the last to count, and those
        // at 430 and 432 must not be found.
        for (int level = 0; level <= 66; ++level) {
            std::uint64_t asset = 0;
            Drawing& d = addReference("k" + std::to_string(level), true, asset);
            Entity e;
            e.kind = EntityType::Line;
            e.a = {0, 2.0 * level};
            e.b = {3, 2.0 * level};
            e.exact = true;
            e.id = d.doc->geometry.addLine(e.a, e.b, EntityStyle{});
            finish(e);
            d.entities[e.id] = e;
            placeEdge(parent, asset, parent == 0 ? "XK" : "K", parent == 0 ? translation({0, 300}) : AffineFunction2D{},
                      1, 1, {}, {}, false, std::nullopt);
            if (parent == 0) addProxies("XK", translation({0, 300}), 1, 1, {}, {});
            parent = asset;
        }

        // Runs before isolation and editing are set up, so some points aim at content that those
        // modes then hide. Such content must not be answered.
        collectTargets(host, host.doc->xrefAssetId, {}, 0);

        // Editing contexts and visibility.
        const double mode = rng.uniform(0, 1);
        if (mode < 0.2) {
            registryLive = false;
            x.host->xrefOwnerRegistry.reset();
            description += " no-registry";
        }
        if (rng.chance(0.25)) {
            Document& h = *host.doc;
            h.isolationActive = true;
            // Goes over all the host's entities, block components included, and over proxies among
            // the instances. An isolated proxy is what keeps its placement selectable.
            for (const auto& [id, e] : host.entities)
                if (rng.chance(0.5)) h.isolatedEntities.push_back(id);
            for (const Instance& i : host.instances)
                if (rng.chance(0.5)) h.isolatedBlockInstances.push_back(i.id);
            description += " isolation";
        }
        if (mode > 0.8) {
            // All instances are eligible, including proxies and those that isolation has just
            // hidden.
            const Instance& inst = host.instances[rng.integer(0, static_cast<int>(host.instances.size()) - 1)];
            edited = inst.id;
            host.doc->blockEditStack = {edited};
            description += " block-edit";
        } else if (mode > 0.7) {
            const Instance& inst = host.instances[rng.integer(0, static_cast<int>(host.instances.size()) - 1)];
            host.doc->xrefEditInstance = inst.id;
            description += " xref-edit";
        }
    }

    // Points on the drawing's content where it is seen: native entities, block leaves and the content of
    // placements (a few levels down), for picks and windows to aim at.
    std::vector<Vec2> targets;

    // Points on an entity's shape: ends, corners, vertices, a few points along curves.
    static std::vector<Vec2> features(const Entity& e) {
        std::vector<Vec2> f;
        switch (e.kind) {
            case EntityType::Line: f = {e.a, e.b, (e.a + e.b) * 0.5}; break;
            case EntityType::Point: f = {e.position}; break;
            case EntityType::Dimension: {
                // The fourth corner of the dimension: p3 moved by the measured vector from p1 to
                // p2.
                const Vec2 q = e.p3 + (e.p2 - e.p1);
                f = {e.p1, e.p2, e.p3, q, (e.p3 + q) * 0.5, (e.p2 + q) * 0.5};
                break;
            }
            case EntityType::Text: {
                const auto quad = textQuad(e);
                f.assign(quad.begin(), quad.end());
                break;
            }
            case EntityType::Surface:
                for (const auto& loop : e.loops) f.insert(f.end(), loop.begin(), loop.end());
                break;
            default:
                // Takes about six points along the curve. With 100 dense points the step is 16 and
                // seven are taken. The minimum of 1 keeps the loop moving when there are fewer
                // than six.
                for (std::size_t i = 0; i < e.dense.size(); i += std::max<std::size_t>(1, e.dense.size() / 6))
                    f.push_back(e.dense[i]);
                break;
        }
        return f;
    }
    void aimAt(const Entity& e, const AffineFunction2D& m) {
        for (const Vec2 p : features(e)) targets.push_back(m.apply(p));
    }
    // The centre and two opposite corners. An empty box adds nothing, as its limits are no real
    // coordinates.
    void aimAt(const Aabb2& b) {
        if (b.empty()) return;
        targets.push_back({0.5 * b.minX + 0.5 * b.maxX, 0.5 * b.minY + 0.5 * b.maxY});
        targets.push_back({b.minX, b.maxY});
        targets.push_back({b.maxX, b.minY});
    }
    // Follows placements without a check for cycles. The depth limit alone ends the recursion, so
    // a inside c inside a is visited again until depth 3 is passed.
    void collectTargets(const Drawing& d, std::uint64_t asset, const AffineFunction2D& m, int depth) {
        if (depth > 3) return;
        for (const auto& [id, e] : d.entities)
            if (!(d.doc->geometry.styleOf(id).flags & style_flags::kComponentOnly)) aimAt(e, m);
        for (const Instance& i : d.instances) {
            d.leaves(placed(i, m), [&](const Leaf& leaf) { aimAt(*leaf.entity, leaf.world); });
            if (i.clip.usable()) aimAt(outlineBox(i.clip, then(m, i.world)));
        }
        if (asset == 0 && &d != &host) return;
        for (const XrefPlacementEdge* e : x.registry->graph.placementsFrom(asset)) {
            if (!e || e->childAssetId == 0) continue;
            // Done before the check for loaded content, so the outline of an unloaded drawing gets
            // targets as well.
            if (const std::optional<Clip> clip = clipOf(*e)) aimAt(outlineBox(*clip, then(m, cellOf(*e, 0, 0))));
            const Drawing* child = loaded(e->childAssetId);
            if (!child) continue;
            const int rows = std::max<int>(e->rows, 1), columns = std::max<int>(e->columns, 1);
            // Three random cells stand for the whole array, and one may come up twice. Visiting
            // all 108 cells of the big array would swamp the other targets.
            for (int k = 0; k < 3; ++k)
                collectTargets(*child, e->childAssetId,
                               then(m, cellOf(*e, rng.integer(0, rows - 1), rng.integer(0, columns - 1))), depth + 1);
        }
    }

    // --- The model's answers ---

    const Instance* hostInstance(std::uint64_t id) const {
        for (const Instance& i : host.instances)
            if (i.id == id) return &i;
        return nullptr;
    }
    bool instanceVisible(std::uint64_t id) const {
        const Document& h = *host.doc;
        if (!h.isolationActive) return true;
        return std::find(h.isolatedBlockInstances.begin(), h.isolatedBlockInstances.end(), id) !=
               h.isolatedBlockInstances.end();
    }
    bool isReference(const Instance& i) const { return host.definitions.at(i.definition).externalReference; }

    // The proxy of a cell: the nearest matching host instance by transform.
    std::uint64_t proxyOf(const std::string& handle, const AffineFunction2D& cell) const {
        if (handle.empty()) return 0;
        std::uint64_t best = 0;
        double bestScore = kInf;
        for (const Instance& i : host.instances) {
            if (i.handle != handle || !isReference(i) || !instanceVisible(i.id)) continue;
            const AffineFunction2D& w = i.world;
            const double s = std::pow(w.origin.x - cell.origin.x, 2) + std::pow(w.origin.y - cell.origin.y, 2) +
                             std::pow(w.xAxis.x - cell.xAxis.x, 2) + std::pow(w.xAxis.y - cell.xAxis.y, 2) +
                             std::pow(w.yAxis.x - cell.yAxis.x, 2) + std::pow(w.yAxis.y - cell.yAxis.y, 2);
            if (best == 0 || s < bestScore) {
                best = i.id;
                bestScore = s;
            }
        }
        return best;
    }

    // The steps are added to the origin as they are, not turned or scaled by the transform. Origin
    // (200,10) with steps (25,0) and (0,30) puts row 1, column 2 at (250,40). addProxies computes
    // its cells in the same way.
    static AffineFunction2D cellOf(const XrefPlacementEdge& e, int r, int c) {
        AffineFunction2D t = e.transform;
        t.origin = t.origin + e.columnStep * c + e.rowStep * r;
        return t;
    }
    // A disabled or otherwise unusable clip is reported as none, so the placement is then judged
    // by its content.
    std::optional<Clip> clipOf(const XrefPlacementEdge& e) const {
        const auto it = edgeClips.find(e.id);
        if (it == edgeClips.end() || !it->second.usable()) return std::nullopt;
        return it->second;
    }
    // The drawing must be known to the model and also be available from the registry.
    const Drawing* loaded(std::uint64_t asset) const {
        const auto it = refs.find(asset);
        return it == refs.end() || !x.registry->document(asset) ? nullptr : &it->second;
    }
    static bool onChain(const std::vector<std::uint64_t>& chain, std::uint64_t a) {
        return std::find(chain.begin(), chain.end(), a) != chain.end();
    }
    // Clips add up: a leaf seen through a placement is limited by the regions from above as well
    // as by those of its own blocks.
    static ClipSet withLeafClips(const ClipSet& above, const Leaf& leaf) {
        ClipSet s = above;
        s.regions.insert(s.regions.end(), leaf.clips.regions.begin(), leaf.clips.regions.end());
        return s;
    }
    // A top-level instance of a referenced drawing seen through a placement.
    static Instance placed(const Instance& i, const AffineFunction2D& m) {
        Instance p = i;
        p.world = then(m, i.world);
        return p;
    }

    // Offers the distances of all that can be hit in a referenced drawing, and in the drawings it
    // places, to one Measure. The whole subtree thus counts as a single object, the proxy of the
    // top-level cell.
    void subtreePick(const Drawing& d, std::uint64_t asset, const AffineFunction2D& m, const ClipSet& s, bool follow,
                     std::vector<std::uint64_t>& chain, int depth, Vec2 p, double tol, Measure& out) const {
        if (depth >= 65) return;
        const Aabb2 box{p.x - tol, p.y - tol, p.x + tol, p.y + tol};
        if (!s.mayMeet(box)) return;
        const auto inv = inverse(m);
        if (!inv) return;
        // The pick square is mapped back and boxed again, which can enlarge it: at 45 degrees a
        // half side of 1 becomes about 1.41. The entity's own box is tested against this larger
        // box.
        const Aabb2 local = mapBox(*inv, box);
        const bool exactMap = m.xAxis == Vec2{1, 0} && m.yAxis == Vec2{0, 1};
        for (const auto& [id, e] : d.entities) {
            if (!d.selectable(id)) continue;
            const double eps = slack(e, m, exactMap);
            const Aabb2 b = e.bounds;
            const double dist = pickDistance(e, View::Projected, m, s, p, tol);
            // An entity whose box touches the pick box only within eps may or may not be a
            // candidate. It then counts in the loose distance but not in the strict one.
            out.offer(meets(b, shrink(local, eps)) ? dist : kInf, meets(b, grow(local, eps)) ? dist : kInf, eps);
        }
        // Block leaves have no separate box test here, so both distances are the same.
        for (const Instance& i : d.instances)
            d.leaves(placed(i, m), [&](const Leaf& leaf) {
                if (!d.layerShows(leaf.entity->id)) return;
                const double dist =
                    pickDistance(*leaf.entity, View::Projected, leaf.world, withLeafClips(s, leaf), p, tol);
                out.offer(dist, dist, slack(*leaf.entity, leaf.world, leaf.exact));
            });
        if (!follow) return;
        for (const XrefPlacementEdge* e : x.registry->graph.placementsFrom(asset)) {
            // The chain holds only the drawings above this one. It breaks cycles but lets the same
            // drawing appear again in a sibling placement.
            if (!e || !e->visible || e->childAssetId == 0 || onChain(chain, e->childAssetId)) continue;
            const Drawing* child = loaded(e->childAssetId);
            if (!child) continue;
            // A count of zero is taken as one cell.
            for (int r = 0; r < std::max<int>(e->rows, 1); ++r)
                for (int c = 0; c < std::max<int>(e->columns, 1); ++c) {
                    const AffineFunction2D cell = then(m, cellOf(*e, r, c));
                    // A clipped placement answers with its outline only, and its content is not
                    // looked at.
                    if (const std::optional<Clip> clip = clipOf(*e)) {
                        const double dist = outlineDistance(*clip, cell, p);
                        out.offer(dist, dist, 1e-6);
                        continue;
                    }
                    chain.push_back(e->childAssetId);
                    // The content of an overlay still counts at this level, but the placements
                    // inside it are not followed.
                    subtreePick(*child, e->childAssetId, cell, s, !e->overlay, chain, depth + 1, p, tol, out);
                    chain.pop_back();
                }
        }
    }

    // The clip of the reference being edited, with the map of its polygon into world; none without one.
    std::optional<std::pair<Clip, AffineFunction2D>> editClip() const {
        const Document& h = *host.doc;
        const Instance* inst = hostInstance(h.xrefEditInstance);
        if (!inst) return std::nullopt;
        if (!registryLive) return std::pair{inst->clip, inst->world};
        if (inst->handle.empty()) return std::nullopt;
        std::vector<const XrefPlacementEdge*> same;
        for (const XrefPlacementEdge* e : x.registry->graph.placementsFrom(h.xrefAssetId))
            if (e && e->sourceHandle == inst->handle) same.push_back(e);
        if (same.size() != 1) return std::nullopt;
        const auto it = edgeClips.find(same[0]->id);
        if (it == edgeClips.end()) return std::nullopt;
        return std::pair{it->second, inst->world};
    }
    bool editKeeps(Vec2 p) const {
        const auto clip = editClip();
        if (!clip || !clip->first.enabled || clip->first.polygon.size() < 3) return true;
        std::vector<Vec2> w;
        for (const Vec2 q : clip->first.polygon) w.push_back(clip->second.apply(q));
        // Unequal means the point lies on the visible side: inside a normal clip or outside an
        // inverted one. A point inside an inverted clip gives true != true, so it is dropped.
        return bg::within(bp(p), polygonOf({w})) != clip->first.inverted;
    }

    // Returns a distance for each object that could answer, not just the nearest, so the test can
    // accept any object tied within the tolerance. anything becomes false when the point lies in
    // the part that the edited reference's clip cuts away, and then nothing may be picked.
    std::map<Key, Measure, KeyLess> pick(Vec2 p, double tol, bool& anything) const {
        std::map<Key, Measure, KeyLess> m;
        const Document& h = *host.doc;
        const std::uint64_t xedit = h.xrefEditInstance;
        anything = !(xedit != 0 && !editKeeps(p));
        if (!anything) return m;
        const Aabb2 box{p.x - tol, p.y - tol, p.x + tol, p.y + tol};
        if (xedit == 0)
            for (const auto& [id, e] : host.entities) {
                if (!host.selectable(id)) continue;
                const double eps = slack(e, {}, true);
                const Aabb2 b = e.bounds;
                const double dist = pickDistance(e, View::Native, {}, {}, p, tol);
                m[{id, 0}].offer(meets(b, shrink(box, eps)) ? dist : kInf, meets(b, grow(box, eps)) ? dist : kInf, eps);
            }
        // While a block is edited, its direct entities answer for themselves through the
        // instance's transform. Nested blocks among its components are skipped.
        if (edited != 0) {
            const Instance& inst = *hostInstance(edited);
            for (const Component& c : host.definitions.at(inst.definition).components) {
                if (c.block || !host.layerShows(c.entity)) continue;
                const Entity& e = host.entities.at(c.entity);
                const double dist = pickDistance(e, View::Component, inst.world, {}, p, tol);
                m[{c.entity, 0}].offer(dist, dist, slack(e, inst.world, host.exactMap(inst.world)));
            }
        }
        for (const Instance& inst : host.instances) {
            if (edited != 0) break;  // instances below the edited one: none in these drawings
            if (!instanceVisible(inst.id)) continue;
            // The entry is made before the checks below, so a skipped instance stays in the map at
            // infinity. If the code under test returned it, the distance check would fail.
            Measure& out = m[{0, inst.id}];
            if (xedit != 0) {
                if (inst.id != xedit) continue;
            } else {
                // With a live registry a proxy is answered by its placement further down.
                // Measuring it here too would count it twice.
                if (registryLive && isReference(inst)) continue;
                if (inst.clip.usable()) {
                    const double dist = outlineDistance(inst.clip, inst.world, p);
                    out.offer(dist, dist, 1e-6);
                    continue;
                }
            }
            host.leaves(inst, [&](const Leaf& leaf) {
                if (!host.layerShows(leaf.entity->id)) return;
                // A leaf below a clipped component is picked by the outlines of the clips around
                // it, not by its own shape.
                if (!leaf.clipRegions.empty()) {
                    for (std::size_t k = 0; k < leaf.clipRegions.size(); ++k) {
                        const double dist = outlineDistance(*leaf.clipRegions[k], leaf.clipMaps[k], p);
                        out.offer(dist, dist, 1e-6);
                    }
                    return;
                }
                const double dist = pickDistance(*leaf.entity, View::Component, leaf.world, {}, p, tol);
                out.offer(dist, dist, slack(*leaf.entity, leaf.world, leaf.exact));
            });
        }
        // Placements answer during block editing too. Only reference editing or a missing registry
        // turns them off.
        if (xedit == 0 && registryLive)
            for (const XrefPlacementEdge* e : x.registry->graph.placementsFrom(h.xrefAssetId)) {
                if (!e || !e->visible || e->childAssetId == 0) continue;
                const Drawing* child = loaded(e->childAssetId);
                const std::optional<Clip> clip = clipOf(*e);
                // An unloaded drawing can still be picked by its clip outline. Without a clip
                // there is nothing to hit.
                if (!child && !clip) continue;
                for (int r = 0; r < std::max<int>(e->rows, 1); ++r)
                    for (int c = 0; c < std::max<int>(e->columns, 1); ++c) {
                        const AffineFunction2D cell = cellOf(*e, r, c);
                        const std::uint64_t proxy = proxyOf(e->sourceHandle, cell);
                        if (proxy == 0) continue;
                        // Cells that share a proxy are merged into one Measure, so the nearest
                        // cell decides.
                        Measure& out = m[{0, proxy}];
                        if (clip) {
                            const double dist = outlineDistance(*clip, cell, p);
                            out.offer(dist, dist, 1e-6);
                            continue;
                        }
                        std::vector<std::uint64_t> chain;
                        // The host's own drawing heads the chain, so a placement that leads back
                        // to it is not followed.
                        if (h.xrefAssetId != 0) chain.push_back(h.xrefAssetId);
                        chain.push_back(e->childAssetId);
                        subtreePick(*child, e->childAssetId, cell, {}, !e->overlay, chain, 0, p, tol, out);
                    }
            }
        return m;
    }

    // Content box and crossing of a referenced drawing through a placement.
    Aabb2 subtreeBounds(const Drawing& d, std::uint64_t asset, const AffineFunction2D& m, const ClipSet& s, bool follow,
                        std::vector<std::uint64_t>& ancestry, int depth, double& eps) const {
        Aabb2 box;
        if (depth >= 65) return box;
        const bool exactMap = m.xAxis == Vec2{1, 0} && m.yAxis == Vec2{0, 1};
        for (const auto& [id, e] : d.entities)
            if (d.selectable(id)) {
                unite(box, visibleBounds(e, m, s));
                eps = std::max(eps, slack(e, m, exactMap));
            }
        for (const Instance& i : d.instances)
            d.leaves(placed(i, m), [&](const Leaf& leaf) {
                if (!d.layerShows(leaf.entity->id)) return;
                unite(box, visibleBounds(*leaf.entity, leaf.world, withLeafClips(s, leaf)));
                eps = std::max(eps, slack(*leaf.entity, leaf.world, leaf.exact));
            });
        if (!follow) return box;
        for (const XrefPlacementEdge* e : x.registry->graph.placementsFrom(asset)) {
            if (!e || !e->visible || e->childAssetId == 0 || onChain(ancestry, e->childAssetId)) continue;
            const Drawing* child = loaded(e->childAssetId);
            if (!child) continue;
            for (int r = 0; r < std::max<int>(e->rows, 1); ++r)
                for (int c = 0; c < std::max<int>(e->columns, 1); ++c) {
                    const AffineFunction2D cell = then(m, cellOf(*e, r, c));
                    ClipSet cs = s;
                    if (const std::optional<Clip> clip = clipOf(*e)) cs.add(clip->polygon, clip->inverted, cell);
                    ancestry.push_back(e->childAssetId);
                    unite(box, subtreeBounds(*child, e->childAssetId, cell, cs, !e->overlay, ancestry, depth + 1, eps));
                    ancestry.pop_back();
                }
        }
        return box;
    }

    // True once something visible is crossed by the window. All entities and leaves of one drawing
    // are looked at even after a hit, so that eps covers them, but placements are left as soon as
    // the answer is known.
    bool subtreeCrosses(const Drawing& d, std::uint64_t asset, const AffineFunction2D& m, const ClipSet& s, bool follow,
                        std::vector<std::uint64_t>& visited, int depth, const Aabb2& w, double& eps) const {
        // The same depth limit as in picking and bounds. The three have to agree, or a deep chain
        // would be selected by one and not by another.
        if (depth >= 65 || w.empty() || !s.mayMeet(w)) return false;
        const auto inv = inverse(m);
        bool hit = false;
        const bool exactMap = m.xAxis == Vec2{1, 0} && m.yAxis == Vec2{0, 1};
        if (inv) {
            const Aabb2 local = mapBox(*inv, w);
            for (const auto& [id, e] : d.entities) {
                if (!d.selectable(id)) continue;
                eps = std::max(eps, slack(e, m, exactMap));
                if (meets(e.bounds, local) && crosses(e, m, s, w)) hit = true;
            }
            for (const Instance& i : d.instances)
                d.leaves(placed(i, m), [&](const Leaf& leaf) {
                    if (!d.layerShows(leaf.entity->id)) return;
                    eps = std::max(eps, slack(*leaf.entity, leaf.world, leaf.exact));
                    if (crosses(*leaf.entity, leaf.world, withLeafClips(s, leaf), w)) hit = true;
                });
        }
        if (hit || !follow) return hit;
        for (const XrefPlacementEdge* e : x.registry->graph.placementsFrom(asset)) {
            if (!e || !e->visible || e->childAssetId == 0 || onChain(visited, e->childAssetId)) continue;
            const Drawing* child = loaded(e->childAssetId);
            if (!child) continue;
            for (int r = 0; r < std::max<int>(e->rows, 1); ++r)
                for (int c = 0; c < std::max<int>(e->columns, 1); ++c) {
                    const AffineFunction2D cell = then(m, cellOf(*e, r, c));
                    // A clipped placement is judged by its outline alone, as in picking, and
                    // crossing it settles the answer.
                    if (const std::optional<Clip> clip = clipOf(*e)) {
                        if (outlineCrosses(*clip, cell, w)) return true;
                        continue;
                    }
                    visited.push_back(e->childAssetId);
                    const bool h =
                        subtreeCrosses(*child, e->childAssetId, cell, s, !e->overlay, visited, depth + 1, w, eps);
                    visited.pop_back();
                    if (h) return true;
                }
        }
        return false;
    }

    // What a rectangle takes, evaluated on a window; `eps` collects the tolerance of everything looked at.
    struct Taken {
        std::set<std::uint64_t> entities, instances;
        std::map<std::uint64_t, double> entitySlack, instanceSlack;
    };

    // Unites the mapped boxes of the leaves, not the boxes of their mapped shapes, so a turned
    // leaf gives a larger box than its shape needs. Clips are ignored. The result is empty for a
    // hidden instance or one without a leaf on a shown layer.
    Aabb2 instanceBox(const Instance& inst, double& eps) const {
        Aabb2 b;
        if (!instanceVisible(inst.id)) return b;
        host.leaves(inst, [&](const Leaf& leaf) {
            if (!host.layerShows(leaf.entity->id)) return;
            unite(b, mapBox(leaf.world, leaf.entity->bounds));
            eps = std::max(eps, slack(*leaf.entity, leaf.world, leaf.exact));
        });
        return b;
    }

    Taken takenBy(const Aabb2& w, bool crossing) const {
        Taken t;
        const Document& h = *host.doc;
        const std::uint64_t xedit = h.xrefEditInstance;
        Aabb2 editBounds;
        bool editLimits = false;
        if (xedit != 0) {
            if (const auto clip = editClip(); clip && clip->first.enabled && clip->first.polygon.size() >= 3) {
                editBounds = outlineBox(clip->first, clip->second);
                // Only a normal clip limits the search to its box. An inverted one shows
                // everything outside the polygon, so its box rules nothing out.
                editLimits = !clip->first.inverted;
                if (editLimits && !meets(editBounds, w)) return t;
            }
        }
        if (xedit == 0)
            for (const auto& [id, e] : host.entities) {
                if (!host.selectable(id)) continue;
                const Aabb2 b = e.bounds;
                // A crossing window tests the real shape after a box check. A plain window only
                // asks that the whole box lies inside it.
                const bool take = meets(b, w) && (crossing ? crosses(e, {}, {}, w) : inside(b, w));
                if (take) t.entities.insert(id);
                t.entitySlack[id] = slack(e, {}, true);
            }
        if (edited != 0) {
            const Instance& inst = *hostInstance(edited);
            for (const Component& c : host.definitions.at(inst.definition).components) {
                if (c.block || !host.layerShows(c.entity)) continue;
                const Entity& e = host.entities.at(c.entity);
                const Aabb2 b = mapBox(inst.world, e.bounds);
                if (crossing ? crosses(e, inst.world, {}, w) : inside(b, w)) t.entities.insert(c.entity);
                t.entitySlack[c.entity] = std::max(t.entitySlack[c.entity], slack(e, inst.world, false));
            }
        }
        for (const Instance& inst : host.instances) {
            if (edited != 0) break;  // no instance lies below the edited one
            if (!instanceVisible(inst.id)) continue;
            if (xedit != 0 && inst.id != xedit) continue;
            // Starting above zero keeps instances from being judged on the exact window, as their
            // coordinates have been through a transform.
            double eps = 1e-6;
            const Aabb2 b = instanceBox(inst, eps);
            t.instanceSlack[inst.id] = eps;
            if (editLimits && !b.empty() && !meets(b, editBounds)) continue;
            const bool own = inst.clip.usable();
            if (own) {
                ClipSet cs;
                cs.add(inst.clip.polygon, inst.clip.inverted, inst.world);
                if (!cs.mayMeet(w)) continue;
            } else if (b.empty()) {
                continue;
            }
            // The slack has been recorded by now, but whether a proxy is taken is decided by its
            // placement below.
            if (registryLive && isReference(inst)) continue;
            bool take = false;
            if (own)
                take = crossing ? outlineCrosses(inst.clip, inst.world, w) : outlineInside(inst.clip, inst.world, w);
            else if (!crossing)
                take = inside(b, w);
            else if (meets(b, w))
                host.leaves(inst, [&](const Leaf& leaf) {
                    if (host.layerShows(leaf.entity->id) && crosses(*leaf.entity, leaf.world, leaf.clips, w))
                        take = true;
                });
            if (take) t.instances.insert(inst.id);
        }
        if (xedit != 0 || !registryLive) return t;
        for (const XrefPlacementEdge* e : x.registry->graph.placementsFrom(h.xrefAssetId)) {
            if (!e || !e->visible || e->childAssetId == 0) continue;
            const Drawing* child = loaded(e->childAssetId);
            const std::optional<Clip> clip = clipOf(*e);
            if (!child && !clip) continue;
            for (int r = 0; r < std::max<int>(e->rows, 1); ++r)
                for (int c = 0; c < std::max<int>(e->columns, 1); ++c) {
                    const AffineFunction2D cell = cellOf(*e, r, c);
                    const std::uint64_t proxy = proxyOf(e->sourceHandle, cell);
                    if (proxy == 0) continue;
                    // A reference into the map, so the slack of all cells with this proxy adds up
                    // to one maximum.
                    double& eps = t.instanceSlack[proxy];
                    eps = std::max(eps, 1e-6);
                    bool take = false;
                    if (clip) {
                        take = crossing ? outlineCrosses(*clip, cell, w) : outlineInside(*clip, cell, w);
                    } else {
                        std::vector<std::uint64_t> visited;
                        if (h.xrefAssetId != 0) visited.push_back(h.xrefAssetId);
                        visited.push_back(e->childAssetId);
                        // Leaves visited as it was, since each push is matched by a pop. The same
                        // list can therefore be passed to subtreeCrosses afterwards.
                        const Aabb2 v = subtreeBounds(*child, e->childAssetId, cell, {}, !e->overlay, visited, 0, eps);
                        if (!v.empty())
                            take = crossing ? meets(v, w) && subtreeCrosses(*child, e->childAssetId, cell, {},
                                                                            !e->overlay, visited, 0, w, eps)
                                            : inside(v, w);
                    }
                    if (take) t.instances.insert(proxy);
                }
        }
        return t;
    }

    // The selection's box as the model sees it.
    std::optional<Aabb2> selectionBounds(double& eps) const {
        const Document& h = *host.doc;
        Aabb2 box;
        for (const std::uint64_t id : h.selectedEntities) {
            const auto it = host.entities.find(id);
            if (it == host.entities.end()) continue;
            const Entity& e = it->second;
            const EntityStyle* s = h.geometry.styleView(id);
            const LayerRecord* layer = h.layers.view(s->layer);
            // A component of the block being edited is measured through the instance's transform,
            // and its layer and isolation are not asked. Another entity counts only if it is no
            // block component, its layer is on and isolation does not hide it.
            Aabb2 b;
            const Instance* inst = edited ? hostInstance(edited) : nullptr;
            bool component = false;
            if (inst)
                for (const Component& c : host.definitions.at(inst->definition).components)
                    component = component || (!c.block && c.entity == id);
            if (component) {
                b = mapBox(inst->world, e.bounds);
            } else if (!(s->flags & style_flags::kComponentOnly) && layer && layer->on &&
                       (!h.isolationActive || std::find(h.isolatedEntities.begin(), h.isolatedEntities.end(), id) !=
                                                  h.isolatedEntities.end())) {
                b = e.bounds;
            }
            unite(box, b);
            eps = std::max(eps, slack(e, {}, !component));
        }
        // The instance's box leaves out hidden leaves, so an instance hidden by isolation adds
        // nothing.
        for (const std::uint64_t id : h.selectedBlockInstances)
            if (const Instance* inst = hostInstance(id)) unite(box, instanceBox(*inst, eps));
        if (box.empty()) return std::nullopt;
        return box;
    }
};

std::string keyText(const std::optional<Key>& k) {
    if (!k) return "none";
    return k->blockInstance ? "instance " + std::to_string(k->blockInstance) : "entity " + std::to_string(k->entity);
}

// A pick point: on or near some object, or anywhere.
Vec2 pickPoint(Scenario& s) {
    Rng& r = s.rng;
    if (r.chance(0.5) && !s.targets.empty()) {
        const Vec2 t = s.targets[r.integer(0, static_cast<int>(s.targets.size()) - 1)];
        return t + Vec2{r.uniform(-1.5, 1.5), r.uniform(-1.5, 1.5)};
    }
    if (r.chance(0.5) && !s.host.entities.empty()) {
        auto it = s.host.entities.begin();
        std::advance(it, r.integer(0, static_cast<int>(s.host.entities.size()) - 1));
        const Aabb2 b = it->second.bounds;
        return {r.uniform(b.minX - 1, b.maxX + 1), r.uniform(b.minY - 1, b.maxY + 1)};
    }
    if (r.chance(0.5)) return {r.uniform(190, 400), r.uniform(0, 320)};  // where the placements lie
    return {r.uniform(-5, 205), r.uniform(-5, 205)};
}

Aabb2 randomWindow(Scenario& s) {
    Rng& r = s.rng;
    const double kind = r.uniform(0, 1);
    // The entity's own box must just contain it. The other window starts exactly at the entity's
    // right edge, so the two share a border and nothing more.
    if (kind < 0.25 && !s.host.entities.empty()) {
        // Edges on an object's box: contacts from inside and outside.
        auto it = s.host.entities.begin();
        std::advance(it, r.integer(0, static_cast<int>(s.host.entities.size()) - 1));
        Aabb2 b = it->second.bounds;
        if (r.chance(0.5)) return b;
        return {b.maxX, b.minY - r.grid(0, 5), b.maxX + r.grid(0, 20), b.maxY};
    }
    Vec2 a{r.grid(-10, 420), r.grid(-10, 340)};
    double w = r.grid(0, 120), h = r.grid(0, 120);
    if (r.chance(0.5) && !s.targets.empty()) {
        const Vec2 t = s.targets[r.integer(0, static_cast<int>(s.targets.size()) - 1)];
        w = r.grid(0, 15);
        h = r.grid(0, 15);
        // The corner is put up to one window size before the target, so the window covers it, then
        // rounded to the 1/64 grid. For t.x = 10.3, w = 8 and an offset of 3, 7.3 becomes 467/64 =
        // 7.296875.
        a = {std::round((t.x - r.uniform(0, w)) * 64) / 64, std::round((t.y - r.uniform(0, h)) * 64) / 64};
    }
    // The window shrinks to a vertical line, a case where containing and crossing differ most.
    if (kind < 0.4) w = 0;  // zero width
    return {a.x, a.y, a.x + w, a.y + h};
}

// The model is slow without optimisation and under the sanitizers: fewer drawings there.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kDrawings = 40;
#else
constexpr std::uint64_t kDrawings = 3;
#endif

// For each seed it builds a drawing, then compares 50 picks, 20 windows and one selection box with
// the model. Answers closer than the tolerance are accepted either way.
TEST(SelectionOracleTest, RandomDrawingsAgreeWithTheModel) {
    int picked = 0, windows = 0, skipped = 0;
    for (std::uint64_t seed = 1; seed <= kDrawings; ++seed) {
        Scenario s(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + s.description);
        const Document& doc = *s.host.doc;

        for (int q = 0; q < 50; ++q) {
            const Vec2 p = pickPoint(s);
            const double tol = std::vector<double>{0.25, 1.0, 2.5}[s.rng.integer(0, 2)];
            bool anything = true;
            const auto model = s.pick(p, tol, anything);
            const std::optional<Key> got = nearestLogicalSelectable(doc, p, tol);
            SCOPED_TRACE("pick " + std::to_string(p.x) + "," + std::to_string(p.y) + " tol " + std::to_string(tol) +
                         " got " + keyText(got));
            if (!anything) {
                EXPECT_FALSE(got);
                continue;
            }
            double least = kInf;
            // The true nearest distance cannot be larger than this. Only sure candidates count, as
            // an object that is perhaps none must not tighten the limit.
            for (const auto& [k, m] : model) least = std::min(least, m.distance + m.slack);
            if (!got) {
                // With no answer, each sure candidate must be out of reach. With tolerance 1 and
                // slack 0.001, a candidate at 0.9 fails the test, while one at 0.9995 is too close
                // to call and passes.
                for (const auto& [k, m] : model) EXPECT_GT(m.distance + m.slack, tol) << keyText(k);
            } else {
                const auto it = model.find(*got);
                ASSERT_NE(it, model.end());
                const Measure& m = it->second;
                EXPECT_LE(m.loose - m.slack, tol);
                // Accepts an object that may be the nearest. With distances 0.5 and 0.5005 and
                // slack 0.001, least is 0.501, and the second object passes too, as 0.4995 is
                // below it.
                EXPECT_LE(m.loose - m.slack, least);
                ++picked;
            }
        }

        for (int q = 0; q < 20; ++q) {
            const Aabb2 w = randomWindow(s);
            const bool crossing = s.rng.chance(0.5);
            const LogicalSelectionHits hits = selectLogicalByBounds(doc, w, crossing);
            SCOPED_TRACE(std::string(crossing ? "crossing " : "window ") + std::to_string(w.minX) + "," +
                         std::to_string(w.minY) + " " + std::to_string(w.maxX) + "," + std::to_string(w.maxY));
            // Each object is judged on the exact window when its geometry is exact; otherwise only when the
            // model answers alike on the window shrunk and grown by a band wider than its slack.
            const Scenario::Taken exact = s.takenBy(w, crossing);
            const Scenario::Taken fineSmall = s.takenBy(shrink(w, 1e-5), crossing);
            const Scenario::Taken fineLarge = s.takenBy(grow(w, 1e-5), crossing);
            const Scenario::Taken coarseSmall = s.takenBy(shrink(w, 0.08), crossing);
            const Scenario::Taken coarseLarge = s.takenBy(grow(w, 0.08), crossing);
            const std::set<std::uint64_t> gotEntities(hits.entities.begin(), hits.entities.end());
            const std::set<std::uint64_t> gotInstances(hits.blockInstances.begin(), hits.blockInstances.end());
            // The sets drop repeats, so equal sizes show that no object was reported twice.
            EXPECT_EQ(gotEntities.size(), hits.entities.size());
            EXPECT_EQ(gotInstances.size(), hits.blockInstances.size());
            // The pointers to members let one body check entities and instances against the
            // matching fields of Taken.
            auto check = [&](const std::set<std::uint64_t>& got, std::set<std::uint64_t> Scenario::Taken::*member,
                             std::map<std::uint64_t, double> Scenario::Taken::*slacks) {
                // Includes what the model takes and the code did not report, so missing objects
                // are found as well as surplus ones.
                std::set<std::uint64_t> all = got;
                for (const Scenario::Taken* t : {&exact, &fineLarge, &coarseLarge})
                    for (const std::uint64_t id : t->*member) all.insert(id);
                for (const std::uint64_t id : all) {
                    double eps = 1e-6;
                    for (const Scenario::Taken* t : {&exact, &fineLarge, &coarseLarge})
                        if (const auto it = (t->*slacks).find(id); it != (t->*slacks).end())
                            eps = std::max(eps, it->second);
                    // An id without a recorded slack keeps the default of 0.000001. Only a
                    // recorded zero allows the exact comparison.
                    if ((exact.*slacks).contains(id) && (exact.*slacks).at(id) == 0) eps = 0;
                    // The wide band is 0.08, so a larger slack could not be judged at all. A
                    // failure here ends only this call of the lambda, not the test.
                    ASSERT_LT(eps, 0.08) << "object " << id;
                    // Slack 0 uses the window itself, slack below 0.00001 the narrow band and the
                    // rest the wide one. A straight polyline at scale 1 has slack 0.00105 and so
                    // gets the wide band.
                    const Scenario::Taken& lo = eps == 0 ? exact : eps < 1e-5 ? fineSmall : coarseSmall;
                    const Scenario::Taken& hi = eps == 0 ? exact : eps < 1e-5 ? fineLarge : coarseLarge;
                    // If the answers for the smaller and the larger window differ, the object's
                    // edge lies within the band and either result may be right.
                    if ((lo.*member).contains(id) != (hi.*member).contains(id)) {
                        ++skipped;
                        continue;
                    }
                    EXPECT_EQ(got.contains(id), (hi.*member).contains(id)) << "object " << id << " slack " << eps;
                }
            };
            check(gotEntities, &Scenario::Taken::entities, &Scenario::Taken::entitySlack);
            check(gotInstances, &Scenario::Taken::instances, &Scenario::Taken::instanceSlack);
            ++windows;
        }

        // Selection bounds of a random selection.
        Document& mutableDoc = *s.host.doc;
        mutableDoc.selectedEntities.clear();
        mutableDoc.selectedBlockInstances.clear();
        // Hidden entities and block components can be selected as well, which tests that they add
        // nothing to the box.
        for (const auto& [id, e] : s.host.entities)
            if (s.rng.chance(0.3)) mutableDoc.selectedEntities.push_back(id);
        for (const Instance& i : s.host.instances)
            if (s.rng.chance(0.3)) mutableDoc.selectedBlockInstances.push_back(i.id);
        double eps = 1e-6;
        const std::optional<Aabb2> expected = s.selectionBounds(eps);
        const std::optional<Aabb2> got = logicalSelectionBounds(doc);
        ASSERT_EQ(got.has_value(), expected.has_value());
        if (got) {
            EXPECT_NEAR(got->minX, expected->minX, eps);
            EXPECT_NEAR(got->minY, expected->minY, eps);
            EXPECT_NEAR(got->maxX, expected->maxX, eps);
            EXPECT_NEAR(got->maxY, expected->maxY, eps);
        }
    }
    // The comparison did look at most answers.
    EXPECT_GT(picked, static_cast<int>(5 * kDrawings));
    EXPECT_EQ(windows, static_cast<int>(20 * kDrawings));
    // Undecided comparisons are reported as a figure and do not fail the test.
    RecordProperty("skipped", skipped);
}

}  // namespace
}  // namespace ov
