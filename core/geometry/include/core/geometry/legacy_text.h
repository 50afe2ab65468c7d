#pragma once
// Percent codes of older CAD text: %%d degree, %%p plus-minus, %%c diameter (any ASCII case); the toggles
// %%u underline, %%o overline and %%k strike-through are formatting and are dropped.

#include <string>
#include <string_view>

namespace ov {

// The text with each recognised code replaced by its UTF-8 character in one left-to-right pass; all
// other bytes are copied unchanged.
std::string decodeCadLegacyText(std::string_view text);

}  // namespace ov
