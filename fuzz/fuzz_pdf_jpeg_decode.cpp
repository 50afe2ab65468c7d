// JPEG bytes through libjpeg into RGB spools: size checked from the header, progressive scans bounded.

#include "fuzz_pdf_image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ov::fuzzing::decodeImageFile("input.jpg", data, size);
    return 0;
}
