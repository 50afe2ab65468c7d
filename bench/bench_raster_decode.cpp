// Decoding a placed PNG at the raster budget's edge, 16384 × 2048 RGBA (128 MiB of pixels): our decoder beside
// cairo's own PNG loader, in the same run on the same file. Both end with premultiplied 32-bit pixels the
// painters hand to cairo; the ratio of the two times is the cost of our budget checks and conversion.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "app/canvas/canvas.h"
#include "test_support/temp_dir.h"

namespace {

constexpr std::uint32_t kWidth = 16384;
constexpr std::uint32_t kHeight = 2048;

void appendChunk(std::string& png, const char* type, const std::string& data) {
    auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    be32(static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    be32(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8-bit RGBA PNG with gradients and a varying alpha, so the premultiplication has work on every pixel;
// rows unfiltered, zlib level 1, as a scan or a rendered plan compresses.
const std::string& imagePath() {
    static ov::testing::TempDir dir{"bench-raster-decode"};
    static const std::string path = [] {
        std::string raw;
        raw.reserve((std::size_t(kWidth) * 4 + 1) * kHeight);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            raw.push_back('\0');
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                raw.push_back(static_cast<char>(x >> 6));
                raw.push_back(static_cast<char>(y >> 3));
                raw.push_back(static_cast<char>((x ^ y) & 0xFF));
                raw.push_back(static_cast<char>(x % 97 == 0 ? 0 : 128 + ((x + y) & 127)));
            }
        }
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        std::string packed(size, '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 1);
        packed.resize(size);
        std::string ihdr;
        for (std::uint32_t v : {kWidth, kHeight})
            for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<char>((v >> shift) & 0xFF));
        ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, not interlaced
        std::string png("\x89PNG\r\n\x1a\n", 8);
        appendChunk(png, "IHDR", ihdr);
        appendChunk(png, "IDAT", packed);
        appendChunk(png, "IEND", "");
        const std::string p = (dir / "budget.png").string();
        std::ofstream(p, std::ios::binary) << png;
        return p;
    }();
    return path;
}

void BM_RasterDecodePng(benchmark::State& state) {
    const std::string& path = imagePath();
    for (auto _ : state) {
        ov::linux_ui::raster::Pixels px;
        std::string error;
        if (!ov::linux_ui::raster::decode(path, px, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(px.bytes.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_RasterDecodePng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void BM_CairoPngLoader(benchmark::State& state) {
    const std::string& path = imagePath();
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            state.SkipWithError("cairo could not load the image");
            break;
        }
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_CairoPngLoader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
