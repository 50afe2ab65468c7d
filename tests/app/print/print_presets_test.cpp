// The print presets file: the line format, reading whole files under their limits (each refusal leaves the
// caller's set and the file alone), writing through a synced ".partial" sibling, and saving and removing one
// preset.

#include "app/print/print_presets.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "test_support/env_override.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace presets = ov::ui_common::print_presets;
using presets::Preset;
using presets::PresetSet;

// The stream is a temporary, so it is flushed and closed before the function returns and the next
// read sees the whole text. Binary mode keeps the bytes exact, which the CRLF case needs. It
// replaces old content but makes no folders, and a failed open goes unreported, so the parent
// folder must exist first.
void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class PrintPresets : public ::testing::Test {
protected:
    ov::testing::TempDir dir{"orv-presets"};
    // Built from dir, so it has to stay declared after it. The "orvaline" folder is not made here:
    // the first save has to make it, and tests that write the file by hand must create it or save
    // first.
    fs::path file = dir.path() / "orvaline" / "print_presets.tsv";
};

TEST_F(PrintPresets, HexAndNames) {
    // 'A' is 0x41, '/' is 0x2F and the last byte is 0xFF, giving "412FFF". Output is upper case,
    // while unhex takes either case.
    EXPECT_EQ(presets::hex("A/\xff"), "412FFF");
    EXPECT_EQ(presets::unhex("412fFF"), std::string("A/\xff"));
    // Empty input decodes to an empty string, which differs from the failure result below. An
    // empty queue is stored as an empty field, so the two must not be merged.
    EXPECT_EQ(presets::unhex(""), std::string());
    EXPECT_FALSE(presets::unhex("4"));
    EXPECT_FALSE(presets::unhex("4G"));
    EXPECT_TRUE(presets::validName("Office A3 \xed\x95\x9c"));
    EXPECT_TRUE(presets::validName(std::string(96, 'n')));
    for (const std::string& bad : {std::string(), std::string(97, 'n'), std::string("a/b"), std::string("a\\b"),
                                   std::string("tab\there"), std::string("del\x7f")})
        EXPECT_FALSE(presets::validName(bad)) << bad;
    Preset p;
    EXPECT_TRUE(presets::valid(p));
    // Applies one change to a default Preset, shown valid just above, so a refusal can only come
    // from that change.
    auto with = [](auto change) {
        Preset q;
        change(q);
        return presets::valid(q);
    };
    // 5 is the first paper value past the accepted range; a record with paper 4 loads in the next
    // test.
    EXPECT_FALSE(with([](Preset& q) { q.paper = static_cast<ov::ui_common::PrintPaperSize>(5); }));
    EXPECT_FALSE(with([](Preset& q) { q.landscape = 2; }));
    EXPECT_FALSE(with([](Preset& q) { q.scaleDenominator = 0; }));
    EXPECT_FALSE(with([](Preset& q) { q.scaleDenominator = 2e9; }));
    EXPECT_FALSE(with([](Preset& q) { q.marginMm = 100.5; }));
    EXPECT_FALSE(with([](Preset& q) { q.queue = std::string(1025, 'q'); }));
    EXPECT_FALSE(with([](Preset& q) { q.sides = 3; }));
    EXPECT_FALSE(with([](Preset& q) { q.copies = 0; }));
    EXPECT_FALSE(with([](Preset& q) { q.copies = 1000; }));
    // Pairs with the 1025-byte refusal above: 1024 bytes is the longest queue accepted.
    EXPECT_TRUE(with([](Preset& q) { q.queue = std::string(1024, 'q'); }));
}

TEST_F(PrintPresets, SaveLoadAndTheLineFormat) {
    // A missing file is an empty set; the first save makes the folder and a file of the header and one line.
    PresetSet set{{"stale", Preset{}}};
    // Filled beforehand, like the stale entry in the set, to show that a successful load clears
    // the error and replaces the set instead of merging into it.
    std::string error = "x";
    ASSERT_TRUE(presets::load(file, set, &error));
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(error.empty());
    Preset a;
    a.fixedScale = 1;
    ASSERT_TRUE(presets::saveOne(file, "A", a, &error)) << error;
    // The fields are the name in hex, a tab, the queue in hex (empty here), a tab, then paper,
    // landscape, fixedScale, scaleDenominator, marginMm, sides and copies. So 41 is "A", and "3 1
    // 1 100 10 0 1" is a default preset with fixedScale set.
    EXPECT_EQ(ov::testing::readWhole(file), "ORVALINE_PRINT_PRESETS_V2\n41\t\t3 1 1 100 10 0 1\n");
    // Every field comes back; names are kept in byte order (upper case first); one name overwrites.
    Preset b;
    b.paper = ov::ui_common::PrintPaperSize::A0;
    b.landscape = 0;
    // 0.1 has no exact binary form. It is written with 17 significant digits, as
    // 0.10000000000000001, so that reading it back gives the same double and the equality check on
    // "b" below holds.
    b.scaleDenominator = 0.1;
    b.marginMm = 2.5;
    b.queue = "Office_1";
    b.sides = 2;
    b.copies = 999;
    ASSERT_TRUE(presets::saveOne(file, "b", b, &error)) << error;
    ASSERT_TRUE(presets::saveOne(file, "B", a, &error)) << error;
    a.copies = 3;
    ASSERT_TRUE(presets::saveOne(file, "A", a, &error)) << error;
    EXPECT_EQ(ov::testing::readWhole(file),
              "ORVALINE_PRINT_PRESETS_V2\n41\t\t3 1 1 100 10 0 3\n42\t\t3 1 1 100 10 0 1\n"
              "62\t4F66666963655F31\t0 0 0 0.10000000000000001 2.5 2 999\n");
    ASSERT_TRUE(presets::load(file, set, &error));
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set.at("A"), a);
    EXPECT_EQ(set.at("b"), b);
    EXPECT_FALSE(fs::exists(file.string() + ".partial"));
    // Removing: a name not there is refused without rewriting; a known one goes.
    const auto written = fs::last_write_time(file);
    EXPECT_FALSE(presets::removeOne(file, "zzz", &error));
    EXPECT_EQ(error, "Print preset not found");
    // An unchanged write time shows that the refusal came before any rewrite; comparing the text
    // alone would miss a rewrite with the same content.
    EXPECT_EQ(fs::last_write_time(file), written);
    ASSERT_TRUE(presets::removeOne(file, "B", &error));
    ASSERT_TRUE(presets::load(file, set, &error));
    EXPECT_EQ(set.size(), 2u);
    // A version-1 file reads with sides 0 and copies 1 and is written back as version 2.
    writeText(file, "ORVALINE_PRINT_PRESETS_V1\n\n6f6c64\t\t4 0 1 50 5\n\n");
    // ASSERT stops the test here on failure, because set.at("old") would throw on a missing name.
    // The blank lines in the input are skipped, and the lower-case hex comes back in upper case
    // after the next save.
    ASSERT_TRUE(presets::load(file, set, &error)) << error;
    EXPECT_EQ(set.at("old").sides, 0u);
    EXPECT_EQ(set.at("old").copies, 1u);
    EXPECT_EQ(set.at("old").scaleDenominator, 50);
    ASSERT_TRUE(presets::saveOne(file, "new", Preset{}, &error));
    EXPECT_EQ(ov::testing::readWhole(file),
              "ORVALINE_PRINT_PRESETS_V2\n6E6577\t\t3 1 0 100 10 0 1\n6F6C64\t\t4 0 1 50 5 0 1\n");
    // Bad input never reaches the file.
    EXPECT_FALSE(presets::saveOne(file, "a/b", Preset{}, &error));
    EXPECT_EQ(error, "Invalid print preset");
    Preset bad;
    bad.copies = 0;
    EXPECT_FALSE(presets::saveOne(file, "ok", bad, &error));
    EXPECT_EQ(error, "Invalid print preset");
}

TEST_F(PrintPresets, DamagedFilesAreRefusedWhole) {
    const std::string header = "ORVALINE_PRINT_PRESETS_V2\n";
    std::string many = header;
    // The names p0 to p128 are distinct and each line is well formed, so only the count of 129 can
    // cause the refusal.
    for (int i = 0; i < 129; ++i) many += presets::hex("p" + std::to_string(i)) + "\t\t3 1 0 100 10 0 1\n";
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    // Each row pins the first check that fails. Five numbers must parse, or the entry is invalid;
    // version 2 then needs sides and copies, and anything left over is trailing data. In "1x" the
    // 1 is read as copies and the x remains; a version-1 line stops after five numbers, so its " 0
    // 1" remains. Names and ranges come later. Paper 259 is 256 + 3 and would pass as 3 if cut to
    // a byte before the range check.
    const Case cases[] = {
        {"empty", "", "Unknown print preset format"},
        {"CRLF", "ORVALINE_PRINT_PRESETS_V2\r\n41\t\t3 1 1 100 10 0 1\r\n", "Unknown print preset format"},
        {"other header", "ORVALINE_PRINT_PRESETS_V3\n", "Unknown print preset format"},
        {"129 lines", many, "Too many print presets"},
        {"one tab", header + "41\t3 1 1 100 10 0 1\n", "Invalid print preset entry"},
        {"short", header + "41\t\t3 1 1 100\n", "Invalid print preset entry"},
        {"word", header + "41\t\t3 1 x 100 10 0 1\n", "Invalid print preset entry"},
        {"no copies", header + "41\t\t3 1 1 100 10 0\n", "Invalid duplex or copies in print preset"},
        {"negative sides", header + "41\t\t3 1 1 100 10 -1 1\n", "Invalid duplex or copies in print preset"},
        {"eighth number", header + "41\t\t3 1 1 100 10 0 1 7\n", "Print preset trailing data"},
        {"trailing text", header + "41\t\t3 1 1 100 10 0 1x\n", "Print preset trailing data"},
        {"v1 with sides", "ORVALINE_PRINT_PRESETS_V1\n41\t\t3 1 1 100 10 0 1\n", "Print preset trailing data"},
        {"odd hex", header + "414\t\t3 1 1 100 10 0 1\n", "Invalid preset name or UTF-8 payload"},
        {"bad queue hex", header + "41\tZZ\t3 1 1 100 10 0 1\n", "Invalid preset name or UTF-8 payload"},
        {"empty name", header + "\t\t3 1 1 100 10 0 1\n", "Invalid preset name or UTF-8 payload"},
        {"slash", header + "612F62\t\t3 1 1 100 10 0 1\n", "Invalid preset name or UTF-8 payload"},
        {"97 bytes", header + presets::hex(std::string(97, 'n')) + "\t\t3 1 1 100 10 0 1\n",
         "Invalid preset name or UTF-8 payload"},
        {"paper 5", header + "41\t\t5 1 1 100 10 0 1\n", "Invalid or duplicate print preset"},
        {"paper 259", header + "41\t\t259 1 1 100 10 0 1\n", "Invalid or duplicate print preset"},
        {"landscape 2", header + "41\t\t3 2 1 100 10 0 1\n", "Invalid or duplicate print preset"},
        {"copies 1000", header + "41\t\t3 1 1 100 10 0 1000\n", "Invalid or duplicate print preset"},
        {"margin 101", header + "41\t\t3 1 1 100 101 0 1\n", "Invalid or duplicate print preset"},
        {"twice", header + "41\t\t3 1 1 100 10 0 1\n41\t\t3 1 1 100 10 0 1\n", "Invalid or duplicate print preset"},
    };
    fs::create_directories(file.parent_path());
    for (const Case& c : cases) {
        writeText(file, c.text);
        // The "kept" entry shows that a failed load leaves the caller's set as it was, with no
        // partly read presets added.
        PresetSet set{{"kept", Preset{}}};
        std::string error;
        EXPECT_FALSE(presets::load(file, set, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(set.size(), 1u) << c.what;
        EXPECT_EQ(set.count("kept"), 1u) << c.what;
        // Saving reports the same reason and leaves the damaged file as it was (an empty one aside).
        if (!c.text.empty()) {
            // saveOne reads the existing file before writing, so a load error stops it and the
            // damaged text is kept.
            EXPECT_FALSE(presets::saveOne(file, "A", Preset{}, &error)) << c.what;
            EXPECT_EQ(error, c.error) << c.what;
            EXPECT_EQ(ov::testing::readWhole(file), c.text) << c.what;
        }
    }
    // 128 presets are the most: a set of 129 is never written.
    writeText(file, many.substr(0, many.rfind(presets::hex("p128"))));
    PresetSet full;
    std::string error;
    ASSERT_TRUE(presets::load(file, full, &error)) << error;
    EXPECT_EQ(full.size(), 128u);
    EXPECT_FALSE(presets::saveOne(file, "one more", Preset{}, &error));
    EXPECT_EQ(error, "Print preset limit exceeded");
    // Links, folders and oversized files are refused unread.
    fs::remove(file);
    // The link dangles until the next line writes its target. That target is a valid empty preset
    // file, so the link itself is the only reason to refuse.
    fs::create_symlink(dir.path() / "elsewhere.tsv", file);
    writeText(dir.path() / "elsewhere.tsv", header);
    EXPECT_FALSE(presets::load(file, full, &error));
    EXPECT_EQ(error, "Unsafe or oversized preset file");
    EXPECT_FALSE(presets::saveOne(file, "A", Preset{}, &error));
    EXPECT_EQ(error, "Unsafe or oversized preset file");
    // store does not read the old file first, so it needs its own link check and reports a
    // different error from saveOne.
    EXPECT_FALSE(presets::store(file, PresetSet{}, &error));
    EXPECT_EQ(error, "Symlinked preset destination");
    EXPECT_EQ(ov::testing::readWhole(dir.path() / "elsewhere.tsv"), header);
    fs::remove(file);
    // Pads the header with newlines to 131073 bytes, one past 128 KiB. Blank lines are otherwise
    // accepted, so the size alone causes the refusal.
    writeText(file, header + std::string(131073 - header.size(), '\n'));
    EXPECT_FALSE(presets::load(file, full, &error));
    EXPECT_EQ(error, "Unsafe or oversized preset file");
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_FALSE(presets::load(file, full, &error));
    EXPECT_EQ(error, "Unsafe or oversized preset file");
    // The 128 presets loaded earlier survive every failed load since then.
    EXPECT_EQ(full.size(), 128u);
}

TEST_F(PrintPresets, PartialSiblingAndInterruptedSave) {
    std::string error;
    ASSERT_TRUE(presets::saveOne(file, "A", Preset{}, &error)) << error;
    const std::string before = ov::testing::readWhole(file);
    // A leftover ".partial" (file, folder or dangling link) blocks every save and is left alone.
    const fs::path partial = file.string() + ".partial";
    for (int kind = 0; kind < 3; ++kind) {
        if (kind == 0) writeText(partial, "half");
        if (kind == 1) fs::create_directory(partial);
        if (kind == 2) fs::create_symlink(dir.path() / "nowhere", partial);
        EXPECT_FALSE(presets::saveOne(file, "B", Preset{}, &error)) << kind;
        EXPECT_EQ(error, "Preset temporary file already exists") << kind;
        // "A" is in the file, so the error comes from the leftover sibling and not from a missing
        // name: removing writes through the same ".partial" path as saving.
        EXPECT_FALSE(presets::removeOne(file, "A", &error)) << kind;
        EXPECT_EQ(error, "Preset temporary file already exists") << kind;
        EXPECT_EQ(ov::testing::readWhole(file), before) << kind;
        // exists follows links and reports false for a dangling one, so the link kind needs
        // is_symlink to show it is still there.
        EXPECT_TRUE(fs::is_symlink(partial) || fs::exists(partial)) << kind;
        fs::remove_all(partial);
    }
    // An empty file, what a save cut short by a power loss leaves, is replaced by the next save; reading it
    // alone still refuses it.
    writeText(file, "");
    PresetSet set;
    EXPECT_FALSE(presets::load(file, set, &error));
    EXPECT_EQ(error, "Unknown print preset format");
    // saveOne treats the empty file as holding no presets, so the result has only "B"; the earlier
    // "A" was lost with the old content.
    ASSERT_TRUE(presets::saveOne(file, "B", Preset{}, &error)) << error;
    EXPECT_EQ(ov::testing::readWhole(file), "ORVALINE_PRINT_PRESETS_V2\n42\t\t3 1 0 100 10 0 1\n");
    EXPECT_FALSE(fs::exists(partial));
    // A folder that cannot be made.
    writeText(dir.path() / "plain", "x");
    // "plain" is a regular file, so no folder can be made at that path.
    EXPECT_FALSE(presets::store(dir.path() / "plain" / "print_presets.tsv", PresetSet{}, &error));
    EXPECT_EQ(error, "Cannot create print preset folder");
    // A record that breaks the rules is never published.
    PresetSet badSet{{"ok", Preset{}}};
    // Changing the set directly skips the check in saveOne, so store has to check each record
    // itself. It reports its own error and leaves neither a ".partial" nor a changed file.
    badSet["ok"].sides = 9;
    EXPECT_FALSE(presets::store(file, badSet, &error));
    EXPECT_EQ(error, "Invalid preset payload");
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(ov::testing::readWhole(file), "ORVALINE_PRINT_PRESETS_V2\n42\t\t3 1 0 100 10 0 1\n");
}

TEST(PrintPresetsPath, FollowsTheConfigFolders) {
    ov::testing::EnvOverride config("XDG_CONFIG_HOME", std::string("/cfg"));
    EXPECT_EQ(presets::defaultPath(), fs::path("/cfg/orvaline/print_presets.tsv"));
    {
        // An empty XDG_CONFIG_HOME is passed over in favour of .config under HOME, rather than
        // giving a path that starts at the root.
        ov::testing::EnvOverride empty("XDG_CONFIG_HOME", std::string());
        ov::testing::EnvOverride home("HOME", std::string("/home/u"));
        EXPECT_EQ(presets::defaultPath(), fs::path("/home/u/.config/orvaline/print_presets.tsv"));
        // Declared after home so that it takes effect last. With neither folder known, the path is
        // relative to the working directory and uses a different file name, without the "orvaline"
        // folder.
        ov::testing::EnvOverride noHome("HOME", std::nullopt);
        EXPECT_EQ(presets::defaultPath(), fs::path("orvaline-print-presets.tsv"));
    }
}

}  // namespace
