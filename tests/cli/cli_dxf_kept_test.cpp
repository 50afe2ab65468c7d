// Drawings python3-ezdxf writes go through the real orvaline_cli on every road a user takes: IMPORTDXF then
// SAVE a.dxf; a native SAVE and LOAD in a new process then SAVE b.dxf; IMPORTDXF a.dxf then SAVE c.dxf. ezdxf
// reads a, b and c as it reads the source: texts, MTEXT and attribute values byte for byte with their blanks,
// and every entity in the layout it belongs to; what the drawing cannot hold (a layout's paper space, a circle
// of no radius) is left out at the first import with a warning and never comes back into model space.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"
#include "util/json/json.h"

namespace ov::cli::test {
namespace {

namespace json = ov::mcp::json;

const std::string kScript = ORV_TEST_DATA_DIR "/dxf/left_out_drawings.py";

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// ezdxf's entities per layout, as JSON text (layouts by name), [kind, text] in file order.
std::string layoutsOf(const fs::path& dxf) {
    int status = -1;
    const std::string out = ov::testing::runTool({"/usr/bin/python3", kScript, "facts", dxf.string()},
                                                 {{"PATH", "/usr/bin:/bin"}}, &status);
    EXPECT_EQ(status, 0) << out;
    json::Value v;
    EXPECT_TRUE(json::parse(out, v, nullptr, {1 << 24, 32, 1 << 22})) << out;
    const json::Value* layouts = v.get("layouts");
    return layouts ? json::stringify(*layouts) : std::string();
}

class CliDxfKept : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        ov::testing::runTool({"/usr/bin/python3", kScript, "make", dir_.path().string()}, {{"PATH", "/usr/bin:/bin"}},
                             &status);
        ASSERT_EQ(status, 0) << "python3-ezdxf could not write the drawings";
    }

    // The three exports of the drawing; returns what the first import and the import of a.dxf printed.
    std::pair<std::string, std::string> roundTrip(const std::string& name) {
        const fs::path d = dir_.path();
        const CliRun first = runCli("IMPORTDXF " + quoted(d / (name + ".dxf")) + "\nSAVE " + quoted(d / "a.dxf") +
                                        "\nSAVE " + quoted(d / "a.ovbin") + "\nIMPORTDXF " + quoted(d / "a.dxf") +
                                        "\nSAVE " + quoted(d / "c.dxf") + "\nQUIT\n",
                                    d);
        EXPECT_EQ(first.status, 0) << first.err;
        const CliRun second = runCli("LOAD " + quoted(d / "a.ovbin") + "\nSAVE " + quoted(d / "b.dxf") + "\nQUIT\n", d);
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(second.out.find("Error"), std::string::npos) << second.out;
        const std::size_t split = first.out.find("Imported " + (d / "a.dxf").string());
        EXPECT_NE(split, std::string::npos) << first.out;
        EXPECT_EQ(first.out.find("Error"), std::string::npos) << first.out;
        for (const char* road : {"a.dxf", "b.dxf", "c.dxf"})
            EXPECT_EQ(ezdxfAudit(d / road).front(), "errors=0") << road;
        return {first.out.substr(0, split), split == std::string::npos ? std::string() : first.out.substr(split)};
    }

    void expectEveryRoad(const std::string& layouts) {
        for (const char* road : {"a.dxf", "b.dxf", "c.dxf"}) EXPECT_EQ(layoutsOf(dir_.path() / road), layouts) << road;
    }

    TempDir dir_{"orv-dxf-kept"};
};

TEST_F(CliDxfKept, TextsKeepTheirBlanksByteForByte) {
    const std::string source = layoutsOf(dir_.path() / "blanks.dxf");
    ASSERT_EQ(source,
              "{\"Layout1\":[],\"Model\":[[\"TEXT\",\"  lead\"],[\"TEXT\",\"trail   \"],[\"TEXT\",\"   "
              "\"],[\"MTEXT\",\"  two "
              " words \"],[\"INSERT\",\"  att  \"]]}");
    const auto [first, again] = roundTrip("blanks");
    EXPECT_EQ(first.find("Warning"), std::string::npos) << first;
    expectEveryRoad(source);
    // A file whose only entity is a text of blanks imports.
    roundTrip("only_blanks");
    expectEveryRoad(layoutsOf(dir_.path() / "only_blanks.dxf"));
}

TEST_F(CliDxfKept, CirclesAndArcsOfNoRadiusAreLeftOutAtTheFirstImport) {
    const auto [first, again] = roundTrip("zero_radius");
    EXPECT_EQ(countOf(first, "Warning: Unsupported CIRCLE row 0: CIRCLE has no extent\n"), 1u) << first;
    EXPECT_EQ(countOf(first, "Warning: Unsupported ARC row 1: ARC has no extent\n"), 1u) << first;
    // Our own export of the rest imports whole.
    EXPECT_EQ(again.find("Warning"), std::string::npos) << again;
    expectEveryRoad("{\"Layout1\":[],\"Model\":[[\"LINE\",\"\"]]}");
}

TEST_F(CliDxfKept, PaperSpaceIsLeftOutAndNeverLandsInModelSpace) {
    ASSERT_EQ(layoutsOf(dir_.path() / "paper.dxf"),
              "{\"Layout1\":[[\"TEXT\",\"paper\"],[\"LINE\",\"\"]],\"Model\":[[\"LINE\",\"\"]]}");
    const auto [first, again] = roundTrip("paper");
    EXPECT_EQ(countOf(first, "Warning: Unsupported TEXT row 1: in paper space\n"), 1u) << first;
    EXPECT_EQ(countOf(first, "Warning: Unsupported LINE row 2: in paper space\n"), 1u) << first;
    EXPECT_EQ(again.find("Warning"), std::string::npos) << again;
    expectEveryRoad("{\"Layout1\":[],\"Model\":[[\"LINE\",\"\"]]}");
}

}  // namespace
}  // namespace ov::cli::test
