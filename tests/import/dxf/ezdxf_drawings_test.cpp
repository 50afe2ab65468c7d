// One drawing written by python3-ezdxf as every release from R12 to 2018 (and two older releases in other
// code pages) reads back the values ezdxf itself reads from the same files: header, layers, text styles,
// block bases, polyline vertices and bulges, spline knots and weights, ellipses, hatch paths and pattern
// lines, and non-ASCII text.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/geometry/cad_text_content.h"
#include "core/geometry/nurbs.h"
#include "dxf_test_support.h"
#include "import/dxf/curve_readers.h"
#include "import/dxf/dxf_reader.h"
#include "import/dxf/ellipse_spline.h"
#include "import/dxf/hatch_readers.h"
#include "test_support/temp_dir.h"
#include "util/json/json.h"

namespace ov {
namespace {

namespace json = ov::mcp::json;
constexpr double kDegree = std::numbers::pi / 180;

const json::Value& at(const json::Value& v, const char* key) {
    const json::Value* m = v.get(key);
    if (!m) throw std::runtime_error(std::string("missing JSON member ") + key);
    return *m;
}
double num(const json::Value& v, const char* key) { return *at(v, key).as<double>(); }
std::string str(const json::Value& v, const char* key) { return *at(v, key).as<std::string>(); }
const json::Array& arr(const json::Value& v, const char* key) { return *at(v, key).as<json::Array>(); }
Vec2 vec(const json::Value& v) {
    const json::Array& a = *v.as<json::Array>();
    return {*a[0].as<double>(), *a[1].as<double>()};
}

bool near(Vec2 a, Vec2 b, double tolerance) { return length(a - b) <= tolerance; }

// Whether some point of the list lies within the tolerance of p.
bool contains(const std::vector<Vec2>& points, Vec2 p, double tolerance) {
    for (const Vec2 q : points)
        if (near(p, q, tolerance)) return true;
    return false;
}

// Each vertex appears in the outline, in order; with bulges given, the outline points between two vertices
// lie on the arc of the closed form (radius c (1 + b^2) / 4|b| about the chord midpoint moved by
// c (1 - b^2) / 4b along the left normal) on the side the bulge's sign chooses.
void expectVerticesInOrder(const std::vector<Vec2>& outline, const std::vector<Vec2>& vertices, double tolerance,
                           const std::vector<double>& bulges = {}, bool closed = false) {
    std::vector<std::size_t> index;
    std::size_t at = 0;
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        while (at < outline.size() && !near(outline[at], vertices[v], tolerance)) ++at;
        ASSERT_LT(at, outline.size()) << "vertex " << v << " missing from the outline";
        index.push_back(at);
    }
    if (bulges.empty()) return;
    if (closed) index.push_back(outline.size() - 1);
    for (std::size_t v = 0; v + 1 < index.size(); ++v) {
        const double b = bulges[v];
        const Vec2 a = vertices[v], e = vertices[(v + 1) % vertices.size()], d = e - a;
        const double c = length(d);
        for (std::size_t k = index[v] + 1; k < index[v + 1]; ++k) {
            const Vec2 p = outline[k];
            ASSERT_NE(b, 0.0) << "points inside a straight segment";
            const Vec2 centre = (a + e) * 0.5 + Vec2{-d.y / c, d.x / c} * (c * (1 - b * b) / (4 * b));
            EXPECT_NEAR(length(p - centre), c * (1 + b * b) / (4 * std::fabs(b)), tolerance) << v;
            // A positive bulge runs counter-clockwise: its arc lies to the right of the chord.
            EXPECT_LT(cross(d, p - a) * b, 0.0) << v;
        }
    }
}

class EzdxfDrawingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir("dxf-ezdxf");
        status_ = dxftest::runProgram(
            {dxftest::kPython, ORV_TEST_DATA_DIR "/dxf/make_ezdxf_drawings.py", dir_->path().string()});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(status_, 0) << "python3-ezdxf could not write the drawings"; }

    static std::string path(const std::string& stem, const char* ext) { return (*dir_ / (stem + ext)).string(); }
    static json::Value expected(const std::string& stem) {
        json::Value v;
        std::string error;
        if (!json::parse(dxftest::readFile(path(stem, ".json")), v, &error, {1 << 24, 32, 1 << 22}))
            throw std::runtime_error(error);
        return v;
    }

    static void checkDrawing(const std::string& stem);

    static testing::TempDir* dir_;
    static int status_;
};

testing::TempDir* EzdxfDrawingsTest::dir_ = nullptr;
int EzdxfDrawingsTest::status_ = -1;

void checkTables(const ParsedDxf& dxf, const json::Value& want, double scale) {
    EXPECT_EQ(dxf.insUnits, static_cast<int>(num(want, "insunits")));
    EXPECT_EQ(dxf.ltScale, num(want, "ltscale"));
    EXPECT_EQ(dxf.celtScale, num(want, "celtscale"));

    const json::Array& layers = arr(want, "layers");
    ASSERT_EQ(dxf.layers.size(), layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const auto& got = dxf.layers[i];
        const json::Value& l = layers[i];
        SCOPED_TRACE(got.name);
        EXPECT_EQ(got.name, str(l, "name"));
        EXPECT_EQ(got.color, num(l, "color"));
        EXPECT_EQ(got.linetype, str(l, "linetype"));
        EXPECT_EQ(got.flags, num(l, "flags"));
        // R12 has no plot flag; ezdxf makes Defpoints unplottable on its own there.
        if (str(want, "acadver") != "AC1009") {
            EXPECT_EQ(got.plot, num(l, "plot") != 0);
        }
        EXPECT_EQ(got.lineweight, num(l, "lineweight"));
        const json::Value& tc = at(l, "true_color");
        EXPECT_EQ(got.hasTrueColor, !tc.is<std::nullptr_t>());
        if (const double* rgb = tc.as<double>()) {
            EXPECT_EQ(got.trueColor, static_cast<std::uint32_t>(*rgb) & 0xFFFFFF);
        }
    }

    for (const auto& [name, font] : *at(want, "styles").as<json::Object>()) {
        std::string file = *font.as<std::string>();
        for (char& c : file)
            if (c == '\\') c = '/';
        file = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
        ASSERT_EQ(dxf.textStyleFonts.count(name), 1u) << name;
        EXPECT_EQ(dxf.textStyleFonts.at(name), file) << name;
    }

    const json::Array& blocks = arr(want, "blocks");
    EXPECT_EQ(dxf.blocks.size(), blocks.size() + 2);  // and the model and paper space blocks
    for (const json::Value& b : blocks) {
        const std::string key = upper(str(b, "name"));
        SCOPED_TRACE(key);
        ASSERT_EQ(dxf.blocks.count(key), 1u);
        const BlockSrc& got = dxf.blocks.at(key);
        const Vec2 base = vec(at(b, "base")) * scale;
        EXPECT_NEAR(got.base.x, base.x, 1e-12 * scale);
        EXPECT_NEAR(got.base.y, base.y, 1e-12 * scale);
        const int flags = static_cast<int>(num(b, "flags"));
        EXPECT_EQ(got.isXref, (flags & 4) != 0);
        EXPECT_EQ(got.isOverlay, (flags & 8) != 0);
        EXPECT_EQ(got.xrefPath, str(b, "xref_path"));
        EXPECT_EQ(got.classification.ordered.size(), num(b, "entities"));  // an old POLYLINE run is one entity
        EXPECT_EQ(got.properties.rows(), got.classification.ordered.size());
    }
}

std::vector<Vec2> scaledVertices(const json::Value& e, double scale, std::vector<double>* bulges = nullptr) {
    std::vector<Vec2> out;
    for (const json::Value& v : arr(e, "vertices")) {
        const json::Array& a = *v.as<json::Array>();
        out.push_back(Vec2{*a[0].as<double>(), *a[1].as<double>()} * scale);
        if (bulges) bulges->push_back(*a[2].as<double>());
    }
    return out;
}

void checkPolyline(const std::vector<EntityRecord>& records, RecordSpan span, const json::Value& e, double scale) {
    const EntityRecord& r = records[span.begin];
    std::vector<double> wantBulges;
    const std::vector<Vec2> want = scaledVertices(e, scale, &wantBulges);
    // The vertices and bulges as the groups carry them.
    std::vector<Vec2> got;
    std::vector<double> bulges;
    bool closed = false;
    std::vector<Vec2> outline;
    if (r.type == "LWPOLYLINE") {
        for (const Pair& p : r.pairs) {
            if (p.code == 10) got.push_back({toDouble(p.value, 0) * scale, 0}), bulges.push_back(0);
            if (p.code == 20) got.back().y = toDouble(p.value, 0) * scale;
            if (p.code == 42) bulges.back() = toDouble(p.value, 0);
        }
        ASSERT_TRUE(parseLwPolyline(r, scale, outline, closed));
    } else {
        for (std::uint64_t i = span.begin + 1; i < span.end; ++i) {
            if (records[i].type != "VERTEX") continue;
            got.push_back(pv(records[i], 10, 20, scale));
            bulges.push_back(toDouble(first(records[i], 42).value_or("0"), 0));
        }
        std::string error;
        ASSERT_TRUE(parseLegacyPolyline(records, span, scale, outline, closed, &error)) << error;
        EXPECT_EQ((toInt(first(r, 70).value_or("0"), 0) & 8) != 0, *at(e, "is3d").as<bool>());
    }
    EXPECT_EQ(closed, *at(e, "closed").as<bool>());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i], want[i]) << i;
        EXPECT_EQ(bulges[i], wantBulges[i]) << i;
    }
    const bool is3d = r.type == "POLYLINE" && *at(e, "is3d").as<bool>();
    expectVerticesInOrder(outline, want, 1e-9 * scale, is3d ? std::vector<double>{} : wantBulges, closed);
    if (closed && !is3d) {
        EXPECT_TRUE(near(outline.front(), outline.back(), 1e-9 * scale));
    }
}

void checkHatch(const EntityRecord& r, const json::Value& e, double scale) {
    std::string name;
    bool solid = false;
    std::vector<HatchPatternLineDef> lines;
    ASSERT_TRUE(parseHatchPatternDefinition(r, scale, name, solid, lines));
    EXPECT_EQ(solid, *at(e, "solid").as<bool>());
    EXPECT_EQ(name, str(e, "pattern"));
    const json::Array& wantLines = arr(e, "lines");
    ASSERT_EQ(lines.size(), wantLines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const json::Value& l = wantLines[i];
        EXPECT_NEAR(lines[i].angle, num(l, "angle") * kDegree, 1e-12);
        EXPECT_TRUE(near(lines[i].origin, vec(at(l, "base")) * scale, 1e-12 * scale));
        EXPECT_TRUE(near(lines[i].offset, vec(at(l, "offset")) * scale, 1e-12 * scale));
        const json::Array& dashes = arr(l, "dashes");
        ASSERT_EQ(lines[i].dashes.size(), dashes.size());
        for (std::size_t d = 0; d < dashes.size(); ++d)
            EXPECT_NEAR(lines[i].dashes[d], *dashes[d].as<double>() * scale, 1e-12 * scale);
    }

    std::vector<std::vector<Vec2>> loops;
    ASSERT_TRUE(parseHatchPolylineLoops(r, scale, loops));
    const json::Array& paths = arr(e, "paths");
    ASSERT_EQ(loops.size(), paths.size());
    const double tol = 1e-9 * scale;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(i);
        const json::Value& p = paths[i];
        if (str(p, "kind") == "polyline") {
            std::vector<double> bulges;
            const std::vector<Vec2> vertices = scaledVertices(p, scale, &bulges);
            std::vector<Vec2> loop = loops[i];
            loop.push_back(loop.front());  // the closing point the loop leaves implicit
            expectVerticesInOrder(loop, vertices, tol, bulges, *at(p, "closed").as<bool>());
            continue;
        }
        for (const json::Value& g : arr(p, "edges")) {
            const std::string kind = str(g, "kind");
            std::vector<Vec2> ends;
            if (kind == "line") {
                ends = {vec(at(g, "start")) * scale, vec(at(g, "end")) * scale};
            } else if (kind == "arc") {
                const Vec2 c = vec(at(g, "center")) * scale;
                const double rad = num(g, "radius") * scale;
                for (const char* k : {"start", "end"})
                    ends.push_back(c + Vec2{std::cos(num(g, k) * kDegree), std::sin(num(g, k) * kDegree)} * rad);
                // Every point of the arc lies on its circle or is a corner shared with a line.
            } else if (kind == "ellipse") {
                const Vec2 c = vec(at(g, "center")) * scale, m = vec(at(g, "major")) * scale;
                const Vec2 minor{-m.y * num(g, "ratio"), m.x * num(g, "ratio")};
                for (const char* k : {"start", "end"})
                    ends.push_back(c + m * std::cos(num(g, k) * kDegree) + minor * std::sin(num(g, k) * kDegree));
            } else if (kind == "spline") {
                const json::Array& control = arr(g, "control");
                ends = {vec(control.front()) * scale, vec(control.back()) * scale};
            }
            for (const Vec2 end : ends)
                EXPECT_TRUE(contains(loops[i], end, tol)) << kind << " end " << end.x << "," << end.y;
        }
    }
}

void checkEntity(const ParsedDxf& dxf, const ClassifiedSpan& span, const json::Value& e, const json::Value& want,
                 double scale) {
    const EntityRecord& r = dxf.entities[span.span.begin];
    const std::string type = str(e, "type");
    ASSERT_EQ(r.type, type);
    SCOPED_TRACE(type);
    EXPECT_EQ(first(r, 8).value_or("0"), str(e, "layer"));
    const std::string sourceText = str(want, "source_text");
    if (type == "TEXT") {
        const std::string raw = first(r, 1).value_or("");
        EXPECT_EQ(raw, str(e, "text"));
        EXPECT_EQ(decodeCadUnicodeEscapes(raw), sourceText);
    } else if (type == "MTEXT") {
        std::string raw;
        for (const Pair& p : r.pairs)
            if (p.code == 3) raw += p.value;
        raw += first(r, 1).value_or("");
        EXPECT_EQ(raw, str(e, "text"));
        EXPECT_EQ(decodeCadUnicodeEscapes(raw), sourceText + " mtext");
    } else if (type == "LWPOLYLINE" || type == "POLYLINE") {
        checkPolyline(dxf.entities, span.span, e, scale);
    } else if (type == "SPLINE") {
        const auto s = readCanonicalSpline(r, scale);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->degree, num(e, "degree"));
        EXPECT_EQ(s->closed, *at(e, "closed").as<bool>());
        const json::Array &knots = arr(e, "knots"), &weights = arr(e, "weights"), &control = arr(e, "control");
        ASSERT_EQ(s->knots.size(), knots.size());
        for (std::size_t i = 0; i < knots.size(); ++i) EXPECT_EQ(s->knots[i], *knots[i].as<double>());
        ASSERT_EQ(s->weights.size(), weights.size());
        for (std::size_t i = 0; i < weights.size(); ++i) EXPECT_EQ(s->weights[i], *weights[i].as<double>());
        ASSERT_EQ(s->controlPoints.size(), control.size());
        for (std::size_t i = 0; i < control.size(); ++i) EXPECT_EQ(s->controlPoints[i], vec(control[i]) * scale);
        EXPECT_EQ(nurbs::sample(*s).front(), s->controlPoints.front());
    } else if (type == "ELLIPSE") {
        const dwg_native::Ellipse2D el{pv(r, 10, 20, scale),       pv(r, 11, 21, scale),
                                       toDouble(*first(r, 40), 1), toDouble(*first(r, 41), 0),
                                       toDouble(*first(r, 42), 0), 1.0};
        EXPECT_EQ(el.center, vec(at(e, "center")) * scale);
        EXPECT_EQ(el.majorAxis, vec(at(e, "major")) * scale);
        EXPECT_EQ(el.ratio, num(e, "ratio"));
        EXPECT_EQ(el.startParameter, num(e, "start"));
        EXPECT_EQ(el.endParameter, num(e, "end"));
        const auto spline = dwg_native::ellipseAsExactSpline(el);
        ASSERT_TRUE(spline.spline) << spline.error;
        const Vec2 minor{-el.majorAxis.y * el.ratio, el.majorAxis.x * el.ratio};
        const Vec2 start = el.center + el.majorAxis * std::cos(el.startParameter) + minor * std::sin(el.startParameter);
        EXPECT_TRUE(near(nurbs::sample(*spline.spline).front(), start, 1e-9 * scale));
    } else if (type == "MLINE") {
        std::vector<std::vector<Vec2>> elements;
        bool closed = false;
        ASSERT_TRUE(parseMLine(r, scale, elements, closed));
        const json::Array& vertices = arr(e, "vertices");
        ASSERT_FALSE(elements.empty());
        for (const auto& element : elements) EXPECT_EQ(element.size(), vertices.size());
        std::vector<Vec2> got;
        for (const Pair& p : r.pairs) {
            if (p.code == 11) got.push_back({toDouble(p.value, 0) * scale, 0});
            if (p.code == 21) got.back().y = toDouble(p.value, 0) * scale;
        }
        ASSERT_EQ(got.size(), vertices.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], vec(vertices[i]) * scale);
    } else if (type == "HATCH") {
        checkHatch(r, e, scale);
    }
}

void EzdxfDrawingsTest::checkDrawing(const std::string& stem) {
    SCOPED_TRACE(stem);
    const json::Value want = expected(stem);
    ParsedDxf dxf;
    std::string error;
    ASSERT_TRUE(parseDxf(path(stem, ".dxf"), dxf, &error)) << error;
    const double scale = insUnitsScale(dxf.insUnits);
    checkTables(dxf, want, scale);
    const json::Array& entities = arr(want, "entities");
    ASSERT_EQ(dxf.classification.ordered.size(), entities.size());
    EXPECT_EQ(dxf.properties.rows(), entities.size());
    for (std::size_t i = 0; i < entities.size(); ++i)
        checkEntity(dxf, dxf.classification.ordered[i], entities[i], want, scale);
}

TEST_F(EzdxfDrawingsTest, EveryReleaseReadsBackWhatEzdxfReads) {
    for (const char* release : {"R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"})
        checkDrawing(std::string("drawing_") + release);
}

TEST_F(EzdxfDrawingsTest, OlderReleasesInOtherCodePages) {
    checkDrawing("cp1251_R2000");
    checkDrawing("cp932_R2004");
}

TEST_F(EzdxfDrawingsTest, BinaryDxfFailsOnItsFirstLine) {
    ParsedDxf out;
    out.insUnits = 17;
    out.textStyleFonts["KEEP"] = "me.shx";
    std::string error;
    EXPECT_FALSE(parseDxf(path("binary_R2010", ".dxf"), out, &error));
    EXPECT_EQ(error, "invalid DXF group code near line 1");
    EXPECT_EQ(out.insUnits, 17);
    EXPECT_EQ(out.textStyleFonts.size(), 1u);
    EXPECT_TRUE(out.entities.empty());
}

}  // namespace
}  // namespace ov
