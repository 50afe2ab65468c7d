// DXF export of any drawing the native decoder accepts from arbitrary bytes: every export ends in a result,
// and a written file is one unbroken group stream from the SECTION record to the EOF record, each group a
// numeric code line and one value line. Each input is tried as it is and once more with its payload size and
// CRC made to fit, so that mutations get past the CRC check.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/document/binary_format.h"
#include "core/document/binary_io.h"
#include "export/plot/plot_export.h"
#include "fuzz_scratch_file.h"

namespace {

bool isGroupCode(const std::string& line) {
    if (line.empty() || line.size() > 4) return false;
    for (const char c : line)
        if (c < '0' || c > '9') return false;
    return true;
}

void checkGroupStream(const std::string& text) {
    if (text.rfind("0\nSECTION\n", 0) != 0 || text.size() < 6 || text.compare(text.size() - 6, 6, "0\nEOF\n") != 0)
        std::abort();
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t codeEnd = text.find('\n', at);
        const std::size_t valueEnd = codeEnd == std::string::npos ? codeEnd : text.find('\n', codeEnd + 1);
        if (valueEnd == std::string::npos) std::abort();
        if (!isGroupCode(text.substr(at, codeEnd - at))) std::abort();
        at = valueEnd + 1;
    }
}

void exportDrawing(const std::vector<unsigned char>& bytes) {
    ov::Document doc;
    if (!ov::BinaryFormat::decode(doc, bytes, nullptr)) return;
    const std::filesystem::path path = ov::fuzzing::scratchFolder() / "out.dxf";
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::string error;
    if (!ov::PlotExport::dxf(doc, path, &error)) {
        if (error.empty()) std::abort();
        return;
    }
    std::ifstream in(path, std::ios::binary);
    checkGroupStream(std::string(std::istreambuf_iterator<char>(in), {}));
}

void putLe(std::vector<unsigned char>& b, std::size_t at, std::uint64_t v, int n) {
    for (int k = 0; k < n; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    exportDrawing(bytes);
    if (size < 64) return 0;
    putLe(bytes, 48, size - 64, 8);
    putLe(bytes, 56, ~ov::bin::crc32Update(0xFFFFFFFFu, bytes.data() + 64, size - 64), 4);
    exportDrawing(bytes);
    return 0;
}
