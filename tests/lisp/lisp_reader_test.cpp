// Reader and printer: the edge cases of the syntax, the exact number texts, and printed text that reads back
// as the same value for every value a run can build.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

#include "lisp/lisp_evaluator.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

// For example, nested(2, "X") gives ((X)).
std::string nested(int levels, const std::string& inner) {
    return std::string(levels, '(') + inner + std::string(levels, ')');
}

// The tests put the column between these two parts to form the whole message.
const std::string kNesting = "parser nesting limit exceeded at line 1, column ";
const std::string kNestingExpected = ": expected at most 512 lists or quotes inside one another";

TEST(LispReader, ParseOnlyCountsFormsAndStopsAtTheFirstFailure) {
    struct Row {
        std::string source;
        bool ok;
        // Forms read completely before reading stopped. The form that fails is not counted, so "1
        // )" gives 1 and "(A B" gives 0.
        std::size_t count;
        std::string error;
    };
    // The nesting check falls on a form that stands inside 513 lists or quotes. 513 empty lists
    // pass because the innermost holds no form, while an X inside them, or a 514th list, is
    // refused at column 514. Columns count characters and not bytes: in the row with two accented
    // letters the second string opens at column 8, though it is the tenth byte of its line.
    const Row rows[] = {
        {"", true, 0, ""},
        {" \t\r\n\v\f\x1a ; comment to the end", true, 0, ""},
        {"; a\n1 ; b\n\x1a 2", true, 2, ""},
        // Each failure names where reading stopped, as line and column (characters, from 1), and what it
        // expected there.
        {"1 )", false, 1,
         "unexpected ')' at line 1, column 3: expected a form or the end of the file (no list is "
         "open here)"},
        {"(A B", false, 0,
         "unterminated list at line 1, column 5: expected ')' to close the list opened at line 1, "
         "column 1"},
        {"(defun c:x ()\n  (foo (bar)\n; (\n", false, 0,
         "unterminated list at line 4, column 1: expected ')' to close the list opened at line 2, column 3"},
        {"'", false, 0, "unexpected end of input at line 1, column 2: expected a form after the quote"},
        {"1 '  ", false, 1, "unexpected end of input at line 1, column 6: expected a form after the quote"},
        {"\"abc", false, 0,
         "unterminated string at line 1, column 5: expected '\"' to close the string opened at "
         "line 1, column 1"},
        {"(a)\r\n(\"\xc3\xa9t\xc3\xa9\" \"x", false, 1,
         "unterminated string at line 2, column 10: expected '\"' to close the string opened at line 2, column 8"},
        {"\"abc\\", false, 0,
         "unterminated string at line 1, column 6: expected '\"' to close the string opened "
         "at line 1, column 1"},
        {"a\"b\"", true, 2, ""},
        {nested(513, ""), true, 1, ""},
        {nested(514, ""), false, 0, kNesting + "514" + kNestingExpected},
        {nested(513, "X"), false, 0, kNesting + "514" + kNestingExpected},
        {nested(512, "X"), true, 1, ""},
        {std::string(513, '\'') + "X", false, 0, kNesting + "514" + kNestingExpected},
        {std::string(512, '\'') + "X", true, 1, ""},
    };
    for (const Row& row : rows) {
        // Some sources are over a thousand characters long, so the trace shows only their start.
        SCOPED_TRACE(row.source.substr(0, 40));
        // Both out-parameters start with values no row expects, which shows that parseOnly writes
        // them on every path and empties the error on success.
        std::string error = "stale";
        std::size_t count = 99;
        EXPECT_EQ(LispEvaluator::parseOnly(row.source, &error, &count), row.ok);
        EXPECT_EQ(count, row.count);
        EXPECT_EQ(error, row.error);
    }
    EXPECT_TRUE(LispEvaluator::parseOnly("(1 2)"));  // both out-parameters are optional
}

TEST(LispReader, ParseOneReadsExactlyOneDatum) {
    struct Row {
        std::string source;
        std::string printed;  // empty: fails with `error`
        // Compared only for rows that parse; in the failing rows it is a filler.
        LispValueKind kind;
        std::string error;
    };
    // An atom is a number only if the whole of it reads as a finite one. 0x1A gives 16 + 10 = 26,
    // while 12abc, inf and the overflowing 1e999 become symbols, folded to upper case. Empty
    // parentheses stay a list and do not become nil. Byte 26 is skipped between forms but kept
    // inside an atom; that literal is written in two pieces because C++ would take the b as a
    // further hex digit.
    const Row rows[] = {
        {"", "", LispValueKind::Nil, "expected exactly one form"},
        {"; only a comment", "", LispValueKind::Nil, "expected exactly one form"},
        {"1 2", "", LispValueKind::Nil, "expected exactly one form"},
        {"1 )", "", LispValueKind::Nil,
         "unexpected ')' at line 1, column 3: expected a form or the end of the file (no list is open here)"},
        {"abc", "ABC", LispValueKind::Symbol, ""},
        {"Abc", "ABC", LispValueKind::Symbol, ""},
        {"ABC", "ABC", LispValueKind::Symbol, ""},
        {"t", "T", LispValueKind::Symbol, ""},
        {"nil", "nil", LispValueKind::Nil, ""},
        {"Nil", "nil", LispValueKind::Nil, ""},
        {"'x", "(QUOTE X)", LispValueKind::List, ""},
        {"()", "()", LispValueKind::List, ""},
        {"( )", "()", LispValueKind::List, ""},
        {"12", "12", LispValueKind::Number, ""},
        {"-3.5", "-3.5", LispValueKind::Number, ""},
        {".5", "0.5", LispValueKind::Number, ""},
        {"+7", "7", LispValueKind::Number, ""},
        {"1e3", "1000", LispValueKind::Number, ""},
        {"0x1A", "26", LispValueKind::Number, ""},
        {"1.7976931348623157e308", "1.7976931348623157e+308", LispValueKind::Number, ""},
        {"1+", "1+", LispValueKind::Symbol, ""},
        {"-", "-", LispValueKind::Symbol, ""},
        {"inf", "INF", LispValueKind::Symbol, ""},
        {"nan", "NAN", LispValueKind::Symbol, ""},
        {"1e999", "1E999", LispValueKind::Symbol, ""},
        {"12abc", "12ABC", LispValueKind::Symbol, ""},
        {"a\x1a"
         "b",
         "A\x1a"
         "B",
         LispValueKind::Symbol, ""},
        {"\x1a\x1a 5 \x1a", "5", LispValueKind::Number, ""},
        {"(8 . \"x\")", "(8 . \"x\")", LispValueKind::List, ""},
        {"(a;comment\nb)", "(A B)", LispValueKind::List, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        std::string error = "stale";
        const std::optional<LispValue> v = LispEvaluator::parseOne(row.source, &error);
        // Empty text can mark a failing row because no value in the table prints as nothing.
        if (row.printed.empty()) {
            EXPECT_FALSE(v.has_value());
            EXPECT_EQ(error, row.error);
            continue;
        }
        ASSERT_TRUE(v.has_value()) << error;
        // A successful parse clears the old error text.
        EXPECT_EQ(error, "");
        EXPECT_EQ(v->kind, row.kind);
        EXPECT_EQ(LispEvaluator::print(*v), row.printed);
    }
}

TEST(LispReader, StringEscapesAndRawBytes) {
    struct Row {
        const char* source;
        std::string text;
    };
    // A backslash before n, t or r gives the control character, and before q, a quote or another
    // backslash it gives that character itself. A raw line break and byte 26 stay in the string
    // unchanged.
    const Row rows[] = {
        {"\"\\q\"", "q"},
        {"\"a\\\\b\"", "a\\b"},
        {"\"\\n\\t\\r\"", "\n\t\r"},
        {"\"\\\"\"", "\""},
        {"\"line\nbreak\"", "line\nbreak"},
        {"\"\x1a\"", "\x1a"},
    };
    for (const Row& row : rows) {
        const std::optional<LispValue> v = LispEvaluator::parseOne(row.source);
        // The kind is checked first because text() returns null for a number or a list, and the
        // next line dereferences it.
        ASSERT_TRUE(v && v->kind == LispValueKind::String) << row.source;
        EXPECT_EQ(*v->text(), row.text) << row.source;
    }
}

TEST(LispPrinter, FormsOfEveryKind) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        LispValue value;
        std::string printed;
    };
    // Numbers print with up to 17 significant digits, enough to read any finite double back
    // exactly. That is why 0.1 shows its rounding as 0.10000000000000001, and why 1e16, which has
    // 17 digits, is written out while 1e17, which has 18, takes an exponent.
    const Row rows[] = {
        {LispValue::list({LispValue::number(1), LispValue::string("a"), LispValue::symbol("B"), LispValue::nil()}),
         "(1 \"a\" B nil)"},
        {LispValue::list({}), "()"},
        {LispValue::list({LispValue::symbol("QUOTE"), LispValue::symbol("X")}), "(QUOTE X)"},
        {LispValue::number(3), "3"},
        {LispValue::number(0.5), "0.5"},
        {LispValue::number(0.1), "0.10000000000000001"},
        {LispValue::number(1.0 / 3.0), "0.33333333333333331"},
        {LispValue::number(1e16), "10000000000000000"},
        {LispValue::number(1e17), "1e+17"},
        {LispValue::number(-0.0), "-0"},
        {LispValue::number(inf), "inf"},
        {LispValue::number(-inf), "-inf"},
        {LispValue::number(nan), "nan"},
        {LispValue::number(-nan), "-nan"},
        // Backslash and double quote are escaped; nothing else is.
        {LispValue::string("C:\\new"), "\"C:\\\\new\""},
        {LispValue::string("say \"hi\""), "\"say \\\"hi\\\"\""},
        {LispValue::string("a\nb\x1a"), "\"a\nb\x1a\""},
    };
    for (const Row& row : rows) EXPECT_EQ(LispEvaluator::print(row.value), row.printed);
}

TEST(LispPrinter, NonFiniteNumbersReadBackAsSymbols) {
    const double inf = std::numeric_limits<double>::infinity();
    const LispValue list = LispValue::list(
        {LispValue::number(inf), LispValue::number(-inf), LispValue::number(std::numeric_limits<double>::quiet_NaN())});
    // The printed text is (inf -inf nan), and the reader takes such atoms for symbols. This is the
    // one kind of number that does not survive the round trip, so the generator below leaves it
    // out.
    const std::optional<LispValue> back = LispEvaluator::parseOne(LispEvaluator::print(list));
    ASSERT_TRUE(back);
    EXPECT_EQ(LispEvaluator::print(*back), "(INF -INF NAN)");
    EXPECT_EQ((*back->listValue())[0].kind, LispValueKind::Symbol);
}

TEST(LispPrinter, StringsThatEndedSessionsReadBackEqual) {
    // A trailing backslash is the hard case: printed without escaping, it would escape the closing
    // quote and leave the string unterminated.
    for (const char* text : {"C:\\new", "\"", "\\", "\\\"", "a\\", "\"\"\\n", "end\\"}) {
        const LispValue v = LispValue::string(text);
        const std::optional<LispValue> back = LispEvaluator::parseOne(LispEvaluator::print(v));
        ASSERT_TRUE(back) << text;
        EXPECT_TRUE(eqValue(*back, v)) << text;
    }
}

TEST(LispValueEquality, FollowsKindAndFloatingPointRules) {
    const LispValue one = LispValue::number(1);
    EXPECT_TRUE(eqValue(LispValue::nil(), LispValue::nil()));
    EXPECT_TRUE(eqValue(LispValue::number(0.0), LispValue::number(-0.0)));
    // A value that holds a NaN is therefore not even equal to itself, which would defeat any
    // round-trip check based on eqValue.
    EXPECT_FALSE(eqValue(LispValue::number(NAN), LispValue::number(NAN)));
    EXPECT_FALSE(eqValue(LispValue::string("A"), LispValue::symbol("A")));
    EXPECT_FALSE(eqValue(LispValue::string("a"), LispValue::string("A")));
    // The evaluator depends on this difference: an empty list counts as true in a condition, nil
    // as false.
    EXPECT_FALSE(eqValue(LispValue::list({}), LispValue::nil()));
    EXPECT_TRUE(
        eqValue(LispValue::list({one, LispValue::list({one})}), LispValue::list({one, LispValue::list({one})})));
    EXPECT_FALSE(eqValue(LispValue::list({one}), LispValue::list({one, one})));
    EXPECT_EQ(one.numberOr(7), 1);
    // The fallback is returned only when the value is not a number.
    EXPECT_EQ(LispValue::string("x").numberOr(7), 7);
    // The typed accessors return null for another kind, so a caller can test and fetch in one
    // step, as expectNumberTexts does.
    EXPECT_EQ(one.text(), nullptr);
    EXPECT_EQ(one.listValue(), nullptr);
    // A kind that disagrees with the stored alternative is a programming error, reported by the variant.
    const LispValue broken{1.0, LispValueKind::String};
    EXPECT_THROW(broken.text(), std::bad_variant_access);
}

// Values of every shape a run can build, from a seeded generator.
class ValueGenerator {
public:
    // A fixed seed repeats the same values on each run with the same standard library. The engine
    // is portable, but the distribution in pick may draw differently elsewhere.
    explicit ValueGenerator(unsigned seed) : rng_(seed) {}

    // At depthLeft 0 only the four leaf kinds can be drawn, which ends the recursion. any(4)
    // therefore nests at most four lists.
    LispValue any(int depthLeft) {
        switch (pick(depthLeft > 0 ? 5 : 4)) {
            case 0: return LispValue::nil();
            case 1: return LispValue::number(number());
            case 2: return LispValue::string(string());
            case 3: return LispValue::symbol(symbol());
            default: {
                // Zero to four items, so empty lists occur as well.
                std::vector<LispValue> items(pick(5));
                for (LispValue& item : items) item = any(depthLeft - 1);
                return LispValue::list(std::move(items));
            }
        }
    }

    double number() {
        // Edge cases a random bit pattern would hardly ever hit: both zeros, the ends of the
        // subnormal and normal ranges, the step from 1e16 to 1e17 where the text gains an
        // exponent, and an integer too large to be stored exactly.
        const double special[] = {0.0,
                                  -0.0,
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::nextafter(std::numeric_limits<double>::min(), 0.0),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  0.1,
                                  1.0 / 3.0,
                                  1e16,
                                  1e17,
                                  123456789012345678.0,
                                  -2.5e-5};
        if (pick(3) == 0) return special[pick(std::size(special))];
        for (;;) {  // any finite bit pattern, subnormals included
            const std::uint64_t bits = rng_();
            double v;
            // Copying the bytes turns the bit pattern into a double without breaking the aliasing
            // rules, which a pointer cast would do.
            std::memcpy(&v, &bits, sizeof v);
            // Infinities and NaNs are drawn again because they would read back as symbols. They
            // need all eleven exponent bits set, about one pattern in 2048, so the loop seldom
            // repeats.
            if (std::isfinite(v)) return v;
        }
    }

    std::string string() {
        std::string s(pick(12), '\0');
        const char interesting[] = {'"', '\\', '\n', '\x1a', '\r', ';', '(', ')', '\'', ' '};
        // Half of the characters come from those with a meaning in the syntax, the others are
        // arbitrary bytes, including zero and bytes that are not valid UTF-8.
        for (char& c : s) c = pick(2) ? interesting[pick(std::size(interesting))] : static_cast<char>(pick(256));
        return s;
    }

    // What the reader makes of an atom: upper case, not a number, never NIL, not starting with byte 26.
    std::string symbol() {
        // Digits and signs are missing as well, so no symbol can start like a number. A symbol
        // such as INF is allowed, since the reader makes a symbol of it too.
        static const std::string first = "ABCDEFGHIJKLMOPQRSTUVWXYZ$*_<>=/!?&%:";  // no N (NIL), no "." (.5)
        // Characters that would end an atom, such as blanks, parentheses, quotes and semicolons,
        // must stay out, and so must lower case, which the reader would fold.
        static const std::string rest = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-*/<>=!?$%&_.:\x1a\xc3\xa9";
        std::string s(1, first[pick(first.size())]);
        for (std::size_t n = pick(8); n > 0; --n) s.push_back(rest[pick(rest.size())]);
        return s;
    }

    // Returns 0 to n - 1. n must not be 0, because n - 1 would wrap around to the largest size.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

private:
    std::mt19937_64 rng_;
};

// Walks down to each number in the value and compares its text with what printf gives for 17
// significant digits.
void expectNumberTexts(const LispValue& value) {
    if (const std::vector<LispValue>* items = value.listValue()) {
        for (const LispValue& item : *items) expectNumberTexts(item);
        return;
    }
    if (value.kind != LispValueKind::Number) return;
    // The longest such text has 24 characters: a sign, 17 digits, the point and an exponent like
    // e-308.
    char expected[64];
    // snprintf follows the process locale, so this comparison needs a decimal point in force. The
    // locale test below restores the earlier setting for that reason.
    std::snprintf(expected, sizeof expected, "%.17g", value.numberOr(0));
    EXPECT_EQ(LispEvaluator::print(value), expected);
}

TEST(LispPrinter, RandomValuesPrintAndReadBackEqual) {
    ValueGenerator gen(20240613);
    for (int i = 0; i < 3000; ++i) {
        const LispValue value = gen.any(4);
        const std::string text = LispEvaluator::print(value);
        std::string error;
        const std::optional<LispValue> back = LispEvaluator::parseOne(text, &error);
        // Fatal, because the next line dereferences the result.
        ASSERT_TRUE(back) << error << " reading " << text;
        ASSERT_TRUE(eqValue(*back, value)) << text;
        // Printing again catches what eqValue lets pass, such as a zero that lost its sign.
        EXPECT_EQ(LispEvaluator::print(*back), text);
        expectNumberTexts(value);
    }
}

TEST(LispPrinter, ListsUpToTheNestingBoundReadBackEqual) {
    ValueGenerator gen(7);
    LispValue value = LispValue::string("core \" \\");
    // Each turn puts the value inside one more list, with a random value before it and a random
    // number after it, so the reader must return to the right level after each closing
    // parenthesis. Items in braces are evaluated from left to right, which keeps the drawn
    // sequence fixed.
    for (std::uint32_t level = 1; level <= kLispMaxValueNesting; ++level)
        value = LispValue::list({gen.any(1), std::move(value), LispValue::number(gen.number())});
    // Wrapped once more, as a host call's arguments travel, it still reads.
    const LispValue wrapped = LispValue::list({std::move(value)});
    const std::optional<LispValue> back = LispEvaluator::parseOne(LispEvaluator::print(wrapped));
    ASSERT_TRUE(back);
    EXPECT_TRUE(eqValue(*back, wrapped));
}

// A locale whose decimal point is a comma: an installed one, or one compiled with localedef into the scratch
// folder (LOCPATH is read when a locale is loaded).
bool useDecimalCommaLocale(const std::filesystem::path& scratch) {
    // setlocale returns null for a locale that is not installed and leaves the current one in
    // place, so the names can be tried in turn.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) return true;
    // The slash in the path makes localedef write a folder there instead of adding to the system's
    // archive. The folder carries the locale's name because setlocale looks for that name under
    // LOCPATH.
    const std::string target = (scratch / "de_DE.UTF-8").string();
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
    pid_t pid = 0;
    // A nonzero result means the program could not be started, for instance because it is not
    // installed. The caller then skips the test.
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    int status = 0;
    // Only a normal exit with code 0 counts as a compiled locale.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    setenv("LOCPATH", scratch.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(LispPrinter, NumberTextIgnoresTheProcessLocale) {
    const testing::TempDir scratch{"lisp_locale"};
    // A null name only asks for the current setting. The result is copied into a string below
    // because a later setlocale call may overwrite the storage it points to.
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    const std::string restore = saved ? saved : "C";
    if (!useDecimalCommaLocale(scratch.path())) GTEST_SKIP() << "no locale with a decimal comma available";
    char local[16];
    std::snprintf(local, sizeof local, "%.17g", 0.5);
    const std::string printed = LispEvaluator::print(LispValue::number(0.5));
    // A reader that followed the locale would stop at the point and not take 2.5 for a number.
    const std::optional<LispValue> read = LispEvaluator::parseOne("2.5");
    // The locale is put back before the first check, so a failed assertion cannot leave the
    // decimal comma in force for later tests.
    std::setlocale(LC_NUMERIC, restore.c_str());
    unsetenv("LOCPATH");
    EXPECT_STREQ(local, "0,5");  // the locale is in force for printf
    EXPECT_EQ(printed, "0.5");
    ASSERT_TRUE(read && read->kind == LispValueKind::Number);
    EXPECT_EQ(read->numberOr(0), 2.5);
}

}  // namespace
}  // namespace ov
