// The command index lines read for the CAD names that script commands may collide with, from arbitrary
// bytes. Every input ends with a result, and each name is one upper-case field of one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "lisp/lisp_conflicts.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::set<std::string> names;
    std::istringstream in(text);
    ov::lisp_conflicts::readCadCommandNames(in, names);
    for (const std::string& name : names) {
        // A name is one field of one line: never empty, never holding the separators of either.
        check(!name.empty() && name.find_first_of(",\n") == std::string::npos);
        for (const char c : name) check(!(c >= 'a' && c <= 'z'));
    }
    return 0;
}
