/*
 * Builds the rows that panels show from the layer table, the selection and the lines of an
 * indented text tree, returning fresh values on each call and changing no document. Selection
 * values pass one entity at a time through a small accumulator that settles on one text. The tree
 * is folded in two passes: the first names each foldable line by its key and its place and counts
 * equal names, the second lets the first line of a group stand for the rest.
 */
#include "app/panels/panel_rows.h"

#include <cstdio>
#include <optional>

#include "core/document/document.h"
#include "core/drawing/line_style_engine.h"

#include <unordered_map>
#include <utility>

namespace ov::ui_common {

std::vector<LayerPanelRow> makeLayerPanelRows(const ov::LayerTable& table) {
    const std::vector<ov::LayerRecord>& records = table.records();
    std::vector<LayerPanelRow> rows(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ov::LayerRecord& r = records[i];
        // Matched by position: the order must follow the fields of LayerPanelRow, and two swapped
        // flags would still compile.
        rows[i] = {r.id, r.name, r.color, r.linetype, r.id == table.currentId(), r.on, r.frozen, r.locked, r.plottable};
    }
    return rows;
}

namespace {

std::string hexColor(std::uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return text;
}

// One value for all, or "*VARIES*".
class Common {
public:
    // The first value stays for comparison and one different value sets varies for good; with
    // nothing taken, text() is empty.
    void take(std::string v) {
        if (!value)
            value = std::move(v);
        else if (*value != v)
            varies = true;
    }
    std::string text() const { return varies ? "*VARIES*" : value.value_or(std::string()); }

private:
    std::optional<std::string> value;
    bool varies = false;
};

}  // namespace

std::vector<PropertyRow> propertyRows(const ov::Document& document) {
    const ov::LayerTable& layers = document.layers;
    if (document.selectedEntities.empty()) {
        const ov::LayerRecord& layer = layers.current();
        return {{"Current", layer.name}, {"Color", hexColor(layer.color)}, {"Linetype", layer.linetype}};
    }
    Common layer, color, linetype;
    for (const std::uint64_t id : document.selectedEntities) {
        const ov::EntityStyle* style = document.geometry.styleView(id);
        // An id without a style adds nothing; if no selected id has one, all three rows show empty
        // text.
        if (!style) continue;
        const ov::LayerRecord* own = layers.view(style->layer);
        layer.take(own ? own->name : std::string("?"));
        // As drawn: the layer's colour and linetype for ByLayer ones.
        const ov::ResolvedLineStyle drawn = ov::resolveLineStyle(*style, layers, document.plotStyles, false, 1.0);
        // The prefix is part of the compared text, so a ByLayer red and an entity's own equal red
        // give "*VARIES*".
        const bool colorByLayer = (style->flags & ov::style_flags::kColorByLayer) != 0;
        const bool linetypeByLayer = (style->flags & ov::style_flags::kLinetypeByLayer) != 0;
        color.take(colorByLayer ? "ByLayer (" + hexColor(drawn.color) + ")" : hexColor(drawn.color));
        const std::string name(drawn.linetype->name);
        linetype.take(linetypeByLayer ? "ByLayer (" + name + ")" : name);
    }
    return {{"Layer", layer.text()}, {"Color", color.text()}, {"Linetype", linetype.text()}};
}

namespace blocktree {

namespace {

std::size_t indentOf(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && line[n] == ' ') ++n;
    return n;
}

bool blank(std::string_view line) { return indentOf(line) == line.size(); }

}  // namespace

// Lines with equal keys may fold together; an empty key means the line is kept as it is. Numbers
// after '#' and handles are left out, so "DEF #12 Door handle=3F" gives "DEF:Door".
std::string groupKey(std::string_view line) {
    if (line.empty()) return {};
    const std::size_t def = line.find("DEF #");
    if (def != std::string_view::npos) {
        const std::string prefix = line.find("INSERT @") != std::string_view::npos ? "INSERT:" : "DEF:";
        std::size_t at = line.find(' ', def + 5);
        if (at == std::string_view::npos) return {};
        while (at < line.size() && line[at] == ' ') ++at;
        if (at >= line.size()) return {};
        std::string_view name = line.substr(at);
        const std::size_t handle = name.find(" handle=");
        if (handle != std::string_view::npos) name = name.substr(0, handle);
        return prefix + std::string(name);
    }
    const std::size_t h = line.find('#');
    if (h == std::string_view::npos) return {};
    const std::size_t marker = line.find("  [def ", h);
    if (marker == std::string_view::npos) return {};
    // The name lies between the first double space after '#' and the marker. "  #7  Door  [def 3]"
    // has h 2, gap 4 and marker 10, which gives "INSTANCE:2:Door".
    const std::size_t gap = line.find("  ", h);
    if (gap == std::string_view::npos || gap + 2 >= marker) return {};
    std::string key = "INSTANCE:" + std::to_string(h) + ":" + std::string(line.substr(gap + 2, marker - gap - 2));
    if (line.find("[MIRRORED]") != std::string_view::npos) key += ":MIRRORED";
    return key;
}

std::vector<std::string> visible(const std::vector<std::string>& lines, bool collapse) {
    if (!collapse) return lines;
    std::vector<std::string> scoped(lines.size());
    std::unordered_map<std::string, std::size_t> counts;
    std::string section;
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // (indentation, line index)
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (blank(line)) {
            stack.clear();
            continue;
        }
        const std::size_t indent = indentOf(line);
        std::string key = groupKey(line);
        if (indent == 0 && key.empty()) {
            section = line;
            stack.clear();
            continue;
        }
        while (!stack.empty() && stack.back().first >= indent) stack.pop_back();
        // Only a line with nothing deeper right below it may fold; folding a parent would leave
        // its children under the wrong line.
        const bool hasChildren = i + 1 < lines.size() && !blank(lines[i + 1]) && indentOf(lines[i + 1]) > indent;
        if (!hasChildren && !key.empty()) {
            // After the pops the stack's top is the parent. Its line index, not its text, goes
            // into the name, so equal leaves under two parents with the same text stay apart.
            scoped[i] = section + ":" + (stack.empty() ? std::string("root") : std::to_string(stack.back().second)) +
                        ":" + std::to_string(indent) + ":" + key;
            ++counts[scoped[i]];
        }
        stack.emplace_back(indent, i);
    }
    std::vector<std::string> out;
    out.reserve(lines.size());
    std::unordered_map<std::string, bool> emitted;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (scoped[i].empty()) {
            out.push_back(lines[i]);
            continue;
        }
        const std::size_t count = counts[scoped[i]];
        if (count <= 1) {
            out.push_back(lines[i]);
            continue;
        }
        // A new entry starts as false, so the first of three equal leaves is written with "[+2
        // similar names hidden]" and the other two are skipped.
        bool& done = emitted[scoped[i]];
        if (done) continue;
        done = true;
        out.push_back(lines[i] + "  [+" + std::to_string(count - 1) + " similar names hidden]");
    }
    return out;
}

}  // namespace blocktree

}  // namespace ov::ui_common
