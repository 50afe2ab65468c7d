// Approved import into the font cache: stored fonts, the catalogue, the index database and every refusal.

#include "text/shx/font_import.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/orvagit_files.h"
#include "orvadb/database.h"
#include "shx_writer.h"

namespace ov::shx {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// Takes the first 16 hex digits, the leading 8 bytes of a digest, which is what the index stores
// in place of the full 32 bytes. A start of 00000000000000ff gives 255; 16 digits can't overflow.
std::uint64_t upper64(const std::string& hex) { return std::stoull(hex.substr(0, 16), nullptr, 16); }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // A line feed at the end adds no empty entry: "a\nb\n" gives two lines. An empty line in the
    // middle would be kept and show up in a comparison.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    // The file system lists entries in any order, hence the sort. Only direct entries are listed,
    // so fonts appears in the root as a single name.
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty scratch tree
// and no cache; imports within one test share the cache, which the reuse checks rely on.
class ShxImport : public ::testing::Test {
protected:
    // A font file of the scratch tree as a scan would report it.
    FontCandidate candidate(const std::string& relative, const std::string& bytes) {
        // Only the last part of the path becomes the candidate's name. Different folders therefore
        // let a test offer two files of the same name, such as a/romans.shx and c/romans.shx.
        const fs::path p = dir / ("src/" + relative);
        writeFile(p, bytes);
        // Size and header describe the file at this moment. Tests that change or remove it
        // afterwards get an outdated candidate, just as if the file had changed between scan and
        // approval.
        return {p, p.filename().string(), bytes.size(), "AutoCAD-86 shapes 1.0"};
    }
    // Skips the scan, so a test can hand over candidates that scan would never report, such as
    // links and folders.
    ImportResult run(std::vector<FontCandidate> candidates) {
        ScanResult approved;
        approved.candidates = std::move(candidates);
        return importApproved(approved, root);
    }
    std::string catalogue() { return readFile(root / "catalog.tsv"); }
    // Reads the live rows through the database itself. Columns 0 to 2 hold the leading 64 bits of
    // the name's digest, those of the content's digest, and the file size. The database is closed
    // on return, before a test imports again.
    std::vector<std::array<std::uint64_t, 3>> indexRows() {
        orvadb::Database db(root / "shx_font_index.ovdb", {}, 1024);
        const orvadb::Snapshot s = db.snapshot();
        std::vector<std::array<std::uint64_t, 3>> rows;
        // physical_rows is only the upper bound of the row numbers; alive decides which of them
        // count.
        for (std::uint64_t r = 0; r < s.physical_rows(); ++r)
            if (s.alive(r))
                rows.push_back({std::get<std::uint64_t>(s.get(r, 0)), std::get<std::uint64_t>(s.get(r, 1)),
                                std::get<std::uint64_t>(s.get(r, 2))});
        return rows;
    }

    // Must stay above root, whose initialiser uses it: members are initialised in the order they
    // are declared.
    ov::testing::TempDir dir{"shx-import"};
    // Not created here, so the first import has to make the folder and its parents.
    fs::path root = dir / "cache/orvaline/shx_cache";
    const std::string fontA = testing::letterFont("FONT-A");
    const std::string fontB = testing::letterFont("FONT-B");
};

TEST_F(ShxImport, RomansLineIndexAndReuse) {
    std::string romans = fontA;
    // A fixed length lets the expected catalogue line and the index row use the literal 12345.
    romans.resize(12345, '\0');
    const FontCandidate c = candidate("ROMANS.SHX", romans);
    const std::string digest = orvagit::sha256(romans);

    ImportResult r = run({c});
    EXPECT_EQ(r.imported, 1u);
    EXPECT_EQ(r.reused + r.rejected, 0u);
    EXPECT_TRUE(r.indexed);
    EXPECT_EQ(r.message, "");
    // Four fields separated by tabs: version, the bytes of the name in hex, content digest, size.
    // 52 4f 4d 41 4e 53 is ROMANS and 2e 53 48 58 is .SHX. In hex, a tab or line feed in a name
    // can't break the line.
    const std::string line = "v1\t524f4d414e532e534858\t" + digest + "\t12345";
    EXPECT_EQ(catalogue(), line + "\n");
    EXPECT_EQ(readFile(root / "fonts" / (digest + ".shx")), romans);
    EXPECT_EQ(namesIn(root / "fonts"), std::vector<std::string>{digest + ".shx"});
    const std::vector<std::array<std::uint64_t, 3>> rows = indexRows();
    ASSERT_EQ(rows.size(), 1u);
    // The digest is taken over the name as written, capitals included, so romans.shx would get a
    // different key.
    EXPECT_EQ(rows[0][0], upper64(orvagit::sha256("ROMANS.SHX")));
    EXPECT_EQ(rows[0][1], upper64(digest));
    EXPECT_EQ(rows[0][2], 12345u);

    // Both the stored file and the line exist by now, so the catalogue must stay the same byte for
    // byte, without a second line.
    r = run({c});
    EXPECT_EQ(r.reused, 1u);
    EXPECT_EQ(r.imported + r.rejected, 0u);
    EXPECT_TRUE(r.indexed);
    EXPECT_EQ(catalogue(), line + "\n");

    // Index files removed by hand: the next import, even of nothing, builds them again.
    for (const auto& e : fs::directory_iterator(root))
        if (e.path().filename().string().starts_with("shx_font_index")) fs::remove(e.path());
    r = run({});
    EXPECT_TRUE(r.indexed);
    EXPECT_EQ(indexRows().size(), 1u);
    // The index is built under this name and moved into place, so a finished import leaves no
    // build file behind.
    EXPECT_FALSE(fs::exists(root / "shx_font_index.build.ovdb"));
    for (const std::string& name : namesIn(root))
        EXPECT_TRUE(name == "fonts" || name == "catalog.tsv" || name.starts_with("shx_font_index.ovdb")) << name;
}

TEST_F(ShxImport, SameContentTwoNamesAndOneNameTwoContents) {
    // The second candidate counts as reused because its content was stored a moment before under
    // another name, yet it still gets its own line. Files follow content and lines follow name
    // plus content: 2 files, 3 lines.
    const ImportResult r =
        run({candidate("a/romans.shx", fontA), candidate("b/simplex.shx", fontA), candidate("c/romans.shx", fontB)});
    EXPECT_EQ(r.imported, 2u);
    EXPECT_EQ(r.reused, 1u);
    const std::string a = orvagit::sha256(fontA), b = orvagit::sha256(fontB);
    const std::vector<std::string> want = [&] {
        std::vector<std::string> v{
            "v1\t" + std::string("726f6d616e732e736878") + "\t" + a + "\t" + std::to_string(fontA.size()),
            "v1\t726f6d616e732e736878\t" + b + "\t" + std::to_string(fontB.size()),
            "v1\t73696d706c65782e736878\t" + a + "\t" + std::to_string(fontA.size())};
        // The two romans lines differ only from the digest on, so their order depends on the font
        // bytes and is computed here.
        std::sort(v.begin(), v.end());
        return v;
    }();
    EXPECT_EQ(lines(catalogue()), want);
    EXPECT_EQ(namesIn(root / "fonts").size(), 2u);
    EXPECT_EQ(indexRows().size(), 3u);
}

TEST_F(ShxImport, OldLinesKeptOrDroppedByForm) {
    const std::string d(64, 'a');
    const std::string good = "v1\t61\t" + d + "\t10";
    const std::string goodTrailing = "v1\t62\t" + d + "\t 11 extra";
    // Among these, v1\t61 followed directly by the digest lacks a tab, the 1978-digit name is too
    // long, and the last size exceeds the 64-bit maximum of 18446744073709551615. The valid line
    // stands there twice and must come out once.
    writeFile(root / "catalog.tsv", std::string("v1\t6A\t") + d + "\t1\n" +  // upper-case name
                                        "v1\t61\t" + std::string(63, 'a') + "\t1\n" + "v1\t61" + d + "\t1\n" +
                                        "v1\t61\t" + d + "\tten\n" + "v1\t" + std::string(1978, 'a') + "\t" + d +
                                        "\t1\n" + goodTrailing + "\n" + "v2\t61\t" + d + "\t1\n" + "\n" + good + "\n" +
                                        good + "\n" + "v1\t61\t" + std::string(64, 'A') + "\t1\n" + "v1\t61\t" + d +
                                        "\t99999999999999999999\n");
    const ImportResult r = run({});
    EXPECT_EQ(r.imported + r.reused + r.rejected, 0u);
    EXPECT_TRUE(r.indexed) << r.message;
    // Kept lines come out sorted, although the input has them the other way round, and
    // goodTrailing keeps its exact text. No font file with this digest exists, so old lines are
    // judged by form alone.
    EXPECT_EQ(lines(catalogue()), (std::vector<std::string>{good, goodTrailing}));
    // The index reads the size of " 11 extra" as 11, skipping the leading space and ignoring the
    // text after the number.
    EXPECT_EQ(indexRows()[1][2], 11u);
}

TEST_F(ShxImport, CandidatesThatFailVerification) {
    FontCandidate vanished = candidate("gone.shx", fontA);
    fs::remove(vanished.path);
    FontCandidate changed = candidate("changed.shx", fontA);
    // At 36 bytes this is above the 25-byte minimum, so it is not refused for being too short.
    writeFile(changed.path, "not a font any more, but long enough");
    FontCandidate linked = candidate("real.shx", fontA);
    fs::create_symlink(linked.path, dir / "src/linked.shx");
    // The link leads to a valid font, which leaves the link as the reason for the refusal.
    linked.path = dir / "src/linked.shx";
    FontCandidate folder = candidate("x/folder.shx", fontA);
    folder.path = folder.path.parent_path();

    const ImportResult r = run({vanished, changed, linked, folder});
    EXPECT_EQ(r.rejected, 4u);
    EXPECT_EQ(r.imported + r.reused, 0u);
    EXPECT_EQ(catalogue(), "");
    // is_empty throws on a missing path, so this also shows that the fonts folder is made even
    // when every candidate fails.
    EXPECT_TRUE(fs::is_empty(root / "fonts"));
}

TEST_F(ShxImport, DestinationTakenAndLeftoverStaging) {
    const std::string digest = orvagit::sha256(fontA);
    const FontCandidate c = candidate("romans.shx", fontA);

    // Different content under the digest's name: left alone, candidate rejected.
    writeFile(root / "fonts" / (digest + ".shx"), "something else");
    // A file under the right name is not taken as proof of its content: the import must notice the
    // difference and must not overwrite it.
    ImportResult r = run({c});
    EXPECT_EQ(r.rejected, 1u);
    EXPECT_EQ(readFile(root / "fonts" / (digest + ".shx")), "something else");
    fs::remove(root / "fonts" / (digest + ".shx"));

    // A link there is never followed.
    fs::create_symlink(c.path, root / "fonts" / (digest + ".shx"));
    // The link leads to the very bytes being imported, so a check of the content alone would
    // accept it.
    EXPECT_EQ(run({c}).rejected, 1u);
    fs::remove(root / "fonts" / (digest + ".shx"));

    // A staging file left by an interrupted import: rejected once and removed, stored by the next import.
    writeFile(root / "fonts" / (digest + ".tmp"), "half");
    // The staging name comes from the digest, so a leftover is in the way of the same font. It is
    // not written over; removing it is what lets the next run succeed.
    r = run({c});
    EXPECT_EQ(r.rejected, 1u);
    EXPECT_FALSE(fs::exists(root / "fonts" / (digest + ".tmp")));
    r = run({c});
    EXPECT_EQ(r.imported, 1u);
    EXPECT_EQ(namesIn(root / "fonts"), std::vector<std::string>{digest + ".shx"});
    EXPECT_EQ(lines(catalogue()).size(), 1u);
}

TEST_F(ShxImport, CacheFolderRefusals) {
    // A cache root that is a link to a real folder, or a link as its fonts folder.
    fs::create_directories(dir / "real");
    fs::create_directories(root.parent_path());
    fs::create_symlink(dir / "real", root);
    ImportResult r = run({candidate("romans.shx", fontA)});
    EXPECT_EQ(r.message, "Symlinked SHX cache rejected");
    // The import stops before it looks at any candidate, so even rejected stays 0.
    EXPECT_EQ(r.imported + r.reused + r.rejected, 0u);
    EXPECT_TRUE(fs::is_empty(dir / "real"));
    // Takes away the link only; real stays and serves as the target of the second case.
    fs::remove(root);
    fs::create_directories(root);
    fs::create_symlink(dir / "real", root / "fonts");
    EXPECT_EQ(run({candidate("romans.shx", fontA)}).message, "Symlinked SHX cache rejected");
    EXPECT_TRUE(fs::is_empty(dir / "real"));
    fs::remove(root / "fonts");

    // No cache folder at all, or one that cannot be made.
    ScanResult one;
    one.candidates = {candidate("romans.shx", fontA)};
    EXPECT_EQ(importApproved(one, fs::path()).message, "Cannot create font cache directory");
    writeFile(dir / "file", "x");
    // The parent is a plain file, so no folder can be made below it.
    EXPECT_EQ(importApproved(one, dir / "file/cache").message, "Cannot create font cache directory");

    // The catalogue cannot be published: the font stays stored, nothing is indexed.
    fs::create_directories(root / "catalog.tsv/blocked");
    // A folder with something in it has the catalogue's name, so no file can be moved there. Fonts
    // are stored before the catalogue is published, hence imported is 1 although the run fails.
    r = run({candidate("romans.shx", fontA)});
    EXPECT_EQ(r.message, "Could not publish font catalog");
    EXPECT_EQ(r.imported, 1u);
    EXPECT_FALSE(r.indexed);
    EXPECT_TRUE(fs::exists(root / "fonts" / (orvagit::sha256(fontA) + ".shx")));
    fs::remove_all(root / "catalog.tsv");

    // The index cannot be moved into place: catalogue published, index reported unavailable.
    fs::create_directories(root / "shx_font_index.ovdb/blocked");
    // The same obstacle, now at the index. The font was stored by the failed run above, so it
    // counts as reused, and this time its line reaches the catalogue.
    r = run({candidate("romans.shx", fontA)});
    EXPECT_EQ(r.message, "Files imported; OrvaDB index unavailable (catalog preserved)");
    EXPECT_FALSE(r.indexed);
    EXPECT_EQ(r.reused, 1u);
    EXPECT_EQ(lines(catalogue()).size(), 1u);
    for (const char* leftover : {".journal", ".pending", ".lock"})
        EXPECT_FALSE(fs::exists(root / (std::string("shx_font_index.build.ovdb") + leftover))) << leftover;
}

TEST_F(ShxImport, FullCacheRefusesNewLines) {
    // The resolver reads 10,000 lines: a catalogue holding that many takes no new one.
    std::string text;
    std::vector<std::string> old;
    for (int i = 0; i < 10000; ++i) {
        char name[16];
        // Eight hex digits form a valid name field of four bytes, different for each i: 0 gives
        // 00000000 and 9999 gives 0000270f.
        std::snprintf(name, sizeof name, "%08x", i);
        old.push_back("v1\t" + std::string(name) + "\t" + orvagit::sha256(name) + "\t100");
    }
    // The import writes its lines sorted; only with sorted input can the catalogue be compared
    // with text unchanged.
    std::sort(old.begin(), old.end());
    for (const std::string& l : old) text += l + "\n";
    writeFile(root / "catalog.tsv", text);

    const FontCandidate fresh = candidate("romans.shx", fontA);
    ImportResult r = run({fresh});
    EXPECT_EQ(r.rejected, 1u);
    EXPECT_EQ(r.message, "SHX font cache is full");
    EXPECT_TRUE(r.indexed);
    // The limit is checked before the font is stored, so a refusal leaves no file without a line.
    EXPECT_FALSE(fs::exists(root / "fonts" / (orvagit::sha256(fontA) + ".shx")));
    EXPECT_EQ(catalogue(), text);

    // A candidate whose line is already listed still counts as reused.
    std::vector<std::string> fewer(old.begin(), old.end() - 1);
    std::string fewerText;
    for (const std::string& l : fewer) fewerText += l + "\n";
    writeFile(root / "catalog.tsv", fewerText);
    r = run({fresh});
    EXPECT_EQ(r.imported, 1u);
    EXPECT_EQ(lines(catalogue()).size(), 10000u);
    r = run({fresh, candidate("other.shx", fontB)});
    EXPECT_EQ(r.reused, 1u);
    EXPECT_EQ(r.rejected, 1u);
    EXPECT_EQ(r.message, "SHX font cache is full");
}

TEST_F(ShxImport, ScanThenImportLeavesNoTemporaryFiles) {
    writeFile(dir / "src/fonts/romans.shx", fontA);
    writeFile(dir / "src/fonts/big.shx", testing::bigFontImage({{0x8140, testing::block("K", {0x14, 0})}}));
    writeFile(dir / "src/fonts/uni.shx", testing::unifontImage(testing::infoBlock("U"), {{0x41, "A"}}));
    // The only test here that passes a real scan result on to the import, with one font of each of
    // the three kinds, so what scan accepts must also pass the import's own checks.
    const ScanResult found = scan({dir / "src/fonts"}, 4096);
    ASSERT_EQ(found.candidates.size(), 3u);
    const ImportResult r = importApproved(found, root);
    EXPECT_EQ(r.imported, 3u);
    EXPECT_TRUE(r.indexed);
    for (const std::string& name : namesIn(root / "fonts")) EXPECT_TRUE(name.ends_with(".shx")) << name;
    // Looks in the cache root itself, where the catalogue and the index are put in place; the line
    // above covers the fonts folder.
    for (const std::string& name : namesIn(root)) EXPECT_EQ(name.find(".new-"), std::string::npos) << name;
}

}  // namespace
}  // namespace ov::shx
