// Inline editing of a TEXT or MTEXT entity: opened by a double click near the text, typed like any field,
// committed as one undo step or cancelled.

#include <algorithm>
#include <cmath>

#include "app/canvas/canvas.h"
#include "app/canvas/inline_edit_rules.h"
#include "app/kit/input_rules.h"

// X11 last: its macros must not reach the headers above.
#include <X11/keysym.h>

using ov::app::Canvas;

namespace input = ov::linux_ui::input;

namespace ov::linux_ui::input {

VisibleLines inlineVisibleLines(std::string_view text, std::size_t caret) {
    VisibleLines v;
    v.count = static_cast<int>(std::min<std::size_t>(6, 1 + std::count(text.begin(), text.end(), '\n')));
    caret = std::min(caret, text.size());
    const int caretLine = static_cast<int>(std::count(text.begin(), text.begin() + caret, '\n'));
    v.first = caretLine >= v.count ? caretLine - v.count + 1 : 0;
    return v;
}

}  // namespace ov::linux_ui::input

namespace {

constexpr std::size_t kInlineLimit = 1048576;

// Distance from p to the box, 0 inside or on its edge.
double boxDistance(const ov::Aabb2& box, ov::Vec2 p) {
    const double dx = std::max({box.minX - p.x, 0.0, p.x - box.maxX});
    const double dy = std::max({box.minY - p.y, 0.0, p.y - box.maxY});
    return std::hypot(dx, dy);
}

}  // namespace

bool Canvas::beginInlineTextEdit(int x, int y) {
    const bool blockEdit = !document.blockEditStack.empty() && document.blockEditStack.back() != 0;
    if (versionStoreMode || !runtime.activeCommand.empty() || !commandText.empty() || blockEdit ||
        document.xrefEditInstance != 0 || typedPathPending())
        return false;
    const ov::Vec2 p = screenToWorld(x, y);
    double best = 10.0 / std::max(1e-9, zoom);
    std::uint64_t found = 0;
    for (const std::uint64_t id : document.geometry.idsByType(ov::EntityType::Text)) {
        const ov::EntityStyle* style = document.geometry.styleView(id);
        if (!style || (style->flags & ov::style_flags::kComponentOnly)) continue;
        const ov::LayerRecord* layer = document.layers.view(style->layer);
        if (!layer || !layer->on) continue;
        if (document.isolationActive && std::find(document.isolatedEntities.begin(), document.isolatedEntities.end(),
                                                  id) == document.isolatedEntities.end())
            continue;
        if (!document.entityEditable(id)) continue;
        const ov::Aabb2 box = document.geometry.bounds(id);
        if (!(box.minX <= box.maxX && box.minY <= box.maxY)) continue;
        const double d = boxDistance(box, p);
        if (d < best) {
            best = d;
            found = id;
        }
    }
    const ov::TextRec* record = found ? document.geometry.textView(found) : nullptr;
    if (!record) return false;
    inlineEditEntity = found;
    inlineEditTab = activeTabId();
    inlineEditText = record->text;
    inlineEditMultiline = record->multiline;
    inlineEdit.sync(inlineEditText);
    document.selectedEntities = {found};
    document.selectedBlockInstances.clear();
    document.selectedImported.clear();
    statusText = inlineEditMultiline ? "MTEXT edit: Enter newline / Ctrl+Enter save / Esc cancel"
                                     : "TEXT edit: Enter save / Esc cancel";
    sceneCacheValid = false;
    draw(false);
    return true;
}

void Canvas::closeInlineTextEdit(bool commit) {
    cancelTextPaste();
    if (inlineEditEntity == 0) return;
    const std::uint64_t entity = inlineEditEntity;
    inlineEditEntity = 0;
    if (activeTabId() != inlineEditTab) {
        statusText = commit ? "Text edit target unavailable" : "Text edit cancelled";
    } else if (!commit) {
        statusText = "Text edit cancelled";
    } else if (!document.entityEditable(entity)) {
        statusText = "Text edit target unavailable";
    } else if (const ov::TextRec* record = document.geometry.textView(entity); !record) {
        statusText = "Text edit target missing";
    } else if (record->text == inlineEditText) {
        statusText = "Text unchanged";
    } else if (!document.geometry.setTextContent(entity, inlineEditText)) {
        statusText = "Text edit failed";
    } else {
        std::string error;
        statusText = sessions.commitIfChanged("TEXT inline edit", &error)
                         ? "Text updated"
                         : "Text updated, revision journal error: " + error;
        invalidateSnapState();
        interaction.hasLast = false;
    }
    inlineEditText.clear();
    inlineEditMultiline = false;
    sceneCacheValid = false;
    draw(false);
}

bool Canvas::inlineEditKeys(std::uint64_t sym, const std::string& text, unsigned state) {
    if (inlineEditEntity == 0) return false;
    const input::Modifiers mods = input::modifiersOf(state);
    if (input::isEnter(sym)) {
        if (inlineEditMultiline && !mods.control) {
            if (inlineEditText.size() <= kInlineLimit - 1) inlineEditText.push_back('\n');
            draw(sceneCacheValid);
        } else {
            closeInlineTextEdit(true);
        }
        return true;
    }
    if (sym == XK_Escape) {
        closeInlineTextEdit(false);
        return true;
    }
    if (sym == XK_BackSpace || sym == XK_Delete) {
        ov::ui_common::utf8PopBack(inlineEditText);
        draw(sceneCacheValid);
        return true;
    }
    if (!mods.control && !mods.alt && !text.empty() && text.size() <= kInlineLimit &&
        std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }) &&
        inlineEditText.size() + text.size() <= kInlineLimit) {
        inlineEditText += text;
        draw(sceneCacheValid);
    }
    return true;
}

void Canvas::drawInlineTextEdit() {
    if (inlineEditEntity == 0) return;
    const ov::TextRec* record = document.geometry.textView(inlineEditEntity);
    if (!record) return;
    const float s = metrics.scale;
    auto R = [s](double k) { return scaled(k, s); };
    const auto [ax, ay] = worldToScreen(record->position);
    inlineEdit.sync(inlineEditText);
    const input::VisibleLines shown = input::inlineVisibleLines(inlineEditText, inlineEdit.caret);
    const int n = shown.count;
    const int w = std::min(R(550), std::max(R(210), 2 * layout().canvas.width / 3));
    const int h = R(63) + n * R(25);
    const int x = std::clamp(ax, layout().canvas.x, layout().canvas.x + std::max(0, layout().canvas.width - w));
    const int y =
        std::clamp(ay - R(20), layout().canvas.y, layout().canvas.y + std::max(0, layout().canvas.height - h));
    if (w > 0 && h > 0) drawControlSurface(Rect{x, y, w, h}, panelPixel, true, false, accentPixel);
    text(x + R(12), y + R(20),
         inlineEditMultiline ? "MTEXT \xC2\xB7 Ctrl+Enter save / Esc cancel" : "TEXT \xC2\xB7 Enter save / Esc cancel",
         mutedPixel, true);
    const int first = shown.first;
    // Byte range of each line; the line feeds themselves are never painted.
    std::size_t begin = 0;
    for (int line = 0; line < first && begin <= inlineEditText.size(); ++line) {
        const std::size_t feed = inlineEditText.find('\n', begin);
        begin = feed == std::string::npos ? inlineEditText.size() + 1 : feed + 1;
    }
    for (int i = 0; i < n && begin <= inlineEditText.size(); ++i) {
        const std::size_t feed = inlineEditText.find('\n', begin);
        const std::size_t end = feed == std::string::npos ? inlineEditText.size() : feed;
        drawTextEditor(Rect{x + R(6), y + R(30) + i * R(25), w - R(12), R(25)}, inlineEditText, inlineEdit, begin, end);
        begin = end + 1;
    }
}
