// Decodes arbitrary bytes as drawing text, paragraph and single-line: no decoder's result grows, text without
// a code character is copied unchanged, the stroke runs lie in order inside the decoded text, every decoder is
// a function of its input, and a paragraph text escaped from any content reads back as that content.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/geometry/cad_text_content.h"
#include "core/geometry/legacy_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string legacy = ov::decodeCadLegacyText(text);
    if (legacy.size() > text.size()) std::abort();
    if (text.find("%%") == std::string_view::npos && legacy != text) std::abort();
    if (ov::decodeCadLegacyText(text) != legacy) std::abort();
    if (ov::decodeCadUnicodeEscapes(text).size() > text.size()) std::abort();
    for (const bool paragraph : {true, false}) {
        const ov::ShownCadText shown = ov::decodeCadText(text, paragraph);
        if (shown.text.size() > text.size()) std::abort();
        if (!ov::cadTextHasCodes(text, paragraph) && (shown.text != text || !shown.strokes.empty())) std::abort();
        std::uint32_t last = 0;
        for (const ov::TextStrokeRun& r : shown.strokes) {
            if (r.begin < last || r.begin >= r.end || r.end > shown.text.size() || r.kinds == 0 || r.kinds > 7)
                std::abort();
            last = r.end;
        }
        if (ov::cadTextContent(text, paragraph) != shown.text) std::abort();
        const ov::ShownText view(text, paragraph);
        if (view.text() != shown.text) std::abort();
    }
    const ov::ShownCadText back = ov::decodeCadText(ov::escapeCadTextLiteral(text, true), true);
    if (back.text != text || !back.strokes.empty()) std::abort();
    return 0;
}
