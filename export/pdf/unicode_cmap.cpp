#include "unicode_cmap.h"

#include <algorithm>

namespace ov::pdf {

std::string hexDigits(std::uint32_t value, int digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int k = digits - 1; k >= 0; --k, value >>= 4) s[static_cast<std::size_t>(k)] = kHex[value & 0xF];
    return s;
}

std::string unicodeCMap(std::span<const std::pair<std::uint32_t, std::uint32_t>> codes, int codeBytes) {
    const int digits = 2 * codeBytes;
    std::string s =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /OrvalineUnicode def\n/CMapType 2 def\n1 begincodespacerange\n<" +
        std::string(static_cast<std::size_t>(digits), '0') + "> <" +
        std::string(static_cast<std::size_t>(digits), 'F') + ">\nendcodespacerange\n";
    std::size_t inBlock = 0;
    std::size_t left = codes.size();
    for (const auto& [code, cp] : codes) {
        if (inBlock == 0) s += std::to_string(std::min<std::size_t>(left, 100)) + " beginbfchar\n";
        s += "<" + hexDigits(code, digits) + "> <";
        if (cp > 0xFFFF)
            s += hexDigits(0xD800 + ((cp - 0x10000) >> 10), 4) + hexDigits(0xDC00 + (cp & 0x3FF), 4);
        else
            s += hexDigits(cp, 4);
        s += ">\n";
        --left;
        if (++inBlock == 100 || left == 0) {
            s += "endbfchar\n";
            inBlock = 0;
        }
    }
    return s + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

}  // namespace ov::pdf
