#include "pdf_metadata.h"

#include <stdexcept>

#include "utf8_decode.h"

namespace ov::pdf {

namespace {

void appendUnit(std::string& out, std::uint32_t unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

std::string pdfMetadataString(std::string_view text) {
    if (text.size() > 4096) throw std::runtime_error("PDF metadata string exceeds 4KiB");
    bool printable = true;
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) printable = false;
    if (printable) {
        std::string out = "(";
        for (const char c : text) {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += c;
        }
        return out + ")";
    }
    std::string out = "<FEFF";
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t cp = 0;
        switch (decodeUtf8(text, at, cp)) {
            case Utf8Status::ok: break;
            case Utf8Status::invalidLead: throw std::runtime_error("invalid UTF-8 in PDF metadata");
            case Utf8Status::truncated: throw std::runtime_error("truncated UTF-8 in PDF metadata");
            case Utf8Status::invalidContinuation:
                throw std::runtime_error("invalid UTF-8 continuation in PDF metadata");
            case Utf8Status::invalidScalar: throw std::runtime_error("invalid Unicode scalar in PDF metadata");
        }
        if (cp > 0xFFFF) {
            appendUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
            appendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            appendUnit(out, cp);
        }
    }
    return out + ">";
}

}  // namespace ov::pdf
