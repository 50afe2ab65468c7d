#include "core/geometry/number_text.h"

#include <locale.h>
#include <clocale>
#include <cstdlib>

namespace ov {

namespace {

// A GUI may switch the process locale for its fonts; numbers typed into a drawing always use ".".
locale_t cLocale() noexcept {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::optional<double> parseCadNumber(const std::string& text) noexcept {
    if (text.empty()) return 0.0;
    const char* begin = text.c_str();
    char* end = nullptr;
    const locale_t locale = cLocale();
    const double value = locale ? strtod_l(begin, &end, locale) : std::strtod(begin, &end);
    if (end != begin + text.size()) return std::nullopt;
    return value;
}

}  // namespace ov
