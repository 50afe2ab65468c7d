#pragma once
// Views of the composer's process-wide state for this library's tests.

#include <cstddef>

namespace ov::shx::vector_text::detail {

// Fonts parsed and kept so far (at most 32).
std::size_t loadedFontCount();
// The next resolve rereads the catalogue, as if 2 s had passed.
void forgetCatalogue();

}  // namespace ov::shx::vector_text::detail
