#include <stdexcept>
#include <string>
#include <system_error>

#include "core/document/atomic_file.h"
#include "native_file.h"

namespace ov {

namespace {

std::string withReason(const char* prefix, int err) { return prefix + std::generic_category().message(err); }

}  // namespace

void saveV6(const Document& document, const std::filesystem::path& path) {
    try {
        replaceFileAtomically(path, [&](std::ostream& out) { writeV6(document, out); });
    } catch (const AtomicWriteError& e) {
        switch (e.step) {
            case AtomicWriteStep::InvalidName:
            case AtomicWriteStep::Create: throw std::runtime_error("cannot open output");
            case AtomicWriteStep::NotRegularFile:
                throw std::runtime_error("cannot replace something that is not a regular file");
            case AtomicWriteStep::Write: throw std::runtime_error("OVBIN06 write failed");
            case AtomicWriteStep::Sync:
                throw std::runtime_error(withReason("failed to sync OVBIN06 temp file: ", e.error));
            case AtomicWriteStep::Rename:
                throw std::runtime_error(withReason("failed to promote OVBIN06 temp file: ", e.error));
            case AtomicWriteStep::SyncFolder:
                throw std::runtime_error(withReason("failed to sync OVBIN06 folder: ", e.error));
        }
        throw;
    }
}

}  // namespace ov
