// Title-block fields of block instances and their field-list files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "block_test_support.h"
#include "core/drawing/block_manager.h"
#include "core/drawing/title_block_csv.h"
#include "lin_test_support.h"

namespace ov {
namespace {

using testing::dumpState;

const std::filesystem::path kData = std::filesystem::path(ORV_TEST_DATA_DIR) / "blocks";

// gtest builds a new fixture for each test, so each one starts with one title block instance and
// one plain instance, the latter for calls that must be refused.
struct TitleBlockFixture : ::testing::Test {
    void SetUp() override {
        // No geometry store stands behind this entity id; the fields do not depend on geometry.
        const std::vector<std::uint64_t> ents{1};
        def = m.defineTitleBlock("TB", ents);
        plain = m.define("PLAIN", ents);
        inst = m.instantiateTitleBlock(def, {});
        plainInst = m.instantiate(plain, {}, 0, 0, "");
    }
    // Copies the fields in stored order with duplicates kept, as string pairs that compare with ==
    // and print readably when a check fails.
    std::vector<std::pair<std::string, std::string>> fields() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const TitleBlockField& f : m.instance(inst)->titleFields) out.emplace_back(f.key, f.value);
        return out;
    }
    BlockManager m;
    std::uint32_t def = 0, plain = 0;
    std::uint64_t inst = 0, plainInst = 0;
};

TEST_F(TitleBlockFixture, FieldsMatchKeysWithoutCaseAndKeepTheFirstSpelling) {
    ASSERT_TRUE(m.setTitleBlockField(inst, "Title", "Plan"));
    // Differs from the first key only in case, so it replaces the value in place: the list still
    // holds one entry, spelled "Title".
    ASSERT_TRUE(m.setTitleBlockField(inst, "title", "Plan B"));
    ASSERT_TRUE(m.setTitleBlockField(inst, "Scale", "1:50"));
    EXPECT_EQ(fields(), (std::vector<std::pair<std::string, std::string>>{{"Title", "Plan B"}, {"Scale", "1:50"}}));
    EXPECT_EQ(m.titleBlockField(inst, "TITLE"), "Plan B");
    // An absent field gives nullopt, which stays distinct from a field whose value is empty.
    EXPECT_EQ(m.titleBlockField(inst, "Sheet"), std::nullopt);

    // One dump covers three refusals: an empty key, an instance that is no title block, and an id
    // that does not exist.
    const std::string before = dumpState(m);
    EXPECT_FALSE(m.setTitleBlockField(inst, "", "x"));
    EXPECT_FALSE(m.setTitleBlockField(plainInst, "Title", "x"));
    EXPECT_FALSE(m.setTitleBlockField(99, "Title", "x"));
    EXPECT_EQ(dumpState(m), before);
    EXPECT_EQ(m.titleBlockField(plainInst, "Title"), std::nullopt);
    EXPECT_EQ(m.titleBlockField(inst, ""), std::nullopt);
}

// A successful load replaces the whole list instead of merging into it, so "Old" is gone after
// each good file, even one that holds only a header.
TEST_F(TitleBlockFixture, FieldListFilesLoadWholeOrNotAtAll) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* file;
        bool ok;
        Fields expected;  // the fields afterwards; failures keep the earlier ones
        const char* error;
    };
    const Fields earlier{{"Old", "1"}};
    // Loading keeps repeated keys as separate entries, unlike setTitleBlockField, which would
    // overwrite the first "Title". The comma inside "Plan A, rev 2" belongs to the value.
    const Fields both{{"Title", "Plan A, rev 2"}, {"Drawn", "J. Smith"}, {"Title", "second"}};
    const std::vector<Case> cases{
        {"title_header.csv", true, {{"Title", "Plan A, rev 2"}}, ""},
        {"title_header_only.csv", true, {}, ""},
        {"title_crlf.csv", true, both, ""},
        {"title_lf.csv", true, both, ""},
        {"title_no_header.csv", true, {{"Sheet", "A1"}, {"FIELD", "VALUE"}}, ""},
        {"title_no_comma.csv", false, earlier, "invalid title block CSV row"},
        {"title_empty_key.csv", false, earlier, "empty title block field"},
        {"missing.csv", false, earlier, "cannot open title block CSV"},
    };
    for (const Case& c : cases) {
        // Resets the list directly, so that no case sees what the previous one loaded.
        m.mutableInstance(inst)->titleFields = {{"Old", "1"}};
        // The serial must move exactly when the load succeeds, including a load that leaves no
        // fields.
        const std::uint64_t serial = m.serial;
        std::string error;
        EXPECT_EQ(m.loadTitleBlockFieldsCsv(inst, kData / c.file, &error), c.ok) << c.file;
        EXPECT_EQ(fields(), c.expected) << c.file;
        EXPECT_EQ(error, c.error) << c.file;
        EXPECT_EQ(m.serial != serial, c.ok) << c.file;
    }
    // The file is one that loads in the table above, so these errors can only come from the choice
    // of instance.
    std::string error;
    EXPECT_FALSE(m.loadTitleBlockFieldsCsv(99, kData / "title_header.csv", &error));
    EXPECT_EQ(error, "block instance not found");
    EXPECT_FALSE(m.loadTitleBlockFieldsCsv(plainInst, kData / "title_header.csv", &error));
    EXPECT_EQ(error, "instance is not a title block");
    EXPECT_FALSE(m.loadTitleBlockFieldsCsv(plainInst, kData / "title_header.csv"));  // no error string
}

TEST_F(TitleBlockFixture, OutsideFilesAreBoundedAndMustBeRegular) {
    testing::TempDir dir;
    m.mutableInstance(inst)->titleFields = {{"Old", "1"}};
    const std::string before = dumpState(m);
    std::string error;

    // Padding "Key," to one byte over the file limit also makes a line that is too long; the
    // expected message shows that the file size is reported first.
    std::string big = "Key,";
    big.resize(kTitleBlockCsvMaxBytes + 1, 'x');
    testing::writeFile(dir / "big.csv", big);
    EXPECT_FALSE(m.loadTitleBlockFieldsCsv(inst, dir / "big.csv", &error));
    EXPECT_EQ(error, "title block CSV exceeds 1 MiB limit");

    // One byte over the line limit in a file far below the size limit, so only the line check can
    // refuse it.
    std::string longLine = "Key,";
    longLine.resize(kTitleBlockCsvMaxLineBytes + 1, 'y');
    testing::writeFile(dir / "long.csv", "FIELD,VALUE\n" + longLine + "\n");
    EXPECT_FALSE(m.loadTitleBlockFieldsCsv(inst, dir / "long.csv", &error));
    EXPECT_EQ(error, "title block CSV line exceeds 64 KiB limit");

    EXPECT_FALSE(m.loadTitleBlockFieldsCsv(inst, dir.path(), &error));
    EXPECT_EQ(error, "cannot open title block CSV");
    // Opening a pipe that has no writer normally waits, so a loader that did this would hang the
    // test. The ASSERT matters because a missing pipe would give the same error text and hide the
    // case.
    ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
    EXPECT_FALSE(m.loadTitleBlockFieldsCsv(inst, dir / "pipe.csv", &error));  // must not block
    EXPECT_EQ(error, "cannot open title block CSV");
    // A single comparison shows that none of the four refused loads changed the manager.
    EXPECT_EQ(dumpState(m), before);

    // A line of exactly the limit, and an empty file, are accepted.
    std::string atLimit = "Key,";
    // The limit counts the line without its ending: the CR and LF written after these bytes do not
    // push it over. "Key," takes 4 bytes, which leaves a value of the limit minus 4.
    atLimit.resize(kTitleBlockCsvMaxLineBytes, 'z');
    testing::writeFile(dir / "edge.csv", atLimit + "\r\n");
    ASSERT_TRUE(m.loadTitleBlockFieldsCsv(inst, dir / "edge.csv", &error));
    ASSERT_EQ(fields().size(), 1u);
    EXPECT_EQ(fields()[0].second.size(), kTitleBlockCsvMaxLineBytes - 4);
    // An empty file is a successful load of no fields, so it clears the one loaded just before.
    testing::writeFile(dir / "empty.csv", "");
    ASSERT_TRUE(m.loadTitleBlockFieldsCsv(inst, dir / "empty.csv", &error));
    EXPECT_TRUE(fields().empty());
}

}  // namespace
}  // namespace ov
