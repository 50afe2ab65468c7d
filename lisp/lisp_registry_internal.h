#pragma once
// Pieces of the script registry that its state file and its tests share.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ov::lisp_registry {

inline constexpr std::uint64_t kMaxScriptBytes = 4194304;
inline constexpr std::string_view kProtectedHeader = "AutoCAD PROTECTED LISP file";

// 64-bit FNV-1a over the identity text, from the registry's own start value (state files hold these ids).
std::uint64_t scriptId(std::string_view identity);
// True when text is a protected LISP binary (it begins with the 27-byte header).
inline bool isProtectedText(std::string_view text) { return text.starts_with(kProtectedHeader); }
// A hexadecimal id as the C library's strtoull reads one (white space, sign, 0x, digits up to the first other
// character); empty without a digit or beyond 64 bits.
std::optional<std::uint64_t> parseId(std::string_view field);

}  // namespace ov::lisp_registry
