// The collision decisions file from arbitrary bytes. Every input ends with a result, and each decision kept
// obeys the reading rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "lisp/lisp_conflicts.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool nameByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        ov::lisp_conflicts::Policy policy;
        std::istringstream in(text);
        policy.readChoices(in);
        check(policy.choices.size() <= ov::lisp_conflicts::kMaxChoiceLines);
        for (const auto& [name, value] : policy.choices) {
            check(!name.empty() && name.size() <= ov::lisp_conflicts::kMaxChoiceNameBytes);
            for (const char c : name) check(nameByte(c));
            check(value.size() <= ov::lisp_conflicts::kMaxChoiceValueBytes);
            check(value == "CAD" || value.rfind("LISP:", 0) == 0);
        }
        // A decision resolves no collision without providers or CAD name.
        const ov::lisp_conflicts::Conflict none{"X", false, {}};
        for (const auto& [name, value] : policy.choices) {
            ov::lisp_conflicts::Conflict c = none;
            c.name = name;
            check(!policy.resolved(c));
        }
    }
    return 0;
}
