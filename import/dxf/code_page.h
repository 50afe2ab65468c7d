#pragma once
// Text of DXF files before release 2007 is stored in the drawing's code page ($DWGCODEPAGE); later files
// are UTF-8. These helpers turn either into valid UTF-8.

#include <iconv.h>

#include <string>
#include <string_view>

namespace ov {

// The iconv name of a $DWGCODEPAGE value ("ANSI_1252" -> "CP1252", "ANSI_936" -> "GBK", "DOS850" -> "CP850",
// "ISO8859-2" -> "ISO-8859-2", ...); "CP1252" for an empty or unknown value.
std::string iconvNameOfCodePage(std::string_view dwgCodePage);

bool isValidUtf8(std::string_view bytes);
// The text with every byte that does not start a valid UTF-8 sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes);

// One conversion from a code page to UTF-8; not shared between threads.
class CodePageDecoder {
public:
    // Falls back to CP1252 when iconv does not know the code page.
    explicit CodePageDecoder(std::string_view dwgCodePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // Bytes the code page does not map become U+FFFD.
    std::string decode(std::string_view bytes);

private:
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace ov
