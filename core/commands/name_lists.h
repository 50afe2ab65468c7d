#pragma once
// Membership of a command name in a fixed list of names.

#include <initializer_list>
#include <string_view>

namespace ov {

inline bool nameIn(std::string_view name, std::initializer_list<std::string_view> names) {
    for (const std::string_view n : names)
        if (n == name) return true;
    return false;
}

}  // namespace ov
