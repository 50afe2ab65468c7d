// Decodes arbitrary bytes as drawing text, paragraph and single-line: no decoder's result grows, text without
// a code character is copied unchanged, and every decoder is a function of its input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/geometry/cad_text_content.h"
#include "core/geometry/legacy_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string legacy = ov::decodeCadLegacyText(text);
    if (legacy.size() > text.size()) std::abort();
    if (text.find("%%") == std::string_view::npos && legacy != text) std::abort();
    const std::string paragraph = ov::decodeMTextContent(text);
    if (paragraph.size() > text.size()) std::abort();
    if (text.find_first_of("\\{}^") == std::string_view::npos && paragraph != text) std::abort();
    if (ov::decodeMTextContent(text) != paragraph || ov::decodeCadLegacyText(text) != legacy) std::abort();
    if (ov::decodeCadUnicodeEscapes(text).size() > text.size()) std::abort();
    for (const bool multi : {true, false})
        if (ov::cadTextContent(text, multi).size() > text.size()) std::abort();
    return 0;
}
