// Texts of imported drawings may hold any bytes. Exported, every text must make a file that the SVG import
// reads back: each line of a text is an element of its own, a line that is clean XML character data comes
// back unchanged, any other comes back as clean character data (the export's replacement characters in place
// of what XML forbids).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/geometry/text_layout.h"
#include "exchange/svg_io.h"
#include "fuzz_scratch_file.h"

namespace {

std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Well-formed UTF-8 of characters XML 1.0 allows, decoded code point by code point.
bool cleanCharacters(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char lead = b(i);
        std::size_t n = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        std::uint32_t c = n == 1 ? lead : lead & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            if (b(i + k) >> 6 != 2) return false;
            c = (c << 6) | (b(i + k) & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) return false;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    ov::Document doc;
    doc.geometry.addLine({0, 0}, {10, 10}, doc.currentEntityStyle());
    std::uint64_t id = 0;
    try {
        id = doc.geometry.addText({1, 2}, std::string(reinterpret_cast<const char*>(data), size), 2.5, 0.5,
                                  doc.currentEntityStyle());
    } catch (const std::invalid_argument&) {
        return 0;  // the store takes no empty text
    }
    // The lines the export writes, as the import gives them back: trimmed, blank ones left out.
    std::vector<std::string> lines;
    const ov::TextRec& record = *doc.geometry.textView(id);
    const ov::ShownText shown(record.text, record.multiline);
    for (const ov::TextLayoutLine& line : ov::layoutText(ov::layoutInput(record, shown)).lines) {
        const std::string kept = trimmed(std::string(line.text));
        if (!kept.empty()) lines.push_back(kept);
    }
    const std::filesystem::path file = ov::fuzzing::scratchFolder() / "export.svg";
    std::string error;
    if (!ov::SvgIO::exportFile(doc, file, {}, &error)) std::abort();
    std::ifstream in(file, std::ios::binary);
    const std::string svg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    ov::Document back;
    ov::SvgImportReport report;
    if (!ov::SvgIO::importText(back, svg, "export.svg", &report, &error)) std::abort();
    if (report.texts > lines.size()) std::abort();
    // What is exported is the text as shown, its codes decoded.
    const bool clean = cleanCharacters(std::string(shown.text()));
    if (clean && report.texts != lines.size()) std::abort();
    for (const std::uint64_t e : back.geometry.entityIds()) {
        const ov::TextRec* t = back.geometry.textView(e);
        if (!t) continue;
        if (!cleanCharacters(t->text)) std::abort();
        if (clean) {
            const auto same = std::find(lines.begin(), lines.end(), t->text);
            if (same == lines.end()) std::abort();
            lines.erase(same);
        }
    }
    return 0;
}
