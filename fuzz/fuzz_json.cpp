// Parses arbitrary bytes; an accepted text must write back to compact text that parses to the same value.
#include "util/json/json.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

using namespace ov::mcp::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParseLimits limits{1u << 20, 64, 100000};
    Value value;
    std::string error;
    if (!parse(text, value, &error, limits)) {
        // Every failure names a byte offset within the text.
        const std::size_t at = error.rfind(" at byte ");
        if (at == std::string::npos || at == 0 || std::stoull(error.substr(at + 9)) > size) std::abort();
        return 0;
    }
    const std::string written = stringify(value);
    Value back;
    const ParseLimits unbounded{std::numeric_limits<std::uint64_t>::max(), 64, 100000};
    if (!parse(written, back, &error, unbounded) || !(back == value) || stringify(back) != written) std::abort();
    if (const Object* members = value.as<Object>())
        for (const auto& [key, member] : *members)
            if (value.get(key) != &member) std::abort();
    return 0;
}
