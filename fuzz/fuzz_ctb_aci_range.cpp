// The plot-style editor's ACI selections ("1-7,10,25-30") on arbitrary text. An accepted selection names each
// ACI number 1..255 at most once and only digits, blanks, commas and dashes were read; a refused one leaves
// the list untouched with one of the six messages; the same text always reads the same way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/print/ctb_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> out{42};
    std::string error;
    const bool ok = ov::ui_common::parseCtbAciRange(text, out, &error);
    if (ok) {
        if (out.empty() || !error.empty()) std::abort();
        std::set<std::uint8_t> seen;
        for (const std::uint8_t aci : out)
            if (aci == 0 || !seen.insert(aci).second) std::abort();
        for (const char c : text)
            if (!(c >= '0' && c <= '9') && c != ' ' && c != '\t' && c != ',' && c != '-') std::abort();
    } else {
        if (out != std::vector<std::uint8_t>{42}) std::abort();
        static const std::set<std::string> kMessages{"Enter ACI numbers, e.g. 1-7,10,25-30.",
                                                     "ACI must be an integer from 1 to 255.",
                                                     "Invalid ACI range: start must be <= end (1..255).",
                                                     "Separate ACI ranges with commas.",
                                                     "Trailing comma in ACI selection.",
                                                     "No ACI colors selected."};
        if (!kMessages.contains(error)) std::abort();
    }
    std::vector<std::uint8_t> again;
    if (ov::ui_common::parseCtbAciRange(text, again, nullptr) != ok || (ok && again != out)) std::abort();
    return 0;
}
