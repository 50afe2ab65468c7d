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

// Edits one drawing text in place through a working copy of its string, which reaches the entity
// only on commit. beginInlineTextEdit picks the entity and fills the copy, inlineEditKeys changes
// it, drawInlineTextEdit paints it over the canvas, and closeInlineTextEdit writes it back or
// drops it. A nonzero canvasState.inlineEditEntity marks an edit as open, and the later steps
// return early when it is 0. The tab is remembered beside it, because entity ids are looked up in
// the host's current document.
VisibleLines inlineVisibleLines(std::string_view text, std::size_t caret) {
    VisibleLines v;
    // Lines are line feeds plus one, so empty text gives 1 and a text ending in a line feed gets
    // an empty last line.
    v.count = static_cast<int>(std::min<std::size_t>(6, 1 + std::count(text.begin(), text.end(), '\n')));
    // A caret past the end would carry the iterator range below beyond the text.
    caret = std::min(caret, text.size());
    const int caretLine = static_cast<int>(std::count(text.begin(), text.begin() + caret, '\n'));
    v.first = caretLine >= v.count ? caretLine - v.count + 1 : 0;
    return v;
}

}  // namespace ov::linux_ui::input

namespace {

// Counted in bytes, not characters; the text field and the key handler share it.
constexpr std::size_t kInlineLimit = 1048576;

// Distance from p to the box, 0 inside or on its edge.
double boxDistance(const ov::Aabb2& box, ov::Vec2 p) {
    // At most one of the two differences is positive for a box that is not empty: for 0 to 10 and
    // p.x = 13 the maximum is 3, for p.x = 4 it is 0.
    const double dx = std::max({box.minX - p.x, 0.0, p.x - box.maxX});
    const double dy = std::max({box.minY - p.y, 0.0, p.y - box.maxY});
    return std::hypot(dx, dy);
}

}  // namespace

bool Canvas::beginInlineTextEdit(int x, int y) {
    // A 0 on top of the stack does not count as editing a block.
    const bool blockEdit = !host.document.blockEditStack.empty() && host.document.blockEditStack.back() != 0;
    if (canvasState.versionStoreMode || !host.runtime.activeCommand.empty() || blockEdit ||
        host.document.xrefEditInstance != 0 || links.typedPathPending())
        return false;
    const ov::Vec2 p = screenToWorld(x, y);
    // Ten screen pixels in world units, 5 units at zoom 2; the floor keeps a zero zoom from
    // dividing by zero.
    double best = 10.0 / std::max(1e-9, canvasState.zoom);
    std::uint64_t found = 0;
    for (const std::uint64_t id : host.document.geometry.idsByType(ov::EntityType::Text)) {
        const ov::EntityStyle* style = host.document.geometry.styleView(id);
        if (!style || (style->flags & ov::style_flags::kComponentOnly)) continue;
        const ov::LayerRecord* layer = host.document.layers.view(style->layer);
        if (!layer || !layer->on) continue;
        if (host.document.isolationActive &&
            std::find(host.document.isolatedEntities.begin(), host.document.isolatedEntities.end(), id) ==
                host.document.isolatedEntities.end())
            continue;
        if (!host.document.entityEditable(id)) continue;
        const ov::Aabb2 box = host.document.geometry.bounds(id);
        if (box.empty()) continue;
        const double d = boxDistance(box, p);
        // The strict test leaves out a text exactly at the limit, and among equal distances, such
        // as overlapping boxes under the pointer, the first one visited wins.
        if (d < best) {
            best = d;
            found = id;
        }
    }
    const ov::TextRec* record = found ? host.document.geometry.textView(found) : nullptr;
    if (!record) return false;
    canvasState.inlineEditEntity = found;
    canvasState.inlineEditTab = host.activeTabId();
    canvasState.inlineEditText = record->text;
    canvasState.inlineEditMultiline = record->multiline;
    canvasState.inlineEdit.sync(canvasState.inlineEditText);
    host.document.selectedEntities = {found};
    host.document.selectedBlockInstances.clear();
    host.document.selectedImported.clear();
    host.statusText = canvasState.inlineEditMultiline ? "MTEXT edit: Enter newline / Ctrl+Enter save / Esc cancel"
                                                      : "TEXT edit: Enter save / Esc cancel";
    host.sceneCacheValid = false;
    host.draw(false);
    return true;
}

void Canvas::closeInlineTextEdit(bool commit) {
    // Comes before the early return, so a text paste is cancelled even when no edit is open.
    links.cancelTextPaste();
    if (canvasState.inlineEditEntity == 0) return;
    const std::uint64_t entity = canvasState.inlineEditEntity;
    // Cleared before the outcome is decided, so the redraw at the end no longer paints the editor;
    // the steps below use the local id.
    canvasState.inlineEditEntity = 0;
    // Tested before any lookup, since in another tab the same id could name a different entity.
    if (host.activeTabId() != canvasState.inlineEditTab) {
        host.statusText = commit ? "Text edit target unavailable" : "Text edit cancelled";
    } else if (!commit) {
        host.statusText = "Text edit cancelled";
    } else if (!host.document.entityEditable(entity)) {
        host.statusText = "Text edit target unavailable";
    } else if (const ov::TextRec* record = host.document.geometry.textView(entity); !record) {
        host.statusText = "Text edit target missing";
    } else if (record->text == canvasState.inlineEditText) {
        host.statusText = "Text unchanged";
    } else if (!host.document.geometry.setTextContent(entity, canvasState.inlineEditText)) {
        host.statusText = "Text edit failed";
    } else {
        std::string error;
        // The entity already holds the new text here, so a failed commit is reported but the text
        // is not rolled back.
        host.statusText = host.sessions.commitIfChanged("TEXT inline edit", &error)
                              ? "Text updated"
                              : "Text updated, revision journal error: " + error;
        invalidateSnapState();
        host.interaction.hasLast = false;
    }
    // Every outcome ends here, so the typed text is dropped even when it could not be stored.
    canvasState.inlineEditText.clear();
    canvasState.inlineEditMultiline = false;
    host.sceneCacheValid = false;
    host.draw(false);
}

// The field points into canvasState rather than owning a copy, and its key carries the entity id
// so that edits of different texts get different keys.
ov::app::TextField Canvas::inlineTextField() {
    if (canvasState.inlineEditEntity == 0) return {};
    return {&canvasState.inlineEditText, &canvasState.inlineEdit,
            host.fieldKey("inline:" + std::to_string(canvasState.inlineEditEntity)), kInlineLimit,
            canvasState.inlineEditMultiline};
}

// While an edit is open every key returns true, even one that changes nothing.
bool Canvas::inlineEditKeys(std::uint64_t sym, const std::string& text, unsigned state) {
    if (canvasState.inlineEditEntity == 0) return false;
    const input::Modifiers mods = input::modifiersOf(state);
    if (input::isEnter(sym)) {
        // A plain Enter ends a single-line edit but adds a line to a multiline one, where Control
        // is needed to commit.
        if (canvasState.inlineEditMultiline && !mods.control) {
            if (canvasState.inlineEditText.size() <= kInlineLimit - 1) canvasState.inlineEditText.push_back('\n');
            host.draw(host.sceneCacheValid);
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
        ov::ui_common::utf8PopBack(canvasState.inlineEditText);
        host.draw(host.sceneCacheValid);
        return true;
    }
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and fail
    // as control characters. Input that would pass the limit is refused whole, not cut.
    if (!mods.control && !mods.alt && !text.empty() && text.size() <= kInlineLimit &&
        std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }) &&
        canvasState.inlineEditText.size() + text.size() <= kInlineLimit) {
        canvasState.inlineEditText += text;
        host.draw(host.sceneCacheValid);
    }
    return true;
}

void Canvas::drawInlineTextEdit() {
    if (canvasState.inlineEditEntity == 0) return;
    const ov::TextRec* record = host.document.geometry.textView(canvasState.inlineEditEntity);
    if (!record) return;
    const float s = paintState.metrics.scale;
    auto R = [s](double k) { return scaled(k, s); };
    const auto [ax, ay] = worldToScreen(record->position);
    // Must precede the line choice below, which reads the caret.
    canvasState.inlineEdit.sync(canvasState.inlineEditText);
    const input::VisibleLines shown =
        input::inlineVisibleLines(canvasState.inlineEditText, canvasState.inlineEdit.caret);
    const int n = shown.count;
    // Two thirds of the canvas within fixed limits: at scale 1, a width of 600 gives 400, 900
    // gives 550 and 240 gives 210.
    const int w = std::min(R(550), std::max(R(210), 2 * host.layout().canvas.width / 3));
    const int h = R(63) + n * R(25);
    // The inner max keeps the upper bound from falling below the lower one when the panel is wider
    // than the canvas, as std::clamp requires.
    const int x =
        std::clamp(ax, host.layout().canvas.x, host.layout().canvas.x + std::max(0, host.layout().canvas.width - w));
    const int y = std::clamp(ay - R(20), host.layout().canvas.y,
                             host.layout().canvas.y + std::max(0, host.layout().canvas.height - h));
    if (w > 0 && h > 0)
        painter.drawControlSurface(Rect{x, y, w, h}, paintState.panelPixel, true, false, paintState.accentPixel);
    painter.text(x + R(12), y + R(20),
                 canvasState.inlineEditMultiline ? "MTEXT \xC2\xB7 Ctrl+Enter save / Esc cancel"
                                                 : "TEXT \xC2\xB7 Enter save / Esc cancel",
                 paintState.mutedPixel, true);
    const int first = shown.first;
    // Byte range of each line; the line feeds themselves are never painted.
    std::size_t begin = 0;
    for (int line = 0; line < first && begin <= canvasState.inlineEditText.size(); ++line) {
        const std::size_t feed = canvasState.inlineEditText.find('\n', begin);
        // Size + 1 means no line is left, while begin equal to the size is still a valid empty
        // last line.
        begin = feed == std::string::npos ? canvasState.inlineEditText.size() + 1 : feed + 1;
    }
    for (int i = 0; i < n && begin <= canvasState.inlineEditText.size(); ++i) {
        const std::size_t feed = canvasState.inlineEditText.find('\n', begin);
        const std::size_t end = feed == std::string::npos ? canvasState.inlineEditText.size() : feed;
        // The whole text goes along with the byte range, so offsets stay relative to its start.
        painter.drawTextEditor(Rect{x + R(6), y + R(30) + i * R(25), w - R(12), R(25)}, canvasState.inlineEditText,
                               canvasState.inlineEdit, begin, end);
        begin = end + 1;
    }
}
