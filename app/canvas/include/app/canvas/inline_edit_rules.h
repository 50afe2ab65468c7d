#pragma once
// Which lines of an inline text edit the editor panel shows: at most six, scrolled so the caret's line is
// the last one shown once it is past the sixth.

#include <cstddef>
#include <string_view>

namespace ov::linux_ui::input {

struct VisibleLines {
    int first = 0;  // index of the first line shown
    int count = 1;  // lines shown, 1 to 6
};

VisibleLines inlineVisibleLines(std::string_view text, std::size_t caret);

}  // namespace ov::linux_ui::input
