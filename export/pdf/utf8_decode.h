#pragma once
// Strict UTF-8 decoding shared by the Info strings and the embedded font's text: shortest forms only, no
// surrogates, nothing above U+10FFFF. The two callers report the outcomes with their own texts.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ov::pdf {

enum class Utf8Status { ok, invalidLead, truncated, invalidContinuation, invalidScalar };

// Decodes the sequence at `at`; on success `codepoint` is set and `at` moves past the sequence.
inline Utf8Status decodeUtf8(std::string_view text, std::size_t& at, std::uint32_t& codepoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        codepoint = lead;
        ++at;
        return Utf8Status::ok;
    }
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return Utf8Status::invalidLead;
    }
    if (text.size() - at < length) return Utf8Status::truncated;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char c = byte(at + k);
        if (c < 0x80 || c > 0xBF) return Utf8Status::invalidContinuation;
        value = (value << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return Utf8Status::invalidScalar;
    codepoint = value;
    at += length;
    return Utf8Status::ok;
}

}  // namespace ov::pdf
