// Change recording and entity images: what the undo history and the write previews keep of a store, only
// the entities that changed.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "core/geometry/geometry_store.h"

namespace ov {

namespace {

// Records how entities were before they changed and puts such states back. While a recording runs,
// noteChange copies an entity into before_ the first time its id comes up, so it must be called
// before the edit. takeRecording hands these images out, dropUnchanged thins them, and exchange
// puts them in and returns images of what it replaced, so undo and redo are the same call. If
// another store is assigned over a recording one, the old content is kept whole instead. Indexes
// into images and arenas are 32 bits wide, and going beyond that throws.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Doubles compare by their bits, as the file stores them: -0.0 and 0.0 are two states.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
bool same(Vec2 a, Vec2 b) { return same(a.x, b.x) && same(a.y, b.y); }
template <class T>
bool sameBits(std::span<const T> a, std::span<const T> b) {
    // Comparing bytes needs types without padding. The standard trait is false for floating point,
    // so the types built on doubles are named one by one.
    static_assert(std::has_unique_object_representations_v<T> || std::is_same_v<T, Vec2> || std::is_same_v<T, double> ||
                  std::is_same_v<T, PolylineVertex> || std::is_same_v<T, SurfaceHatchSegment>);
    // An empty span may have a null pointer, which must not reach memcmp even with size 0.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}
template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return sameBits(std::span<const T>(a), std::span<const T>(b));
}
bool same(const EntityStyle& a, const EntityStyle& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same(const SplineData& a, const SplineData& b) {
    return a.degree == b.degree && a.closed == b.closed && sameBits(a.controlPoints, b.controlPoints) &&
           sameBits(a.knots, b.knots) && sameBits(a.weights, b.weights);
}

bool same(const SurfaceAppearance& a, const SurfaceAppearance& b) {
    // The number of pattern lines is compared here, before the loop below indexes both lists
    // together.
    if (a.kind != b.kind || a.baseColor != b.baseColor || !same(a.patternScale, b.patternScale) ||
        !same(a.patternRotation, b.patternRotation) || a.materialTexts != b.materialTexts ||
        a.patternName != b.patternName || !sameBits(a.hatchSegments, b.hatchSegments) ||
        a.patternLines.size() != b.patternLines.size())
        return false;
    for (std::size_t i = 0; i < a.materialParams.size(); ++i)
        if (!same(a.materialParams[i], b.materialParams[i])) return false;
    for (std::size_t i = 0; i < a.patternLines.size(); ++i) {
        const HatchPatternLineDef &x = a.patternLines[i], &y = b.patternLines[i];
        if (!same(x.angle, y.angle) || !same(x.origin, y.origin) || !same(x.offset, y.offset) ||
            !sameBits(x.dashes, y.dashes))
            return false;
    }
    return true;
}

// A capacity up to 15 is taken to fit inside the string object itself; beyond that the terminator
// counts too, so a capacity of 31 gives 32 bytes.
std::uint64_t heapOf(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }
template <class T, class Allocator>
std::uint64_t heapOf(const std::vector<T, Allocator>& v) {
    // Counts capacity, not size, since the reserved room is held as well.
    return v.capacity() * sizeof(T);
}
std::uint64_t heapOf(const PathRec& p) {
    std::uint64_t n = heapOf(p.vertices);
    if (p.spline) n += heapOf(p.spline->controlPoints) + heapOf(p.spline->knots) + heapOf(p.spline->weights);
    return n;
}
std::uint64_t heapOf(const TextRec& t) { return heapOf(t.text) + heapOf(t.fontName); }
std::uint64_t heapOf(const SurfaceRec& s) {
    const SurfaceAppearance& a = s.appearance;
    std::uint64_t n = heapOf(a.patternName) + heapOf(a.patternLines) + heapOf(a.hatchSegments);
    for (const std::string& t : a.materialTexts) n += heapOf(t);
    for (const HatchPatternLineDef& l : a.patternLines) n += heapOf(l.dashes);
    return n;
}
template <class Rec>
std::uint64_t listBytes(const std::vector<Rec>& list) {
    std::uint64_t n = heapOf(list);
    // These three kinds own strings or vectors of their own. Dimensions count by record size,
    // without the drawing they share.
    if constexpr (std::is_same_v<Rec, PathRec> || std::is_same_v<Rec, TextRec> || std::is_same_v<Rec, SurfaceRec>)
        for (const Rec& r : list) n += heapOf(r);
    return n;
}

// The record list that holds an entity kind: polylines and curves share one.
int listOf(EntityType kind) {
    return kind == EntityType::Curve ? static_cast<int>(EntityType::Polyline) : static_cast<int>(kind);
}

// Turns a position into a 32-bit index or throws. It is also called for the check alone, with the
// end position of points about to be added.
std::uint32_t imageIndex(std::size_t n) {
    if (n > kU32Max) throw std::length_error("entity images exceed 32-bit range");
    return static_cast<std::uint32_t>(n);
}

}  // namespace

std::uint64_t EntityImages::heldBytes() const {
    std::uint64_t n = heapOf(entries) + listBytes(lines) + listBytes(points) + listBytes(dimensions) +
                      listBytes(texts) + listBytes(paths) + listBytes(surfaces) + heapOf(loops) + heapOf(arena);
    // A whole store can carry images of its own, so its sum takes them in through
    // GeometryStore::heldBytes.
    if (whole) n += sizeof(GeometryStore) + whole->heldBytes();
    return n;
}

// Gives back the room left over from growing the lists one entry at a time.
void EntityImages::compact() {
    entries.shrink_to_fit();
    lines.shrink_to_fit();
    points.shrink_to_fit();
    dimensions.shrink_to_fit();
    texts.shrink_to_fit();
    paths.shrink_to_fit();
    surfaces.shrink_to_fit();
    loops.shrink_to_fit();
    arena.shrink_to_fit();
}

namespace store_detail {

// Moves the whole state over and leaves the other one not recording. Whatever this one held is
// overwritten.
void Recording::take(Recording& other) noexcept {
    token_ = other.token_;
    lost_ = other.lost_;
    before_ = std::move(other.before_);
    seen_ = std::move(other.seen_);
    spare_ = std::move(other.spare_);
    other.reset();
}

void Recording::reset() noexcept {
    token_ = 0;
    lost_ = false;
    before_ = EntityImages{};
    seen_ = IdMap<std::uint8_t>{};
    spare_.reset();
}

// Starts with nothing recorded; token 0 just stops.
void Recording::begin(std::uint64_t token) {
    reset();
    if (token == 0) return;
    // Made ahead of need, so that noteReplacement, which may not throw, has a store to move the
    // content into. The token is set afterwards, so a failed allocation leaves the recording off.
    spare_ = std::make_shared<GeometryStore>();
    token_ = token;
}

// Runs as part of assigning a store and must do so while the store still has its old content. If
// nothing is recorded here, or the same recording comes back, it is taken over; otherwise the
// content is about to be replaced and is saved whole.
Recording& Recording::operator=(Recording&& other) noexcept {
    if (this == &other) return *this;
    if (token_ == 0 || other.token_ == token_) {
        take(other);
        return *this;
    }
    noteReplacement();
    other.reset();
    return *this;
}

// A copy does not start a recording in a store that has none. With equal tokens the recorded state
// is copied, while each store keeps its own spare.
Recording& Recording::operator=(const Recording& other) {
    if (this == &other || token_ == 0) return *this;
    if (other.token_ == token_) {
        lost_ = other.lost_;
        before_ = other.before_;
        seen_ = other.seen_;
        return *this;
    }
    noteReplacement();
    return *this;
}

// Moves the old content into the spare store and hangs it on the images. This happens once per
// recording: a second replacement finds whole set and returns, since the first saved state is the
// older one.
void Recording::noteReplacement() noexcept {
    if (before_.whole || !spare_) return;
    GeometryStore& store = static_cast<GeometryStore&>(*this);
    Recording kept;
    // Without this step the move below would carry the recording off into the saved store.
    kept.take(*this);  // the content moves out without the recording
    std::shared_ptr<GeometryStore> whole = std::move(kept.spare_);
    *whole = std::move(store);
    take(kept);
    // Set last, because take overwrites before_.
    before_.whole = std::move(whole);
}

}  // namespace store_detail

void GeometryStore::startRecording(std::uint64_t token) { begin(token); }

EntityImages GeometryStore::takeRecording(std::uint64_t nextToken) {
    // Moved out before begin, which clears before_.
    EntityImages out = std::move(before_);
    begin(nextToken);
    return out;
}

// Goes on with a recording whose images were handed out earlier. With token 0 the images are
// dropped and recording stays off.
void GeometryStore::resumeRecording(std::uint64_t token, EntityImages before) {
    begin(token);
    if (token == 0) return;
    seen_.reserve(before.entries.size());
    // Ids that already have an image are marked as seen; otherwise their next edit would add a
    // second image with a later state.
    for (const EntityImages::Entry& e : before.entries) seen_.assign(e.id, 1);
    before_ = std::move(before);
}

void GeometryStore::noteChange(std::uint64_t id) {
    // The box log gets the box from before the edit, and for a line its end points too. Once it is
    // full it is restarted rather than grown.
    if (stamped_ && !boxRestart_) {
        if (boxChanges_.size() >= kBoxChangeLimit)
            restartBoxChanges();
        else if (const LineRec* line = lineView(id))
            boxChanges_.push_back({id, bounds(id), EntityType::Line, line->a, line->b});
        else
            boxChanges_.push_back({id, bounds(id), typeOf(id), {}, {}});
    }
    // Once the whole store was replaced, the images describe everything as it was.
    if (token_ == 0 || before_.whole || id == 0) return;
    // The map grows only for a new id, so the first state counts: an entity moved twice keeps the
    // image from before the first move.
    const std::size_t seen = seen_.size();
    seen_.assign(id, 1);
    if (seen_.size() != seen) appendImage(before_, id);
}

// Copies the record and its points into the images' own lists and arena, so that later edits of
// the store do not reach them.
void GeometryStore::appendImage(EntityImages& out, std::uint64_t id) const {
    // An id the store does not hold keeps this empty kind. Putting such an entry back erases the
    // entity, which is how an addition is undone.
    EntityImages::Entry e{id, EntityType::None, 0, 0};
    if (const Ref* r = find(id)) {
        e.kind = r->kind;
        // The slot is the place in the store's list and record the place in the image's list;
        // putImage uses the slot to bring an erased entity back where it was.
        e.slot = r->index;
        switch (r->kind) {
            case EntityType::Line:
                e.record = imageIndex(out.lines.size());
                out.lines.push_back(lines[r->index]);
                break;
            case EntityType::Point:
                e.record = imageIndex(out.points.size());
                out.points.push_back(points[r->index]);
                break;
            case EntityType::Dimension:
                e.record = imageIndex(out.dimensions.size());
                out.dimensions.push_back(dimensions[r->index]);
                break;
            case EntityType::Text:
                e.record = imageIndex(out.texts.size());
                out.texts.push_back(texts[r->index]);
                break;
            case EntityType::Polyline:
            case EntityType::Curve: {
                const std::span<const Vec2> pts = pathPointSpan(id);
                PathRec p = paths[r->index];
                // From here on the record refers to the images' arena, no longer to the store's.
                p.firstPoint = imageIndex(out.arena.size());
                p.pointCount = static_cast<std::uint32_t>(pts.size());
                // Tests the end of the range before the points are added.
                imageIndex(out.arena.size() + pts.size());
                out.arena.insert(out.arena.end(), pts.begin(), pts.end());
                e.record = imageIndex(out.paths.size());
                out.paths.push_back(std::move(p));
                break;
            }
            case EntityType::Surface: {
                SurfaceRec s = surfaces[r->index];
                const std::uint64_t loops = surfaceLoopCount(id);
                s.firstLoop = imageIndex(out.loops.size());
                // Start and count of the loops refer to the images' loop list, and each loop
                // pushed below gets a start in the images' arena.
                s.loopCount = static_cast<std::uint32_t>(loops);
                for (std::uint64_t l = 0; l < loops; ++l) {
                    const std::span<const Vec2> pts = surfaceLoopSpan(id, l);
                    out.loops.push_back({imageIndex(out.arena.size()), static_cast<std::uint32_t>(pts.size())});
                    imageIndex(out.arena.size() + pts.size());
                    out.arena.insert(out.arena.end(), pts.begin(), pts.end());
                }
                e.record = imageIndex(out.surfaces.size());
                out.surfaces.push_back(std::move(s));
                break;
            }
            case EntityType::None: break;
        }
    }
    // Added last, so an exception above cannot leave an entry that points at a missing record.
    out.entries.push_back(e);
}

// Zero and repeated ids are skipped, and the entries follow the first appearance of each id.
EntityImages GeometryStore::images(std::span<const std::uint64_t> ids) const {
    EntityImages out;
    IdMap<std::uint8_t> taken;
    taken.reserve(ids.size());
    for (const std::uint64_t id : ids) {
        const std::size_t n = taken.size();
        if (id == 0) continue;
        taken.assign(id, 1);
        if (taken.size() != n) appendImage(out, id);
    }
    return out;
}

// Estimates what images would take without building them. The ids are counted as given, repeats
// included, and a missing entity still costs its entry.
std::uint64_t GeometryStore::imageBytes(std::span<const std::uint64_t> ids) const {
    std::uint64_t n = ids.size() * sizeof(EntityImages::Entry);
    for (const std::uint64_t id : ids) {
        const Ref* r = id == 0 ? nullptr : find(id);
        if (!r) continue;
        switch (r->kind) {
            case EntityType::Line: n += sizeof(LineRec); break;
            case EntityType::Point: n += sizeof(PointRec); break;
            case EntityType::Dimension: n += sizeof(DimensionRec); break;
            case EntityType::Text: n += sizeof(TextRec) + heapOf(texts[r->index]); break;
            case EntityType::Polyline:
            case EntityType::Curve:
                n += sizeof(PathRec) + heapOf(paths[r->index]) + pathPointSpan(id).size() * sizeof(Vec2);
                break;
            case EntityType::Surface: {
                n += sizeof(SurfaceRec) + heapOf(surfaces[r->index]);
                const std::uint64_t loops = surfaceLoopCount(id);
                for (std::uint64_t l = 0; l < loops; ++l)
                    n += sizeof(LoopRef) + surfaceLoopSpan(id, l).size() * sizeof(Vec2);
                break;
            }
            case EntityType::None: break;
        }
    }
    return n;
}

bool GeometryStore::sameAsImage(const EntityImages& im, const EntityImages::Entry& e) const {
    const Ref* r = find(e.id);
    // An image of an absent entity matches as long as the id is still absent.
    if (e.kind == EntityType::None) return r == nullptr;
    if (!r || r->kind != e.kind) return false;
    switch (e.kind) {
        case EntityType::Line: {
            const LineRec &a = lines[r->index], &b = im.lines[e.record];
            return same(a.a, b.a) && same(a.b, b.b) && same(a.style, b.style);
        }
        case EntityType::Point: {
            const PointRec &a = points[r->index], &b = im.points[e.record];
            return same(a.position, b.position) && same(a.style, b.style);
        }
        case EntityType::Dimension: {
            const DimensionRec &a = dimensions[r->index], &b = im.dimensions[e.record];
            // Drawings are compared by pointer, so an equal drawing in another object counts as a
            // change.
            return same(a.p1, b.p1) && same(a.p2, b.p2) && same(a.p3, b.p3) && same(a.style, b.style) &&
                   a.kind == b.kind && a.drawn == b.drawn;
        }
        case EntityType::Text: {
            const TextRec &a = texts[r->index], &b = im.texts[e.record];
            return same(a.position, b.position) && same(a.height, b.height) && same(a.rotation, b.rotation) &&
                   same(a.style, b.style) && a.text == b.text && a.fontName == b.fontName &&
                   a.multiline == b.multiline && same(a.referenceWidth, b.referenceWidth) &&
                   same(a.lineSpacing, b.lineSpacing) && a.alignment == b.alignment;
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec &a = paths[r->index], &b = im.paths[e.record];
            if (a.kind != b.kind || a.closed != b.closed || !same(a.style, b.style) ||
                !sameBits(a.vertices, b.vertices) || a.spline.has_value() != b.spline.has_value() ||
                (a.spline && !same(*a.spline, *b.spline)))
                return false;
            // Points are compared by value, so a path whose points moved elsewhere in the arena
            // still matches its image.
            return sameBits(pathPointSpan(e.id), std::span<const Vec2>(im.arena.data() + b.firstPoint, b.pointCount));
        }
        case EntityType::Surface: {
            const SurfaceRec &a = surfaces[r->index], &b = im.surfaces[e.record];
            // The loop counts must agree before the loops are walked together below.
            if (!same(a.style, b.style) || !same(a.appearance, b.appearance) || surfaceLoopCount(e.id) != b.loopCount)
                return false;
            for (std::uint32_t l = 0; l < b.loopCount; ++l) {
                const LoopRef& loop = im.loops[b.firstLoop + l];
                if (!sameBits(surfaceLoopSpan(e.id, l),
                              std::span<const Vec2>(im.arena.data() + loop.firstPoint, loop.pointCount)))
                    return false;
            }
            return true;
        }
        case EntityType::None: break;
    }
    return false;
}

// Leaves out entries whose entity is the same again, such as one that was moved and moved back.
// Images with a whole store are left as they are.
void GeometryStore::dropUnchanged(EntityImages& im) const {
    if (im.whole) return;
    std::vector<std::uint64_t> changed;
    for (const EntityImages::Entry& e : im.entries)
        if (!sameAsImage(im, e)) changed.push_back(e.id);
    // Nothing to leave out, so the lists are only trimmed and no copy is made.
    if (changed.size() == im.entries.size()) {
        im.compact();
        return;
    }
    // The images of the changed ids again, taken from the old images.
    EntityImages kept;
    // The changed ids are in the order of the entries, so one index walks along. With entries 4,
    // 7, 9 and changed 4, 9, entry 7 does not match the awaited 9 and is passed over.
    std::size_t next = 0;
    for (const EntityImages::Entry& e : im.entries) {
        if (next == changed.size() || changed[next] != e.id) continue;
        ++next;
        EntityImages::Entry k = e;
        switch (listOf(e.kind)) {
            case static_cast<int>(EntityType::Line):
                k.record = imageIndex(kept.lines.size());
                kept.lines.push_back(im.lines[e.record]);
                break;
            case static_cast<int>(EntityType::Point):
                k.record = imageIndex(kept.points.size());
                kept.points.push_back(im.points[e.record]);
                break;
            case static_cast<int>(EntityType::Dimension):
                k.record = imageIndex(kept.dimensions.size());
                kept.dimensions.push_back(im.dimensions[e.record]);
                break;
            case static_cast<int>(EntityType::Text):
                k.record = imageIndex(kept.texts.size());
                // The old images may be emptied here, as they are replaced at the end.
                kept.texts.push_back(std::move(im.texts[e.record]));
                break;
            case static_cast<int>(EntityType::Polyline): {
                PathRec p = std::move(im.paths[e.record]);
                // Taken before firstPoint is rewritten for the new arena.
                const auto* from = im.arena.data() + p.firstPoint;
                p.firstPoint = imageIndex(kept.arena.size());
                kept.arena.insert(kept.arena.end(), from, from + p.pointCount);
                k.record = imageIndex(kept.paths.size());
                kept.paths.push_back(std::move(p));
                break;
            }
            case static_cast<int>(EntityType::Surface): {
                SurfaceRec s = std::move(im.surfaces[e.record]);
                // Kept aside, since the loops are still read from the old list after the record
                // points into the new one.
                const std::uint32_t firstLoop = s.firstLoop;
                s.firstLoop = imageIndex(kept.loops.size());
                for (std::uint32_t l = 0; l < s.loopCount; ++l) {
                    const LoopRef& loop = im.loops[firstLoop + l];
                    const auto* from = im.arena.data() + loop.firstPoint;
                    kept.loops.push_back({imageIndex(kept.arena.size()), loop.pointCount});
                    kept.arena.insert(kept.arena.end(), from, from + loop.pointCount);
                }
                k.record = imageIndex(kept.surfaces.size());
                kept.surfaces.push_back(std::move(s));
                break;
            }
            // An entry for an absent entity has no record and is kept as it is.
            default: break;
        }
        kept.entries.push_back(k);
    }
    kept.compact();
    im = std::move(kept);
}

// The id must be in the store, as the result of find is used at once. The Ref is copied because
// erase removes it from the map.
void GeometryStore::eraseForImage(std::uint64_t id) {
    const Ref r = *find(id);
    erase(id);
    // A record at the end of its list goes with its points, so that taking back an addition leaves nothing.
    const auto pop = [&](auto& list) {
        // Only the last record may go; taking one from the middle would shift the indexes that
        // refs holds.
        if (r.index + 1 == list.size()) list.pop_back();
    };
    switch (r.kind) {
        case EntityType::Line: pop(lines); break;
        case EntityType::Point: pop(points); break;
        case EntityType::Dimension: pop(dimensions); break;
        case EntityType::Text: pop(texts); break;
        case EntityType::Polyline:
        case EntityType::Curve:
            if (r.index + 1 == paths.size()) {
                const PathRec& p = paths.back();
                // The points are cut off only when they end the arena, so those of other entities
                // stay in place.
                if (std::uint64_t{p.firstPoint} + p.pointCount == pointArena.size()) pointArena.resize(p.firstPoint);
                paths.pop_back();
            }
            break;
        case EntityType::Surface:
            if (r.index + 1 == surfaces.size()) {
                const SurfaceRec& s = surfaces.back();
                if (std::uint64_t{s.firstLoop} + s.loopCount == loopArena.size()) {
                    // Without loops there is no first or last one to look at.
                    if (s.loopCount > 0) {
                        const LoopRef& first = loopArena[s.firstLoop];
                        const LoopRef& last = loopArena[s.firstLoop + s.loopCount - 1];
                        // Testing the last loop and cutting at the first relies on the points of a
                        // surface's loops lying one after another.
                        if (std::uint64_t{last.firstPoint} + last.pointCount == pointArena.size())
                            pointArena.resize(first.firstPoint);
                    }
                    loopArena.resize(s.firstLoop);
                }
                // The record goes last, as s refers to it until here.
                surfaces.pop_back();
            }
            break;
        case EntityType::None: break;
    }
}

namespace {

// Where a record goes back: its old place when the store still holds it there erased, else the end. A record
// put at the end below a higher id leaves the list out of id order, which the store must then know.
template <class Rec>
std::uint32_t placeRecord(std::vector<Rec>& list, Rec rec, std::uint32_t slot, bool& outOfOrder) {
    // A slot may be gone or used by another entity by now, so id and dead mark are both checked
    // before it is filled again.
    if (slot < list.size() && list[slot].id == rec.id && !list[slot].alive) {
        list[slot] = std::move(rec);
        return slot;
    }
    if (list.size() > kU32Max) throw std::length_error("too many records");
    // If the list ends with id 12 and id 5 goes behind it, the list is no longer in id order.
    if (!list.empty() && list.back().id > rec.id) outOfOrder = true;
    list.push_back(std::move(rec));
    return static_cast<std::uint32_t>(list.size() - 1);
}

}  // namespace

// Brings one entity to the state of its image. The image itself is only read, and the points are
// copied into the store's arena.
void GeometryStore::putImage(const EntityImages& im, const EntityImages::Entry& e) {
    // Putting back is an edit too, so a running recording and the box log learn of the state it
    // replaces.
    noteChange(e.id);
    const Ref* found = find(e.id);
    if (e.kind == EntityType::None) {
        if (found) eraseForImage(e.id);
        return;
    }
    // A line that has to become a text, say, cannot use its old record. It is erased, and the id
    // is then handled as absent.
    if (found && listOf(found->kind) != listOf(e.kind)) {
        eraseForImage(e.id);
        found = nullptr;
    }
    // In place when the id lives in the same list; else back in its old place or at the end.
    const bool inPlace = found != nullptr;
    const std::uint32_t at = inPlace ? found->index : e.slot;
    bool outOfOrder = false;
    std::uint32_t index = at;
    // Overwrites the live record, or lets placeRecord find a place and report the index, which can
    // differ from the slot.
    const auto put = [&](auto& list, auto rec) {
        rec.id = e.id;
        rec.alive = true;
        if (inPlace)
            list[at] = std::move(rec);
        else
            index = placeRecord(list, std::move(rec), at, outOfOrder);
    };
    // Points go where the record's points are when there are as many, else to the end of the arena.
    const auto placePoints = [&](std::span<const Vec2> pts, const LoopRef* old) -> std::uint32_t {
        // Four points go back over four; five would run into the points that follow and are added
        // at the end instead.
        if (old && old->pointCount == pts.size() &&
            std::uint64_t{old->firstPoint} + old->pointCount <= pointArena.size()) {
            std::copy(pts.begin(), pts.end(), pointArena.begin() + old->firstPoint);
            return old->firstPoint;
        }
        if (pointArena.size() + pts.size() > kU32Max)
            throw std::length_error("shared point arena exceeds 32-bit range");
        const auto first = static_cast<std::uint32_t>(pointArena.size());
        pointArena.insert(pointArena.end(), pts.begin(), pts.end());
        return first;
    };
    switch (e.kind) {
        case EntityType::Line: put(lines, im.lines[e.record]); break;
        case EntityType::Point: put(points, im.points[e.record]); break;
        case EntityType::Dimension: put(dimensions, im.dimensions[e.record]); break;
        case EntityType::Text: put(texts, im.texts[e.record]); break;
        case EntityType::Polyline:
        case EntityType::Curve: {
            PathRec rec = im.paths[e.record];
            const std::span<const Vec2> pts(im.arena.data() + rec.firstPoint, rec.pointCount);
            // An erased record still in its slot counts as the old one, so undoing an erase reuses
            // its points instead of growing the arena.
            const PathRec* old =
                inPlace ? &paths[at]
                        : (at < paths.size() && paths[at].id == e.id && !paths[at].alive ? &paths[at] : nullptr);
            const LoopRef oldPoints = old ? LoopRef{old->firstPoint, old->pointCount} : LoopRef{};
            rec.firstPoint = placePoints(pts, old ? &oldPoints : nullptr);
            put(paths, std::move(rec));
            break;
        }
        case EntityType::Surface: {
            SurfaceRec rec = im.surfaces[e.record];
            const SurfaceRec* old =
                inPlace ? &surfaces[at]
                        : (at < surfaces.size() && surfaces[at].id == e.id && !surfaces[at].alive ? &surfaces[at]
                                                                                                  : nullptr);
            // Loops are reused only when their number and each point count agree; one difference
            // sends all loops and points to the end of the arenas.
            bool sameShape = old && old->loopCount == rec.loopCount &&
                             std::uint64_t{old->firstLoop} + old->loopCount <= loopArena.size();
            for (std::uint32_t l = 0; sameShape && l < rec.loopCount; ++l)
                sameShape = loopArena[old->firstLoop + l].pointCount == im.loops[rec.firstLoop + l].pointCount;
            // Saved because rec.firstLoop is about to point into the store's loops, while the
            // image's loops are still to be read.
            const std::uint32_t imageLoops = rec.firstLoop;
            if (sameShape) {
                rec.firstLoop = old->firstLoop;
            } else {
                if (loopArena.size() + rec.loopCount > kU32Max)
                    throw std::length_error("surface loop arena exceeds 32-bit range");
                rec.firstLoop = static_cast<std::uint32_t>(loopArena.size());
                // Room for all loops is made at once, so they lie together as firstLoop and
                // loopCount require.
                loopArena.resize(loopArena.size() + rec.loopCount);
            }
            for (std::uint32_t l = 0; l < rec.loopCount; ++l) {
                const LoopRef& from = im.loops[imageLoops + l];
                LoopRef& to = loopArena[rec.firstLoop + l];
                const LoopRef keep = to;
                to.firstPoint =
                    placePoints({im.arena.data() + from.firstPoint, from.pointCount}, sameShape ? &keep : nullptr);
                to.pointCount = from.pointCount;
            }
            put(surfaces, std::move(rec));
            break;
        }
        case EntityType::None: break;
    }
    // Set after the record is placed, since a new record's index is known only then.
    refs.assign(e.id, Ref{e.kind, index});
    // A record overwritten in place has its id in the sorted list already.
    if (!inPlace) noteIdAdded(e.id);
    // Makes idsByType go through the sorted list from now on, as this record list no longer gives
    // rising ids.
    if (outOfOrder) idsReassigned = true;
    // A new entity must not get an id that is in use again. At the largest id nextId stays there
    // instead of wrapping to 0.
    if (e.id >= nextId) nextId = e.id == std::numeric_limits<std::uint64_t>::max() ? e.id : e.id + 1;
    markSpatialEntityDirty(e.id);
    bumpRevision();
}

// Putting the result into the same store takes the change back again, so one call serves both undo
// and redo.
EntityImages GeometryStore::exchange(EntityImages in) {
    EntityImages out;
    // The saved store comes in first and the single entries go on top of it: they were recorded
    // before the replacement and lead back to the start of the recording.
    if (in.whole) {
        // The result takes everything the store holds; the images' store comes in whole.
        Recording kept(std::move(static_cast<Recording&>(*this)));
        // Read before the store's content is moved away.
        const std::uint64_t handedOut = nextId;
        out.whole = std::make_shared<GeometryStore>(std::move(*this));
        // A store held by nobody else can be moved from; otherwise it is copied, so that the other
        // holders keep theirs.
        if (in.whole.use_count() == 1)
            *this = std::move(*in.whole);
        else
            *this = *in.whole;
        in.whole.reset();
        Recording::operator=(std::move(kept));  // not recording here, so it simply takes it back
        // A running recording also needs the replaced content, unless it already saved an older
        // one. It shares the store with the result.
        if (token_ != 0 && !before_.whole) before_.whole = out.whole;
        // With ids handed out up to 119 and a store coming back with nextId 90, the next new id is
        // still 120.
        nextId = std::max(nextId, handedOut);  // ids once handed out stay used
        bumpRevision();
    } else {
        out.entries.reserve(in.entries.size());
        // The images are all taken before the first entry is put back, so they describe the state
        // before the exchange.
        for (const EntityImages::Entry& e : in.entries) appendImage(out, e.id);
    }
    // Backwards, so that records added last are taken back first and leave the ends of their lists.
    for (auto it = in.entries.rbegin(); it != in.entries.rend(); ++it) putImage(in, *it);
    out.compact();
    return out;
}

// Counts reserved room rather than use, and includes what the running recording holds.
std::uint64_t GeometryStore::heldBytes() const {
    return listBytes(lines) + listBytes(paths) + listBytes(points) + listBytes(dimensions) + listBytes(texts) +
           listBytes(surfaces) + heapOf(pointArena) + heapOf(loopArena) + refs.heldBytes() + heapOf(sortedIds) +
           heapOf(spatialEntries) + heapOf(oversizedEntries) + heapOf(dirtyIds) + heapOf(spatialMarks) +
           heapOf(spatialMarkSummary) + before_.heldBytes() + seen_.heldBytes();
}

}  // namespace ov
