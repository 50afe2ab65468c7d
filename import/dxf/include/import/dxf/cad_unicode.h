#pragma once
// The "\U+XXXX" escapes of CAD text.

#include <string>
#include <string_view>

namespace ov {

// Every backslash, "U+" and exactly four hexadecimal digits (either case) becomes that code point in UTF-8; a
// high surrogate escape directly followed by a low surrogate escape becomes one four-byte character. The
// value 0 and lone surrogates are not escapes: the backslash stays and the scan goes on after it.
std::string decodeCadUnicodeEscapes(std::string_view text);

}  // namespace ov
