// The text field editor on arbitrary input: bytes as typed or pasted text, erases, undo and redo, caret moves
// and outside changes, under small byte limits. The field's text must stay valid UTF-8 within the limit of
// every accepted edit, the caret and anchor on character boundaries, the histories within their bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/kit/utf8_text_edit.h"

namespace {

bool boundary(const std::string& text, std::size_t at) {
    return at <= text.size() && (at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ov::ui_common::Utf8TextEdit edit;
    std::string text;
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t op = data[i++];
        const std::size_t length = i < size ? data[i++] % 16 : 0;
        const std::string_view payload(reinterpret_cast<const char*>(data + i), std::min(length, size - i));
        i += payload.size();
        const std::size_t before = text.size();
        switch (op % 6) {
            case 0: {
                const std::size_t limit = (op >> 3) * 4;
                edit.insert(text, payload, limit);
                if (text.size() != before && text.size() > limit) std::abort();
                if (text.size() != before && !ov::ui_common::isValidUtf8(payload)) std::abort();
                break;
            }
            case 1: edit.erase(text, (op & 8) != 0); break;
            case 2: edit.undo(text, (op & 8) != 0); break;
            case 3: {
                // A caret move by the key handler: to a character boundary.
                std::size_t to = payload.empty() ? 0 : static_cast<unsigned char>(payload[0]) % (text.size() + 1);
                while (!boundary(text, to)) --to;
                edit.caret = to;
                if ((op & 8) == 0) edit.anchor = to;
                break;
            }
            case 4: {
                std::string ignored(payload);
                ov::ui_common::utf8PopBack(ignored);
                if (!ignored.empty() && ignored.size() >= payload.size()) std::abort();
                break;
            }
            default:
                // The owner replaces the text with valid text.
                if (ov::ui_common::isValidUtf8(payload)) text.assign(payload);
                edit.sync(text);
                break;
        }
        if (!ov::ui_common::isValidUtf8(text)) std::abort();
        if (edit.lastText == text && (!boundary(text, edit.caret) || !boundary(text, edit.anchor))) std::abort();
        if (edit.undoStack.size() > 64 || edit.redoStack.size() > 64) std::abort();
    }
    return 0;
}
