/*
 * Finds everything in a document that resembles the one selected object and replaces the selection
 * with it. Native geometry is reduced to a descriptor: points are sampled along the shape, the
 * distances between them are sorted, and sixteen quantiles are kept, so moving, turning or
 * mirroring a shape does not alter it while resizing does. The index caches descriptors by shape
 * class and instances by block definition, and selectSimilar calls ensure before it reads either.
 * Imported selections go to the document's semantic store instead. The entity signature is a
 * separate hash that the index does not use.
 */
#include "core/interaction/similar_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/geometry/cad_text_content.h"

namespace ov {

namespace {
constexpr std::uint64_t kImportedMatchLimit = 200000;
}  // namespace

namespace {

// Tied to the literals 24.0 and 23.0 in the sampling loop below, so the three change together.
constexpr std::size_t kSamples = 24;
// A fraction of the seed's largest sample distance, not a length in drawing units.
constexpr float kRmseLimit = 0.05f;

// Walks the path by arc length and appends exactly kSamples points, or none for an empty path.
// Vertex density therefore has no influence: a line split into ten collinear pieces gives the same
// samples as one piece, up to rounding.
void appendUniformPolylineSamples(std::span<const Vec2> points, bool closed, std::vector<Vec2>& out) {
    const std::size_t n = points.size();
    if (n == 0) return;
    if (n == 1) {
        out.insert(out.end(), kSamples, points[0]);
        return;
    }
    // A closed path has one more edge, from the last point back to the first, which the modulo
    // below supplies.
    const std::size_t edges = closed ? n : n - 1;
    std::vector<double> cumulative(edges + 1, 0.0);
    for (std::size_t k = 0; k < edges; ++k) {
        const Vec2 a = points[k];
        const Vec2 b = points[(k + 1) % n];
        cumulative[k + 1] = cumulative[k] + std::hypot(b.x - a.x, b.y - a.y);
    }
    const double total = cumulative[edges];
    // The negated comparison also catches NaN. A path without usable length repeats its first
    // point, which later gives no distance above zero and so no valid descriptor.
    if (!(total > 1e-15) || !std::isfinite(total)) {
        out.insert(out.end(), kSamples, points[0]);
        return;
    }
    for (std::size_t j = 0; j < kSamples; ++j) {
        // A closed path divides by 24 so that its start is not sampled twice; an open one divides
        // by 23 so that both ends are. A closed path of length 24 is sampled at 0, 1 up to 23, an
        // open one of length 23 at 0, 1 up to 23 as well, its end included.
        const double t = std::clamp(closed ? double(j) / 24.0 * total : double(j) / 23.0 * total, 0.0, total);
        // The last edge is the fallback for t equal to the total, where no cumulative length is
        // greater. The strict comparison below also steps over edges of zero length.
        std::size_t e = edges - 1;
        for (std::size_t k = 0; k < edges; ++k)
            if (cumulative[k + 1] > t) {
                e = k;
                break;
            }
        const double len = cumulative[e + 1] - cumulative[e];
        const double f = len > 1e-15 ? std::clamp((t - cumulative[e]) / len, 0.0, 1.0) : 0.0;
        const Vec2 a = points[e];
        const Vec2 b = points[(e + 1) % n];
        out.push_back(Vec2{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)});
    }
}

// The result alone cannot tell an open path from one that could not be read, hence the separate
// flag.
bool pathClosed(const GeometryStore& store, std::uint64_t id, bool& readable) {
    const PathRec* path = store.pathView(id);
    readable = path != nullptr;
    return path && path->closed;
}

// Yields 24 points for lines, paths and surfaces, three for a dimension, one for a point, and
// nothing for other kinds or unreadable records. An empty result makes the entity unsearchable.
std::vector<Vec2> entityShapeSamples(const Document& doc, std::uint64_t id) {
    const GeometryStore& store = doc.geometry;
    std::vector<Vec2> out;
    switch (store.typeOf(id)) {
        case EntityType::Line:
            if (const LineRec* line = store.lineView(id)) {
                const Vec2 ends[2] = {line->a, line->b};
                appendUniformPolylineSamples(ends, false, out);
            }
            break;
        case EntityType::Polyline:
        case EntityType::Curve: {
            bool readable = false;
            const bool closed = pathClosed(store, id, readable);
            if (readable) appendUniformPolylineSamples(store.pathPointSpan(id), closed, out);
            break;
        }
        case EntityType::Surface:
            // Only the first loop is sampled. Further loops count through their number, which
            // shapeClassOf puts into the class.
            if (store.surfaceLoopCount(id) > 0) appendUniformPolylineSamples(store.surfaceLoopSpan(id, 0), true, out);
            break;
        case EntityType::Point:
            if (const auto p = store.point(id)) out.push_back(p->position);
            break;
        case EntityType::Dimension:
            if (const auto d = store.dimension(id)) out.insert(out.end(), {d->p1, d->p2, d->p3});
            break;
        default: break;
    }
    return out;
}

// Only entities of equal class are ever compared. A line and an open path share class 1, so a
// straight polyline can match a line, while closed paths stay apart. Zero means the kind has no
// descriptor.
std::uint32_t shapeClassOf(const GeometryStore& store, std::uint64_t id) {
    switch (store.typeOf(id)) {
        case EntityType::Line: return 1;
        case EntityType::Polyline:
        case EntityType::Curve: {
            bool readable = false;
            return pathClosed(store, id, readable) ? 257 : 1;
        }
        case EntityType::Surface:
            // The loop count sits above the low 16 bits: three loops give 2 + 196608 = 196610.
            // Counts of 255 and more share one class.
            return 2 + 65536u * static_cast<std::uint32_t>(std::min<std::uint64_t>(store.surfaceLoopCount(id), 255));
        case EntityType::Dimension: return 3;
        case EntityType::Point: return 4;
        default: return 0;
    }
}

// FNV-1a over 64-bit words.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001b3ull; }

// Rounds to millionths so that tiny arithmetic noise seldom changes a hash: 1.2345678 becomes
// 1234568. The clamp keeps the product within a signed 64-bit integer, and all non-finite values
// map to one fixed word.
std::uint64_t q(double x) {
    if (!std::isfinite(x)) return 0x7ff8000000000000ull;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::llround(std::clamp(x, -9.22e12, 9.22e12) * 1e6)));
}

// Keeps the exact bit pattern, so values that differ in the last bit, or 0.0 and -0.0, hash
// differently.
std::uint64_t bitsOf(double x) {
    std::uint64_t v = 0;
    static_assert(sizeof v == sizeof x);
    std::memcpy(&v, &x, sizeof v);
    return v;
}

}  // namespace

SuchShapeDescriptor suchShapeDescriptor(const Document& document, std::uint64_t id) {
    SuchShapeDescriptor d;
    const GeometryStore& store = document.geometry;
    if (!store.exists(id)) return d;
    d.shapeClass = shapeClassOf(store, id);
    if (d.shapeClass == 0) return d;
    const std::vector<Vec2> samples = entityShapeSamples(document, id);
    if (samples.empty()) return d;
    // A lone point has no distances. Scale 1 lets it pass the scale test in suchShapeRmse, and no
    // quantile is written.
    if (samples.size() == 1) {
        d.scale = 1.0f;
        d.valid = true;
        return d;
    }
    std::vector<double> distances;
    distances.reserve(samples.size() * (samples.size() - 1) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (std::size_t j = i + 1; j < samples.size(); ++j) {
            const double dist = std::hypot(samples[j].x - samples[i].x, samples[j].y - samples[i].y);
            if (std::isfinite(dist)) distances.push_back(dist);
        }
    if (distances.empty()) return d;
    std::sort(distances.begin(), distances.end());
    const double largest = distances.back();
    // Shapes whose samples all coincide stay invalid, since their scale would be a zero divisor in
    // the comparison.
    if (!(largest > 1e-15) || !std::isfinite(largest)) return d;
    const std::size_t n = distances.size();
    for (std::size_t k = 0; k < 16; ++k) {
        // Spreads sixteen positions evenly from the smallest to the largest distance and
        // interpolates between neighbours. With 24 samples there are 276 distances, so k = 1 lands
        // at 18.33: two thirds of entry 18 plus one third of entry 19.
        const double p = double(k) * double(n - 1) / 15.0;
        const auto lo = static_cast<std::size_t>(std::floor(p));
        const auto hi = static_cast<std::size_t>(std::ceil(p));
        const double w = p - double(lo);
        d.quantiles[k] = static_cast<float>(w * distances[hi] + (1.0 - w) * distances[lo]);
    }
    d.scale = static_cast<float>(largest);
    d.valid = true;
    return d;
}

// Divides by the seed's scale, so swapping the arguments can change the result. If every quantile
// differs by 4 and the seed's scale is 100, the error is 0.04. Infinity stands for pairs that
// cannot be compared.
float suchShapeRmse(const SuchShapeDescriptor& seed, const SuchShapeDescriptor& other) {
    if (!seed.valid || !other.valid || seed.shapeClass != other.shapeClass || !(seed.scale > 1e-12f))
        return std::numeric_limits<float>::infinity();
    double sum = 0.0;
    for (std::size_t k = 0; k < 16; ++k) {
        const double diff = double(other.quantiles[k]) - double(seed.quantiles[k]);
        sum += diff * diff;
    }
    return static_cast<float>(std::sqrt(sum / 16.0) / double(seed.scale));
}

// Hashes the kind and the coordinates relative to a first point, so a moved copy keeps its
// signature but a rotated, resized or reversed one normally does not. Zero is reserved for a
// missing or unreadable entity.
std::uint64_t suchEntitySignature(const Document& document, std::uint64_t id) {
    const GeometryStore& store = document.geometry;
    if (!store.exists(id)) return 0;
    const EntityType kind = store.typeOf(id);
    std::uint64_t h = mix(0x14650fb0739d0383ull, static_cast<std::uint64_t>(kind));
    switch (kind) {
        case EntityType::Line: {
            const LineRec* line = store.lineView(id);
            if (!line) return 0;
            h = mix(mix(h, q(line->b.x - line->a.x)), q(line->b.y - line->a.y));
            break;
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            bool readable = false;
            const bool closed = pathClosed(store, id, readable);
            const std::span<const Vec2> points = readable ? store.pathPointSpan(id) : std::span<const Vec2>{};
            // The point count goes in before the points. With an empty span the loop does not run,
            // so points[0] is not read.
            h = mix(mix(h, points.size()), closed ? 1 : 0);
            for (const Vec2 p : points) h = mix(mix(h, q(p.x - points[0].x)), q(p.y - points[0].y));
            break;
        }
        case EntityType::Surface: {
            const std::uint64_t loops = store.surfaceLoopCount(id);
            h = mix(h, loops);
            std::optional<Vec2> r;
            // All loops are measured from the first point of the first non-empty loop, so shifting
            // a hole within its outline changes the hash. When no loop has points, r stays empty
            // and is not dereferenced below.
            for (std::uint64_t l = 0; l < loops && !r; ++l)
                if (const auto span = store.surfaceLoopSpan(id, l); !span.empty()) r = span[0];
            for (std::uint64_t l = 0; l < loops; ++l) {
                const std::span<const Vec2> span = store.surfaceLoopSpan(id, l);
                h = mix(h, span.size());
                for (const Vec2 p : span) h = mix(mix(h, q(p.x - r->x)), q(p.y - r->y));
            }
            break;
        }
        case EntityType::Dimension: {
            const auto d = store.dimension(id);
            if (!d) return 0;
            for (const double v : {d->p2.x - d->p1.x, d->p2.y - d->p1.y, d->p3.x - d->p1.x, d->p3.y - d->p1.y})
                h = mix(h, q(v));
            break;
        }
        case EntityType::Text: {
            const TextRec* text = store.textView(id);
            if (!text) return 0;
            for (const double v : {text->height, text->rotation, text->referenceWidth, text->lineSpacing})
                h = mix(h, bitsOf(v));
            h = mix(h, text->multiline ? 1 : 0);
            // Texts that read alike are alike, whatever codes they were written with.
            const ShownText shown(text->text, text->multiline);
            // The cast stops bytes above 127 from being sign-extended where char is signed.
            for (const char c : shown.text()) h = mix(h, static_cast<unsigned char>(c));
            break;
        }
        // Kinds without a case, points among them, are hashed by kind alone and so share one
        // signature.
        default: break;
    }
    return h == 0 ? 1 : h;
}

void SuchObjectIndex::ensure(const Document& document) {
    const GeometryStore& store = document.geometry;
    // Both stamps must match, because entities and block instances are indexed in the same pass.
    if (store.revision == geometryRevision && document.blocks.serial == blockSerial) return;
    classGroups.clear();
    descriptors.clear();
    definitionInstances.clear();
    classGroups.reserve(8);
    descriptors.reserve(2 * store.liveCount() + 1);
    definitionInstances.reserve(2 * document.blocks.definitions.size() + 1);
    for (const std::uint64_t id : store.entityIds()) {
        if (const EntityStyle* style = store.styleView(id); style && (style->flags & style_flags::kComponentOnly))
            continue;
        const SuchShapeDescriptor d = suchShapeDescriptor(document, id);
        // Text and degenerate shapes drop out here, so a failed lookup in descriptors means
        // unsupported. Both maps are filled together, which lets selectSimilar call at() for any
        // id of a group.
        if (!d.valid) continue;
        classGroups[d.shapeClass].push_back(id);
        descriptors.emplace(id, d);
    }
    for (const BlockInstance& instance : document.blocks.instances)
        if (instance.id != 0 && instance.definitionId != 0)
            definitionInstances[instance.definitionId].push_back(instance.id);
    // The stamps are set last: an exception during the build leaves the old ones in place and the
    // next call builds again.
    geometryRevision = store.revision;
    blockSerial = document.blocks.serial;
    ++builds;
}

// The selection must hold exactly one object of one kind. The early refusals set a reason and
// leave the selection as it was; otherwise the matches replace it and the other kinds are cleared.
SuchSearchResult SuchObjectIndex::selectSimilar(Document& document) {
    SuchSearchResult result;
    const bool natives = !document.selectedEntities.empty();
    const bool imported = !document.selectedImported.empty();
    if (!document.selectedBlockInstances.empty()) {
        if (natives || imported) {
            result.reason = "ambiguous";
            return result;
        }
        if (document.selectedBlockInstances.size() != 1) {
            result.reason = "requires-single-selection";
            return result;
        }
        ensure(document);
        const BlockInstance* instance = document.blocks.instance(document.selectedBlockInstances.front());
        if (!instance) {
            result.reason = "block-missing";
            return result;
        }
        if (const auto it = definitionInstances.find(instance->definitionId); it != definitionInstances.end())
            result.blockInstanceIds = it->second;
        result.groupKey = instance->definitionId;
        result.reason = "block-definition";
        document.selectedEntities.clear();
        document.selectedImported.clear();
        document.selectedBlockInstances = result.blockInstanceIds;
        return result;
    }
    // Equal means both kinds are selected or neither is, so an empty selection is reported as
    // ambiguous too.
    if (natives == imported) {
        result.reason = "ambiguous";
        return result;
    }
    if (imported) {
        if (!document.semanticStore || document.selectedImported.size() != 1) {
            result.reason = "requires-single-selection";
            return result;
        }
        std::vector<DwgSemanticSelectionRef> found =
            document.semanticStore->similarOccurrences(document.selectedImported.front(), kImportedMatchLimit);
        result.semanticMatchCount = found.size();
        // The count and the key are read before found is moved into the selection.
        result.groupKey = found.empty() ? 0 : found.front().semanticId;
        result.reason = "dwg-semantic-prototype";
        document.selectedEntities.clear();
        document.selectedBlockInstances.clear();
        document.selectedImported = std::move(found);
        return result;
    }
    if (document.selectedEntities.size() != 1) {
        result.reason = "requires-single-selection";
        return result;
    }
    const std::uint64_t seed = document.selectedEntities.front();
    ensure(document);
    // Text has no descriptor either; testing it before the lookup gives it its own reason.
    if (document.geometry.typeOf(seed) == EntityType::Text) {
        result.reason = "unsupported-text";
        return result;
    }
    const auto seedIt = descriptors.find(seed);
    if (seedIt == descriptors.end()) {
        result.reason = "unsupported-geometry";
        return result;
    }
    const SuchShapeDescriptor seedDescriptor = seedIt->second;
    result.groupKey = seedDescriptor.shapeClass;
    struct Match {
        std::uint64_t id;
        float error;
    };
    std::vector<Match> matches;
    if (seedDescriptor.scale > 1e-12f) {
        // Candidates must be selectable even while a block is being edited: the index holds no definition
        // components, so anything else found here would be hidden objects a following command acts on unseen.
        for (const std::uint64_t id : classGroups[seedDescriptor.shapeClass]) {
            if (!document.entitySelectable(id)) continue;
            const float error = id == seed ? 0.0f : suchShapeRmse(seedDescriptor, descriptors.at(id));
            if (std::isfinite(error) && error <= kRmseLimit) matches.push_back({id, error});
        }
    }
    // Ties fall back to the id, so the order does not depend on the index. A seed 9 with error 0,
    // an exact copy 4 and an entity 2 with error 0.01 come out as 4, 9, 2.
    std::sort(matches.begin(), matches.end(),
              [](const Match& a, const Match& b) { return a.error != b.error ? a.error < b.error : a.id < b.id; });
    for (const Match& m : matches) {
        result.entityIds.push_back(m.id);
        result.errors.push_back(m.error);
        result.worstError = std::max(result.worstError, m.error);
    }
    document.selectedBlockInstances.clear();
    document.selectedImported.clear();
    document.selectedEntities = result.entityIds;
    result.reason = "geometry-rmse";
    return result;
}

}  // namespace ov
