// Writing a 4096 × 4096 review capture (48 MiB of RGB) to a file: our writer (one unfiltered IDAT at zlib
// level 1, staged and renamed) beside libpng's own writer at the same zlib level with filtering off, in the
// same run on the same pixels.

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "app/kit/review_png.h"
#include "test_support/temp_dir.h"

namespace {

constexpr unsigned kSide = 4096;

// A frame-like image: flat panels with lines and a gradient, compressible as real captures are.
const std::vector<unsigned char>& frame() {
    static const std::vector<unsigned char> rgb = [] {
        std::vector<unsigned char> v(static_cast<std::size_t>(kSide) * kSide * 3);
        for (unsigned y = 0; y < kSide; ++y)
            for (unsigned x = 0; x < kSide; ++x) {
                unsigned char* p = &v[(static_cast<std::size_t>(y) * kSide + x) * 3];
                const bool line = x % 97 == 0 || y % 61 == 0;
                p[0] = line ? 255 : static_cast<unsigned char>(x >> 4);
                p[1] = line ? 64 : static_cast<unsigned char>(y >> 4);
                p[2] = static_cast<unsigned char>(0x23 + ((x ^ y) & 7));
            }
        return v;
    }();
    return rgb;
}

void BM_ReviewPngWriter(benchmark::State& state) {
    ov::testing::TempDir dir{"bench-review-png"};
    const std::vector<unsigned char>& rgb = frame();
    std::string error;
    for (auto _ : state) {
        if (!ov::linux_ui::writeReviewPng(dir / "capture.png", kSide, kSide, rgb, &error))
            state.SkipWithError(error.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(rgb.size()));
}
BENCHMARK(BM_ReviewPngWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibpngWriter(benchmark::State& state) {
    ov::testing::TempDir dir{"bench-review-png"};
    const std::vector<unsigned char>& rgb = frame();
    const std::string path = (dir / "libpng.png").string();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            std::fclose(f);
            state.SkipWithError("libpng failed");
            break;
        }
        png_init_io(png, f);
        png_set_compression_level(png, 1);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (unsigned y = 0; y < kSide; ++y)
            png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<std::size_t>(y) * kSide * 3));
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fflush(f);
        fsync(fileno(f));  // our writer syncs before its rename; the peer pays the same
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(rgb.size()));
}
BENCHMARK(BM_LibpngWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
