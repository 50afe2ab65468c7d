// DXF drawings that python3-ezdxf writes go through the real orvaline_cli on both roads a user takes:
// IMPORTDXF then SAVE x.dxf, and IMPORTDXF, a native SAVE, LOAD in a new process, then SAVE x.dxf. ezdxf reads
// every export as it reads the source: the same extents in millimetres (its units factor applied) for drawings
// in inches, metres and no unit, the same layer states, and per entity the same linetype with the same dashes
// as drawn (two drawings that define DASHED and a custom linetype differently keep their own in one process).
// ezdxf's drawing add-on draws each dimension kind of the exports like the source (ink F1 at least 0.9 within
// 2 pixels). The SVG export leaves out what lies on layers that are off or frozen, as ezdxf's picture does.
// A block's attribute definitions and its references' values come back as attributes, drawn where the file
// has them.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "test_support/ink_compare.h"
#include "util/json/json.h"

namespace ov::cli::test {
namespace {

namespace json = ov::mcp::json;
using ov::testing::InkScore;

const std::string kScript = ORV_TEST_DATA_DIR "/../cli/dxf_round_trip.py";

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

json::Value factsOf(const fs::path& dxf) {
    int status = -1;
    const std::string out = ov::testing::runTool({"/usr/bin/python3", kScript, "facts", dxf.string()},
                                                 {{"PATH", "/usr/bin:/bin"}}, &status);
    json::Value v;
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(json::parse(out, v, nullptr, {1 << 24, 32, 1 << 22})) << out;
    return v;
}

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

std::string text(const json::Value& v) { return json::stringify(v); }

// The two facts agree: extents within a ten-thousandth of the drawing's size, the same layers, states and lineweights,
// and entity by entity the same linetype with dashes within a millionth.
void expectSameFacts(const json::Value& source, const json::Value& exported, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(*exported.get("units")->as<double>(), 4.0);  // millimetres, as every coordinate is written
    const json::Array& a = *source.get("extents")->as<json::Array>();
    const json::Array& b = *exported.get("extents")->as<json::Array>();
    const double size = std::max(*a[2].as<double>() - *a[0].as<double>(), *a[3].as<double>() - *a[1].as<double>());
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(near(*a[i].as<double>(), *b[i].as<double>(), 1e-4 * size))
            << "extents " << text(*source.get("extents")) << " became " << text(*exported.get("extents"));
    EXPECT_EQ(text(*source.get("layers")), text(*exported.get("layers")));
    const json::Array& from = *source.get("entities")->as<json::Array>();
    const json::Array& to = *exported.get("entities")->as<json::Array>();
    ASSERT_EQ(from.size(), to.size()) << text(*exported.get("entities"));
    for (std::size_t i = 0; i < from.size(); ++i) {
        const std::string both = text(from[i]) + " became " + text(to[i]);
        EXPECT_EQ(*from[i].get("kind")->as<std::string>(), *to[i].get("kind")->as<std::string>()) << both;
        EXPECT_EQ(*from[i].get("linetype")->as<std::string>(), *to[i].get("linetype")->as<std::string>()) << both;
        const json::Array& p = *from[i].get("pattern")->as<json::Array>();
        const json::Array& q = *to[i].get("pattern")->as<json::Array>();
        ASSERT_EQ(p.size(), q.size()) << both;
        for (std::size_t k = 0; k < p.size(); ++k)
            EXPECT_TRUE(
                near(*p[k].as<double>(), *q[k].as<double>(), 1e-6 * std::max(1.0, std::fabs(*p[k].as<double>()))))
                << both;
        const json::Array& at = *from[i].get("at")->as<json::Array>();
        const json::Array& there = *to[i].get("at")->as<json::Array>();
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_TRUE(near(*at[k].as<double>(), *there[k].as<double>(), 1e-6 * std::max(1.0, size))) << both;
    }
    // Block attributes: the same definitions, and each reference the same values where the source has them.
    EXPECT_EQ(text(*source.get("attdefs")), text(*exported.get("attdefs")));
    const json::Array& refs = *source.get("attributes")->as<json::Array>();
    const json::Array& back = *exported.get("attributes")->as<json::Array>();
    ASSERT_EQ(refs.size(), back.size()) << text(*exported.get("attributes"));
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const json::Array& a = *refs[i].as<json::Array>();
        const json::Array& b = *back[i].as<json::Array>();
        const std::string both = text(refs[i]) + " became " + text(back[i]);
        ASSERT_EQ(a.size(), b.size()) << both;
        EXPECT_EQ(*a[0].as<std::string>(), *b[0].as<std::string>()) << both;
        for (std::size_t v = 1; v < a.size(); ++v) {
            const json::Array& x = *a[v].as<json::Array>();
            const json::Array& y = *b[v].as<json::Array>();
            EXPECT_EQ(*x[0].as<std::string>(), *y[0].as<std::string>()) << both;
            EXPECT_EQ(*x[1].as<std::string>(), *y[1].as<std::string>()) << both;
            for (std::size_t k = 2; k < 6; ++k)
                EXPECT_TRUE(near(*x[k].as<double>(), *y[k].as<double>(), 1e-4 * std::max(1.0, size))) << both;
        }
    }
}

class CliDxfRoundTrip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir("orv-dxf-round-trip");
        int status = -1;
        ov::testing::runTool({"/usr/bin/python3", kScript, "make", dir_->path()}, {{"PATH", "/usr/bin:/bin"}}, &status);
        made_ = status == 0;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made_) << "python3-ezdxf could not write the drawings"; }

    // The drawings' exports on both roads, all imports of the first road in one process: <name>.direct.dxf and
    // <name>.native.dxf.
    static void exportBoth(const std::vector<std::string>& names) {
        std::string first, second;
        for (const std::string& name : names) {
            first += "IMPORTDXF " + quoted(*dir_ / (name + ".dxf")) + "\nSAVE " +
                     quoted(*dir_ / (name + ".direct.dxf")) + "\nSAVE " + quoted(*dir_ / (name + ".ovbin")) + "\n";
            second +=
                "LOAD " + quoted(*dir_ / (name + ".ovbin")) + "\nSAVE " + quoted(*dir_ / (name + ".native.dxf")) + "\n";
        }
        for (const std::string& input : {first, second}) {
            const CliRun run = runCli(input + "QUIT\n", dir_->path());
            ASSERT_EQ(run.status, 0) << run.err;
            ASSERT_EQ(run.out.find("Error"), std::string::npos) << run.out;
        }
    }

    static void expectRoundTrips(const std::vector<std::string>& names) {
        exportBoth(names);
        for (const std::string& name : names) {
            const json::Value source = factsOf(*dir_ / (name + ".dxf"));
            for (const char* road : {".direct.dxf", ".native.dxf"}) {
                const fs::path exported = *dir_ / (name + road);
                EXPECT_EQ(ezdxfAudit(exported).front(), "errors=0") << exported;
                expectSameFacts(source, factsOf(exported), name + road);
            }
        }
    }

    // The SVG export of the drawing against ezdxf's picture of it, in the window.
    static InkScore svgInk(const std::string& name, const ov::testing::InkWindow& window) {
        const fs::path work = *dir_ / (name + "-svg");
        fs::create_directories(work);
        const CliRun run = runCli(
            "IMPORTDXF " + quoted(*dir_ / (name + ".dxf")) + "\nEXPORTSVG " + quoted(work / "out.svg") + "\nQUIT\n",
            work);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;
        EXPECT_TRUE(ov::testing::renderDxfReference(*dir_ / (name + ".dxf"), window, work / "ref.png"));
        EXPECT_TRUE(ov::testing::rasteriseSvg(work / "out.svg", window, work / "ours.png"));
        InkScore score = ov::testing::compareInk(work / "ref.png", work / "ours.png", 2, 0, work / "diff.png");
        EXPECT_TRUE(score.ok) << score.output;
        score.output += " (pictures in " + work.string() + ")";
        return score;
    }

    static TempDir* dir_;
    static bool made_;
};

TempDir* CliDxfRoundTrip::dir_ = nullptr;
bool CliDxfRoundTrip::made_ = false;

TEST_F(CliDxfRoundTrip, DrawingsInInchesMetresAndNoUnitKeepTheirSizeInMillimetres) {
    expectRoundTrips({"units_inch", "units_metre", "units_none"});
}

TEST_F(CliDxfRoundTrip, EachDrawingKeepsItsOwnLinetypesAndEveryEntityItsLinetype) {
    expectRoundTrips({"linetypes_a", "linetypes_b"});
}

TEST_F(CliDxfRoundTrip, LayersOffAndFrozenStaySoAndTheSvgLeavesThemOut) {
    expectRoundTrips({"layers"});
    // The whole drawing: ezdxf draws only the layer that is on and thawed.
    const InkScore score = svgInk("layers", {-10, -10, 100, 110, 330, 360});
    EXPECT_GE(score.precision, 0.95) << score.output;
    EXPECT_GE(score.f1, 0.9) << score.output;
}

TEST_F(CliDxfRoundTrip, BlockAttributesComeBackAsAttributesAndDrawWhereTheFileHasThem) {
    expectRoundTrips({"attributes"});
    // The values where the file places them, and no definition's default.
    const InkScore score = svgInk("attributes", {-5, -5, 130, 85, 540, 360});
    EXPECT_GE(score.f1, 0.9) << score.output;
}

TEST_F(CliDxfRoundTrip, EveryDimensionKindDrawsAsTheSourceDoes) {
    exportBoth({"dims"});
    const fs::path cases = *dir_ / "dims.json";
    std::string why;
    ASSERT_TRUE(ov::testing::renderDxfReferences(*dir_ / "dims.dxf", cases, *dir_ / "dims-ref", &why)) << why;
    json::Value manifest;
    ASSERT_TRUE(json::parse(readFile(cases), manifest, nullptr, {1 << 20, 16, 1 << 16}));
    for (const char* road : {"direct", "native"}) {
        const fs::path ours = *dir_ / (std::string("dims-") + road);
        ASSERT_TRUE(ov::testing::renderDxfReferences(*dir_ / (std::string("dims.") + road + ".dxf"), cases, ours, &why))
            << why;
        const std::map<std::string, InkScore> scores =
            ov::testing::compareInkCases(cases, *dir_ / "dims-ref", ours, 2, 0, ours / "diff");
        for (const json::Value& c : *manifest.get("cases")->as<json::Array>()) {
            const std::string name = *c.get("name")->as<std::string>();
            const auto s = scores.find(name);
            ASSERT_NE(s, scores.end()) << road << " " << name;
            EXPECT_GE(s->second.f1, 0.9) << road << " " << s->second.output << " (pictures in " << ours << ")";
        }
    }
}

// A drawing ezdxf made with dimensions of every kind in two styles of their own sizes and colours, one with an
// override text, through real shells: IMPORTDXF, SAVE a.dxf and a native SAVE; LOAD in a new process and SAVE
// b.dxf; IMPORTDXF of a.dxf in a third and SAVE c.dxf. ezdxf reads from a, b and c the header's dimension
// settings, every style, and each dimension's kind, style, text, measured value and part colours as from the
// source.
TEST(CliDxfDimensionRoads, EveryRoadKeepsTheDrawingsDimensionSettingsStylesTextsAndColours) {
    TempDir dir("orv-dxf-dimension-roads");
    const fs::path source = fs::path(ORV_TEST_DATA_DIR) / "ink/styled_dimensions.dxf";
    const auto facts = [](const fs::path& dxf) {
        int status = -1;
        const std::string out = ov::testing::runTool(
            {"/usr/bin/python3", ORV_TEST_DATA_DIR "/../export/plot/ezdxf_dimensions.py", dxf.string()},
            {{"PATH", "/usr/bin:/bin"}}, &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    };
    const fs::path a = dir.path() / "a.dxf", native = dir.path() / "a.ovbin";
    for (const std::string& input :
         {"IMPORTDXF " + quoted(source) + "\nSAVE " + quoted(a) + "\nSAVE " + quoted(native) + "\n",
          "LOAD " + quoted(native) + "\nSAVE " + quoted(dir.path() / "b.dxf") + "\n",
          "IMPORTDXF " + quoted(a) + "\nSAVE " + quoted(dir.path() / "c.dxf") + "\n"}) {
        const CliRun run = runCli(input + "QUIT\n", dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(run.out.find("Error"), std::string::npos) << run.out;
    }
    const std::string expected = facts(source);
    EXPECT_NE(expected.find("dimension type=0 style=OWN text='SEE NOTE' measure=60.0000 colors=line:3,4;text:6"),
              std::string::npos)
        << expected;
    for (const char* road : {"a.dxf", "b.dxf", "c.dxf"}) EXPECT_EQ(facts(dir.path() / road), expected) << road;
}

}  // namespace
}  // namespace ov::cli::test
