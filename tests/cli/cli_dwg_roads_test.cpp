// The two roads of a DWG through the built orvaline_cli give the same drawing: every shared drawing imported
// with IMPORTDWG (the DWG bridge) and, in the same session, the DXF that the dwg2dxf launcher writes for it
// imported with IMPORTDXF hold the same native entities by kind once saved, the same text records (content,
// placement, justification or attachment, wrapping width and line spacing), and SELDIM selects the same
// dimensions on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "core/document/resolved_geometry.h"
#include "test_support/dwg_samples.h"
#include "test_support/env_override.h"
#include "test_support/ezdxf_dwg_facts.h"

namespace ov::cli::test {
namespace {

using ov::testing::EnvOverride;
using namespace ov::dwgtest;

std::string kindsText(const std::map<std::string, std::uint64_t>& kinds) {
    std::string s;
    for (const auto& [kind, n] : kinds) s += kind + "=" + std::to_string(n) + " ";
    return s;
}

// The ATTRIB records of a DXF's ENTITIES section: the attributes of the model- and paper-space inserts.
std::uint64_t entitySectionAttributes(const std::string& dxf) {
    std::istringstream in(dxf);
    std::uint64_t n = 0;
    bool entities = false;
    std::string code, value, previous;
    while (std::getline(in, code) && std::getline(in, value)) {
        const auto trim = [](std::string& t) {
            while (!t.empty() && (t.back() == '\r' || t.back() == ' ')) t.pop_back();
            t.erase(0, t.find_first_not_of(' '));
        };
        trim(code);
        trim(value);
        if (code == "2" && previous == "SECTION") entities = value == "ENTITIES";
        if (code == "0" && value == "ENDSEC") entities = false;
        if (entities && code == "0" && value == "ATTRIB") ++n;
        previous = code == "0" ? value : std::string();
    }
    return n;
}

std::string describe(const TextRec& t) {
    std::ostringstream out;
    out.precision(12);
    out << '"' << t.text << "\" at " << t.position.x << "," << t.position.y << " h=" << t.height
        << " rot=" << t.rotation << " align=" << int(t.alignment.horizontal) << "/" << int(t.alignment.vertical)
        << " wf=" << t.alignment.widthFactor << " width=" << t.referenceWidth << " spacing=" << t.lineSpacing
        << (t.multiline ? " paragraph" : "");
    return out.str();
}

// Two records of one text within the rounding of a DXF's numbers.
bool sameText(const TextRec& a, const TextRec& b) {
    const auto near = [](double x, double y) {
        return std::fabs(x - y) <= 1e-6 * std::max({1.0, std::fabs(x), std::fabs(y)});
    };
    const double turn = std::remainder(a.rotation - b.rotation, 2.0 * 3.14159265358979323846);
    return a.text == b.text && a.multiline == b.multiline && near(a.position.x, b.position.x) &&
           near(a.position.y, b.position.y) && near(a.height, b.height) && std::fabs(turn) <= 1e-9 &&
           a.alignment.horizontal == b.alignment.horizontal && a.alignment.vertical == b.alignment.vertical &&
           near(a.alignment.widthFactor, b.alignment.widthFactor) && near(a.referenceWidth, b.referenceWidth) &&
           near(a.lineSpacing, b.lineSpacing);
}

// The words of a DXF's block attributes: the tags, defaults and values of its ATTDEF and ATTRIB records.
std::set<std::string> attributeWords(const std::string& dxf) {
    std::istringstream in(dxf);
    std::set<std::string> words;
    bool attribute = false;
    for (std::string code, value; std::getline(in, code) && std::getline(in, value);) {
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        const int group = std::atoi(code.c_str());
        if (group == 0) attribute = value == "ATTDEF" || value == "ATTRIB";
        if (attribute && (group == 1 || group == 2)) words.insert(value);
    }
    return words;
}

// Every text of the DWG road is one of the DXF road's (which may hold more: see the attribute note below).
// Block attributes are left out: which of a definition's attribute texts an insert shows, and where, is the
// attribute rule's business, not the text's.
void expectTextsOnBothRoads(const GeometryStore& dwg, const GeometryStore& dxf, const std::set<std::string>& skip) {
    std::vector<const TextRec*> left;
    for (const std::uint64_t id : dxf.idsByType(EntityType::Text)) left.push_back(dxf.textView(id));
    for (const std::uint64_t id : dwg.idsByType(EntityType::Text)) {
        const TextRec& t = *dwg.textView(id);
        if (skip.count(t.text)) continue;
        const auto match = std::find_if(left.begin(), left.end(), [&](const TextRec* d) { return sameText(t, *d); });
        if (match != left.end()) {
            left.erase(match);
            continue;
        }
        std::string candidates;
        for (const TextRec* d : left)
            if (d->text == t.text) candidates += "\n  DXF: " + describe(*d);
        ADD_FAILURE() << "DWG text " << describe(t) << " has no twin on the DXF road" << candidates;
    }
}

TEST(CliDwgRoads, EverySampleGivesTheSameEntitiesOnBothRoads) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    TempDir dir;
    EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
    const std::vector<std::string> names = sampleNames();
    ASSERT_FALSE(names.empty());
    std::string input;
    for (const std::string& name : names) {
        fs::copy_file(kSamples / (name + ".dwg"), dir / (name + ".dwg"));
        dxfTwin(name, dir / "dxf");
        input += "IMPORTDWG \"" + name + ".dwg\"\nSELDIM\nSAVE " + name + ".dwg.ovbin\n";
        input += "IMPORTDXF \"dxf/" + name + ".dxf\"\nSELDIM\nSAVE " + name + ".dxf.ovbin\n";
    }
    CliOptions options;
    options.timeout = std::chrono::minutes(10);
    const CliRun run = runCli(input, dir.path(), options);
    ASSERT_EQ(run.status, 0) << run.err;

    // The SELDIM replies in input order: two per drawing.
    static const std::regex selDim("Command: SELDIM: ([0-9]+) object\\(s\\) selected");
    std::vector<std::uint64_t> dims;
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), selDim); it != std::sregex_iterator(); ++it)
        dims.push_back(std::stoull((*it)[1]));
    ASSERT_EQ(dims.size(), 2 * names.size()) << run.out.substr(0, 4000);

    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        Document fromDwg, fromDxf;
        std::string error;
        ASSERT_TRUE(BinaryFormat::load(fromDwg, dir / (names[i] + ".dwg.ovbin"), &error)) << error;
        const bool dxfSaved = BinaryFormat::load(fromDxf, dir / (names[i] + ".dxf.ovbin"), &error);
        // What the DXF cannot hold (an R14 DXF has no table record) is taken out of the DWG's side.
        if (const auto adds = kWriterAdds.find(names[i]); adds != kWriterAdds.end()) {
            std::vector<std::uint64_t> leftOut;
            for (const BlockInstance& b : fromDwg.blocks.instances)
                if (adds->second.leftOutHandles.count(b.handle)) leftOut.push_back(b.id);
            for (const std::uint64_t id : leftOut) fromDwg.blocks.eraseBranch(id, fromDwg.geometry);
        }
        const GeometryStore dwgGeometry = materializeResolvedGeometry(fromDwg);
        const GeometryStore dxfGeometry = dxfSaved ? materializeResolvedGeometry(fromDxf) : GeometryStore{};
        std::map<std::string, std::uint64_t> dwgKinds = storeKinds(dwgGeometry);
        std::map<std::string, std::uint64_t> dxfKinds = storeKinds(dxfGeometry);
        const std::string dxfText = readFile(dir / "dxf" / (names[i] + ".dxf"));
        expectTextsOnBothRoads(dwgGeometry, dxfGeometry, attributeWords(dxfText));
        // The DXF road still draws a block's attribute definition under the attribute of each top-level insert;
        // the DWG road draws the attribute in its place.
        const std::uint64_t attributes = entitySectionAttributes(dxfText);
        EXPECT_GE(dxfKinds["text"], dwgKinds["text"]);
        EXPECT_LE(dxfKinds["text"], dwgKinds["text"] + attributes);
        dwgKinds.erase("text");
        dxfKinds.erase("text");
        EXPECT_EQ(kindsText(dwgKinds), kindsText(dxfKinds));
        EXPECT_EQ(dims[2 * i], dims[2 * i + 1]);
        EXPECT_EQ(dims[2 * i], dwgKinds["dimension"]);
    }
}

// SELDIM selects the dimensions of a drawing kept as it was imported, and MOVE takes them along: the drawing
// becomes editable with each DIMENSION a dimension entity, moved by the distance given.
TEST(CliDwgRoads, ImportedDimensionsAreSelectedAndMoved) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    TempDir dir;
    EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
    fs::copy_file(kSamples / "example_2000.dwg", dir / "dims.dwg");
    const CliRun run =
        runCli("IMPORTDWG dims.dwg\nSAVE kept.ovbin\nSELDIM\nMOVE\n0,0\n100,0\nSAVE moved.ovbin\nSELDIM\n", dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(countOf(run.out, "Command: SELDIM: 9 object(s) selected\n"), 2u) << run.out;
    EXPECT_NE(run.out.find("MOVE complete"), std::string::npos) << run.out;
    Document kept, moved;
    std::string error;
    ASSERT_TRUE(BinaryFormat::load(kept, dir / "kept.ovbin", &error)) << error;
    ASSERT_TRUE(BinaryFormat::load(moved, dir / "moved.ovbin", &error)) << error;
    const auto dimensions = [](const Document& d) {
        std::multiset<std::pair<double, double>> points;
        for (const std::uint64_t id : d.geometry.idsByType(EntityType::Dimension))
            if (const auto dim = d.geometry.dimension(id)) points.insert({dim->p1.x, dim->p1.y});
        return points;
    };
    std::multiset<std::pair<double, double>> shifted;
    for (const auto& [x, y] : dimensions(kept)) shifted.insert({x + 100.0, y});
    const std::multiset<std::pair<double, double>> after = dimensions(moved);
    ASSERT_EQ(after.size(), 9u);
    auto a = after.begin();
    for (auto s = shifted.begin(); s != shifted.end(); ++s, ++a) {
        EXPECT_NEAR(a->first, s->first, 1e-6);
        EXPECT_NEAR(a->second, s->second, 1e-6);
    }
}

}  // namespace
}  // namespace ov::cli::test
