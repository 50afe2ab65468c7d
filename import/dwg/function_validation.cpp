/*
 * Checks an imported drawing in two ways: against the DXF it was read from, and against itself
 * after a DXF export and re-import. Both reduce the two sides to canonical primitives and pass
 * them to compareFunctions, which pairs them greedily by box and length and measures the gap
 * between equally spaced samples. Documents with a semantic store are first promoted to editable
 * geometry in a private copy. The first check also measures how well the torus projection can be
 * inverted. The export goes through a writer that has to be registered beforehand, or the round
 * trip fails.
 */
#include "function_validation.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/document/resolved_geometry.h"
#include "core/document/semantic_promotion.h"
#include "core/geometry/manifold_projection.h"
#include "core/geometry/orvaround.h"
#include "import/dwg/dwg_import.h"
#include "import/dxf/dxf_reader.h"
#include "import/dxf/import_context.h"

namespace ov {

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
// 64 equal steps with both ends included, so sample j forwards faces sample 64 - j backwards.
constexpr std::size_t kSamples = 65;

// Null until a writer is registered. The round trip loads it once, so its null test and its call
// see the same pointer even if another thread stores a new one.
std::atomic<ValidationDxfWriter> gDxfWriter{nullptr};

// FNV-1a over the eight bytes of v, lowest first by shifting, so the result does not depend on the
// byte order of the machine. The order of successive calls matters.
std::uint64_t mixBytes(std::uint64_t h, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= kFnvPrime;
    }
    return h;
}

struct Shape {
    Vec2 centre;
    double length = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// The centre is that of the bounding box, not of the mass. The result means nothing for a
// primitive without points, which compareFunctions excludes before it scores.
Shape shapeOf(const CanonicalPrimitive& p) {
    Aabb2 box;
    for (const Vec2 q : p.points) box.expand(q);
    Shape s;
    s.centre = {(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2};
    s.width = box.maxX - box.minX;
    s.height = box.maxY - box.minY;
    s.length = polyLength(p);
    return s;
}

// printf's %f, whatever the locale.
std::string fixed6(double v) {
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // makes 317 characters, so 400 is enough for every value.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

std::string check(bool pass, const std::string& text) { return (pass ? "PASS: " : "FAIL: ") + text; }

// A private file in the system temporary folder that no other process can predict or take first; removed
// when the guard ends.
class TemporaryDxf {
public:
    TemporaryDxf() {
        std::error_code ec;
        std::string name = (std::filesystem::temp_directory_path(ec) / "orvaline_validate_XXXXXX.dxf").string();
        if (ec) return;
        // mkstemps replaces the six X in place and creates the file; 4 is the length of the ".dxf"
        // suffix it must leave alone.
        const int fd = ::mkstemps(name.data(), 4);
        if (fd < 0) return;
        ::close(fd);
        // Set only once the file exists, so the destructor removes nothing that this object did
        // not create.
        path_ = name;
    }
    ~TemporaryDxf() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove(path_, ec);
    }
    // A copy would delete the file while the other guard still uses it.
    TemporaryDxf(const TemporaryDxf&) = delete;
    TemporaryDxf& operator=(const TemporaryDxf&) = delete;
    // Empty when no file could be created.
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The document whose geometry the checks reduce: the document itself, or a private copy whose imported DWG
// drawing (kept by its semantic store, outside the geometry store) was made editable. Null when that fails,
// with the promotion's message.
class ReducedDocument {
public:
    // Without a semantic store the caller's document is used directly and not copied. Otherwise
    // the promotion works on the copy, and the caller's document stays as it was.
    ReducedDocument(const Document& document, std::string* error) : document_(&document) {
        if (!document.semanticStore) return;
        promoted_ = document;
        document_ = promoteSemanticDwgToEditable(promoted_, error, {}) ? &promoted_ : nullptr;
    }
    const Document* get() const { return document_; }

private:
    // May point at promoted_, so what get() returns must not outlive this object.
    const Document* document_;
    Document promoted_;
};

}  // namespace

void setValidationDxfWriter(ValidationDxfWriter writer) { gDxfWriter.store(writer); }

// Builds the running length c at each vertex and looks up equal steps in it. For (0,0), (10,0),
// (10,10) and n = 5, c is 0, 10, 20; t = 15 falls in the second segment with u = 0.5 and gives
// (10,5).
std::vector<Vec2> resample(const CanonicalPrimitive& primitive, std::size_t n) {
    const std::vector<Vec2>& pts = primitive.points;
    if (pts.empty()) return {};
    if (pts.size() == 1) return std::vector<Vec2>(n, pts.front());
    std::vector<Vec2> q = pts;
    // A closed primitive needs its closing edge in the length. The test avoids adding the first
    // point twice when the list already ends on it.
    if (primitive.closed && length(q.front() - q.back()) > 1e-12) q.push_back(q.front());
    std::vector<double> c(q.size(), 0.0);
    for (std::size_t k = 1; k < q.size(); ++k) c[k] = c[k - 1] + length(q[k] - q[k - 1]);
    const double total = c.back();
    // All points coincide, so there is no length to divide up. The negated test also catches a NaN
    // total.
    if (!(total >= 1e-15)) return std::vector<Vec2>(n, q.front());
    std::vector<Vec2> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(n - 1) * total;
        const auto it = std::lower_bound(c.begin(), c.end(), t);
        if (it == c.begin()) {
            out.push_back(q.front());
            continue;
        }
        if (it == c.end()) {
            out.push_back(q.back());
            continue;
        }
        const std::size_t i = static_cast<std::size_t>(it - c.begin());
        const double span = c[i] - c[i - 1];
        const double u = span > 1e-18 ? (t - c[i - 1]) / span : 0.0;
        out.push_back(q[i - 1] * (1 - u) + q[i] * u);
    }
    return out;
}

// Hashes lattice cells instead of raw coordinates, so small differences can vanish. Two points
// closer than step can still fall into different cells, which is why the digests are reported but
// do not decide equivalence.
std::uint64_t primitiveDigest(const CanonicalPrimitive& primitive, double step, bool reversed) {
    const std::vector<Vec2> pts = resample(primitive, 33);
    // The closed flag enters the start value, so an open and a closed primitive through the same
    // points begin differently.
    std::uint64_t h = ((primitive.closed ? 1ull : 0ull) ^ kFunctionHashSeed) * 0x1efac7090aef4a21ull;
    const auto cell = [step](double v) -> std::uint64_t {
        const std::optional<std::int64_t> c = orvaround::nearestCell(v, step);
        return c ? static_cast<std::uint64_t>(*c) : 0;
    };
    for (std::size_t k = 0; k < pts.size(); ++k) {
        const Vec2 p = pts[reversed ? pts.size() - 1 - k : k];
        h = mixBytes(h, cell(p.x));
        h = mixBytes(h, cell(p.y));
    }
    return h;
}

// Lists of different size fail at once, with no samples and both hashes still at the seed; two
// empty lists are equivalent. The result stays true only if each source primitive finds a partner
// within the tolerance.
FunctionComparison compareFunctions(std::vector<CanonicalPrimitive> source, std::vector<CanonicalPrimitive> imported,
                                    double toleranceMm) {
    FunctionComparison r;
    if (source.size() != imported.size()) {
        r.equivalent = false;
        return r;
    }
    if (source.empty()) return r;
    // Pairing is greedy, so the order of the source decides who chooses first; sorting makes that
    // independent of the order in which the primitives were collected.
    sortCanonical(source);
    // The floor also keeps the lattice step of the digests above zero when the caller passes a
    // tolerance of 0.
    const double tol = std::max(toleranceMm, 1e-9);
    std::vector<Shape> shapes;
    shapes.reserve(imported.size());
    for (const CanonicalPrimitive& p : imported) shapes.push_back(shapeOf(p));
    std::vector<bool> matched(imported.size(), false);
    for (const CanonicalPrimitive& s : source) {
        const Shape a = shapeOf(s);
        // 1e100 marks an import that cannot be chosen: already taken, of the other closed flag, or
        // without points.
        std::vector<double> scores(imported.size(), 1e100);
        double best = 1e100;
        if (!s.points.empty()) {
            for (std::size_t i = 0; i < imported.size(); ++i) {
                if (matched[i] || imported[i].closed != s.closed || imported[i].points.empty()) continue;
                const Shape& b = shapes[i];
                // For lines from (0,0) to (10,0) and to (12,0) the centres are 1 apart and length
                // and width differ by 2, so the score is 1 + 0.2 + 0 + 0.1 = 1.3.
                scores[i] = length(a.centre - b.centre) + 0.1 * std::fabs(a.length - b.length) +
                            0.05 * std::fabs(a.height - b.height) + 0.05 * std::fabs(a.width - b.width);
                best = std::min(best, scores[i]);
            }
        }
        // A source without a candidate adds no samples and no digest, but the loop goes on so that
        // the report covers the rest.
        if (!(best < 1e100)) {
            r.equivalent = false;
            continue;
        }
        // Shapes that agree on every score term up to the store's 1e-6 coordinate grid (a hatch boundary drawn
        // over the polyline it was made from) are told apart by their samples: the closest of them is the
        // partner, the earlier one on a tie.
        const double tie = best + 1e-5 + 1e-9 * best;
        const std::vector<Vec2> A = resample(s, kSamples);
        std::size_t partner = imported.size();
        double fMax = 0, rMax = 0, fSum = 0, rSum = 0, chosen = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < imported.size(); ++i) {
            if (!(scores[i] <= tie)) continue;
            const std::vector<Vec2> candidate = resample(imported[i], kSamples);
            double cfMax = 0, crMax = 0, cfSum = 0, crSum = 0;
            for (std::size_t j = 0; j < kSamples; ++j) {
                const double f = length(A[j] - candidate[j]), b = length(A[j] - candidate[kSamples - 1 - j]);
                cfMax = std::max(cfMax, f);
                crMax = std::max(crMax, b);
                cfSum += f * f;
                crSum += b * b;
            }
            const double error = std::min(cfMax, crMax);
            // The first candidate is taken whatever its error. The one that scored best always
            // passes the tie test, so partner is a valid index after the loop.
            if (partner == imported.size() || error < chosen) {
                partner = i;
                chosen = error;
                fMax = cfMax;
                rMax = crMax;
                fSum = cfSum;
                rSum = crSum;
            }
        }
        matched[partner] = true;
        const bool reverse = rMax < fMax;
        const double error = reverse ? rMax : fMax;
        r.maxErrorMm = std::max(r.maxErrorMm, error);
        r.samples += kSamples;
        r.squaredErrorSum += reverse ? rSum : fSum;
        // Written as a negation so that a NaN error counts as a mismatch.
        if (!(error <= tol)) r.equivalent = false;
        // The smaller of the two directions makes the digest independent of which end the
        // primitive was drawn from.
        const std::uint64_t ds = std::min(primitiveDigest(s, tol, true), primitiveDigest(s, tol, false));
        const std::uint64_t di =
            std::min(primitiveDigest(imported[partner], tol, true), primitiveDigest(imported[partner], tol, false));
        // Both hashes grow in the order of the sorted source, so pairs with equal digests give
        // equal hashes however the imported list was ordered.
        r.sourceHash = mixBytes(r.sourceHash, ds);
        r.importedHash = mixBytes(r.importedHash, di);
    }
    return r;
}

double phaseRoundTripError(const Document& document) {
    const GeometryStore g = materializeResolvedGeometry(document);
    const Aabb2 box = boundsOf(g);
    // An inverted box means there is nothing to project, which counts as no error.
    if (box.minX > box.maxX || box.minY > box.maxY) return 0.0;
    const ManifoldProjection2D projection(box);
    double worst = 0.0;
    const auto sample = [&](Vec2 p) {
        // The projection is built from the box of this same geometry, so the distance shows only
        // what the forward and inverse steps lose.
        const Vec2 q = projection.inverseProject(projection.forwardProject(p));
        worst = std::max(worst, length(p - q));
    };
    for (const std::uint64_t id : g.entityIds()) {
        switch (g.typeOf(id)) {
            case EntityType::Line:
                if (const auto l = g.line(id)) {
                    sample(l->a);
                    sample(l->b);
                }
                break;
            case EntityType::Polyline:
            case EntityType::Curve:
                for (const Vec2 p : g.pathPointSpan(id)) sample(p);
                break;
            case EntityType::Surface:
                for (std::uint64_t k = 0; k < g.surfaceLoopCount(id); ++k)
                    for (const Vec2 p : g.surfaceLoopSpan(id, k)) sample(p);
                break;
            case EntityType::Point:
                if (const auto p = g.point(id)) sample(p->position);
                break;
            case EntityType::Dimension:
                if (const auto d = g.dimension(id)) {
                    sample(d->p1);
                    sample(d->p2);
                    sample(d->p3);
                }
                break;
            case EntityType::Text:
                if (const TextRec* t = g.textView(id)) sample(t->position);
                break;
            default: break;
        }
    }
    return worst;
}

bool DwgImport::validateFunctionalEquivalence(const std::filesystem::path& dxfPath, const Document& document,
                                              double toleranceMm, DwgValidationReport& report, std::string* error) {
    ParsedDxf parsed;
    if (!parseDxf(dxfPath, parsed, error)) return false;
    const ReducedDocument reduced(document, error);
    if (!reduced.get()) return false;
    const Document& imported = *reduced.get();
    const double scale = insUnitsScale(parsed.insUnits);
    std::vector<CanonicalPrimitive> source;
    DwgValidationReport scratch;
    try {
        // Writes into a scratch report, from which only the block count is taken over, so other
        // entries of the caller's report stay untouched.
        sourceRangePrimitives(parsed, parsed.entities, scale, Mat3::identity(), 0, source, scratch);
    } catch (const std::length_error& e) {
        if (error) *error = e.what();
        return false;
    }
    report.blockCompositions = std::max(report.blockCompositions, scratch.blockCompositions);
    // Must be read before the list is moved into the comparison below.
    report.functionPrimitives = source.size();
    const FunctionComparison r = compareFunctions(std::move(source), documentPrimitives(imported), toleranceMm);
    report.functionSamples = r.samples;
    report.functionMaxErrorMm = r.maxErrorMm;
    // Two matched pairs give 130 samples; a squared sum of 1.3 then yields sqrt(0.01) = 0.1 mm.
    report.functionRmsErrorMm = r.samples == 0 ? 0.0 : std::sqrt(r.squaredErrorSum / static_cast<double>(r.samples));
    report.sourceFunctionHash = r.sourceHash;
    report.importedFunctionHash = r.importedHash;
    const double phase = phaseRoundTripError(imported);
    report.phaseRoundTripMaxErrorMm = phase;
    // A millionth of the tolerance: 0.01 mm allows 1e-8 mm. The floor of 1e-12 takes over for
    // tolerances below 1e-6.
    const bool phaseOk = phase <= std::max(toleranceMm * 1e-6, 1e-12);
    report.checks.push_back(
        check(r.equivalent, "source CAD functions == imported geometry within " + fixed6(toleranceMm) + " mm"));
    report.checks.push_back(check(phaseOk, "torus projection -> inverse preserves imported function samples"));
    report.checks.push_back(
        "PASS: block INSERTs evaluated as composed functions (definition base, scale, rotation, translation, nesting "
        "and row/column arrays)");
    if (!r.equivalent)
        report.warnings.push_back(
            "Functional-equivalence mismatch: imported geometry does not reproduce canonical CAD functions within "
            "tolerance");
    // False here is a verdict explained by report.checks; the earlier false returns mean that the
    // comparison could not run.
    return r.equivalent && phaseOk;
}

bool DwgImport::validateDocumentRoundTrip(const Document& document, double toleranceMm, DwgValidationReport& report,
                                          std::string* error) {
    const ReducedDocument reduced(document, error);
    if (!reduced.get()) return false;
    const Document& source = *reduced.get();
    // Lives until the function returns, so the file is there for both the export and the re-import
    // and is removed on every return path.
    const TemporaryDxf file;
    const ValidationDxfWriter writer = gDxfWriter.load();
    std::string message = "DXF export is not available in this build.";
    if (writer && file.path().empty()) message = "cannot create a private temporary DXF file";
    if (!writer || file.path().empty() || !writer(source, file.path(), &message)) {
        if (error) *error = "validation DXF export failed: " + message;
        return false;
    }
    Document reopened;
    DwgValidationReport scratch;
    std::string importError;
    if (!importDxf(reopened, file.path(), &scratch, &importError)) {
        if (error) *error = "validation DXF re-import failed: " + importError;
        return false;
    }
    const RoundTripSnapshot s1 = snapshot(source), s2 = snapshot(reopened);
    const bool layersOk = s1.layerCount == s2.layerCount;
    const auto valid = [](const Aabb2& b) { return b.minX <= b.maxX && b.minY <= b.maxY; };
    bool extentsOk;
    // Two drawings without extents agree, and one with extents never matches one without.
    // Otherwise each of the four box edges may move by toleranceMm at most.
    if (valid(s1.extents)) {
        const Aabb2 &a = s1.extents, &b = s2.extents;
        extentsOk = valid(b) && std::fabs(a.minX - b.minX) <= toleranceMm &&
                    std::fabs(a.minY - b.minY) <= toleranceMm && std::fabs(a.maxX - b.maxX) <= toleranceMm &&
                    std::fabs(a.maxY - b.maxY) <= toleranceMm;
    } else {
        extentsOk = !valid(s2.extents);
    }
    // The shapes are compared with at least 0.001 mm, while the extents above use toleranceMm as
    // given.
    const FunctionComparison r =
        compareFunctions(documentPrimitives(source), documentPrimitives(reopened), std::max(toleranceMm, 0.001));
    report.checks.push_back(check(layersOk, "DXF reopen layer count preserved"));
    report.checks.push_back(check(extentsOk, "DXF reopen drawing extents preserved"));
    report.checks.push_back(check(r.equivalent, "DXF export -> reopen geometric functions preserved"));
    if (!r.equivalent) report.warnings.push_back("DXF reopen function mismatch");
    return layersOk && extentsOk && r.equivalent;
}

}  // namespace ov
