#pragma once

#include <string>
#include <string_view>

namespace ov::pdf {

// The PDF string object for a UTF-8 Info text: a literal string when every byte is printable ASCII, else
// UTF-16BE hex with a byte-order mark. Throws on texts above 4 KiB and on malformed UTF-8.
std::string pdfMetadataString(std::string_view text);

}  // namespace ov::pdf
