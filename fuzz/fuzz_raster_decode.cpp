// Bytes decoded as a placed raster image, once named as PNG and once as JPEG.

#include "app/canvas/canvas.h"
#include "fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const char* name : {"input.png", "input.jpg"}) {
        ov::linux_ui::raster::Pixels pixels;
        std::string error;
        const bool ok = ov::linux_ui::raster::decode(ov::fuzzing::scratchFile(name, data, size), pixels, &error);
        if (ok != pixels.valid() || (!ok && error.empty())) __builtin_trap();
    }
    return 0;
}
