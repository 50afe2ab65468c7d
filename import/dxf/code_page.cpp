/*
 * Picks an iconv converter for a drawing's code page and turns its text into UTF-8, with U+FFFD in
 * place of bytes that cannot be converted. CodePageDecoder opens the converter by the name
 * iconvNameOfCodePage gives; decode then checks its output with the sequence test that isValidUtf8
 * and repairUtf8 share. The converter can hold shift state, so decode resets it at the start and
 * after each bad byte.
 */
#include "code_page.h"

#include <cerrno>
#include <stdexcept>

#include "core/geometry/ascii_text.h"

namespace ov {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned lo = 0x80, hi = 0xBF;  // bounds of the second byte
    // C0 and C1 could start only overlong forms, so they end in the return of 0, as stray
    // continuation bytes do.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // no overlong forms
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid; this also keeps the reads below
    // in range.
    if (i + len > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return len;
}

}  // namespace

std::string iconvNameOfCodePage(std::string_view dwgCodePage) {
    const std::string cp = upperAscii(std::string(trimAsciiSpace(dwgCodePage)));
    // Gives the digits after the prefix, or an empty view if the prefix is missing or something
    // other than digits follows, as in "ANSI_12A". The view points into cp and must not outlive
    // it.
    const auto digitsAfter = [&](std::string_view prefix) -> std::string_view {
        if (cp.size() > prefix.size() && std::string_view(cp).substr(0, prefix.size()) == prefix) {
            const std::string_view rest = std::string_view(cp).substr(prefix.size());
            if (allDigits(rest)) return rest;
        }
        return {};
    };
    // The exceptions are tested before the general rule, which would otherwise turn "ANSI_936"
    // into "CP936".
    if (const std::string_view n = digitsAfter("ANSI_"); !n.empty()) {
        if (n == "936") return "GBK";
        if (n == "1361") return "JOHAB";
        if (n == "1200") return "CP1252";  // reserved for Unicode; such files hold \U+ escapes
        return "CP" + std::string(n);
    }
    if (const std::string_view n = digitsAfter("DOS"); !n.empty()) return "CP" + std::string(n);
    for (const std::string_view prefix : {"ISO8859-", "ISO8859_", "ISO-8859-", "ISO_8859-"})
        if (const std::string_view n = digitsAfter(prefix); !n.empty()) return "ISO-8859-" + std::string(n);
    if (cp == "MAC-ROMAN" || cp == "MACINTOSH") return "MACINTOSH";
    if (cp == "BIG5") return "BIG5";
    if (cp == "GB2312") return "GB2312";
    if (cp == "KSC5601") return "CP949";
    if (cp == "JOHAB") return "JOHAB";
    return "CP1252";
}

bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8SequenceLength(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string repairUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8SequenceLength(s, i);
        if (len == 0) {
            out += kReplacement;
            // Moves on by a single byte, so valid text right after a bad byte is kept. A cut
            // sequence such as E2 82 at the end gives two replacements.
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

CodePageDecoder::CodePageDecoder(std::string_view dwgCodePage) {
    cd_ = iconv_open("UTF-8", iconvNameOfCodePage(dwgCodePage).c_str());
    // The second attempt covers names this iconv does not know; if it fails too, the constructor
    // throws and no decoder exists.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) cd_ = iconv_open("UTF-8", "CP1252");
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no code page conversion to UTF-8");
}

CodePageDecoder::~CodePageDecoder() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
}

std::string CodePageDecoder::decode(std::string_view bytes) {
    std::string out;
    out.resize(bytes.size() * 3 + 16);  // at most 3 UTF-8 bytes per input byte for the code pages above
    // Drops shift state left over from an earlier call on the same decoder.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // iconv takes a non-const pointer but does not write to the input, so the cast is only for its
    // signature.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t used = 0;
    while (inLeft > 0) {
        char* dst = out.data() + used;
        std::size_t outLeft = out.size() - used;
        const std::size_t rc = iconv(cd_, &in, &inLeft, &dst, &outLeft);
        // Updated before the result is checked, because a failing call may still have converted
        // part of the input.
        used = out.size() - outLeft;
        if (rc != static_cast<std::size_t>(-1)) break;
        // iconv has moved in and inLeft past what it converted, so the next round resumes there
        // with a larger buffer.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL: one byte the code page does not map (or a cut multi-byte character).
        if (out.size() - used < kReplacement.size()) out.resize(out.size() * 2);
        out.replace(used, kReplacement.size(), kReplacement);
        used += kReplacement.size();
        // Skips just the offending byte, then resets the converter so that the next byte starts in
        // the initial state. inLeft shrinks each time, so the loop ends.
        ++in;
        --inLeft;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush the shift state of stateful encodings.
    if (out.size() - used < 16) out.resize(used + 16);
    char* dst = out.data() + used;
    std::size_t outLeft = out.size() - used;
    iconv(cd_, nullptr, nullptr, &dst, &outLeft);
    used = out.size() - outLeft;
    out.resize(used);
    // iconv's output is UTF-8 by construction; a broken converter must still not leak bad bytes.
    return isValidUtf8(out) ? out : repairUtf8(out);
}

}  // namespace ov
