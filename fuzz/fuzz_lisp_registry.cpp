// The LISP registry's readers of outside text: a script's header comment and commands, and the state file
// applied to a scanned registry. Every input must end with a result, never a crash; a loaded record must
// still read as LISP.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_scratch_file.h"
#include "lisp/lisp_registry.h"

namespace {

// A registry of two scripts, one that reads and one that does not, scanned once.
ov::LispRegistry& registry() {
    static ov::LispRegistry reg = [] {
        ov::fuzzing::scratchFile("a.lsp", "(setq a 1)", 10);
        ov::fuzzing::scratchFile("b.lsp", "(setq", 5);
        ov::LispRegistry r;
        if (!r.scan(ov::fuzzing::scratchFolder(), nullptr)) std::abort();
        return r;
    }();
    return reg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string description = ov::LispRegistry::extractDescription(text);
    if (description.size() > 2048) std::abort();
    ov::LispRegistry::extractCommands(text);

    const auto state = ov::fuzzing::scratchFile("registry.state", data, size);
    ov::LispRegistry& reg = registry();
    reg.loadState(state, nullptr);
    for (const ov::LispScriptInfo& r : reg.records())
        if (r.loaded && !r.validSource) std::abort();
    return 0;
}
