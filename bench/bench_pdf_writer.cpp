// writePages of one page whose content spool is 256 MiB of path operators, next to plain zlib deflating the
// same bytes (read in the same 64 KiB chunks, default level) in the same run. The spool is streamed, so the
// process's peak resident size stays small; it is reported as a counter.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/pdf/native_pdf_writer.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSpoolBytes = std::int64_t(256) << 20;

const fs::path& folder() {
    static const ov::testing::TempDir f{"pdf-bench"};
    return f.path();
}

// Polylines with varying coordinates, as a plot of a dense drawing writes them; built in pieces.
const fs::path& spool() {
    static const fs::path p = [] {
        const fs::path file = folder() / "content.ops";
        std::ofstream out(file, std::ios::binary);
        std::uint64_t state = 12345;
        std::string piece;
        std::int64_t written = 0;
        while (written < kSpoolBytes) {
            piece.clear();
            while (piece.size() < (1 << 20)) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                const unsigned x = (state >> 33) % 1190000, y = (state >> 13) % 841000;
                piece += std::to_string(x / 100) + "." + std::to_string(x % 100) + " " + std::to_string(y / 100) + "." +
                         std::to_string(y % 100) + (state & 3 ? " l\n" : " m\n");
                if ((state & 63) == 0) piece += "S\n0.25 w 0 0 0 RG\n";
            }
            const std::int64_t take = std::min<std::int64_t>(piece.size(), kSpoolBytes - written);
            out.write(piece.data(), take);
            written += take;
        }
        if (!out) throw std::runtime_error("cannot write the content spool");
        return file;
    }();
    return p;
}

double peakRssMb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void BM_WritePages(benchmark::State& state) {
    ov::pdf::PdfWritePage page;
    page.width = 3370.3937;  // A0 landscape
    page.height = 2383.9370;
    page.contentPath = spool();
    const fs::path target = folder() / "plot.pdf";
    std::string error;
    ov::pdf::PdfWriteStats stats;
    for (auto _ : state)
        if (!ov::pdf::NativePdfWriter::writePages(std::vector<ov::pdf::PdfWritePage>{page}, target, &error, &stats))
            state.SkipWithError(error.c_str());
    state.SetBytesProcessed(state.iterations() * kSpoolBytes);
    state.counters["out_MB"] = fs::file_size(target) / 1048576.0;
    state.counters["peak_rss_MB"] = peakRssMb();
}
BENCHMARK(BM_WritePages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The peer: zlib alone over the same file, output discarded.
void BM_ZlibDeflate(benchmark::State& state) {
    const fs::path source = spool();
    std::vector<unsigned char> in(65536), out(65536);
    std::uint64_t produced = 0;
    for (auto _ : state) {
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        z_stream z{};
        deflateInit(&z, Z_DEFAULT_COMPRESSION);
        produced = 0;
        ssize_t n;
        int flush = Z_NO_FLUSH;
        do {
            n = ::read(fd, in.data(), in.size());
            flush = n > 0 ? Z_NO_FLUSH : Z_FINISH;
            z.next_in = in.data();
            z.avail_in = n > 0 ? static_cast<uInt>(n) : 0;
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, flush);
                produced += out.size() - z.avail_out;
            } while (z.avail_out == 0);
        } while (flush != Z_FINISH);
        deflateEnd(&z);
        ::close(fd);
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed(state.iterations() * kSpoolBytes);
    state.counters["out_MB"] = produced / 1048576.0;
    state.counters["peak_rss_MB"] = peakRssMb();
}
BENCHMARK(BM_ZlibDeflate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
