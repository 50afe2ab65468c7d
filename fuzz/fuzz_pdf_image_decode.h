#pragma once
// One decode of an image file through the PDF image spools: whatever the bytes, a result with a message on
// failure, and on success spools that hold exactly the planes the record promises.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "export/pdf/pdf_image_spools.h"
#include "fuzz_scratch_file.h"

namespace ov::fuzzing {

inline void decodeImageFile(const char* name, const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    // Spools land in the private folder too.
    static const bool tmp = ::setenv("TMPDIR", scratchFolder().c_str(), 1) == 0;
    if (!tmp) std::abort();
    const fs::path file = scratchFile(name, data, size);
    std::vector<fs::path> made;
    {
        ov::pdf::PdfImageSpools spools;
        ov::pdf::EncodedPdfImage in;
        in.path = file;
        in.width = in.height = 10;
        ov::pdf::PdfRasterImage out;
        std::string error;
        if (spools.decode(in, out, &error)) {
            const std::uint64_t pixels = std::uint64_t(out.pixelWidth) * out.pixelHeight;
            if (pixels == 0 || pixels > 33554432 || out.rgb != 1) std::abort();
            if (fs::file_size(out.samplePath) != pixels * 3) std::abort();
            if (!out.alphaPath.empty() && fs::file_size(out.alphaPath) != pixels) std::abort();
        } else if (error.empty()) {
            std::abort();
        }
        made = spools.spools();
    }
    for (const fs::path& p : made)
        if (fs::exists(p)) std::abort();
}

}  // namespace ov::fuzzing
