// The command index: the built-in rows, the index file's grammar, which file is read and how its rows merge
// with the built-in ones; and the command browser's search over the index.

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/commands/command_index.h"
#include "test_support/env_override.h"
#include "test_support/temp_dir.h"

namespace ov::app_test {
namespace {

using ov::ui_common::CommandIndexEntry;

// The built-in command words in index order.
// clang-format off
const std::vector<std::string> kIndexOrder{
    "ABOUT", "AIIMPORT", "ALLEY", "ANGLE", "APPLOAD", "ARC", "AREA", "AREACSV", "ARRAY", "ARRAYCURVE", "BCLOSE", "BGCOLOR",
    "BLOCK", "BLOCKBASE", "BLOCKEDIT", "BLOCKRENAME", "BLOCKTREE", "BOOLEAN1", "BOOLEAN2", "BOOLEAN3", "BOUNDINGBOX",
    "CELTSCALE", "CHAMFER", "CIRCLE", "CLIPPINGPLANE", "CMDSTATS", "COPY", "CTBCREATE", "CTBEDIT", "CTBIMPORT",
    "CTBOFF", "CTBON", "CTBTOGGLE", "CURVE", "DARKMODE", "DELETE", "DIM", "DIMANGLE", "DIMSTYLE", "DIVIDE",
    "EDGESRF", "EXG", "EXPLODE", "EXPORT3DM", "EXPORTDWG", "EXPORTPDF", "EXPORTSVG", "EXTEND", "FILLET", "FIND",
    "FU", "GRID", "GRIDCENTER", "GRIDSPACING", "GUIDECLEAR", "GUMBALL", "GUMBALLSTEP", "HATCH", "HATCHEDIT",
    "HATCHGENERATEBOUNDARY", "HATCHINFO", "HATCHMATCH", "HATCHROTATE", "HATCHSCALE", "IMPORT3DM", "IMPORTAI",
    "IMPORTDWG", "IMPORTIMAGE", "IMPORTPDF", "IMPORTSVG", "ISOLATE", "JOIN", "KEYBIND", "KEYLIST", "KEYRESET",
    "KEYUNBIND", "LAYER", "LAYERADD", "LAYERADDMULTI", "LAYERDELETE", "LAYERDELETEMULTI", "LAYERIMPORT",
    "LAYERIMPORTRENAME", "LAYERIMPORTREPLACE", "LAYERMETA", "LENGTH", "LIGHTMODE", "LINE", "LINETYPE", "LISPPACK",
    "LOCK", "LTSCALE", "MAKE2D", "MATCHPROPERTIES", "MIRROR", "MOVE", "MTEXT", "MVIEW", "NEXTTAB", "OFFSET", "OPEN", "ORTHO5",
    "PAPER", "PATLIST", "PATLOAD", "PDFIMPORT", "PLANARSRF", "PLANE", "PLOT", "PLOTAUTOREDUCE", "PLOTBOUNDARY",
    "PLOTMARGIN", "PLOTPRESET", "PLOTSCALE", "PLOTSTATUS", "POLYLINE", "PREVTAB", "PURGE", "QSAVE", "REALTIME", "RECENT", "RECTANGLE",
    "REFRESH", "REVCLOUD", "REVIEWARCHIVE", "ROTATE", "RUDEZAV", "RULER", "RULERRESET", "SAVE", "SAVEAS", "SCALE",
    "SECTIONMOMENT", "SELCOLOR", "SELCRV", "SELDIM", "SELHATCH", "SELSRF", "SELTXT", "SELXREF", "SETNORTH", "SHADOW",
    "SHXIMPORT", "SHXSCAN", "SNAP", "SNAPSPACING", "SNAPSTATS", "SPLIT", "STRETCH", "SUCH", "SUNLOCATION",
    "SUNSTATUS", "SUNTIME", "SURFPATTERN", "SURFPBR", "TEXT", "THEME", "TRIM", "TWEENCURVE", "UIBUTTON",
    "UICHARSPACE", "UIFONT", "UIRESET", "UISPACING", "UISTATUS", "UITRACKING", "UNISOLATE", "UNLOCK", "XCLIP",
    "XRCLOSE", "XREFEDIT", "ZOOMEXTENTS"
};
// clang-format on

// One row as "COMMAND[A|B]{category}{label}{description}".
std::string render(const CommandIndexEntry& e) {
    std::string out = e.command + "[";
    for (std::size_t i = 0; i < e.aliases.size(); ++i) out += (i ? "|" : "") + e.aliases[i];
    return out + "]{" + e.category + "}{" + e.label + "}{" + e.description + "}";
}

std::string render(const std::vector<CommandIndexEntry>& rows) {
    std::string out;
    for (const CommandIndexEntry& e : rows) out += render(e) + "\n";
    return out;
}

const CommandIndexEntry* find(const std::vector<CommandIndexEntry>& rows, const std::string& command) {
    for (const CommandIndexEntry& e : rows)
        if (e.command == command) return &e;
    return nullptr;
}

std::vector<std::string> commandsOf(const std::vector<CommandIndexEntry>& rows) {
    std::vector<std::string> out;
    for (const CommandIndexEntry& e : rows) out.push_back(e.command);
    return out;
}

// Runs a block in another working folder and comes back.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    ~InFolder() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

TEST(CommandIndexBuiltIn, EveryKnownWordOnceInByteOrderWithItsTableAliases) {
    const std::vector<CommandIndexEntry> index = ov::ui_common::compiledCommandIndexFallback();
    ASSERT_EQ(index.size(), 172u);
    EXPECT_EQ(commandsOf(index), kIndexOrder);
    // RUDEZAV sorts between ROTATE and RULER like any other word: row 127 of 172.
    EXPECT_EQ(index[126].command, "RUDEZAV");
    EXPECT_EQ(index[125].command, "ROTATE");
    EXPECT_EQ(std::count_if(index.begin(), index.end(), [](const CommandIndexEntry& e) { return !e.aliases.empty(); }),
              123);
    for (const auto& [command, row] : std::vector<std::pair<std::string, std::string>>{
             {"LINE", "LINE[L]{Command}{LINE}{Orvaline command}"},
             {"DELETE", "DELETE[DEL|ERASE|E]{Command}{DELETE}{Orvaline command}"},
             {"HATCHGENERATEBOUNDARY",
              "HATCHGENERATEBOUNDARY[BO|HATCHBOUNDARY|HB]{Command}{HATCHGENERATEBOUNDARY}"
              "{Orvaline command}"},
             {"REVIEWARCHIVE",
              "REVIEWARCHIVE[RA|RVA|REVARCHIVE|REVIEWS|RVS]{Command}{REVIEWARCHIVE}{Orvaline command}"},
             {"OPEN", "OPEN[]{Command}{OPEN}{Orvaline command}"},
         }) {
        ASSERT_TRUE(find(index, command)) << command;
        EXPECT_EQ(render(*find(index, command)), row);
    }
    // The words in first-seen order: the runtime's, then the tool cards' own, then the shell's.
    const std::vector<std::string> words = ov::ui_common::compiledIndexedCommands();
    ASSERT_EQ(words.size(), 172u);
    EXPECT_EQ(std::vector<std::string>(words.begin() + 118, words.begin() + 122),
              (std::vector<std::string>{"CTBCREATE", "GRID", "GUMBALL", "SUNSTATUS"}));
    EXPECT_EQ(words.back(), "ABOUT");
    for (const std::string& w : words) EXPECT_NE(w.front(), '$') << w;
}

TEST(CommandIndexBuiltIn, WithoutAFileTheProcessIndexIsTheBuiltInOne) {
    const std::vector<CommandIndexEntry>& index = ov::ui_common::commandIndexEntries();
    EXPECT_EQ(render(index), render(ov::ui_common::compiledCommandIndexFallback()));
    EXPECT_EQ(&index, &ov::ui_common::commandIndexEntries());
}

TEST(CommandIndexFile, Grammar) {
    struct Case {
        const char* what;
        std::string file;
        std::string rows;  // rendered, one per line
    };
    const std::string bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"plain row, word and aliases upper-cased", "line,l|ln,Draw,Line,Draws a line\n",
         "LINE[L|LN]{Draw}{Line}{Draws a line}\n"},
        {"header after a byte order mark", bom + "command,aliases,category,label,description\nARC,,a,b,c\n",
         "ARC[]{a}{b}{c}\n"},
        {"header without the mark", "command,x\nARC,,a,b,c", "ARC[]{a}{b}{c}\n"},
        {"a mark on a later line stays", "ARC,,a,b,c\n" + bom + "LINE,,a,b,c\n",
         "ARC[]{a}{b}{c}\n" + bom + "LINE[]{a}{b}{c}\n"},
        {"the header only in lower case", "Command,aliases,category,label,description\n",
         "COMMAND[ALIASES]{category}{label}{description}\n"},
        {"a header on a later line is a row", "ARC,,a,b,c\ncommand,aliases,category,label,description\n",
         "ARC[]{a}{b}{c}\nCOMMAND[ALIASES]{category}{label}{description}\n"},
        {"four fields: skipped", "LINE,,Draw,Line\nARC,,a,b,c\n", "ARC[]{a}{b}{c}\n"},
        {"quoted fields", "ARC,\"ac|arcs\",\"Draw, curves\",Arc,\"The \"\"three point\"\" arc\"\n",
         "ARC[AC|ARCS]{Draw, curves}{Arc}{The \"three point\" arc}\n"},
        {"quotes inside a field", "ARC,a\"|\"b,x\"y,z\"w,l,d\n", "ARC[A|B]{xy,zw}{l}{d}\n"},
        {"an open quote holds the commas to the end of its line", "ARC,\"a,b,c,d\nLINE,,a,b,c\n", "LINE[]{a}{b}{c}\n"},
        {"fields after the fifth ignored, a trailing comma is an empty field", "ARC,,a,b,c,d,e\nLINE,,a,b,\n",
         "ARC[]{a}{b}{c}\nLINE[]{a}{b}{}\n"},
        {"the first of two rows for a word wins", "CIRCLE,c1,a,b,c\ncircle,c2,x,y,z\nCIRCLE,c3,x,y,z\n",
         "CIRCLE[C1]{a}{b}{c}\n"},
        {"nothing trimmed", " LINE , l ,  a ,b,c \n", " LINE [ L ]{  a }{b}{c }\n"},
        {"comments: only the first byte counts", "#LINE,,a,b,c\n #ARC,,a,b,c\n", " #ARC[]{a}{b}{c}\n"},
        {"empty, CR-only and empty-word lines skipped", "\n\r\n,l,a,b,c\nARC,,a,b,c\n\n", "ARC[]{a}{b}{c}\n"},
        {"one carriage return removed at the end", "ARC,,a,b,c\r\nLINE,,a,b,c\r\r\nPLOT,,a\rb,c,d\n",
         "ARC[]{a}{b}{c}\nLINE[]{a}{b}{c\r}\nPLOT[]{a\rb}{c}{d}\n"},
        {"empty alias pieces dropped, repeats kept", "ARC,A||b|,a,b,c\nLINE,|,a,b,c\nPLOT,p|P|p,a,b,c\n",
         "ARC[A|B]{a}{b}{c}\nLINE[]{a}{b}{c}\nPLOT[P|P|P]{a}{b}{c}\n"},
        {"bytes that are not UTF-8 kept, only a-z upper-cased", "arc\xC3\xA9\xFF,\xE9x,\xFF,\x80,\xC3\n",
         "ARC\xC3\xA9\xFF[\xE9X]{\xFF}{\x80}{\xC3}\n"},
        {"unknown words are kept by the reader", "NOSUCHCMD,,x,y,z\n", "NOSUCHCMD[]{x}{y}{z}\n"},
    };
    ov::testing::TempDir dir{"orv-command-index"};
    for (const Case& c : cases) {
        const std::filesystem::path file = dir.file("command_index.csv", c.file);
        std::vector<CommandIndexEntry> rows;
        EXPECT_TRUE(ov::ui_common::loadCommandIndexCsvFile(file, rows)) << c.what;
        EXPECT_EQ(render(rows), c.rows) << c.what;
    }
    // No accepted row counts as no file; a file that cannot be opened leaves the list untouched.
    std::vector<CommandIndexEntry> rows;
    EXPECT_FALSE(ov::ui_common::loadCommandIndexCsvFile(dir.file("empty.csv", "#only\n\n#comments\r\n"), rows));
    EXPECT_FALSE(ov::ui_common::loadCommandIndexCsvFile(dir.file("blank.csv", ""), rows));
    EXPECT_TRUE(rows.empty());
    rows.push_back({"KEEP", {}, "", "", ""});
    EXPECT_FALSE(ov::ui_common::loadCommandIndexCsvFile(dir / "missing.csv", rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].command, "KEEP");
}

TEST(CommandIndexFile, HugeFilesAndLongLinesAreBounded) {
    ov::testing::TempDir dir{"orv-command-index"};
    const std::size_t limit = ov::ui_common::kCommandIndexFileLimit;
    // A line over the line bound is skipped; the rows around it are read.
    const std::string longLine = "LINE,,a,b," + std::string(ov::ui_common::kCommandIndexLineLimit, 'x');
    std::string text = "ARC,,a,b,c\n" + longLine + "\nLINE,,a,b,c\n";
    // Filler up to just before the bound, then a row the bound cuts through.
    text += std::string(limit - text.size() - 20, '\n');
    text += "PLOT,,a,b,c\nCIRCLE,,a,b,cut here by the bound\nMOVE,,a,b,c\n";
    std::vector<CommandIndexEntry> rows;
    ASSERT_TRUE(ov::ui_common::loadCommandIndexCsvFile(dir.file("big.csv", text), rows));
    EXPECT_EQ(render(rows), "ARC[]{a}{b}{c}\nLINE[]{a}{b}{c}\nPLOT[]{a}{b}{c}\n");
    // A line that is exactly at the bound is still read.
    rows.clear();
    const std::string atBound = "ARC,,a,b," + std::string(ov::ui_common::kCommandIndexLineLimit - 9, 'y');
    ASSERT_TRUE(ov::ui_common::loadCommandIndexCsvFile(dir.file("edge.csv", atBound), rows));
    EXPECT_EQ(rows.at(0).description.size(), ov::ui_common::kCommandIndexLineLimit - 9);
    // Several megabytes without a line break yield nothing.
    rows.clear();
    EXPECT_FALSE(ov::ui_common::loadCommandIndexCsvFile(dir.file("one.csv", std::string(3 * limit, ',')), rows));
}

TEST(CommandIndexFile, CandidatesInOrder) {
    using Paths = std::vector<std::filesystem::path>;
    const Paths local{"command_index.csv", "data/command_index.csv"};
    {
        ov::testing::EnvOverride unset("ORVALINE_COMMAND_INDEX", std::nullopt);
        EXPECT_EQ(ov::ui_common::commandIndexCandidates(), local);
    }
    {
        ov::testing::EnvOverride empty("ORVALINE_COMMAND_INDEX", "");
        EXPECT_EQ(ov::ui_common::commandIndexCandidates(), local);
    }
    ov::testing::EnvOverride named("ORVALINE_COMMAND_INDEX", "/etc/orv/index.csv");
    EXPECT_EQ(ov::ui_common::commandIndexCandidates(),
              (Paths{"/etc/orv/index.csv", "command_index.csv", "data/command_index.csv"}));
}

TEST(CommandIndexFile, TheFirstFileWithARowIsReadAndMergedWithTheBuiltInRows) {
    ov::testing::TempDir dir{"orv-command-index"};
    const std::vector<CommandIndexEntry> builtIn = ov::ui_common::compiledCommandIndexFallback();
    const auto built = [](const std::vector<std::filesystem::path>& candidates) {
        return ov::ui_common::buildCommandIndex(candidates);
    };
    const std::filesystem::path good = dir.file(
        "good.csv", "line,ln,Draw,Line,Draws a line\nNOSUCHCMD,,x,y,z\n LINE ,,a,b,c\nzoomextents,,View,Zoom,Fit\n");
    const std::filesystem::path comments = dir.file("comments.csv", "# nothing here\n\n");
    const std::filesystem::path unknown = dir.file("unknown.csv", "NOSUCHCMD,,x,y,z\n");
    const std::filesystem::path later = dir.file("later.csv", "CIRCLE,CC,a,b,c\n");

    // Described words keep exactly the file's row (LINE without its table alias L); every other word its
    // built-in row; unknown words and words with blanks are dropped; the result is in command order.
    const std::vector<CommandIndexEntry> merged = built({dir / "missing.csv", comments, good, later});
    ASSERT_EQ(merged.size(), 172u);
    EXPECT_EQ(commandsOf(merged), kIndexOrder);
    EXPECT_EQ(render(*find(merged, "LINE")), "LINE[LN]{Draw}{Line}{Draws a line}");
    EXPECT_EQ(render(*find(merged, "ZOOMEXTENTS")), "ZOOMEXTENTS[]{View}{Zoom}{Fit}");
    EXPECT_EQ(render(*find(merged, "CIRCLE")), render(*find(builtIn, "CIRCLE")));  // later.csv is not read
    EXPECT_FALSE(find(merged, "NOSUCHCMD"));
    // A file of unknown words still counts: the result is the built-in index and later files stay unread.
    EXPECT_EQ(render(built({unknown, later})), render(builtIn));
    // No usable file at all: the built-in index.
    EXPECT_EQ(render(built({dir / "missing.csv", comments})), render(builtIn));
    EXPECT_EQ(render(built({})), render(builtIn));
}

TEST(CommandIndexFile, TheWorkingFolderFilesBehindTheNamedOne) {
    ov::testing::TempDir dir{"orv-command-index"};
    ov::testing::EnvOverride named("ORVALINE_COMMAND_INDEX", (dir / "missing.csv").string());
    InFolder here(dir.path());
    const auto lineRow = [] {
        return render(*find(ov::ui_common::buildCommandIndex(ov::ui_common::commandIndexCandidates()), "LINE"));
    };
    dir.file("data/command_index.csv", "LINE,,from,data,folder\n");
    EXPECT_EQ(lineRow(), "LINE[]{from}{data}{folder}");
    dir.file("command_index.csv", "LINE,,from,working,folder\n");
    EXPECT_EQ(lineRow(), "LINE[]{from}{working}{folder}");
    dir.file("named.csv", "LINE,,from,named,file\n");
    ov::testing::EnvOverride present("ORVALINE_COMMAND_INDEX", (dir / "named.csv").string());
    EXPECT_EQ(lineRow(), "LINE[]{from}{named}{file}");
}

TEST(CommandIndexFile, SuggestionsReadTheRowsAliasesAndTheAliasTable) {
    ov::testing::TempDir dir{"orv-command-index"};
    const std::vector<CommandIndexEntry> index =
        ov::ui_common::buildCommandIndex({dir.file("i.csv",
                                                   "LINE,STROKE,Draw,Line,x\nOPEN,WORKBOOK,File,Open,y\n"
                                                   "DELETE,RUB,Modify,Delete,z\n")});
    auto ranked = [&](const char* text) {
        std::string out;
        for (const auto& s : ov::ui_common::commandSuggestions(index, text, 3))
            out += s.command + " " + std::to_string(s.score) + ",";
        return out;
    };
    // The file's aliases: equal, beginning, near.
    EXPECT_EQ(ranked("stroke"), "LINE -50,");
    EXPECT_EQ(ranked("STRO"), "LINE 42,ROTATE 222,STRETCH 222,");
    EXPECT_EQ(ranked("WORKBOK"), "OPEN 208,");
    EXPECT_EQ(ranked("rub 1"), "DELETE -50,GUMBALL 222,HATCHGENERATEBOUNDARY 222,");
    // The alias table still counts for rows the file describes without those aliases.
    EXPECT_EQ(ranked("ERAS"), "DELETE 41,REVIEWARCHIVE 222,KEYRESET 223,");
    EXPECT_EQ(ranked("L"), "LINE -50,LOCK 3,LAYER 4,");
}

TEST(CommandBrowser, WorkedExamples) {
    const auto ranked = [](const char* text) {
        std::string q(text);
        q = q.substr(0, q.find_first_of(" \t\r\n"));
        for (char& c : q) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        std::string out;
        for (const CommandIndexEntry* e : ov::ui_common::commandBrowserEntries(text, 0))
            out += e->command + " " + std::to_string(ov::ui_common::commandBrowserScore(*e, q)) + ",";
        return out;
    };
    EXPECT_EQ(ranked("PLOT"),
              "PLOT -100,PLOTSCALE 5,PLOTMARGIN 6,PLOTPRESET 6,PLOTSTATUS 6,PLOTBOUNDARY 8,PLOTAUTOREDUCE 10,"
              "SPLIT 345,");
    EXPECT_EQ(ranked("dim"), "DIM -100,DIMANGLE 5,DIMSTYLE 5,SELDIM 79,TRIM 344,PDFIMPORT 349,");
    EXPECT_EQ(ranked("ERASE"), "DELETE -90,");
    EXPECT_EQ(ranked("CIRC"), "CIRCLE 2,ARC 343,");
    EXPECT_EQ(ranked("ZZZ"), "");
    EXPECT_EQ(ranked("PLOT 1,2"), ranked("PLOT"));
    // DELETE's alias ERASE comes before its exact alias E and decides.
    EXPECT_EQ(ov::ui_common::commandBrowserScore(*find(ov::ui_common::commandIndexEntries(), "DELETE"), "E"), 29);

    // "L": the prefixes first, and every row is a hit through "L" in its description ("ORVALINE COMMAND").
    const std::string l = ranked("L");
    EXPECT_EQ(l.rfind("LINE 3,LOCK 3,LAYER 4,LENGTH 5,LTSCALE 6,LAYERADD 7,LINETYPE 7,LISPPACK 7,", 0), 0u) << l;
    EXPECT_EQ(ov::ui_common::commandBrowserEntries("L", 0).size(), 172u);
    EXPECT_NE(l.find(",RUDEZAV 154,"), std::string::npos) << l;
    EXPECT_EQ(ov::ui_common::commandBrowserEntries("ORVALINE COMMAND", 0).size(), 172u);
    EXPECT_EQ(ov::ui_common::commandBrowserScore(*find(ov::ui_common::commandIndexEntries(), "RUDEZAV"), "ORVALINE"),
              150);
    for (const CommandIndexEntry& row : ov::ui_common::commandIndexEntries())
        EXPECT_EQ(ov::ui_common::commandBrowserScore(row, "COMMAND"), 159) << row.command;
}

TEST(CommandBrowser, EmptySearchListsTheIndexAndLimitCuts) {
    const std::vector<CommandIndexEntry>& index = ov::ui_common::commandIndexEntries();
    for (const char* text : {"", " L", "\tPLOT"}) {
        const auto rows = ov::ui_common::commandBrowserEntries(text, 0);
        ASSERT_EQ(rows.size(), 172u) << text;
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], &index[i]) << text;
        EXPECT_EQ(ov::ui_common::commandBrowserEntries(text, 3),
                  (std::vector<const CommandIndexEntry*>{&index[0], &index[1], &index[2]}));
    }
    const auto all = ov::ui_common::commandBrowserEntries("PLOT", 0);
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(ov::ui_common::commandBrowserEntries("PLOT", 3),
              (std::vector<const CommandIndexEntry*>(all.begin(), all.begin() + 3)));
    EXPECT_EQ(ov::ui_common::commandBrowserEntries("PLOT", 8), all);
    EXPECT_EQ(ov::ui_common::commandBrowserEntries("PLOT", 50), all);
    // Each row is found first by its own command word, as a pointer into the shared index.
    for (const CommandIndexEntry& row : index)
        EXPECT_EQ(ov::ui_common::commandBrowserEntries(row.command, 1), std::vector<const CommandIndexEntry*>{&row});
}

TEST(CommandBrowser, RulesInOrderOverFileRows) {
    // A row as the index file may give it: texts in any case, aliases in file order.
    const CommandIndexEntry row{"HATCH", {"HX", "H", "PAINTER"}, "fill", "Fill an area", "pattern or solid fill"};
    const CommandIndexEntry exact{"HX", {}, "", "", ""};
    struct Case {
        const char* query;
        int score;
    };
    const Case cases[] = {
        {"HATCH", -100},     {"HAT", 2}, {"H", 4},  // the command itself begins with H before any alias is looked at
        {"HX", -90},                                // an equal alias
        {"PAINT", 27},                              // a beginning alias
        {"ATC", 73},                                // inside the command at byte 1
        {"AREA", 118},                              // in the label, upper-cased
        {"SOLID", 161},                             // in the description, upper-cased
        {"FILL", 110},                              // label before description
        {"HATOH", 325},                             // a near miss of the command's head: one substitution
        {"HATXYZ", INT_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(ov::ui_common::commandBrowserScore(row, c.query), c.score) << c.query;
    // The category is never searched.
    EXPECT_EQ(ov::ui_common::commandBrowserScore({"ARC", {}, "Drafting", "Arc", "Bow"}, "DRAFTING"), INT_MAX);
    // An equal command word (-100) ranks before a row whose alias is that word (-90).
    const std::vector<CommandIndexEntry> index{row, exact};
    EXPECT_EQ(ov::ui_common::commandBrowserEntries(index, "hx", 0),
              (std::vector<const CommandIndexEntry*>{&index[1], &index[0]}));
    // An earlier beginning alias decides before a later equal one.
    EXPECT_EQ(ov::ui_common::commandBrowserScore({"ERASE", {"XE1", "X"}, "", "", ""}, "X"), 27);
}

}  // namespace
}  // namespace ov::app_test
