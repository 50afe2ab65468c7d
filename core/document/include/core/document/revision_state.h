#pragma once
// Revision-state bytes ("OVREV01"): the members of a document that the native file does not hold but undo
// must bring back (snap bounds, reference tree, placed views, plot styles, drafting and text settings,
// layout viewports, text font). They live only inside undo checkpoints; the document compiler is their
// only user.

#include <cstdint>
#include <vector>

namespace ov {

struct Document;

inline constexpr std::uint16_t kRevisionStateVersion = 7;
inline constexpr std::uint32_t kRevisionListLimit = 1000000;

// Throws std::runtime_error when a limit is broken or a viewport is invalid.
std::vector<unsigned char> encodeState(const Document& document);
// Applies the bytes section by section; throws std::runtime_error on malformed input, leaving the sections
// applied so far in place (callers decode into a staging document).
void decodeState(const std::vector<unsigned char>& bytes, Document& target);

}  // namespace ov
