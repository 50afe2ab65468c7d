#pragma once
// The text side of a CTB file: its key=value lines and the reading of a whole inflated body into pens.

#include <string_view>

#include "core/drawing/plot_style_table.h"

namespace ov::ctb {

// Without leading and trailing blanks, tabs, line and form feeds and carriage returns.
std::string_view trim(std::string_view text);
// The value of a key=value line: the text after the first '=', trimmed, without a leading double quote,
// cut before the first " (", trimmed again; empty when the line has no '='.
std::string_view valueOf(std::string_view line);

// The pens of a body (the inflated text without its final NUL) into `table`, which the caller gives fresh;
// name and `loaded` are left alone. Lines it does not understand are passed over.
void readBody(std::string_view body, PlotStyleTable& table);

}  // namespace ov::ctb
