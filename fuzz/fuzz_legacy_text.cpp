// Decodes arbitrary bytes; the result never grows, and text without a percent pair is copied unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/geometry/legacy_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = ov::decodeCadLegacyText(text);
    if (decoded.size() > text.size()) std::abort();
    if (text.find("%%") == std::string_view::npos && decoded != text) std::abort();
    if (ov::decodeCadLegacyText(text) != decoded) std::abort();
    return 0;
}
