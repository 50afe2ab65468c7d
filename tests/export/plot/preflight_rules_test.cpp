// Plot preflight rules file: reader refusals with their exact messages, the writer's key order and round
// trip, the user's file location, publication through the shared writer, and the labels.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export/plot/plot_preflight.h"
#include "test_support/env_override.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

// The name is quoted but not escaped, while keywords and extra go in as raw JSON. That lets a case
// pass a wrong type, such as null or [5] for the keywords. A nonempty extra must bring its own
// leading comma, since nothing is put between it and the keywords.
std::string ruleText(const std::string& name, const std::string& keywords, const std::string& extra = "") {
    return "{\"name\":\"" + name + "\",\"keywords\":" + keywords + extra + "}";
}

// The version and the rules are raw JSON too, so "\"1\"" yields a string version and "42" or "[]"
// a rule that is no object. Commas go only between rules, and an empty list yields an empty array.
std::string fileText(const std::vector<std::string>& rules, const std::string& version = "1") {
    std::string text = "{\"version\":" + version + ",\"rules\":[";
    for (std::size_t i = 0; i < rules.size(); ++i) text += (i ? "," : "") + rules[i];
    return text + "]}";
}

// Keywords are numbered to keep them distinct: a count of 2 gives ["K0","K1"], and 0 would give
// [].
std::string keywordList(std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += (i ? ",\"K" : "\"K") + std::to_string(i) + "\"";
    return text + "]";
}

// This text is 36 bytes long, and fileText adds 22 bytes before it and 2 after it. The whole file
// is therefore 60 bytes, which is the offset the trailing text case expects in its message. A
// change to the name or keyword here moves that number.
const std::string kGood = ruleText("WALLS", "[\"WALL\"]");

// One row of the table. The text is owned because most rows build it on the spot, but message is
// only a borrowed pointer, so whatever it points into has to live as long as the table.
struct ReadCase {
    const char* what;
    std::string text;
    const char* message;  // nullptr: accepted
};

// Messages are compared whole, so a change of wording in the reader shows up here. Limits are
// tested from both sides, for example 64 bytes accepted and 65 refused.
TEST(PreflightRulesRead, EdgeTable) {
    const std::string name64(64, 'n'), name65(65, 'n');
    std::string utf8Name;  // 22 three-byte characters: 66 bytes although 22 characters
    for (int i = 0; i < 22; ++i) utf8Name += "\xE2\x82\xAC";
    // The 129 entries are plain numbers, not objects. The row expects the message about too many
    // rules, which can only come out if the count is checked before the first entry is looked at.
    const std::vector<std::string> rules128(128, kGood), rules129(129, "42");
    // The table keeps c_str() pointers into this string and the three after it, so they must be
    // declared before the table and stay unchanged while it is in use.
    const std::string kVersion = "expected JSON object with version=1 and rules array";
    const std::string kNameKeywords = "rule needs nonempty name and keywords";
    const std::string kKeyword = "keyword must be a short nonempty string";
    const std::string kWeight = "invalid weight min/max";
    // Leaving out an optional member is accepted, but giving it as null is refused: null is a
    // wrong type here, not another way to say unset. The upper bound of 10 is inclusive, so a
    // min_mm of 10 passes and 10.5 does not.
    const std::vector<ReadCase> cases = {
        {"empty rules", "{\"version\":1,\"rules\":[]}", nullptr},
        {"version 1.0", fileText({kGood}, "1.0"), nullptr},
        {"version string", fileText({kGood}, "\"1\""), kVersion.c_str()},
        {"version 2", fileText({kGood}, "2"), kVersion.c_str()},
        {"version missing", "{\"rules\":[]}", kVersion.c_str()},
        {"rules not array", "{\"version\":1,\"rules\":{}}", kVersion.c_str()},
        {"top level array", "[1]", kVersion.c_str()},
        {"128 rules", fileText(rules128), nullptr},
        {"129 rules of anything", fileText(rules129), "too many preflight rules"},
        {"rule not object", fileText({"[]"}), "rule must be object"},
        {"name of 64 bytes", fileText({ruleText(name64, "[\"A\"]")}), nullptr},
        {"name of 65 bytes", fileText({ruleText(name65, "[\"A\"]")}), kNameKeywords.c_str()},
        {"name of 66 UTF-8 bytes", fileText({ruleText(utf8Name, "[\"A\"]")}), kNameKeywords.c_str()},
        {"empty name", fileText({ruleText("", "[\"A\"]")}), kNameKeywords.c_str()},
        {"null name", fileText({"{\"name\":null,\"keywords\":[\"A\"]}"}), kNameKeywords.c_str()},
        {"number name", fileText({"{\"name\":5,\"keywords\":[\"A\"]}"}), kNameKeywords.c_str()},
        {"32 keywords", fileText({ruleText("R", keywordList(32))}), nullptr},
        {"33 keywords", fileText({ruleText("R", keywordList(33))}), kNameKeywords.c_str()},
        {"no keywords", fileText({ruleText("R", "[]")}), kNameKeywords.c_str()},
        {"keywords null", fileText({ruleText("R", "null")}), kNameKeywords.c_str()},
        {"keyword number", fileText({ruleText("R", "[\"A\",7]")}), kKeyword.c_str()},
        {"keyword empty", fileText({ruleText("R", "[\"\"]")}), kKeyword.c_str()},
        {"keyword 64 bytes", fileText({ruleText("R", "[\"" + name64 + "\"]")}), nullptr},
        {"keyword 65 bytes", fileText({ruleText("R", "[\"" + name65 + "\"]")}), kKeyword.c_str()},
        {"min above max", fileText({ruleText("R", "[\"A\"]", ",\"min_mm\":0.2,\"max_mm\":0.1")}), kWeight.c_str()},
        {"min 10", fileText({ruleText("R", "[\"A\"]", ",\"min_mm\":10")}), nullptr},
        {"min 10.5", fileText({ruleText("R", "[\"A\"]", ",\"min_mm\":10.5")}), kWeight.c_str()},
        {"min negative", fileText({ruleText("R", "[\"A\"]", ",\"min_mm\":-0.1")}), kWeight.c_str()},
        {"max string", fileText({ruleText("R", "[\"A\"]", ",\"max_mm\":\"0.1\"")}), kWeight.c_str()},
        {"max null", fileText({ruleText("R", "[\"A\"]", ",\"max_mm\":null")}), kWeight.c_str()},
        {"noncontinuous 1", fileText({ruleText("R", "[\"A\"]", ",\"require_noncontinuous\":1")}),
         "require_noncontinuous must be boolean"},
        {"noncontinuous null", fileText({ruleText("R", "[\"A\"]", ",\"require_noncontinuous\":null")}),
         "require_noncontinuous must be boolean"},
        {"recommend 11", fileText({ruleText("R", "[\"A\"]", ",\"recommend_mm\":11")}),
         "recommend_mm must be between 0 and 10"},
        {"recommend null", fileText({ruleText("R", "[\"A\"]", ",\"recommend_mm\":null")}),
         "recommend_mm must be between 0 and 10"},
        {"unknown members ignored",
         "{\"version\":1,\"x\":[1],\"rules\":[" + ruleText("R", "[\"A\"]", ",\"x\":{}") + "]}", nullptr},
        // Rule faults come in rule order, and in member order within a rule.
        {"name before keywords", fileText({"{\"name\":\"\",\"keywords\":[5]}"}), kNameKeywords.c_str()},
        {"keywords before weights", fileText({ruleText("R", "[5]", ",\"min_mm\":-1")}), kKeyword.c_str()},
        {"weights before flag", fileText({ruleText("R", "[\"A\"]", ",\"min_mm\":-1,\"require_noncontinuous\":1")}),
         kWeight.c_str()},
        {"trailing text", fileText({kGood}) + "x", "trailing bytes after JSON value at byte 60"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The list starts out filled, so a reader that cleared it or added to it before refusing
        // would be caught by the comparison below.
        std::vector<PlotPreflightRule> rules = defaultPlotPreflightRules();
        // The old text must be gone after a success as well: accepted rows expect an empty error,
        // not merely an unchanged one.
        std::string error = "stale";
        const bool ok = parsePlotPreflightRulesJson(c.text, rules, &error);
        // Accepted rows check only the result and the cleared error. The values that were read are
        // compared in the next test.
        if (!c.message) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(error, "");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.message);
            EXPECT_EQ(rules, defaultPlotPreflightRules());  // untouched on refusal
        }
    }
}

// Keywords keep their spelling, so "aXis" is stored in mixed case. Bounds that are left out stay
// unset, while a missing recommendation becomes 0.0. The null error pointer shows that a caller
// need not ask for a message.
TEST(PreflightRulesRead, AcceptedValuesAndFileOrder) {
    const std::string text = fileText(
        {ruleText("First", "[\"aXis\",\"Cen\"]", ",\"min_mm\":0.05,\"max_mm\":0.1,\"require_noncontinuous\":true"),
         ruleText("Second", "[\"HAT\"]")});
    std::vector<PlotPreflightRule> rules;
    ASSERT_TRUE(parsePlotPreflightRulesJson(text, rules, nullptr));
    // This has to stop the test on failure, because the next lines index both rules.
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0], (PlotPreflightRule{"First", {"aXis", "Cen"}, 0.05, 0.1, true, 0.0}));
    EXPECT_EQ(rules[1], (PlotPreflightRule{"Second", {"HAT"}, std::nullopt, std::nullopt, false, 0.0}));
}

// The first rule is valid and the second is not, so a reader that stored rules as it went would
// leave WALLS in the list. The caller's list may change only once the whole file has been
// accepted.
TEST(PreflightRulesRead, SecondRuleFaultKeepsEarlierList) {
    std::vector<PlotPreflightRule> rules = {{"Mine", {"X"}, 0.1, std::nullopt, false, 0}};
    const auto before = rules;
    std::string error;
    EXPECT_FALSE(parsePlotPreflightRulesJson(fileText({kGood, ruleText("R", "[\"A\"]", ",\"recommend_mm\":-1")}), rules,
                                             &error));
    EXPECT_EQ(error, "recommend_mm must be between 0 and 10");
    EXPECT_EQ(rules, before);
}

TEST(PreflightRulesRead, ParserLimits) {
    std::vector<PlotPreflightRule> rules;
    std::string error;
    // A valid file padded past 131072 bytes with white space.
    std::string big = fileText({kGood});
    // The base file has 60 bytes, so 131013 spaces bring it to 131073, one over the limit.
    // Trailing white space is otherwise allowed, which leaves the size as the sole reason for
    // refusal.
    big += std::string(131073 - big.size(), ' ');
    EXPECT_FALSE(parsePlotPreflightRulesJson(big, rules, &error));
    // Byte 0 in the message means the text is refused as a whole for its size, not at the place
    // where the limit is passed.
    EXPECT_EQ(error, "JSON frame exceeds byte limit at byte 0");
    // One space less gives exactly 131072 bytes, which must still be accepted.
    big.pop_back();
    EXPECT_TRUE(parsePlotPreflightRulesJson(big, rules, &error)) << error;
    // Depth 12 and 5000 values are the parser's own limits (the top object is at depth 0 and counts as a value).
    const auto nested = [](int depth) {
        // The first bracket under x sits at depth 1, so the innermost of 12 is at depth 12 and a
        // 13th goes too deep. The member x is unknown to the rules reader, yet the parser's limits
        // still count its content.
        return "{\"version\":1,\"rules\":[],\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_TRUE(parsePlotPreflightRulesJson(nested(12), rules, &error)) << error;
    EXPECT_FALSE(parsePlotPreflightRulesJson(nested(13), rules, &error));
    // A search with rfind from position 0 tests for a prefix. The byte offset that follows is
    // deliberately left open.
    EXPECT_EQ(error.rfind("JSON nesting limit exceeded at byte ", 0), 0u) << error;
    const auto values = [](int zeros) {
        std::string text = "{\"version\":1,\"rules\":[],\"x\":[";
        for (int i = 0; i < zeros; ++i) text += i ? ",0" : "0";
        return text + "]}";
    };
    // The top object, the version, the rules array and the x array are 4 values, so 4996 zeros
    // make exactly 5000 and one more is refused. Member names do not count.
    EXPECT_TRUE(parsePlotPreflightRulesJson(values(4996), rules, &error)) << error;
    EXPECT_FALSE(parsePlotPreflightRulesJson(values(4997), rules, &error));
    EXPECT_EQ(error.rfind("JSON node limit exceeded at byte ", 0), 0u) << error;
}

// The defaults are pinned by value and by position first, because the text checks below rely on
// SECTION coming first and CENTER last.
TEST(PreflightRulesWrite, BuiltInRulesRoundTripInKeyOrder) {
    const std::vector<PlotPreflightRule> builtIn = defaultPlotPreflightRules();
    ASSERT_EQ(builtIn.size(), 4u);
    EXPECT_EQ(builtIn[0],
              (PlotPreflightRule{"SECTION", {"WALL", "COL", "STR", "SEC"}, 0.3, std::nullopt, false, 0.35}));
    EXPECT_EQ(builtIn[1], (PlotPreflightRule{"PATTERN", {"HAT", "PAT", "FIN"}, std::nullopt, 0.13, false, 0.09}));
    EXPECT_EQ(builtIn[2], (PlotPreflightRule{"ANNOTATION", {"DIM", "TXT", "SYM"}, 0.09, 0.15, false, 0.13}));
    EXPECT_EQ(builtIn[3], (PlotPreflightRule{"CENTER", {"CEN", "AXIS"}, std::nullopt, 0.09, true, 0.09}));

    const std::string text = plotPreflightRulesJson(builtIn);
    // Keys come out in alphabetical order. With min_mm directly after the keywords, this prefix
    // also shows that the unset maximum was skipped.
    EXPECT_EQ(text.rfind("{\"rules\":[{\"keywords\":[\"WALL\",\"COL\",\"STR\",\"SEC\"],\"min_mm\":", 0), 0u) << text;
    EXPECT_NE(text.find("\"name\":\"SECTION\",\"recommend_mm\":"), std::string::npos);
    EXPECT_NE(text.find("],\"max_mm\":0.13,\"name\":\"PATTERN\""), std::string::npos) << text;
    // CENTER is the last rule, so its flag closes the array, and version follows because it sorts
    // after rules.
    EXPECT_NE(text.find("\"require_noncontinuous\":true}],\"version\":1}"), std::string::npos);
    // The first max_mm in the whole text must be PATTERN's. A maximum written for SECTION would be
    // found earlier and make the two positions differ. The second search cannot come up empty, as
    // the PATTERN check above already looks for the same text.
    EXPECT_EQ(text.find("\"max_mm\":", 0), text.find("\"max_mm\":0.13"));  // SECTION has no maximum
    std::vector<PlotPreflightRule> back;
    ASSERT_TRUE(parsePlotPreflightRulesJson(text, back, nullptr));
    // Weights are compared as exact doubles, so the writer must give enough digits for each one to
    // read back to the same value.
    EXPECT_EQ(back, builtIn);

    // Unset bounds and a zero recommendation are left out.
    const std::vector<PlotPreflightRule> bare = {{"B", {"x"}, std::nullopt, std::nullopt, false, 0.0}};
    // The boolean is written even when false, unlike the bounds and the recommendation. Leaving
    // out a zero recommendation loses nothing, since the reader fills in 0.0.
    EXPECT_EQ(plotPreflightRulesJson(bare),
              "{\"rules\":[{\"keywords\":[\"x\"],\"name\":\"B\",\"require_noncontinuous\":false}],\"version\":1}");
    // The array is written even when empty, because the reader refuses a file whose rules member
    // is not an array.
    EXPECT_EQ(plotPreflightRulesJson({}), "{\"rules\":[],\"version\":1}");
}

TEST(PreflightRulesWrite, SavePublishesWholeFileThatReadsBack) {
    testing::TempDir dir{"preflight-rules"};
    const auto path = dir / "config/orvaline/plot_preflight_rules.json";
    std::string error;
    // The test creates no config/orvaline folder itself, so the save has to cope with missing
    // parent folders.
    ASSERT_TRUE(savePlotPreflightRules(path, defaultPlotPreflightRules(), &error)) << error;
    std::ifstream in(path, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text, plotPreflightRulesJson(defaultPlotPreflightRules()));
    // Replacing an existing file leaves no temporary sibling behind.
    const std::vector<PlotPreflightRule> one = {{"ONLY", {"Q"}, 0.1, 0.2, false, 0.15}};
    // One rule is much shorter than the four saved before. If the old file were overwritten
    // without being cut, its tail would remain and the read below would fail on trailing bytes.
    ASSERT_TRUE(savePlotPreflightRules(path, one, &error)) << error;
    std::vector<PlotPreflightRule> back;
    std::ifstream again(path, std::ios::binary);
    ASSERT_TRUE(parsePlotPreflightRulesJson(std::string(std::istreambuf_iterator<char>(again), {}), back, &error));
    EXPECT_EQ(back, one);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path.parent_path())) ++entries;
    // Only the rules file itself may be in the folder; a leftover temporary file would make the
    // count 2.
    EXPECT_EQ(entries, 1u);
    // An empty path is refused. It is also what userPlotPreflightRulesPath returns when it finds
    // no location, so such a result can be passed on and simply fails.
    EXPECT_FALSE(savePlotPreflightRules({}, one, &error));
}

// Both variables are overridden in each block, so the values of the machine running the test do
// not decide the outcome.
TEST(PreflightRulesPath, FromXdgConfigHomeThenHome) {
    {
        // With both set, XDG_CONFIG_HOME wins, and no .config is added to it.
        ov::testing::EnvOverride xdg("XDG_CONFIG_HOME", "/cfg"), home("HOME", "/home/u");
        EXPECT_EQ(userPlotPreflightRulesPath(), std::filesystem::path("/cfg/orvaline/plot_preflight_rules.json"));
    }
    {
        // An empty XDG_CONFIG_HOME counts as unset, so the path falls back to HOME, this time with
        // .config in between.
        ov::testing::EnvOverride xdg("XDG_CONFIG_HOME", ""), home("HOME", "/home/u");
        EXPECT_EQ(userPlotPreflightRulesPath(),
                  std::filesystem::path("/home/u/.config/orvaline/plot_preflight_rules.json"));
    }
    {
        // A relative value is used as it stands, neither rejected nor made absolute.
        ov::testing::EnvOverride xdg("XDG_CONFIG_HOME", "rel"), home("HOME", std::nullopt);
        EXPECT_EQ(userPlotPreflightRulesPath(), std::filesystem::path("rel/orvaline/plot_preflight_rules.json"));
    }
    {
        ov::testing::EnvOverride xdg("XDG_CONFIG_HOME", std::nullopt), home("HOME", std::nullopt);
        EXPECT_TRUE(userPlotPreflightRulesPath().empty());
    }
    {
        // An empty HOME is treated like a missing one, instead of giving a path that starts from
        // nothing.
        ov::testing::EnvOverride xdg("XDG_CONFIG_HOME", std::nullopt), home("HOME", "");
        EXPECT_TRUE(userPlotPreflightRulesPath().empty());
    }
}

TEST(PreflightRulesLabels, EveryKindAndOthers) {
    // Labels are compared by their text, not by pointer. They are not always the enumerator's name
    // split into words: DuplicateWeight reads "Duplicate weight conflict".
    EXPECT_STREQ(plotPreflightKindLabel(PlotPreflightKind::InkDensity), "Ink density");
    EXPECT_STREQ(plotPreflightKindLabel(PlotPreflightKind::LayerLineweight), "Layer lineweight");
    EXPECT_STREQ(plotPreflightKindLabel(PlotPreflightKind::CenterLinetype), "Center linetype");
    EXPECT_STREQ(plotPreflightKindLabel(PlotPreflightKind::HierarchyInversion), "Hierarchy inversion");
    EXPECT_STREQ(plotPreflightKindLabel(PlotPreflightKind::DuplicateWeight), "Duplicate weight conflict");
    // Numbers outside the kinds above, here 7 and 255, must still give a usable general label
    // rather than a null pointer.
    EXPECT_STREQ(plotPreflightKindLabel(static_cast<PlotPreflightKind>(7)), "Plot preflight");
    EXPECT_STREQ(plotPreflightKindLabel(static_cast<PlotPreflightKind>(255)), "Plot preflight");
}

}  // namespace
}  // namespace ov
