// Revision-state bytes on arbitrary input. A refusal must be a runtime_error with its message; a state that
// decodes must encode again, and decoding that encoding over the same document must give it back unchanged
// (over the same document, since a snap box stored with its switch off is not applied).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "core/document/document.h"
#include "core/document/revision_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<unsigned char> bytes(data, data + size);
    ov::Document document;
    try {
        ov::decodeState(bytes, document);
    } catch (const std::runtime_error& e) {
        if (*e.what() == '\0') std::abort();
        return 0;
    }
    const std::vector<unsigned char> once = ov::encodeState(document);
    ov::Document again = document;
    ov::decodeState(once, again);
    if (ov::encodeState(again) != once) std::abort();
    return 0;
}
