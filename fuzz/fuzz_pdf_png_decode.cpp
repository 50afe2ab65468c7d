// PNG bytes through libpng's simplified reader into RGB and alpha spools.

#include "fuzz_pdf_image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ov::fuzzing::decodeImageFile("input.png", data, size);
    return 0;
}
