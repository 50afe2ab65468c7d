// Plot preflight of a document: where the rules come from (caller, rules file, built-in) and what a bad
// rules file says, the coverage notes in their order, and the strokes and outlines each entity gives.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "export/plot/plot_preflight.h"
#include "test_support/staged_store.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTooLarge = "Preflight rules file is unreadable or too large";

// A document with pens 1 (0.25 mm), 2 (0.35 mm), 3 (0.05 mm) and 4 (0.5 mm) and a few named layers.
struct Drawing {
    Document doc;
    Drawing() {
        doc.plotStyles.at(1).lineweightMm = 0.25;
        doc.plotStyles.at(2).lineweightMm = 0.35;
        doc.plotStyles.at(3).lineweightMm = 0.05;
        doc.plotStyles.at(4).lineweightMm = 0.5;
    }
    std::uint32_t layer(const std::string& name) {
        if (const auto id = doc.layers.find(name)) return *id;
        return *doc.layers.create(name);
    }
    // The pen is chosen by the palette colour of its number; the linetype comes from the layer.
    static EntityStyle pen(std::uint32_t layerId, std::uint8_t aci, std::uint16_t extraFlags = 0) {
        EntityStyle s;
        s.layer = layerId;
        s.color = PlotStyleTable::aciRgb(aci);
        s.flags = static_cast<std::uint16_t>(style_flags::kLinetypeByLayer | extraFlags);
        return s;
    }
    std::uint64_t line(Vec2 a, Vec2 b, const std::string& layerName, std::uint8_t aci) {
        return doc.geometry.addLine(a, b, pen(layer(layerName), aci));
    }
    std::uint64_t path(std::vector<Vec2> points, bool closed, std::uint8_t aci, const std::string& layerName = "0") {
        return doc.geometry.addPath(points, closed, EntityType::Polyline, pen(layer(layerName), aci));
    }
};

PlotPreflightReport analyze(const Document& doc, const PlotPreflightSettings& settings = {},
                            const std::vector<PlotPreflightRule>& rules = {}) {
    return analyzePlotPreflight(doc, settings, rules);
}

PlotPreflightSettings withRules(const fs::path& path) {
    PlotPreflightSettings s;
    s.rulesPath = path;
    return s;
}

std::string validPadded(std::size_t bytes) {
    std::string text = "{\"version\":1,\"rules\":[]}";
    return text + std::string(bytes - text.size(), ' ');
}

TEST(PreflightDocumentRules, RuleSourceMatrix) {
    Drawing d;
    d.line({0, 0}, {10, 0}, "Walls-Ext", 1);  // 0.25 mm under SECTION's 0.3
    testing::TempDir dir{"preflight-doc"};
    const fs::path empty = dir.file("empty.json", "{\"version\":1,\"rules\":[]}");
    const fs::path own = dir.file("own.json", "{\"version\":1,\"rules\":[{\"name\":\"W\",\"keywords\":[\"ext\"]}]}");
    const fs::path ownTooLow =
        dir.file("low.json", "{\"version\":1,\"rules\":[{\"name\":\"W\",\"keywords\":[\"ext\"],\"min_mm\":0.5}]}");
    const fs::path big = dir.file("big.json", validPadded(131073));
    const fs::path limit = dir.file("limit.json", validPadded(131072));
    const fs::path version2 = dir.file("v2.json", "{\"version\":2,\"rules\":[]}");
    const fs::path broken = dir.file("broken.json", "{\"version\":1,");
    const fs::path folder = dir / "folder.json";
    fs::create_directory(folder);
    const fs::path fifo = dir / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path loop = dir / "loop.json";
    fs::create_symlink(loop, loop);
    const fs::path link = dir / "link.json";
    fs::create_symlink(empty, link);

    struct Case {
        const char* what;
        fs::path path;
        std::size_t findings;
        const char* note;  // nullptr: complete, no note
    };
    const std::vector<Case> cases = {
        {"no file", dir / "missing.json", 1, nullptr},
        {"missing folder", dir / "no/such/rules.json", 1, nullptr},
        {"a file as folder", empty / "rules.json", 1, nullptr},
        {"empty rules", empty, 0, nullptr},
        {"link to empty rules", link, 0, nullptr},
        {"own rule in band", own, 0, nullptr},
        {"own rule", ownTooLow, 1, nullptr},
        {"131072 bytes", limit, 0, nullptr},
        {"131073 bytes", big, 1, kTooLarge},
        {"a folder", folder, 1, kTooLarge},
        {"a FIFO", fifo, 1, kTooLarge},
        {"version 2", version2, 1, "expected JSON object with version=1 and rules array"},
        {"broken JSON", broken, 1, "expected string at byte 13"},
        {"link loop", loop, 1, "Cannot read preflight rules path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlotPreflightReport r = analyze(d.doc, withRules(c.path));
        EXPECT_EQ(r.findings.size(), c.findings);
        EXPECT_EQ(r.incomplete, c.note != nullptr);
        EXPECT_EQ(r.note, c.note ? c.note : "");
    }
    const PlotPreflightReport own1 = analyze(d.doc, withRules(ownTooLow));
    ASSERT_EQ(own1.findings.size(), 1u);
    EXPECT_EQ(own1.findings[0].message, "Layer Walls-Ext (W): CTB 0.250 mm");
    EXPECT_EQ(analyze(d.doc, withRules(big)).findings.at(0).message, "Layer Walls-Ext (SECTION): CTB 0.250 mm");

    // Rules handed in: no file is read, even a bad one.
    const PlotPreflightReport handed = analyze(d.doc, withRules(fifo), {{"MINE", {"walls"}, 1.0, {}, false, 0}});
    EXPECT_FALSE(handed.incomplete);
    ASSERT_EQ(handed.findings.size(), 1u);
    EXPECT_EQ(handed.findings[0].message, "Layer Walls-Ext (MINE): CTB 0.250 mm");
}

TEST(PreflightDocumentRules, FilesThatCannotBeOpenedOrReadWhole) {
    Drawing d;
    d.line({0, 0}, {10, 0}, "Walls-Ext", 1);
    testing::TempDir dir{"preflight-doc"};
    // A regular file that cannot be opened: without rights for an ordinary user; for root (who is not held
    // back by file modes) a kernel setting that is write-only even for root.
    fs::path closed;
    if (::geteuid() != 0) {
        closed = dir.file("closed.json", "{\"version\":1,\"rules\":[]}");
        ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
    } else if (::access("/proc/sys/vm/drop_caches", F_OK) == 0) {
        closed = "/proc/sys/vm/drop_caches";
    }
    if (!closed.empty()) {
        const PlotPreflightReport r = analyze(d.doc, withRules(closed));
        EXPECT_EQ(r.note, "Cannot read preflight rules file");
        EXPECT_TRUE(r.incomplete);
        EXPECT_EQ(r.findings.size(), 1u);  // the built-in rules still apply
    }
    // A file whose status says 0 bytes but that reads far longer: the read stops one byte past the limit.
    if (::access("/proc/kallsyms", R_OK) == 0) {
        const PlotPreflightReport r = analyze(d.doc, withRules("/proc/kallsyms"));
        EXPECT_EQ(r.note, kTooLarge);
    }
}

TEST(PreflightDocumentRules, UserRulesFileAndRulesNoteReplacesBudgetNote) {
    Drawing d;
    d.line({0, 0}, {10, 0}, "Walls-Ext", 1);
    testing::TempDir dir{"preflight-doc"};
    dir.file("config/orvaline/plot_preflight_rules.json", "{\"version\":1,\"rules\":[]}");
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    EXPECT_TRUE(analyze(d.doc).findings.empty());  // the user's file replaces the built-in rules
    ::setenv("XDG_CONFIG_HOME", (dir / "elsewhere").c_str(), 1);
    EXPECT_EQ(analyze(d.doc).findings.size(), 1u);
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");

    // A square outline around a heavier stroke, with no candidate budget: the rules message wins the note.
    Drawing h;
    h.path({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true, 1);
    h.line({40, 50}, {60, 50}, "0", 2);
    PlotPreflightSettings s = withRules(dir.file("v2.json", "{\"version\":2,\"rules\":[]}"));
    s.maxHierarchyCandidates = 0;
    EXPECT_EQ(analyze(h.doc, s).note, "expected JSON object with version=1 and rules array");
    s.rulesPath = dir / "none.json";
    EXPECT_EQ(analyze(h.doc, s).note, "Topology candidate budget reached");
}

TEST(PreflightDocumentCoverage, NotesInPriorityOrder) {
    testing::TempDir dir{"preflight-doc"};
    PlotPreflightSettings s = withRules(dir / "none.json");
    const std::vector<std::vector<Vec2>> hatchLoops = {{{0, 0}, {5, 0}, {5, 5}}};

    {  // One block instance and nothing else; the definition's own content is never scanned.
        Drawing d;
        const std::uint64_t inside =
            d.doc.geometry.addLine({0, 0}, {10, 0}, Drawing::pen(d.layer("Walls"), 1, style_flags::kComponentOnly));
        const std::uint32_t def = d.doc.blocks.define("B", std::vector<std::uint64_t>{inside});
        d.doc.blocks.instantiate(def, AffineFunction2D{}, 0, 0, "");
        const PlotPreflightReport r = analyze(d.doc, s);
        EXPECT_TRUE(r.incomplete);
        EXPECT_EQ(r.note, "BLOCK/XREF/lazy DWG not scanned");
        EXPECT_TRUE(r.findings.empty());
        EXPECT_EQ(r.segmentsScanned, 0u);
    }
    {  // An external reference outranks a surface and hairlines.
        Drawing d;
        d.doc.xrefTree.add(0, "ref.dwg", Aabb2{});
        d.doc.geometry.addSurface(hatchLoops, Drawing::pen(0, 1), SurfaceAppearance{});
        d.doc.plotStylesEnabled = false;
        d.line({0, 0}, {1, 0}, "0", 1);
        EXPECT_EQ(analyze(d.doc, s).note, "BLOCK/XREF/lazy DWG not scanned");
    }
    {  // Imported DWG content kept unmaterialized, only when the store holds something.
        Drawing d;
        d.doc.semanticStore = ov::testing::stagedLineStore({{{0, 0}, {1, 0}}});
        EXPECT_EQ(analyze(d.doc, s).note, "BLOCK/XREF/lazy DWG not scanned");
        d.doc.semanticStore = ov::testing::stagedLineStore({});
        const PlotPreflightReport r = analyze(d.doc, s);
        EXPECT_FALSE(r.incomplete);
        EXPECT_EQ(r.note, "");
    }
    {  // A surface outranks hairlines; on a layer that is off it counts for nothing.
        Drawing d;
        const std::uint64_t surface = d.doc.geometry.addSurface(hatchLoops, Drawing::pen(d.layer("Hatch"), 1), {});
        d.doc.plotStylesEnabled = false;
        d.line({0, 0}, {1, 0}, "0", 1);
        PlotPreflightReport r = analyze(d.doc, s);
        EXPECT_TRUE(r.incomplete);
        EXPECT_EQ(r.note, "Surface/hatch coverage incomplete");
        d.doc.layers.setOn(d.layer("Hatch"), false);
        EXPECT_EQ(analyze(d.doc, s).note, "CTB disabled: device hairline thickness unknown");
        d.doc.geometry.erase(surface);
    }
    {  // Plot styles off: strokes weigh 0; without any stroke there is nothing to say.
        Drawing d;
        d.doc.plotStylesEnabled = false;
        EXPECT_FALSE(analyze(d.doc, s).incomplete);
        d.line({0, 0}, {10, 0}, "Walls", 1);
        const PlotPreflightReport r = analyze(d.doc, s);
        EXPECT_TRUE(r.incomplete);
        EXPECT_EQ(r.note, "CTB disabled: device hairline thickness unknown");
        ASSERT_EQ(r.findings.size(), 1u);
        EXPECT_EQ(r.findings[0].message, "Layer Walls (SECTION): CTB 0.000 mm");
    }
    {  // A budget note stays ahead of a coverage note.
        Drawing d;
        d.path({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true, 1);
        d.line({40, 50}, {60, 50}, "0", 2);
        d.doc.plotStylesEnabled = true;
        d.doc.xrefTree.add(0, "ref.dwg", Aabb2{});
        PlotPreflightSettings budget = s;
        budget.maxHierarchyCandidates = 0;
        EXPECT_EQ(analyze(d.doc, budget).note, "Topology candidate budget reached");
    }
}

TEST(PreflightDocumentStrokes, StrokesAndOutlinesPerEntity) {
    testing::TempDir dir{"preflight-doc"};
    const PlotPreflightSettings s = withRules(dir / "none.json");
    const std::vector<Vec2> square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    struct Case {
        const char* what;
        std::vector<Vec2> points;
        bool closed;
        std::uint64_t strokes;
        bool outline;  // shown by a heavier stroke inside it
    };
    const std::vector<Case> cases = {
        {"closed four points", square, true, 4, true},
        {"open four points", square, false, 3, false},
        {"closed with repeated first point", {{0, 0}, {100, 0}, {50, 100}, {0, 0}}, true, 3, true},
        {"closed two points", {{0, 0}, {100, 0}}, true, 1, false},
        {"closed with a zero-length piece", {{0, 0}, {100, 0}, {100, 0}, {100, 100}, {0, 100}}, true, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drawing d;
        d.path(c.points, c.closed, 1);
        d.line({45, 30}, {55, 30}, "0", 2);  // 0.35 mm inside an outline of 0.25 mm
        const PlotPreflightReport r = analyze(d.doc, s);
        EXPECT_EQ(r.segmentsScanned, c.strokes + 1);
        EXPECT_EQ(r.findings.size(), c.outline ? 1u : 0u);
        if (c.outline) {
            EXPECT_EQ(r.findings[0].message, "Inner stroke 0.350 mm >= contour 0.250 mm");
        }
    }

    // Entities on layers that are off, frozen or not plotted, block content, texts, points and dimensions
    // give no strokes; a bulged polyline and a spline give one stroke per drawn piece.
    Drawing d;
    for (const char* name : {"Off", "Frozen", "NoPlot"}) d.line({0, 0}, {10, 0}, name, 1);
    d.doc.layers.setOn(d.layer("Off"), false);
    d.doc.layers.setFrozen(d.layer("Frozen"), true);
    d.doc.layers.setPlottable(d.layer("NoPlot"), false);
    d.doc.geometry.addSurface({{{0, 0}, {5, 0}, {5, 5}}}, Drawing::pen(d.layer("Off"), 1), {});
    d.doc.geometry.addLine({0, 0}, {10, 0}, Drawing::pen(0, 1, style_flags::kComponentOnly));
    d.doc.geometry.addText({0, 0}, "NOTE", 2.5, 0, Drawing::pen(0, 1));
    d.doc.geometry.addPoint({1, 1}, Drawing::pen(0, 1));
    d.doc.geometry.addDimension({0, 0}, {10, 0}, {5, 5}, Drawing::pen(0, 1));
    PlotPreflightReport none = analyze(d.doc, s);
    EXPECT_EQ(none.segmentsScanned, 0u);
    EXPECT_FALSE(none.incomplete);

    const std::vector<PolylineVertex> bulged = {{{0, 0}, 1.0, 0, 0}, {{10, 0}, 0.0, 0, 0}};
    const std::uint64_t arc = d.doc.geometry.addPolyline(bulged, false, Drawing::pen(0, 1));
    const std::size_t pieces = d.doc.geometry.pathPointSpan(arc).size() - 1;
    EXPECT_GT(pieces, 4u);
    EXPECT_EQ(analyze(d.doc, s).segmentsScanned, pieces);
}

TEST(PreflightDocumentStrokes, LinetypeAndWeightFromLayerAndPlotStyle) {
    testing::TempDir dir{"preflight-doc"};
    const PlotPreflightSettings s = withRules(dir / "none.json");
    Drawing d;
    d.line({0, 0}, {10, 0}, "A-CENTER", 3);  // 0.05 mm, but the layer plots Continuous
    PlotPreflightReport r = analyze(d.doc, s);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].kind, PlotPreflightKind::CenterLinetype);
    EXPECT_EQ(r.findings[0].valueMm, 0.05);

    d.doc.layers.setLinetype(d.layer("A-CENTER"), "CENTER");
    EXPECT_TRUE(analyze(d.doc, s).findings.empty());

    // The pen's plot linetype replaces the entity's own: continuous pen 0, dotted pen 2.
    d.doc.layers.setLinetype(d.layer("A-CENTER"), "Continuous");
    d.doc.plotStyles.at(3).linetype = 2;
    EXPECT_TRUE(analyze(d.doc, s).findings.empty());
    d.doc.plotStyles.at(3).linetype = 0;
    d.doc.layers.setLinetype(d.layer("A-CENTER"), "CENTER");
    EXPECT_EQ(analyze(d.doc, s).findings.size(), 1u);

    // Plot-style mapping off for one entity: its stroke weighs 0.
    Drawing w;
    w.doc.geometry.addLine({0, 0}, {10, 0}, Drawing::pen(w.layer("Walls"), 4, style_flags::kPlotStyleMappingOff));
    r = analyze(w.doc, s);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].valueMm, 0.0);
}

}  // namespace
}  // namespace ov
