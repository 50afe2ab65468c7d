// Entity names, selection sets and SSGET: the text forms, the refusals, and _X with type and layer filters on
// a drawing written by ezdxf and read through the DXF import.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>

#include "core/document/document.h"
#include "import/dwg/dwg_import.h"
#include "lisp/lisp_evaluator.h"
#include "lisp/lisp_selection.h"

namespace ov {
namespace {

using Adapter = LispSelectionAdapter;

// A text that does not parse fails the test without stopping it: the expectation reports the
// parser's message and the text, and the caller goes on with a default-constructed value.
LispValue read(const std::string& text) {
    std::string error;
    std::optional<LispValue> v = LispEvaluator::parseOne(text, &error);
    EXPECT_TRUE(v) << error << " in " << text;
    return v ? std::move(*v) : LispValue{};
}

// The arguments of an SSGET call as a script writes them.
std::vector<LispValue> args(const std::string& text) {
    // The added parentheses turn a run of arguments into one list to parse: "_W" (0 0) becomes a
    // list of two elements, and empty text becomes (), a call without arguments.
    const LispValue list = read("(" + text + ")");
    // Returned as a copy, since the list that owns the elements is local. The text must parse to a
    // list, as the result is dereferenced unchecked.
    return *list.listValue();
}

TEST(LispEntityNames, EncodeAndDecode) {
    EXPECT_EQ(LispEvaluator::print(Adapter::encodeEntityName(42)), "\"OVENT:42\"");
    // Encoding takes 0 like any other id; it is decoding that refuses it, as the first row below
    // shows.
    EXPECT_EQ(LispEvaluator::print(Adapter::encodeEntityName(0)), "\"OVENT:0\"");
    EXPECT_EQ(Adapter::decodeEntityName(Adapter::encodeEntityName(42)), 42u);
    EXPECT_EQ(Adapter::decodeEntityName(Adapter::encodeEntityName(UINT64_MAX)), UINT64_MAX);
    struct Row {
        LispValue value;
        std::optional<std::uint64_t> id;
    };
    // The prefix is matched with its case, and the number must run to the end of the text: "12x"
    // and "12 " fail, while a leading blank, a plus sign or zeros pass. The string with a NUL is
    // built with its length, 10, so that the "3" behind the NUL counts as trailing text; its
    // literal is split because "\03" would be read as one octal escape. A symbol decodes like a
    // string, a number does not.
    const Row rows[] = {
        {LispValue::string("OVENT:0"), std::nullopt},
        {LispValue::string("OVENT:"), std::nullopt},
        {LispValue::string("OVENT"), std::nullopt},
        {LispValue::string("OVENT:12x"), std::nullopt},
        {LispValue::string("OVENT:12 "), std::nullopt},
        {LispValue::string(std::string("OVENT:12\0"
                                       "3",
                                       10)),
         std::nullopt},
        {LispValue::string("OVBLOCK:7"), std::nullopt},
        {LispValue::string("ovent:5"), std::nullopt},
        {LispValue::number(5), std::nullopt},
        {LispValue::symbol("OVENT:5"), 5},
        {LispValue::string("OVENT: 5"), 5},
        {LispValue::string("OVENT:+5"), 5},
        {LispValue::string("OVENT:007"), 7},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Adapter::decodeEntityName(row.value), row.id) << LispEvaluator::print(row.value);
}

TEST(LispSelectionSets, ShapeAndAccess) {
    // The tag alone is a valid set of no items, which is not the same as nil.
    const LispValue empty = read("($OVSEL)");
    EXPECT_TRUE(Adapter::isSelectionSet(empty));
    EXPECT_EQ(Adapter::selectionLength(empty), 0u);
    EXPECT_FALSE(Adapter::selectionName(empty, 0));
    // The tag has to be the symbol $OVSEL at the head of a list. For anything else the accessors
    // answer 0 and no name instead of failing, so the loops further down can run over a nil answer
    // without a check.
    for (const char* notSet : {"(\"$OVSEL\" \"OVENT:1\")", "($OVSEL2 \"OVENT:1\")", "()", "nil", "\"$OVSEL\""}) {
        EXPECT_FALSE(Adapter::isSelectionSet(read(notSet))) << notSet;
        EXPECT_EQ(Adapter::selectionLength(read(notSet)), 0u);
        EXPECT_FALSE(Adapter::selectionName(read(notSet), 0));
    }
    const LispValue two = read("($OVSEL \"OVENT:1\" 5)");  // the items after the tag are not examined
    EXPECT_EQ(Adapter::selectionLength(two), 2u);
    // Indices count from the first item after the tag, so index 1 is the 5 and index 2 is already
    // past the end.
    EXPECT_EQ(LispEvaluator::print(*Adapter::selectionName(two, 1)), "5");
    EXPECT_FALSE(Adapter::selectionName(two, 2));
    // Item i is list element i + 1. With the largest index that sum wraps to 0, the tag itself, so
    // the bound has to hold without the addition overflowing.
    EXPECT_FALSE(Adapter::selectionName(two, UINT64_MAX));

    DwgSemanticSelectionRef imported;
    // The top bit is set so that the printed id, 2^63 + 1, shows unsigned formatting; as a signed
    // number it would come out negative.
    imported.semanticId = 0x8000000000000001ull;
    imported.instanceKey = 12;
    const std::uint64_t entities[] = {3, 1};
    const std::uint64_t blocks[] = {7};
    // Items keep the order they are given in, 3 before 1, with entities first, then blocks, then
    // semantic references as id and instance key.
    const LispValue set = Adapter::encodeSelection(entities, blocks, {&imported, 1});
    EXPECT_EQ(LispEvaluator::print(set),
              "($OVSEL \"OVENT:3\" \"OVENT:1\" \"OVBLOCK:7\" \"OVSEM:9223372036854775809:12\")");
}

// A drawing made in code for the refusals and the kinds a DXF file does not carry.
struct SmallDrawing {
    Document doc;
    // The ids are kept so that the expected rows can name the objects. These eight are drawn in
    // the style that is current before any named layer is made.
    std::uint64_t line = 0, path = 0, spline = 0, text = 0, mtext = 0, point = 0, dimension = 0, surface = 0;
    // The first three lie on visible layers of their own. The last three must stay out of every
    // entity answer: one on a frozen layer, one on a layer that is off, one that is only a part of
    // a block.
    std::uint64_t onA = 0, onB = 0, onC = 0, frozen = 0, off = 0, member = 0;

    SmallDrawing() {
        // Makes a new layer and returns the current style moved onto it. The result of create is
        // dereferenced unchecked, so each name must be one the layer table accepts.
        auto on = [&](const char* name) {
            EntityStyle s = doc.layers.currentStyle();
            s.layer = *doc.layers.create(name);
            return s;
        };
        const EntityStyle base = doc.layers.currentStyle();
        line = doc.geometry.addLine({0, 0}, {1, 0}, base);
        const Vec2 pts[] = {{0, 0}, {1, 1}, {2, 0}};
        // Path and spline share their points and differ in entity type alone, so a filter that
        // tells them apart must go by type.
        path = doc.geometry.addPath(pts, false, EntityType::Polyline, base);
        spline = doc.geometry.addPath(pts, false, EntityType::Curve, base);
        text = doc.geometry.addText({0, 0}, "single", 1, 0, base);
        // Has to answer to MTEXT and not to TEXT; the line above is the opposite case.
        mtext = doc.geometry.addText({0, 0}, "multi\nline", 1, 0, base, {}, true);
        point = doc.geometry.addPoint({3, 3}, base);
        dimension = doc.geometry.addDimension({0, 0}, {4, 0}, {2, 1}, base);
        // The object that the filter name HATCH stands for.
        surface = doc.geometry.addSurface({{{0, 0}, {1, 0}, {1, 1}}}, base, SurfaceAppearance{});
        onA = doc.geometry.addLine({0, 0}, {0, 1}, on("A"));
        onB = doc.geometry.addLine({0, 0}, {0, 2}, on("Walls"));
        // The layer name begins with "walls", so a filter on "walls" that compared prefixes would
        // wrongly bring in this point.
        onC = doc.geometry.addPoint({0, 3}, on("walls2"));
        EntityStyle frozenStyle = on("Frozen");
        doc.layers.setFrozen(frozenStyle.layer, true);
        frozen = doc.geometry.addLine({5, 5}, {6, 6}, frozenStyle);
        EntityStyle offStyle = on("Off");
        doc.layers.setOn(offStyle.layer, false);
        off = doc.geometry.addLine({5, 5}, {6, 7}, offStyle);
        EntityStyle memberStyle = base;
        // Marks the line as a component, which keeps it out of selections in its own right. The
        // window test builds its block from it.
        memberStyle.flags |= style_flags::kComponentOnly;
        member = doc.geometry.addLine({5, 5}, {6, 8}, memberStyle);
    }

    // Gives the ids in the order of the set. An empty answer and a refusal both come back as an
    // empty vector, so a caller that must tell them apart passes error.
    std::vector<std::uint64_t> ssget(const std::string& arguments, std::string* error = nullptr) const {
        const LispValue set = Adapter::ssget(doc, args(arguments), error);
        std::vector<std::uint64_t> ids;
        if (set.isNil()) return ids;
        EXPECT_TRUE(Adapter::isSelectionSet(set));
        // An item that is no entity name is recorded as 0, an id that does not decode, so it shows
        // up as a mismatch instead of being dropped.
        for (std::size_t i = 0; i < Adapter::selectionLength(set); ++i)
            ids.push_back(Adapter::decodeEntityName(*Adapter::selectionName(set, i)).value_or(0));
        return ids;
    }
};

// SSGET arguments and the message of their refusal.
struct Refusal {
    const char* arguments;
    std::string error;
};

void expectRefusals(const Document& doc, std::span<const Refusal> rows) {
    for (const Refusal& row : rows) {
        // Filled beforehand so that a refusal that forgets to write its message is noticed.
        std::string error = "stale";
        EXPECT_TRUE(Adapter::ssget(doc, args(row.arguments), &error).isNil()) << row.arguments;
        EXPECT_EQ(error, row.error) << row.arguments;
    }
}

TEST(LispSsget, RefusalsAndModes) {
    const SmallDrawing d;
    // A number, or a mode made of underscores alone, leaves no mode name, hence the messages that
    // end after the colon. Window and crossing distinguish a missing point from one that is
    // present but malformed, such as a string or a list of one number.
    const Refusal rows[] = {
        {"", "interactive SSGET is not implemented; use _X, _W or _C"},
        {"\"Q\"", "unsupported SSGET mode: Q"},
        {"Q", "unsupported SSGET mode: Q"},
        {"5", "unsupported SSGET mode: "},
        {"\"__\"", "unsupported SSGET mode: "},
        {"\"_W\" (0 0)", "SSGET _W/_C requires two points"},
        {"\"_C\"", "SSGET _W/_C requires two points"},
        {"\"_W\" (0 0) \"1,1\"", "SSGET _W/_C point argument is invalid"},
        {"\"_C\" (0) (1 1)", "SSGET _W/_C point argument is invalid"},
    };
    expectRefusals(d.doc, rows);
    // Every spelling of X: string or symbol, any case, underscores anywhere.
    for (const char* mode : {"\"_X\"", "\"x\"", "\"_x\"", "_X", "X", "\"__X_\""}) {
        std::string error = "stale";
        // Fourteen objects were made; the frozen, the off and the component line are left out. A
        // successful call must also clear the old error text.
        EXPECT_EQ(d.ssget(mode, &error).size(), 11u) << mode;
        EXPECT_EQ(error, "");
    }
}

TEST(LispSsget, FiltersOnKindsAndLayers) {
    const SmallDrawing d;
    using Ids = std::vector<std::uint64_t>;
    struct Row {
        const char* arguments;
        Ids ids;
    };
    // Names within a value are alternatives, and so are several pairs of one code, while different
    // codes must all hold: LINE with layers A and Walls keeps onA and onB but drops line, and
    // POINT with layer A leaves nothing. Names match whole and in any case. Answers come in the
    // order of creation, not of the filter: "WALLS,a" still lists onA first. In the last row the
    // earlier POINT filter is ignored, otherwise the line onA could not appear.
    const Row rows[] = {
        {"\"_X\"", {d.line, d.path, d.spline, d.text, d.mtext, d.point, d.dimension, d.surface, d.onA, d.onB, d.onC}},
        {"\"_X\" ((0 . \"LINE,TEXT\"))", {d.line, d.text, d.onA, d.onB}},
        {"\"_X\" ((0 . \"polyline\"))", {d.path}},
        {"\"_X\" ((0 . \"LWPOLYLINE\"))", {d.path}},
        {"\"_X\" ((0 . \"CURVE\"))", {d.spline}},
        {"\"_X\" ((0 . \"TEXT\"))", {d.text}},
        {"\"_X\" ((0 . \"MTEXT\"))", {d.mtext}},
        {"\"_X\" ((0 . \"HATCH\") (0 . \"POINT\"))", {d.point, d.surface, d.onC}},
        {"\"_X\" ((0 . \"DIMENSION\"))", {d.dimension}},
        {"\"_X\" ((8 . \"walls\"))", {d.onB}},
        {"\"_X\" ((8 . \"WALLS,a\"))", {d.onA, d.onB}},
        {"\"_X\" ((0 . \"LINE\") (8 . \"A\") (8 . \"Walls\"))", {d.onA, d.onB}},
        {"\"_X\" ((0 . \"POINT\") (8 . \"A\"))", {}},
        {"\"_X\" ((8 . \"Frozen,Off\"))", {}},
        // Two-item pairs and symbols work as well; a code is truncated toward zero.
        {"\"_X\" ((8 \"A\"))", {d.onA}},
        {"\"_X\" ((8.9 . A))", {d.onA}},
        {"\"_X\" ((-0.5 . LINE))", {d.line, d.onA, d.onB}},
        {"\"_X\" ()",
         {d.line, d.path, d.spline, d.text, d.mtext, d.point, d.dimension, d.surface, d.onA, d.onB, d.onC}},
        {"\"_X\" nil",
         {d.line, d.path, d.spline, d.text, d.mtext, d.point, d.dimension, d.surface, d.onA, d.onB, d.onC}},
        // The filter is the last argument.
        {"\"_X\" ((0 . \"POINT\")) ((8 . \"A\"))", {d.onA}},
    };
    for (const Row& row : rows) {
        std::string error = "stale";
        // The vectors are compared in order, so a change in the order of the answer fails here
        // too.
        EXPECT_EQ(d.ssget(row.arguments, &error), row.ids) << row.arguments;
        EXPECT_EQ(error, "");
    }
}

// A pair the filter cannot answer exactly refuses the call, naming it: a script that erases "the red lines"
// must not erase every line, nor the arcs those who asked for circles get.
TEST(LispSsget, FiltersRefuseWhatTheyCannotAnswerExactly) {
    const SmallDrawing d;
    // One bad pair refuses the whole call, even beside pairs that could be answered, and the first
    // bad pair is the one named. The message shows the type in upper case but the pair as written.
    // Names are split at commas without trimming, so "LINE, TEXT" asks for " TEXT" and ",LINE" for
    // an empty name. The last row shows that the filter after two points is checked in the same
    // way.
    const Refusal rows[] = {
        {"\"_X\" ((0 . \"LINE\") (62 . 1))", "unsupported SSGET filter code 62 in (62 . 1)"},
        {"\"_X\" ((-4 . \"<OR\") (0 . \"LINE\") (0 . \"TEXT\") (-4 . \"OR>\"))",
         "unsupported SSGET filter code -4 in (-4 . \"<OR\")"},
        {"\"_X\" ((0 . \"ARC\"))",
         "unsupported SSGET entity type \"ARC\" in (0 . \"ARC\"): arcs, circles, ellipses and splines are all CURVE"},
        {"\"_X\" ((0 . \"LINE,Circle\"))",
         "unsupported SSGET entity type \"CIRCLE\" in (0 . \"LINE,Circle\"): arcs, "
         "circles, ellipses and splines are all CURVE"},
        {"\"_X\" ((0 . \"LINE, TEXT\"))", "unsupported SSGET entity type \" TEXT\" in (0 . \"LINE, TEXT\")"},
        {"\"_X\" ((0 . \"INSERT\"))", "unsupported SSGET entity type \"INSERT\" in (0 . \"INSERT\")"},
        {"\"_X\" ((0 . \"*\"))", "unsupported SSGET entity type \"*\" in (0 . \"*\")"},
        {"\"_X\" ((0 . \",LINE\"))", "unsupported SSGET entity type \"\" in (0 . \",LINE\")"},
        {"\"_X\" ((8 . \"WAL*\"))",
         "unsupported SSGET layer pattern \"WAL*\" in (8 . \"WAL*\"): wildcards are not supported"},
        {"\"_X\" ((8 . \"A,L#\"))",
         "unsupported SSGET layer pattern \"L#\" in (8 . \"A,L#\"): wildcards are not supported"},
        {"\"_X\" ((8 . 5))", "invalid SSGET filter value in (8 . 5): expected a name"},
        {"\"_X\" ((\"0\" . \"LINE\"))", "invalid SSGET filter item (\"0\" . \"LINE\"): expected (code . value)"},
        {"\"_X\" ((0))", "invalid SSGET filter item (0): expected (code . value)"},
        {"\"_X\" (7)", "invalid SSGET filter item 7: expected (code . value)"},
        {"\"_X\" ((8 \"A\" \"B\"))", "invalid SSGET filter item (8 \"A\" \"B\"): expected (code . value)"},
        {"\"_X\" \"LINE\"", "invalid SSGET filter \"LINE\": expected a list of pairs"},
        {"\"_C\" (-1 -1) (1 1) ((0 . \"LINE\") (62 . 1))", "unsupported SSGET filter code 62 in (62 . 1)"},
    };
    expectRefusals(d.doc, rows);
}

// Window and crossing: the objects inside or touching the box of the two points, in either order.
TEST(LispSsget, WindowAndCrossing) {
    SmallDrawing d;
    // The block is made of the component line alone, so its instance covers the same ground as
    // that line, from (5, 5) to (6, 8).
    const std::uint32_t def = d.doc.blocks.define("B", std::span(&d.member, 1), d.doc.geometry, -1.0f);
    const std::uint64_t block = d.doc.blocks.instantiate(def, {}, 0, 0, "");
    using Ids = std::vector<std::uint64_t>;
    struct Row {
        const char* arguments;
        Ids ids;
    };
    // A window wants the whole object: up to (1.5, 1.5) it takes line, surface and onA, but not
    // onB, which reaches y = 2, nor path, which reaches x = 2. A crossing is content with a touch:
    // the small box round the origin takes onB as well. The box round (0, 3) holds a point only,
    // so the LINE filter empties it without an error.
    const Row rows[] = {
        {"\"_W\" (-1 -1) (1.5 1.5)", {d.line, d.surface, d.onA}},
        {"\"_W\" (1.5 1.5) (-1 -1)", {d.line, d.surface, d.onA}},
        {"\"_C\" (2.5 0.5) (3.5 3.5)", {d.text, d.mtext, d.point, d.dimension}},  // texts by their boxes
        {"\"_C\" (-0.5 2.5) (0.5 3.5)", {d.onC}},
        {"\"_C\" (-0.5 2.5) (0.5 3.5) ((0 . \"LINE\"))", {}},
        {"\"_C\" (-0.5 -0.5) (0.5 0.5) ((0 . \"LINE\"))", {d.line, d.onA, d.onB}},
        {"\"_W\" (4.5 4.5) (6.5 8.5)", {}},  // frozen, off and a block's own entity; the block is a set item
    };
    for (const Row& row : rows) {
        std::string error = "stale";
        const LispValue set = Adapter::ssget(d.doc, args(row.arguments), &error);
        Ids ids;
        // Block items do not decode as entity names and are skipped here, unlike in
        // SmallDrawing::ssget, which records them as 0.
        for (std::size_t i = 0; i < Adapter::selectionLength(set); ++i)
            if (const auto id = Adapter::decodeEntityName(*Adapter::selectionName(set, i))) ids.push_back(*id);
        EXPECT_EQ(ids, row.ids) << row.arguments;
        EXPECT_EQ(error, "");
    }
    // The block instance comes in as a block item when no filter narrows the set to entities.
    const LispValue set = Adapter::ssget(d.doc, args("\"_C\" (5.5 5.5) (6 8.5)"), nullptr);
    // The frozen line and the one that is off also run through this box and must not appear. The
    // printed set is compared because decoding would drop the block item.
    EXPECT_EQ(LispEvaluator::print(set), "($OVSEL \"OVBLOCK:" + std::to_string(block) + "\")");
}

TEST(LispSsget, IsolationAndEmptyDrawings) {
    SmallDrawing d;
    d.doc.isolationActive = true;
    d.doc.isolatedEntities = {d.onB, d.frozen, d.point};
    // Isolation narrows what is visible and does not reveal anything: the frozen line stays out
    // although it is isolated. The order is again that of the drawing.
    EXPECT_EQ(d.ssget("\"_X\""), (std::vector<std::uint64_t>{d.point, d.onB}));
    // Active isolation with nothing in it hides everything; it does not mean that no isolation
    // applies.
    d.doc.isolatedEntities.clear();
    std::string error = "stale";
    // Nothing found is nil, not a set without items; the empty error text is what sets it apart
    // from a refusal.
    EXPECT_TRUE(Adapter::ssget(d.doc, args("\"_X\""), &error).isNil());
    EXPECT_EQ(error, "");

    const Document empty;
    EXPECT_TRUE(Adapter::ssget(empty, args("\"_X\""), &error).isNil());
    EXPECT_EQ(error, "");
}

// ssget.dxf, written by tests/data/lisp/make_ssget_drawing.py with ezdxf, read through the DXF import.
class LispSsgetOnDxf : public ::testing::Test {
protected:
    // The import runs once for the whole suite and the tests share its document, so they must only
    // read it.
    static void SetUpTestSuite() {
        document_ = new Document;
        std::string error;
        ASSERT_TRUE(DwgImport::importDxf(*document_, ORV_TEST_DATA_DIR "/lisp/ssget.dxf", nullptr, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete document_;
        document_ = nullptr;
    }

    // Type and layer of every object of the answer, "LINE@WALLS", sorted.
    static std::vector<std::string> select(const std::string& arguments) {
        std::string error;
        const LispValue set = Adapter::ssget(*document_, args(arguments), &error);
        EXPECT_EQ(error, "");
        std::vector<std::string> out;
        // A nil answer has length 0, so the loop does not run and the result is an empty list.
        for (std::size_t i = 0; i < Adapter::selectionLength(set); ++i) {
            const std::optional<std::uint64_t> id = Adapter::decodeEntityName(*Adapter::selectionName(set, i));
            EXPECT_TRUE(id && document_->geometry.exists(*id));
            if (!id) continue;
            const LayerRecord* layer = document_->layers.view(document_->geometry.styleOf(*id).layer);
            out.push_back(kind(*id) + "@" + (layer ? layer->name : "?"));
        }
        // Sorting frees the expectations from the order of the import. Duplicates stay, so two
        // lines on one layer count twice.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Short words of the test's own, not filter names: a CURVE filter is expected to give
    // "spline". A type not listed becomes "other" and so fails the comparison.
    static std::string kind(std::uint64_t id) {
        switch (document_->geometry.typeOf(id)) {
            case EntityType::Line: return "line";
            case EntityType::Polyline: return "path";
            case EntityType::Curve: return "spline";
            case EntityType::Surface: return "surface";
            case EntityType::Point: return "point";
            case EntityType::Text: return document_->geometry.textView(id)->multiline ? "mtext" : "text";
            default: return "other";
        }
    }

    static Document* document_;
};

Document* LispSsgetOnDxf::document_ = nullptr;

TEST_F(LispSsgetOnDxf, TypeAndLayerFilters) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(select("\"_X\" ((0 . \"LINE\"))"), (Names{"line@Doors", "line@Walls", "line@Walls"}));
    // The filter is in lower case, the answer shows the layer name as the drawing spells it.
    EXPECT_EQ(select("\"_X\" ((8 . \"walls\"))"), (Names{"line@Walls", "line@Walls", "path@Walls", "spline@Walls"}));
    EXPECT_EQ(select("\"_X\" ((0 . \"CURVE\") (8 . \"Walls,DOORS\"))"), (Names{"spline@Doors", "spline@Walls"}));
    EXPECT_EQ(select("\"_X\" ((0 . \"TEXT\"))"), (Names{"text@Doors"}));
    EXPECT_EQ(select("\"_X\" ((0 . \"MTEXT\"))"), (Names{"mtext@Doors"}));
    EXPECT_EQ(select("\"_X\" ((0 . \"POLYLINE\"))"), (Names{"path@Walls"}));
    EXPECT_EQ(select("\"_X\" ((0 . \"POINT,HATCH\"))"), (Names{"point@0", "surface@0"}));
    // The "0" here is a layer name, not the type code 0.
    EXPECT_EQ(select("\"_X\" ((0 . \"CURVE\") (8 . \"0\"))"), (Names{"spline@0", "spline@0"}));
    // Hidden is off and Frozen is frozen: their lines are never selected.
    EXPECT_EQ(select("\"_X\" ((8 . \"Hidden,Frozen\"))"), Names{});
    // Three lines, one path, four splines, two texts, a point and a surface.
    EXPECT_EQ(select("\"_X\"").size(), 12u);
}

TEST_F(LispSsgetOnDxf, ScriptLoopsOverTheAnswer) {
    // The host answers the script's SSGET with ssget; the script walks the set with SSLENGTH and SSNAME.
    const std::string source =
        "(SETQ S (SSGET \"_X\" '((0 . \"LINE\")))) (SETQ I 0 N (SSLENGTH S) OUT (LIST))"
        "(WHILE (< I N) (SETQ OUT (CONS (SSNAME S I) OUT) I (1+ I))) OUT";
    LispEvaluator run;
    // The first run stops at SSGET and hands its arguments out in hostCall.
    LispEvalResult r = run.evaluate(source, {});
    ASSERT_EQ(r.status, LispEvalStatus::WaitingForHost);
    // The call is paired with the answer computed from its own arguments.
    std::vector<LispHostAnswer> transcript{{*r.hostCall, Adapter::ssget(*document_, r.hostCall->arguments)}};
    LispEvaluator replayed;
    // A fresh evaluator runs the source from its beginning and takes the recorded answer where the
    // first run stopped. It is given the transcript's address, so the transcript must live until
    // the run is over.
    replayed.replay = &transcript;
    r = replayed.evaluate(source, {});
    ASSERT_EQ(r.status, LispEvalStatus::Ok) << r.message;
    ASSERT_EQ(r.value.listValue()->size(), 3u);
    for (const LispValue& name : *r.value.listValue())
        EXPECT_EQ(document_->geometry.typeOf(*Adapter::decodeEntityName(name)), EntityType::Line);
}

}  // namespace
}  // namespace ov
