#pragma once
// The command line's alias expansion: the first word replaced by its command when it is an alias of
// ov::kCommandAliases, every other byte of the line kept. Pure; reads only the constant alias table.

#include <string>
#include <string_view>

namespace ov {

std::string expandCommandAlias(std::string_view line);

}  // namespace ov
