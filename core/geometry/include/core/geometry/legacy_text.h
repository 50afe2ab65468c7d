#pragma once
// Percent codes of older CAD text: %%d degree, %%p plus-minus, %%c diameter (any ASCII case). Nothing else is
// a character code; the stroke toggles %%u, %%o and %%k are left to the text decoder (cad_text_content.h).

#include <string>
#include <string_view>

namespace ov {

// The UTF-8 character a percent pair followed by `letter` stands for; empty for a letter that is no code.
std::string_view cadLegacyCharacter(char letter);

// The text with each recognised code replaced by its UTF-8 character in one left-to-right pass; all
// other bytes are copied unchanged.
std::string decodeCadLegacyText(std::string_view text);

}  // namespace ov
