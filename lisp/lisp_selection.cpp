/*
 * Answers SSGET against a document and returns the result as an ordinary Lisp list. A call picks
 * candidates by mode (X walks the document's entities, W and C go through a bounds query), reads
 * the optional filter, drops the entities that fail it and encodes the rest behind a tag symbol.
 * Entity names and selection sets carry their whole state in the value, so the length and index
 * accessors need no table of live selections. Nil stands for an empty result and for a refusal
 * alike; the error text tells them apart.
 */
#include "lisp/lisp_selection.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "core/document/document.h"
#include "core/geometry/ascii_text.h"
#include "core/interaction/window_selection.h"
#include "lisp/lisp_evaluator.h"

namespace ov {

namespace {

// Entity 42 travels as the string OVENT:42. Block instances and imported objects get other
// prefixes, so decodeEntityName does not take them for entities.
constexpr std::string_view kEntityPrefix = "OVENT:";
constexpr const char* kSelectionTag = "$OVSEL";

// The filter of an SSGET call: alternatives of type names and of layer names, each a comma-separated list.
struct SelectionFilter {
    // Each string is one pair's whole comma list, upper-cased by parseFilter. An entity passes
    // when one of the lists names its type.
    std::vector<std::string> types;
    // Joined to the types by AND: when both vectors are filled, an entity needs a match in each.
    std::vector<std::string> layers;

    bool empty() const { return types.empty() && layers.empty(); }
};

// Takes the first two items and ignores the rest, so (1 2 5) gives (1, 2). A value that is no
// list, a short list, an item that is no number or a coordinate that is not finite gives no point.
std::optional<Vec2> pointFromLisp(const LispValue& value) {
    const std::vector<LispValue>* items = value.listValue();
    if (!items || items->size() < 2) return std::nullopt;
    const LispValue& x = (*items)[0];
    const LispValue& y = (*items)[1];
    if (x.kind != LispValueKind::Number || y.kind != LispValueKind::Number) return std::nullopt;
    const Vec2 p{x.numberOr(0.0), y.numberOr(0.0)};
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    return p;
}

// Exact item match after upper-casing: no trimming, no wildcards; empty items count.
bool commaListContains(std::string_view list, std::string_view name) {
    const std::string wanted = upperAscii(std::string(name));
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = list.find(',', begin);
        const std::string_view item = list.substr(begin, comma == std::string_view::npos ? comma : comma - begin);
        if (equalsIgnoreAsciiCase(item, wanted)) return true;
        // The end is tested after the comparison, so the item behind the last comma is compared
        // too: "A," holds the items "A" and "".
        if (comma == std::string_view::npos) return false;
        begin = comma + 1;
    }
}

// Gives the one name an entity answers to in a filter. Only text needs a look at its record, where
// the multiline flag separates MTEXT from TEXT; a missing record counts as TEXT. Kinds without a
// case of their own become ENTITY.
std::string_view typeName(const Document& document, std::uint64_t id) {
    switch (document.geometry.typeOf(id)) {
        case EntityType::Line: return "LINE";
        case EntityType::Polyline: return "LWPOLYLINE";
        case EntityType::Curve: return "CURVE";
        case EntityType::Surface: return "HATCH";
        case EntityType::Point: return "POINT";
        case EntityType::Dimension: return "DIMENSION";
        case EntityType::Text: {
            const TextRec* text = document.geometry.textView(id);
            return text && text->multiline ? "MTEXT" : "TEXT";
        }
        default: return "ENTITY";
    }
}

// A filter for POLYLINE accepts what typeName calls LWPOLYLINE, because typeName never returns
// POLYLINE itself.
bool typeMatches(std::string_view list, std::string_view type) {
    if (commaListContains(list, type)) return true;
    return type == "LWPOLYLINE" && commaListContains(list, "POLYLINE");
}

// Pairs with the same code are alternatives, pairs with different codes must both hold: ((0 .
// "LINE") (8 . "A") (8 . "B")) keeps lines that lie on layer A or layer B.
bool matchesFilter(const Document& document, std::uint64_t id, const SelectionFilter& filter) {
    if (!filter.types.empty()) {
        const std::string_view type = typeName(document, id);
        bool any = false;
        for (const std::string& types : filter.types) any = any || typeMatches(types, type);
        if (!any) return false;
    }
    if (filter.layers.empty()) return true;
    // Stays empty when the entity has no style or its layer has no record; such an entity then
    // matches only an empty list item.
    std::string layer;
    if (const EntityStyle* style = document.geometry.styleView(id))
        if (const LayerRecord* record = document.layers.view(style->layer)) layer = upperAscii(record->name);
    for (const std::string& layers : filter.layers)
        if (commaListContains(layers, layer)) return true;
    return false;
}

// The type names a filter answers exactly. Arcs, circles, ellipses and splines are one kind of entity here,
// so their own names cannot be told apart and are refused rather than answered with every curve.
constexpr std::string_view kFilterTypes[] = {"LINE",  "LWPOLYLINE", "POLYLINE", "CURVE", "HATCH",
                                             "POINT", "DIMENSION",  "MTEXT",    "TEXT",  "ENTITY"};
// Looked up before kFilterTypes, so that these names get the message that points to CURVE instead
// of the general one.
constexpr std::string_view kCurveNames[] = {"ARC", "CIRCLE", "SPLINE", "ELLIPSE"};
// What CAD filters read as wildcards in a name.
constexpr std::string_view kWildcards = "*?#@.~[]`";

// Compares case-sensitively against upper-case tables, so the name must be upper-cased before it
// gets here.
template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Why a filter value cannot be answered exactly, or nothing when every comma item of it can.
std::optional<std::string> valueRefusal(bool types, std::string_view list, const LispValue& pair) {
    const std::string where = " in " + LispEvaluator::print(pair);
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = list.find(',', begin);
        const std::string item(list.substr(begin, comma == std::string_view::npos ? comma : comma - begin));
        const std::string quoted = LispEvaluator::print(LispValue::string(item));
        if (types && listed(kCurveNames, item))
            return "unsupported SSGET entity type " + quoted + where +
                   ": arcs, circles, ellipses and splines are all CURVE";
        // An empty item is refused here too, so "LINE," fails as a type list. As a layer list "A,"
        // passes, since layer items are tested for wildcards alone.
        if (types && !listed(kFilterTypes, item)) return "unsupported SSGET entity type " + quoted + where;
        if (!types && item.find_first_of(kWildcards) != std::string::npos)
            return "unsupported SSGET layer pattern " + quoted + where + ": wildcards are not supported";
        if (comma == std::string_view::npos) return std::nullopt;
        begin = comma + 1;
    }
}

// The filter argument read into type and layer alternatives; a pair the filter cannot answer exactly (another
// code, a value that is no name, a name it cannot tell) refuses the whole call, so a script never acts on
// more than it asked for.
std::optional<SelectionFilter> parseFilter(const LispValue* argument, std::string& error) {
    SelectionFilter filter;
    // No argument and nil both mean an empty filter, which accepts every entity. That differs from
    // an empty optional, which means refusal.
    if (!argument || argument->isNil()) return filter;
    const std::vector<LispValue>* pairs = argument->listValue();
    if (!pairs) {
        error = "invalid SSGET filter " + LispEvaluator::print(*argument) + ": expected a list of pairs";
        return std::nullopt;
    }
    for (const LispValue& pair : *pairs) {
        const std::vector<LispValue>* items = pair.listValue();
        // A dotted pair arrives as three items with the symbol "." in the middle; the plain list
        // (0 "LINE") has its value in second place. Both forms are accepted.
        const bool dotted = items && items->size() == 3 && (*items)[1].isSymbol(".");
        if (!items || (items->size() != 2 && !dotted) || (*items)[0].kind != LispValueKind::Number) {
            error = "invalid SSGET filter item " + LispEvaluator::print(pair) + ": expected (code . value)";
            return std::nullopt;
        }
        // Fractions are cut off toward zero before the test, so 8.7 counts as layer code 8.
        const double code = std::trunc((*items)[0].numberOr(0.0));
        if (code != 0.0 && code != 8.0) {
            char number[32];
            // With 17 significant digits the longest finite number takes 24 characters including
            // sign, point and exponent, so the buffer holds it with its terminator.
            std::snprintf(number, sizeof number, "%.17g", code);
            error = std::string("unsupported SSGET filter code ") + number + " in " + LispEvaluator::print(pair);
            return std::nullopt;
        }
        const std::string* text = (*items)[dotted ? 2 : 1].text();
        if (!text) {
            error = "invalid SSGET filter value in " + LispEvaluator::print(pair) + ": expected a name";
            return std::nullopt;
        }
        std::string value = upperAscii(*text);
        // Checked before the value is stored, so the type lists that reach matchesFilter hold only
        // names typeName can return, or POLYLINE.
        if (std::optional<std::string> why = valueRefusal(code == 0.0, value, pair)) {
            error = std::move(*why);
            return std::nullopt;
        }
        (code == 0.0 ? filter.types : filter.layers).push_back(std::move(value));
    }
    return filter;
}

// ssget clears the error first, so nil with a message is a refusal and nil without one means that
// nothing was found.
LispValue refused(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return LispValue::nil();
}

}  // namespace

LispValue LispSelectionAdapter::encodeEntityName(std::uint64_t id) {
    return LispValue::string(std::string(kEntityPrefix) + std::to_string(id));
}

// The reverse of encodeEntityName for every id except 0, which is not accepted as an entity name.
std::optional<std::uint64_t> LispSelectionAdapter::decodeEntityName(const LispValue& value) {
    const std::string* text = value.text();
    if (!text || text->size() < kEntityPrefix.size() || text->compare(0, kEntityPrefix.size(), kEntityPrefix) != 0)
        return std::nullopt;
    const std::string rest = text->substr(kEntityPrefix.size());
    const char* begin = rest.c_str();
    char* end = nullptr;
    const unsigned long long id = std::strtoull(begin, &end, 10);
    // The number must use up the whole rest: "OVENT:12x" stops at the x and is refused, as is a
    // text with a NUL inside. The bare prefix has no digits to read.
    if (end != begin + rest.size() || rest.empty() || id == 0) return std::nullopt;
    return static_cast<std::uint64_t>(id);
}

// Looks at the head symbol alone. The items behind it are not checked, so a caller has to decode
// each name it takes out.
bool LispSelectionAdapter::isSelectionSet(const LispValue& value) {
    const std::vector<LispValue>* items = value.listValue();
    return items && !items->empty() && items->front().isSymbol(kSelectionTag);
}

// The tag takes one place: a set of three names is a list of four items. A value that is no
// selection set has length 0.
std::size_t LispSelectionAdapter::selectionLength(const LispValue& value) {
    return isSelectionSet(value) ? value.listValue()->size() - 1 : 0;
}

std::optional<LispValue> LispSelectionAdapter::selectionName(const LispValue& value, std::uint64_t index) {
    if (!isSelectionSet(value)) return std::nullopt;
    const std::vector<LispValue>& items = *value.listValue();
    // The tag is known to be there, so the subtraction cannot wrap below zero. With three names,
    // indexes 0 to 2 are answered and index 2 reads items[3].
    if (index >= items.size() - 1) return std::nullopt;
    return items[index + 1];
}

// The order is fixed: native entities, block instances, imported objects. With two entities and
// one block instance, index 2 is the block instance. An imported object is named by its semantic
// id and its instance key together.
LispValue LispSelectionAdapter::encodeSelection(std::span<const std::uint64_t> entities,
                                                std::span<const std::uint64_t> blockInstances,
                                                std::span<const DwgSemanticSelectionRef> imported) {
    std::vector<LispValue> items;
    items.reserve(1 + entities.size() + blockInstances.size() + imported.size());
    items.push_back(LispValue::symbol(kSelectionTag));
    for (const std::uint64_t id : entities) items.push_back(encodeEntityName(id));
    for (const std::uint64_t id : blockInstances) items.push_back(LispValue::string("OVBLOCK:" + std::to_string(id)));
    for (const DwgSemanticSelectionRef& ref : imported)
        items.push_back(
            LispValue::string("OVSEM:" + std::to_string(ref.semanticId) + ":" + std::to_string(ref.instanceKey)));
    return LispValue::list(std::move(items));
}

LispValue LispSelectionAdapter::ssget(const Document& document, const std::vector<LispValue>& arguments,
                                      std::string* error) {
    if (error) error->clear();
    if (arguments.empty()) return refused(error, "interactive SSGET is not implemented; use _X, _W or _C");
    // Underscores are dropped wherever they stand and case is folded, so "_x" and "X" both become
    // "X". A first argument without text leaves the mode empty, which the last branch refuses.
    std::string mode;
    if (const std::string* text = arguments.front().text())
        for (const char c : *text)
            if (c != '_') mode.push_back(upperAscii(c));

    std::vector<std::uint64_t> entities;
    std::vector<std::uint64_t> blockInstances;
    std::vector<DwgSemanticSelectionRef> imported;
    const LispValue* filterArgument = nullptr;
    if (mode == "X") {
        if (arguments.size() >= 2) filterArgument = &arguments.back();
        // X fills the native list only; block instances and imported objects enter a selection
        // through W and C.
        for (const std::uint64_t id : document.geometry.entityIds())
            if (document.entitySelectable(id)) entities.push_back(id);
    } else if (mode == "W" || mode == "C") {
        if (arguments.size() < 3) return refused(error, "SSGET _W/_C requires two points");
        const std::optional<Vec2> p1 = pointFromLisp(arguments[1]);
        const std::optional<Vec2> p2 = pointFromLisp(arguments[2]);
        if (!p1 || !p2) return refused(error, "SSGET _W/_C point argument is invalid");
        // The corners may come in any order: (5, 1) and (2, 4) make the box from (2, 1) to (5, 4).
        // Whether it acts as a window or a crossing depends on the mode, not on the order of the
        // points.
        const Aabb2 box{std::min(p1->x, p2->x), std::min(p1->y, p2->y), std::max(p1->x, p2->x), std::max(p1->y, p2->y)};
        LogicalSelectionHits hits = selectLogicalByBounds(document, box, mode == "C");
        entities = std::move(hits.entities);
        blockInstances = std::move(hits.blockInstances);
        imported = std::move(hits.semantic);
        // The mode and two points make three arguments, so a filter can exist only from the fourth
        // on.
        if (arguments.size() >= 4) filterArgument = &arguments.back();
    } else {
        return refused(error, "unsupported SSGET mode: " + mode);
    }

    // A filter speaks of native entities only: block instances and imported objects drop out with one.
    std::string why;
    const std::optional<SelectionFilter> parsed = parseFilter(filterArgument, why);
    if (!parsed) return refused(error, std::move(why));
    const SelectionFilter& filter = *parsed;
    if (!filter.empty()) {
        std::erase_if(entities, [&](std::uint64_t id) { return !matchesFilter(document, id, filter); });
        blockInstances.clear();
        imported.clear();
    }
    // Tested after filtering, so a script gets nil and never a set that holds just the tag.
    if (entities.empty() && blockInstances.empty() && imported.empty()) return LispValue::nil();
    return encodeSelection(entities, blockInstances, imported);
}

}  // namespace ov
