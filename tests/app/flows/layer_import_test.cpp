// The layer-property import: the three conflict rules and their counters, names matched without ASCII case,
// the _IMPORTED_n names, consecutive new ids, every refusal leaving the table exactly as it was (even after
// earlier records were merged), the current layer guarded under Replace, and whole files read through the
// CAD import with only the layer table of the drawing changed.

#include <gtest/gtest.h>

#include <stdexcept>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/flows/layer_import.h"
#include "core/document/document.h"
#include "import/dwg/dwg_import.h"
#include "test_support/temp_dir.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using layer_import::Conflict;
using layer_import::Report;

// The other fields keep the defaults of LayerRecord, so a test that compares whole records depends
// on the fields it sets itself. The id may stay 0 for source layers because a merge ignores it and
// hands out its own ids.
LayerRecord layer(std::string name, std::uint32_t id = 0, std::uint32_t color = 0xFFFFFF) {
    LayerRecord r;
    r.id = id;
    r.name = std::move(name);
    r.color = color;
    return r;
}

// A table of the given layers (ids as given; layer "0" first) with `current` as its current layer.
LayerTable tableOf(std::vector<LayerRecord> records, std::uint32_t current = 0) {
    // A function that returns a value cannot use ASSERT_TRUE, so a refused table is reported here
    // and the test runs on with whatever the table then holds. Ids and names given to this helper
    // must therefore form a valid table.
    LayerTable t;
    EXPECT_TRUE(t.replace(std::move(records), current));
    return t;
}

// The names come in table order, so comparing this list checks the place of each layer as well as
// its presence.
std::vector<std::string> names(const LayerTable& t) {
    std::vector<std::string> out;
    for (const LayerRecord& r : t.records()) out.push_back(r.name);
    return out;
}

// Report is compared field by field. A counter added to Report has to be added here too, or the
// tests would not notice a change in it.
bool sameCounts(const Report& a, const Report& b) {
    return a.added == b.added && a.replaced == b.replaced && a.kept == b.kept && a.renamed == b.renamed;
}

// The order is added, replaced, kept, renamed. Four different values that no merge in these tests
// produces make any write visible: a refusal has to leave all four alone, and a success has to
// overwrite them rather than count on from them.
constexpr Report kSentinel{91, 92, 93, 94};

// A merge that must succeed: the error text is never written and the report is returned.
Report mergeOk(LayerTable& target, const std::vector<LayerRecord>& source, Conflict rule) {
    Report report = kSentinel;
    std::string error = "untouched";
    // A failed merge prints its own error text here. The next check then fails too, because that
    // text is no longer "untouched".
    EXPECT_TRUE(layer_import::merge(target, source, rule, &report, &error)) << error;
    EXPECT_EQ(error, "untouched");
    return report;
}

// A merge that must fail with `message`, leaving the table (records, indexes, ids) and the report alone.
void mergeRefused(LayerTable& target, const std::vector<LayerRecord>& source, Conflict rule,
                  const std::string& message) {
    // A full copy, made before the call, keeps the old name index and id counter along with the
    // records, so each can be compared on its own.
    const LayerTable before = target;
    Report report = kSentinel;
    std::string error;
    EXPECT_FALSE(layer_import::merge(target, source, rule, &report, &error));
    EXPECT_EQ(error, message);
    EXPECT_EQ(target.records(), before.records());
    EXPECT_EQ(target.currentId(), before.currentId());
    EXPECT_EQ(target.nextId(), before.nextId());
    // Lookup by name goes through the table's index. An index already changed for a merge that was
    // then given up would show here even if the records were put back correctly.
    for (const LayerRecord& r : before.records()) EXPECT_EQ(target.find(r.name), before.find(r.name)) << r.name;
    EXPECT_TRUE(sameCounts(report, kSentinel));
    // Without the optional outputs the answer is the same.
    EXPECT_FALSE(layer_import::merge(target, source, rule, nullptr, nullptr));
    // The second refusal works on the same table, so this also shows that a failed merge can be
    // repeated without piling up changes.
    EXPECT_EQ(target.records(), before.records());
}

TEST(LayerImportMerge, CountersOfEachRule) {
    struct Case {
        Conflict rule;
        std::vector<LayerRecord> source;
        Report expected;
        std::vector<std::string> names;
    };
    // "0" and "a" meet existing layers, the second in another letter case, and "B" is new. The ids
    // 40 to 42 fit nothing in the target and must not appear in it.
    const std::vector<LayerRecord> zeroAB{layer("0", 40, 0x0000FF), layer("a", 41, 0x00FF00), layer("B", 42)};
    // Renamed layers are also counted as added: under Rename "0" and "a" get new names and "B"
    // keeps its own, which gives 3 added, 2 of them renamed. Under Keep the same source gives 1
    // added and 2 kept. The value 7 is none of the three rules and ends up with the result of
    // Rename. An empty source is a success with all counters at 0.
    const Case cases[] = {
        {Conflict::Keep, zeroAB, {1, 0, 2, 0}, {"0", "A", "B"}},
        {Conflict::Replace, zeroAB, {1, 2, 0, 0}, {"0", "a", "B"}},
        {Conflict::Rename, zeroAB, {3, 0, 0, 2}, {"0", "A", "0_IMPORTED_1", "a_IMPORTED_1", "B"}},
        {static_cast<Conflict>(7), zeroAB, {3, 0, 0, 2}, {"0", "A", "0_IMPORTED_1", "a_IMPORTED_1", "B"}},
        {Conflict::Replace, {}, {0, 0, 0, 0}, {"0", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rule));
        // Each case starts from a fresh table, since a merge changes it. The colours differ from
        // those in the source, so it can be told which side won.
        LayerTable t = tableOf({layer("0", 0, 0xFFFFFF), layer("A", 5, 0xFF0000)});
        const Report r = mergeOk(t, c.source, c.rule);
        EXPECT_TRUE(sameCounts(r, c.expected)) << r.added << " " << r.replaced << " " << r.kept << " " << r.renamed;
        EXPECT_EQ(names(t), c.names);
        EXPECT_EQ(t.currentId(), 0u);
        // Existing layers keep their ids under every rule, so 0 and 5 still lead to the layers of
        // the target, whatever they are called by now.
        const std::uint32_t zeroColor = t.view(0)->color, aColor = t.view(5)->color;
        // The Replace case with an empty source belongs in the other branch: nothing in it
        // clashes, so the old colours have to stay.
        if (c.rule == Conflict::Replace && !c.source.empty()) {
            EXPECT_EQ(zeroColor, 0x0000FFu);  // layer "0" takes the source's properties and keeps id 0
            EXPECT_EQ(aColor, 0x00FF00u);
        } else {
            EXPECT_EQ(zeroColor, 0xFFFFFFu);
            EXPECT_EQ(aColor, 0xFF0000u);
        }
        if (c.expected.renamed != 0) {
            // The names are looked up in another letter case than the one they are stored in, so
            // this also checks that the index folds the new names.
            EXPECT_EQ(t.view(*t.find("0_imported_1"))->color, 0x0000FFu);
            EXPECT_EQ(t.view(*t.find("A_IMPORTED_1"))->color, 0x00FF00u);
        }
    }
}

// Only the id and the place belong to the target layer. The source record is therefore given
// values unlike the defaults, and the merged layer is compared with it as a whole.
TEST(LayerImportMerge, ReplaceKeepsIdAndPlaceAndTakesEveryOtherField) {
    LayerTable t = tableOf({layer("0"), layer("Walls", 3), layer("Doors", 9)});
    LayerRecord walls = layer("WALLS", 77, 0x123456);
    walls.linetype = "DASHED";
    // Turning a layer off is allowed here because the current layer is "0"; for the current layer
    // the merge would be refused.
    walls.on = false;
    walls.locked = true;
    walls.plottable = false;
    walls.sourceAci = 5;
    walls.sourceTrueColor = true;
    walls.sourceLineweight = 50;
    walls.sourceTransparency = 30;
    walls.sourcePlotStyleHandle = "1F";
    const Report r = mergeOk(t, {walls}, Conflict::Replace);
    EXPECT_TRUE(sameCounts(r, {0, 1, 0, 0}));
    // The spelling of the name comes from the source as well, while the layer stays second in the
    // table.
    EXPECT_EQ(names(t), (std::vector<std::string>{"0", "WALLS", "Doors"}));
    LayerRecord expected = walls;
    expected.id = 3;
    EXPECT_EQ(*t.view(3), expected);
    EXPECT_EQ(t.find("walls"), 3u);
    // The largest id in the table is 9, so the next one is 10. The source id 77 has not moved the
    // counter.
    EXPECT_EQ(t.nextId(), 10u);
}

TEST(LayerImportMerge, RenameFindsTheFirstFreeSuffixAmongTakenAndNewNames) {
    struct Case {
        std::vector<std::string> target;
        std::vector<std::string> source;
        std::vector<std::string> added;
    };
    // Names are given out in source order. In the third case "A" becomes "A_IMPORTED_1" first, so
    // the source layer that really has that name finds it taken and gets a suffix of its own. In
    // the last case 1 and 3 are taken and the gap at 2 is used, with the letter case of the source
    // name kept.
    const Case cases[] = {
        {{"A", "A_IMPORTED_1"}, {"A"}, {"A_IMPORTED_2"}},
        {{"A", "a_imported_1"}, {"A"}, {"A_IMPORTED_2"}},
        {{"A"}, {"A", "A_IMPORTED_1"}, {"A_IMPORTED_1", "A_IMPORTED_1_IMPORTED_1"}},
        {{"Ärger"}, {"äRGER"}, {"äRGER"}},  // only a..z fold: the UTF-8 bytes differ, so nothing is taken
        {{"A", "A_IMPORTED_1", "A_IMPORTED_3"}, {"a"}, {"a_IMPORTED_2"}},
    };
    for (const Case& c : cases) {
        std::vector<LayerRecord> records{layer("0")};
        // The target ids start at 10, clear of layer "0", which the table already holds.
        for (std::size_t i = 0; i < c.target.size(); ++i)
            records.push_back(layer(c.target[i], static_cast<std::uint32_t>(10 + i)));
        LayerTable t = tableOf(records);
        std::vector<LayerRecord> source;
        // All source layers share the id 3. Repeated source ids are no error, unlike repeated
        // names.
        for (const std::string& n : c.source) source.push_back(layer(n, 3));
        const Report r = mergeOk(t, source, Conflict::Rename);
        EXPECT_EQ(r.added, c.added.size());
        std::vector<std::string> expected{"0"};
        expected.insert(expected.end(), c.target.begin(), c.target.end());
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(names(t), expected);
    }

    // A name of 255 bytes is accepted and its new name runs past that limit.
    const std::string longest(255, 'L');
    // The limit of 255 bytes holds for names read from the source, not for the names made from
    // them: the suffix adds 11 bytes, which gives 266.
    LayerTable t = tableOf({layer("0"), layer(longest, 1)});
    mergeOk(t, {layer(longest)}, Conflict::Rename);
    EXPECT_EQ(t.records().back().name, longest + "_IMPORTED_1");

    // When every candidate is taken the merge gives up.
    std::vector<LayerRecord> crowded{layer("0"), layer("A", 1)};
    // The ids run from 2 to 100000 because 0 and 1 are used by the first two layers. Suffixes are
    // tried from 1 up to 99999, so each candidate for "A" is taken.
    for (std::uint32_t n = 1; n <= 99999; ++n) crowded.push_back(layer("A_IMPORTED_" + std::to_string(n), n + 1));
    LayerTable full = tableOf(crowded);
    // "B" comes first and could be added, so the refusal caused by "A" must also undo a layer that
    // was already accepted.
    mergeRefused(full, {layer("B"), layer("A")}, Conflict::Rename, "Cannot find free imported layer name");
    // This takes away the layer with suffix 99999 and leaves exactly one free name, the last one
    // the search tries.
    crowded.pop_back();
    LayerTable almost = tableOf(crowded);
    mergeOk(almost, {layer("A")}, Conflict::Rename);
    EXPECT_EQ(almost.records().back().name, "A_IMPORTED_99999");
}

TEST(LayerImportMerge, NewLayersTakeConsecutiveIdsPastTheLargestAndTheCurrentLayerStays) {
    // The largest id, 7, is not on the last layer. Numbering that went on from the last record
    // would start at 4 instead of 8.
    LayerTable t = tableOf({layer("0"), layer("Seven", 7), layer("Three", 3)}, 3);
    mergeOk(t, {layer("X", 500), layer("Seven", 1), layer("Y", 2)}, Conflict::Rename);
    // The loop below reads the records at 3 to 5, so the test must stop here if the table is
    // shorter.
    ASSERT_EQ(t.records().size(), 6u);
    EXPECT_EQ(names(t), (std::vector<std::string>{"0", "Seven", "Three", "X", "Seven_IMPORTED_1", "Y"}));
    // The new layers take the ids 8, 9 and 10, in source order and without a gap. The ids 500, 1
    // and 2 from the source are dropped.
    for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(t.records()[i].id, 5 + i) << i;
    EXPECT_EQ(t.currentId(), 3u);
    EXPECT_EQ(t.nextId(), 11u);

    // The largest id ever handed out is 0xFFFFFFFE.
    LayerTable high = tableOf({layer("0"), layer("A", 0xFFFFFFFDu)});
    // Two new layers need two ids. The first would still fit, but it must not stay behind when the
    // second does not.
    mergeRefused(high, {layer("X"), layer("Y")}, Conflict::Keep, "Layer ID capacity exceeded");
    mergeOk(high, {layer("X")}, Conflict::Keep);
    EXPECT_EQ(high.find("X"), 0xFFFFFFFEu);
    // With the last id gone, Rename fails even for a name that already exists, because it always
    // adds a layer for a clash.
    mergeRefused(high, {layer("A")}, Conflict::Rename, "Layer ID capacity exceeded");
    // Keep and Replace need no new id for an existing name, so they go on working on a full table.
    EXPECT_TRUE(sameCounts(mergeOk(high, {layer("a")}, Conflict::Keep), {0, 0, 1, 0}));
    EXPECT_TRUE(sameCounts(mergeOk(high, {layer("a", 0, 0x111111)}, Conflict::Replace), {0, 1, 0, 0}));
}

TEST(LayerImportMerge, BadSourceNamesLeaveTheTableAsItWasUnderEveryRule) {
    // Nearly every source starts with layers that could be merged, so a check made too late would
    // leave "New" in the table. The limit is tested at 256 bytes, one past the longest name
    // allowed. In the last source the two names clash only with each other and differ just in
    // letter case.
    const std::vector<std::vector<LayerRecord>> sources{
        {layer("New"), layer("A"), layer("a")},          {layer("New"), layer("A"), layer(std::string(256, 'x'))},
        {layer("New"), layer("A"), layer("two\nlines")}, {layer("New"), layer("A"), layer("return\r")},
        {layer("New"), layer("A"), layer("")},           {layer("NEW"), layer("new")},
    };
    for (const Conflict rule : {Conflict::Keep, Conflict::Replace, Conflict::Rename}) {
        for (const auto& source : sources) {
            LayerTable t = tableOf({layer("0"), layer("A", 2, 0xFF0000)});
            mergeRefused(t, source, rule, "Invalid or duplicate source layer name");
        }
    }

    // A table whose records were broken behind its indexes is refused at the final check.
    LayerTable broken = tableOf({layer("0"), layer("A", 2)});
    // Two records now have the id 0, while the name index still leads from "A" to 2. The source
    // layer "B" has nothing wrong with it, so the refusal can come only from checking the merged
    // table as a whole.
    broken.mutableLayer(2)->id = 0;
    mergeRefused(broken, {layer("B")}, Conflict::Keep, "Layer merge validation failed");
}

TEST(LayerImportMerge, ReplaceRefusesToTurnOffOrFreezeTheCurrentLayerOnly) {
    // The colour differs from the default, so a later look at the colour tells whether the layer
    // was really replaced.
    const auto source = [](const char* name, bool on, bool frozen) {
        LayerRecord r = layer(name, 0, 0x00AA00);
        r.on = on;
        r.frozen = frozen;
        return r;
    };
    const char* refusal = "Source turns off or freezes the current layer; switch current layer before replacing";
    // Both layer "0" and an ordinary layer serve as the current one. The ordinary one is spelled
    // "a" in the source and "A" in the table, so the guard has to find it without regard to letter
    // case.
    for (const std::uint32_t current : {0u, 4u}) {
        const char* currentName = current == 0 ? "0" : "a";
        LayerTable t = tableOf({layer("0"), layer("A", 4), layer("B", 6)}, current);
        // "B" is allowed to be frozen and comes first; its replacement must be undone when the
        // current layer is refused after it.
        mergeRefused(t, {source("B", false, true), source(currentName, false, false)}, Conflict::Replace, refusal);
        // Here the layer is on but frozen, while the call before had it off but not frozen. Either
        // flag is enough for a refusal.
        mergeRefused(t, {source(currentName, true, true)}, Conflict::Replace, refusal);
        // Other rules and other layers are free to carry any flags.
        mergeOk(t, {source(currentName, false, true)}, Conflict::Keep);
        // Rename puts the frozen layer beside the current one under a new name, so the current
        // layer itself stays usable.
        mergeOk(t, {source(currentName, false, true)}, Conflict::Rename);
        EXPECT_TRUE(sameCounts(
            mergeOk(t, {source("B", false, true), source(currentName, true, false)}, Conflict::Replace), {0, 2, 0, 0}));
        EXPECT_FALSE(t.view(6)->on);
        EXPECT_TRUE(t.view(6)->frozen);
        // The current layer can be replaced as long as the source has it on and not frozen, and it
        // then takes the other properties.
        EXPECT_EQ(t.view(current)->color, 0x00AA00u);
        EXPECT_EQ(t.currentId(), current);
    }
}

// DXF text: a header, a layer table, blocks and model-space entities.
std::string dxf(const std::string& layers, const std::string& entities, const std::string& blocks = "",
                const std::string& header = "") {
    // DXF is a run of line pairs, a group code and then its value. Every fragment passed in must
    // end with a line feed, or all later codes and values swap places. The layer text stands
    // inside an open table, so a caller can close that table and start another within it.
    return "0\nSECTION\n2\nHEADER\n" + header + "0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n" + layers +
           "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
           entities + "0\nENDSEC\n0\nEOF\n";
}

// A line from (0,0) to (10,0) on layer "0". The import fails for a file with nothing drawn, so
// files meant only for their layers need it.
const std::string kOneLine = "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n0\n";

std::vector<std::string> folderListing(const fs::path& folder) {
    std::vector<std::string> out;
    // Directory iteration has no fixed order, so the list is sorted below before two of them are
    // compared.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) out.push_back(entry.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(LayerImportFile, LayersArriveWithTheirPropertiesAndNothingElseOfTheDrawingChanges) {
    testing::TempDir dir{"layer-import"};
    // Group 70 carries flags: 4 locks "Walls" and 1 freezes "Glass". Group 62 is the colour index,
    // and its negative value turns "Hidden" off. For "Glass" the true colour in group 420 wins
    // over index 5. Group 370 is the lineweight and 290 with 0 stops plotting.
    const std::string layers =
        "0\nLAYER\n2\n0\n62\n7\n"
        "0\nLAYER\n2\nWalls\n70\n4\n62\n1\n6\nDASHED\n370\n50\n290\n0\n"
        "0\nLAYER\n2\nGlass\n70\n1\n62\n5\n420\n1193046\n"
        "0\nLAYER\n2\nHidden\n62\n-3\n370\n25\n";
    // The file also carries a line, a block with its insert and a line type scale of 4, so that a
    // merge that let more than layers through would be seen.
    const fs::path source = dir.file(
        "source.DXF", dxf(layers, "0\nLINE\n8\nWalls\n10\n0\n20\n0\n11\n5\n21\n5\n0\nINSERT\n2\nB\n10\n2\n20\n0\n",
                          "0\nBLOCK\n2\nB\n0\nLINE\n8\nGlass\n11\n1\n0\nENDBLK\n", "9\n$LTSCALE\n40\n4\n"));
    // The same file imported as a drawing: the layers the merge must reproduce.
    Document reference;
    std::string error;
    ASSERT_TRUE(DwgImport::importDxf(reference, source, nullptr, &error)) << error;
    ASSERT_EQ(reference.layers.records().size(), 4u);

    Document doc;
    // The name clashes with "Walls" of the file except for letter case, and the green set below
    // differs from the file's red.
    const std::uint32_t walls = *doc.layers.create("walls");
    doc.layers.setColor(walls, 0x00FF00);
    doc.geometry.addLine({0, 0}, {1, 1}, {});
    doc.geometry.addLine({1, 1}, {2, 0}, {});
    // A value unlike the 4 in the file and unlike the usual 1 shows both an overwritten and a
    // reset setting.
    doc.ltscale = 1.5;
    // Taken after the source file was written, so anything the import leaves beside the drawing
    // would make the lists differ.
    const std::vector<std::string> filesBefore = folderListing(dir.path());

    Report report = kSentinel;
    error = "untouched";
    ASSERT_TRUE(layer_import::importFile(doc, source, Conflict::Rename, &report, &error)) << error;
    EXPECT_EQ(error, "untouched");
    // "0" and "Walls" clash and are renamed, "Glass" and "Hidden" go in as they are: 4 added, 2 of
    // them renamed.
    EXPECT_TRUE(sameCounts(report, {4, 0, 0, 2}));
    EXPECT_EQ(names(doc.layers),
              (std::vector<std::string>{"0", "walls", "0_IMPORTED_1", "Walls_IMPORTED_1", "Glass", "Hidden"}));
    // Each merged layer must equal the one from a plain import in every field except the id and,
    // after a clash, the name.
    for (const LayerRecord& imported : reference.layers.records()) {
        const std::string name =
            imported.name == "0" || imported.name == "Walls" ? imported.name + "_IMPORTED_1" : imported.name;
        const LayerRecord* merged = doc.layers.view(*doc.layers.find(name));
        ASSERT_NE(merged, nullptr) << name;
        LayerRecord expected = imported;
        expected.id = merged->id;
        expected.name = name;
        EXPECT_EQ(*merged, expected) << name;
    }
    const LayerRecord& wallsIn = *doc.layers.view(*doc.layers.find("Walls_IMPORTED_1"));
    EXPECT_EQ(wallsIn.color, 0xFF0000u);
    EXPECT_EQ(wallsIn.linetype, "DASHED");
    EXPECT_EQ(wallsIn.sourceLineweight, 50);
    EXPECT_TRUE(wallsIn.locked);
    EXPECT_FALSE(wallsIn.plottable);
    EXPECT_EQ(doc.layers.view(*doc.layers.find("Glass"))->color, 1193046u);
    EXPECT_TRUE(doc.layers.view(*doc.layers.find("Glass"))->frozen);
    EXPECT_FALSE(doc.layers.view(*doc.layers.find("Hidden"))->on);

    // Only the layer table moved: geometry, blocks, settings and import services are the drawing's own.
    EXPECT_EQ(doc.layers.view(walls)->color, 0x00FF00u);
    EXPECT_EQ(doc.layers.currentId(), 0u);
    EXPECT_EQ(doc.geometry.liveCount(), 2u);
    EXPECT_TRUE(doc.blocks.instances.empty());
    EXPECT_EQ(doc.ltscale, 1.5);
    EXPECT_EQ(doc.importRecoveryTree, nullptr);
    EXPECT_EQ(doc.importSourceLink, nullptr);
    EXPECT_EQ(folderListing(dir.path()), filesBefore);

    // Keep over the same file adds nothing more and keeps every existing layer.
    const std::vector<LayerRecord> afterRename = doc.layers.records();
    ASSERT_TRUE(layer_import::importFile(doc, source, Conflict::Keep, &report, &error));
    // After the first import all four names of the file exist in the drawing, so each counts as
    // kept.
    EXPECT_TRUE(sameCounts(report, {0, 0, 4, 0}));
    EXPECT_EQ(doc.layers.records(), afterRename);
}

// A layer's linetype that its drawing defined itself comes with the layer, unless this drawing defines that
// name already: then its own definition stays.
TEST(LayerImportFile, LayersBringTheLinetypesTheirDrawingDefined) {
    testing::TempDir dir{"layer-import"};
    // The text closes the layer table itself and opens one for line types, whose end dxf()
    // supplies. The layers therefore name line types that are defined only after them. Group 49
    // gives the dashes and gaps: "Fence" is a dash of 2 and a gap of 1, which makes the length 3
    // in group 40.
    const std::string tables =
        "0\nLAYER\n2\nFenced\n62\n3\n6\nFence\n0\nLAYER\n2\nZigs\n62\n3\n6\nZig\n0\nENDTAB\n"
        "0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nFence\n3\nFence --\n73\n2\n40\n3\n49\n2\n49\n-1\n"
        "0\nLTYPE\n2\nZig\n73\n2\n40\n2\n49\n1\n49\n-1\n";
    const fs::path source = dir.file("source.dxf", dxf(tables, kOneLine));
    Document doc;
    // The drawing's own definition has another letter case and a pattern of 7 and -7, unlike the 1
    // and -1 in the file.
    ASSERT_TRUE(doc.linetypes.define("ZIG", "mine", {7, -7}));
    std::string error;
    ASSERT_TRUE(layer_import::importFile(doc, source, Conflict::Rename, nullptr, &error)) << error;
    // "Fence" was added beside "ZIG"; a third entry would mean that "Zig" was not recognised as
    // the same name.
    ASSERT_EQ(doc.linetypes.size(), 2u);
    const LinetypeDefinition* fence = doc.linetypes.own("FENCE");
    ASSERT_NE(fence, nullptr);
    EXPECT_EQ(fence->description, "Fence --");
    EXPECT_EQ(std::vector<double>(fence->pattern.begin(), fence->pattern.end()), (std::vector<double>{2, -1}));
    EXPECT_EQ(doc.linetypes.own("zig")->pattern[0], 7);
    // Importing again must not define "Fence" a second time, even though its layer is now kept
    // rather than added.
    ASSERT_TRUE(layer_import::importFile(doc, source, Conflict::Keep, nullptr, &error)) << error;
    EXPECT_EQ(doc.linetypes.size(), 2u);
}

// The counter stands outside the test so that the plain function below can reach it.
std::atomic<int> gSnapshots{0};

std::shared_ptr<orvagit::SourceLink> countSnapshot(const fs::path&, std::string& message) {
    ++gSnapshots;
    message = "snapshot taken";
    return nullptr;
}

TEST(LayerImportFile, OnlyDwgAndDxfExtensionsAreReadAndImportFailuresKeepTheirOwnText) {
    testing::TempDir dir{"layer-import"};
    const std::string good = dxf("0\nLAYER\n2\nNEW\n62\n3\n", kOneLine);
    // Each call gets a new drawing with a layer of its own. A wrongly accepted file would add
    // "NEW" to it, and a cleared table would lose "Keep".
    const auto refusedOrFailed = [](const fs::path& path, const std::string& message) {
        Document doc;
        doc.layers.create("Keep");
        const std::vector<LayerRecord> before = doc.layers.records();
        Report report = kSentinel;
        std::string error;
        EXPECT_FALSE(layer_import::importFile(doc, path, Conflict::Rename, &report, &error)) << path;
        EXPECT_EQ(error, message) << path;
        EXPECT_EQ(doc.layers.records(), before);
        EXPECT_TRUE(sameCounts(report, kSentinel));
    };
    // Readable drawings under names that are not .dwg or .dxf are refused before anything is read.
    for (const char* name : {"plan.dwg.bak", "plan", ".dwg", ".dxf", "plan.dxf.txt", "plan.dxf_"})
        refusedOrFailed(dir.file(name, good), "Select a DWG or DXF file");
    // The file does not exist, yet the message is about the extension: the name is judged before
    // the file is looked for.
    refusedOrFailed(dir / "missing.txt", "Select a DWG or DXF file");

    // Any letter case of the extension is read.
    for (const char* name : {"plan.DXF", "Plan.DxF"}) {
        Document doc;
        Report report;
        std::string error;
        ASSERT_TRUE(layer_import::importFile(doc, dir.file(name, good), Conflict::Keep, &report, &error)) << error;
        // The file lists only "NEW", but the import supplies layer "0" as well, which is the one
        // counted as kept.
        EXPECT_TRUE(sameCounts(report, {1, 0, 1, 0}));
        EXPECT_EQ(doc.layers.view(*doc.layers.find("NEW"))->color, 0x00FF00u);
    }

    // The DWG road is taken by extension and its own message is the failure, with no snapshot of the source.
    gSnapshots = 0;
    // The hook is shared by the whole process, so it is taken out again once the count has been
    // checked.
    setImportSourceSnapshotter(countSnapshot);
    const fs::path dwg = dir.file("PLAN.Dwg", "AC1032 not really a drawing");
    Document direct;
    DwgImportOptions options;
    // This direct import runs with the counting hook in place, so it must ask for no snapshot or
    // it could raise the count itself.
    options.snapshotSource = false;
    std::string dwgMessage;
    // The expected text is taken from the importer instead of being written out here, so the test
    // follows a change in its wording.
    ASSERT_FALSE(DwgImport::importFile(direct, dwg, options, nullptr, &dwgMessage));
    ASSERT_FALSE(dwgMessage.empty());
    refusedOrFailed(dwg, dwgMessage);
    EXPECT_EQ(gSnapshots.load(), 0);
    setImportSourceSnapshotter(nullptr);

    // The DXF import's own failures: a missing file, a file with layers but nothing drawn; a block expansion
    // beyond the importer's budget throws through, the layers untouched.
    refusedOrFailed(dir / "missing.dxf", "cannot open canonical DXF");
    refusedOrFailed(dir.file("layers-only.dxf", dxf("0\nLAYER\n2\nNEW\n", "")),
                    "DXF parsed but no supported model-space geometry or Xref dependency was imported");
    // An insert of 4000 columns by 4000 rows asks for 16,000,000 copies of a block with one line,
    // from a very short file.
    const fs::path bomb = dir.file(
        "bomb.dxf", dxf("", "0\nINSERT\n2\nB\n70\n4000\n71\n4000\n", "0\nBLOCK\n2\nB\n0\nLINE\n11\n1\n0\nENDBLK\n"));
    Document doc;
    const std::vector<LayerRecord> before = doc.layers.records();
    // A budget overrun comes out as an exception, not as false with a message, so callers have to
    // handle both.
    EXPECT_THROW(layer_import::importFile(doc, bomb, Conflict::Rename, nullptr, nullptr), std::length_error);
    EXPECT_EQ(doc.layers.records(), before);
    // So does a cancel.
    const std::atomic<bool> cancel{true};
    EXPECT_THROW(layer_import::importFile(doc, dir.file("good.dxf", dxf("0\nLAYER\n2\nNEW\n", "0\nLINE\n11\n1\n")),
                                          Conflict::Rename, nullptr, nullptr, &cancel),
                 ImportCancelled);
    EXPECT_EQ(doc.layers.records(), before);
}

}  // namespace
}  // namespace ov::app_test
