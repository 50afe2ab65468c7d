// Plot style files on arbitrary bytes. The first byte picks the reader: 0 the bytes as a CTB file, 1 the
// bytes as the text body of a well-formed CTB file (so the line reader is reached without zlib in the way),
// 2 the bytes as a native plot table. A load must end with a result and leave the table whole when it fails;
// a table that loads and saves as CTB must load back with the same pens (checked when bit 2 of the first byte
// is set).

#include <zlib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "export/plot/plot_style_files.h"
#include "fuzz_scratch_file.h"

namespace {

std::string ctbAround(const std::string& body) {
    std::vector<Bytef> packed(compressBound(body.size()));
    uLongf n = packed.size();
    if (compress2(packed.data(), &n, reinterpret_cast<const Bytef*>(body.data()), body.size(), 1) != Z_OK) std::abort();
    std::string file = "PIAFILEVERSION_2.0,CTBVER1,compress\r\npmzlibcodec";
    for (const std::uint32_t v : {0u, static_cast<std::uint32_t>(body.size()), static_cast<std::uint32_t>(n)})
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return file.append(reinterpret_cast<const char*>(packed.data()), n);
}

// What a CTB keeps of a pen: colours only when fixed and only their low 24 bits, lineweights to 6 decimals.
bool samePens(const ov::PlotStyleTable& a, const ov::PlotStyleTable& b) {
    for (int aci = 1; aci < 256; ++aci) {
        const ov::PlotStyleEntry& x = a.entries[aci];
        const ov::PlotStyleEntry& y = b.entries[aci];
        if (x.useObjectColor != y.useObjectColor) return false;
        if (!x.useObjectColor && (x.color & 0xFFFFFF) != (y.color & 0xFFFFFF)) return false;
        if (std::fabs(x.lineweightMm - y.lineweightMm) > 5.1e-7) return false;
        if (x.screening != y.screening || x.grayscale != y.grayscale || x.dithering != y.dithering ||
            x.linetype != y.linetype || x.endStyle != y.endStyle || x.joinStyle != y.joinStyle ||
            x.fillStyle != y.fillStyle)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int mode = data[0] % 3;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string bytes = mode == 1 ? ctbAround(rest) : rest;
    const auto file = ov::fuzzing::scratchFile(mode == 2 ? "in.ovplot" : "in.ctb", bytes.data(), bytes.size());

    ov::PlotStyleTable table;
    table.at(1).screening = 7;  // a table that is not the default, to see that failures leave it alone
    const ov::PlotStyleTable before = table;
    std::string error;
    const bool loaded = mode == 2 ? ov::loadBinary(table, file, &error) : ov::loadCtb(table, file, &error);
    if (!loaded) {
        if (error.empty() || !(table == before)) std::abort();
        return 0;
    }
    if (!table.loaded) std::abort();

    // Saving syncs the file and its folder, so only inputs that ask for it (bit 2 of the first byte) do it.
    const auto saved = ov::fuzzing::scratchFolder() / "out.ctb";
    if ((data[0] & 0x04) != 0 && ov::saveCtb(table, saved, &error)) {
        ov::PlotStyleTable back;
        if (!ov::loadCtb(back, saved, &error) || !samePens(table, back)) std::abort();
    }
    return 0;
}
