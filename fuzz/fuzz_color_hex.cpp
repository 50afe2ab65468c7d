// Colour text from arbitrary bytes (typed values, SVG attributes): accepted text is exactly what
// writing the value back gives, up to the optional "#" and the case of the digits.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/geometry/color_hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::uint32_t> value = ov::colorFromHex(text);
    if (!value) return 0;
    if (*value > 0xFFFFFFu) std::abort();
    std::string upper(text.front() == '#' ? text : "#" + std::string(text));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ov::colorToHex(*value) != upper) std::abort();
    return 0;
}
