/*
 * Maps a DWG file read-only, checks its version mark and samples its bytes for entropy, byte
 * shares and a fingerprint. From these figures and the file size it derives a plan of chunk size,
 * worker counts and batch size. DwgNativePipeline::probe stops there; prepare goes on to sample
 * each chunk and keep one row per chunk in a database file under the temporary folder, named by
 * fingerprint and size. A file that cannot be mapped or has no known mark fails the call, while
 * trouble with the database only leaves the manifest not ready.
 */
#include "import/dwg/native_probe.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cache_pruning.h"
#include "core/geometry/file_entries.h"
#include "orvadb/database.h"
#include "util/workers/parallel_for.h"

namespace ov {

namespace fs = std::filesystem;

// The source is left at null, 0 and -1, so its destructor neither unmaps nor closes what now
// belongs to this view.
MappedFileView::MappedFileView(MappedFileView&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)), fd(std::exchange(other.fd, -1)) {}

MappedFileView& MappedFileView::operator=(MappedFileView&& other) noexcept {
    // Without this test a self-move would close the mapping and then keep the emptied members.
    if (this != &other) {
        close();
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

MappedFileView::~MappedFileView() { close(); }

// Resetting the members makes a second call harmless; open, move assignment and the destructor all
// rely on that. Descriptor 0 is a valid one, hence -1 for none.
void MappedFileView::close() {
    if (data != nullptr && size != 0) ::munmap(const_cast<unsigned char*>(data), size);
    if (fd >= 0) ::close(fd);
    data = nullptr;
    size = 0;
    fd = -1;
}

// Hints only: the results are ignored, and the bytes read the same whether or not the kernel
// follows them.
void MappedFileView::adviseSequential() const {
    if (data == nullptr || size == 0) return;
    void* p = const_cast<unsigned char*>(data);
    ::madvise(p, size, MADV_SEQUENTIAL);
    ::madvise(p, size, MADV_WILLNEED);
}

// Drops the mapping already held first, so after a failure the view is empty rather than still
// showing the earlier file. On success the descriptor stays open beside the mapping until close().
bool MappedFileView::open(const fs::path& path, std::string* error) {
    close();
    // Non-blocking, so opening a FIFO without a writer returns at once and is refused below.
    const int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    // A directory also opens with O_RDONLY, so the file type has to be tested on the descriptor.
    if (f >= 0 && (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(f);
        if (error) *error = "cannot open mapped file";
        return false;
    }
    if (f < 0) {
        if (error) *error = "cannot open mapped file";
        return false;
    }
    // mmap refuses a length of zero, so an empty file gets its own message here.
    if (st.st_size <= 0) {
        ::close(f);
        if (error) *error = "invalid mapped file size";
        return false;
    }
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, f, 0);
    if (p == MAP_FAILED) {
        ::close(f);
        if (error) *error = "mmap failed";
        return false;
    }
    data = static_cast<const unsigned char*>(p);
    size = static_cast<std::uint64_t>(st.st_size);
    fd = f;
    return true;
}

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kWindow = 16384;
// Both constants shape the fingerprint, which is part of the manifest's file name; with other
// values the files already written would no longer be found.
constexpr std::uint64_t kFnvStart = 0x14650FB0739D0383ull;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ull;

// Running totals over one or more feed() calls. The counts do not depend on the order of the
// pieces, but the fingerprint does, so callers must feed them in a fixed order.
struct SampleStats {
    std::array<std::uint64_t, 256> histogram{};
    std::uint64_t bytes = 0, zeros = 0, printable = 0;
    std::uint64_t fingerprint = kFnvStart;

    void feed(const unsigned char* p, std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i) {
            const unsigned char b = p[i];
            ++histogram[b];
            zeros += b == 0;
            printable += b >= 0x20 && b <= 0x7E;
            fingerprint = (fingerprint ^ b) * kFnvPrime;
        }
        bytes += n;
    }
    // Shannon entropy in bits per byte: 0 when one value fills the sample, 1 for two equally
    // frequent values, 8 when all 256 are equally frequent. Absent values are skipped because
    // log2(0) would turn the sum into NaN.
    double entropy() const {
        if (bytes == 0) return 0.0;
        double h = 0.0;
        for (std::uint64_t c : histogram) {
            if (c == 0) continue;
            const double p = static_cast<double>(c) / static_cast<double>(bytes);
            h -= p * std::log2(p);
        }
        return h;
    }
    double share(std::uint64_t c) const { return bytes ? static_cast<double>(c) / static_cast<double>(bytes) : 0.0; }
};

}  // namespace

// Accepts "AC10" with any two digits, so a mark unknown to releaseYear still passes. Of a
// five-character early mark such as "AC1.2", the sixth byte may be anything.
bool isDwgVersionSignature(const unsigned char* head, std::size_t size) {
    if (size < 6) return false;
    const std::string_view six(reinterpret_cast<const char*>(head), 6);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (six.starts_with("AC10") && digit(six[4]) && digit(six[5])) return true;
    // Releases 1.1 to 2.22 wrote shorter signatures; what follows them is not part of the mark.
    for (const std::string_view early : {"MC0.0", "AC1.2", "AC1.3", "AC1.40", "AC1.50", "AC2.10", "AC2.21", "AC2.22"})
        if (six.starts_with(early)) return true;
    return false;
}

namespace {

// Returns 0 for an accepted mark outside the table, for example "AC1009"; the probe does not fail
// for it.
std::uint32_t releaseYear(const std::string& signature) {
    static constexpr std::pair<const char*, std::uint32_t> kYears[] = {
        {"AC1012", 1992}, {"AC1014", 1997}, {"AC1015", 2000}, {"AC1018", 2004},
        {"AC1021", 2007}, {"AC1024", 2010}, {"AC1027", 2013}, {"AC1032", 2018}};
    for (const auto& [sig, year] : kYears)
        if (signature == sig) return year;
    return 0;
}

// Expects a value that is not negative, since the cast would wrap a negative one to a huge count.
// 2.5 gives 3.
std::uint64_t roundHalfAway(double v) { return static_cast<std::uint64_t>(std::llround(v)); }

bool probeMapped(const MappedFileView& view, std::uint32_t workers, DwgNativeFileStats& stats,
                 DwgNativeSchedulePlan& plan, std::string* error) {
    stats = {};
    plan = {};
    const unsigned char* d = view.data;
    const std::uint64_t f = view.size;
    if (f <= 5 || !isDwgVersionSignature(d, f)) {
        if (error) *error = "native DWG probe rejected file signature";
        return false;
    }
    stats.signature.assign(reinterpret_cast<const char*>(d), 6);
    stats.releaseYear = releaseYear(stats.signature);
    stats.fileBytes = f;

    SampleStats sample;
    if (f <= kMiB) {
        sample.feed(d, f);
    } else {
        // The 64 windows total 1 MiB, so a large file costs no more than a small one. The first
        // starts at 0 and the last ends exactly at f; because f exceeds 64 windows, the starts lie
        // at least 16384 bytes apart and no byte is counted twice.
        for (std::uint64_t k = 0; k < 64; ++k) sample.feed(d + k * (f - kWindow) / 63, kWindow);
    }
    // Mixes the file size in, low byte first, without going through feed(), so the length affects
    // the fingerprint but not the counts or the entropy.
    for (int i = 0; i < 8; ++i) sample.fingerprint = (sample.fingerprint ^ ((f >> (8 * i)) & 0xFF)) * kFnvPrime;
    stats.sampledBytes = sample.bytes;
    stats.entropyBitsPerByte = sample.entropy();
    stats.zeroRatio = sample.share(sample.zeros);
    stats.asciiRatio = sample.share(sample.printable);
    stats.fingerprint = sample.fingerprint;

    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when it cannot tell; one worker is assumed then.
    const std::uint64_t w = workers != 0 ? workers : (hardware != 0 ? hardware : 1);
    const std::uint64_t budget = std::min<std::uint64_t>(w, 64);
    const double e = std::clamp(stats.entropyBitsPerByte / 8.0, 0.0, 1.0);
    const double mib = static_cast<double>(f) / static_cast<double>(kMiB);
    // Size counts logarithmically: 1 MiB adds 256 and 3 MiB adds 512. The other three terms
    // together add at most 704.
    const double score = 256.0 * std::log2(mib + 1.0) + 384.0 * e +
                         192.0 * std::clamp(1.0 - stats.zeroRatio, 0.0, 1.0) +
                         128.0 * std::clamp(1.0 - stats.asciiRatio, 0.0, 1.0);
    plan.workloadScore = roundHalfAway(std::max(0.0, score));

    const auto ceilDiv = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
    if (f < 8 * kMiB) {
        plan.chunkBytes = 524288;
    } else if (f < 128 * kMiB) {
        plan.chunkBytes = kMiB;
    } else {
        plan.chunkBytes = e > 0.8 ? 2 * kMiB : 4 * kMiB;
    }
    plan.chunkCount = std::max<std::uint64_t>(1, ceilDiv(f, plan.chunkBytes));
    const std::uint64_t r = std::min(plan.chunkCount, budget);
    // With 16 workers, a 3 MiB file has 6 chunks of 512 KiB, giving 2 decoders and 6 normalizers;
    // a 10 MiB file has 10 chunks, giving 4 and 10.
    if (f < 4 * kMiB && r > 2) {
        plan.decoderWorkers = 2;
        plan.normalizeWorkers = static_cast<std::uint32_t>(r);
    } else if (f >= 4 * kMiB && f < 32 * kMiB && r > 4) {
        plan.decoderWorkers = 4;
        plan.normalizeWorkers = static_cast<std::uint32_t>(r);
    } else if (f >= 32 * kMiB && w > 7 && e > 0.75) {
        // May exceed the chunk count: 40 MiB with 64 workers gives r = 40, but budget - 1 = 63
        // wins. buildManifest therefore caps its own workers at the number of rows.
        plan.decoderWorkers = plan.normalizeWorkers = static_cast<std::uint32_t>(std::max(r, budget - 1));
    } else {
        plan.decoderWorkers = plan.normalizeWorkers = static_cast<std::uint32_t>(r);
    }
    // As the terms besides size add at most 704, the score can pass 2599 only above about 168 MiB;
    // it matters just below the 192 MiB limit.
    if (f >= 192 * kMiB || plan.workloadScore > 2599) {
        plan.boundedMemory = true;
        plan.batchEntities = 4096;
    } else {
        plan.boundedMemory = false;
        plan.batchEntities = 8192;
    }
    return true;
}

using Row = std::array<std::uint64_t, 8>;

// index must be below plan.chunkCount, or the subtraction for length wraps. The last chunk may be
// shorter than the others.
Row chunkRow(const MappedFileView& view, const DwgNativeSchedulePlan& plan, std::uint64_t index) {
    const std::uint64_t offset = index * plan.chunkBytes;
    const std::uint64_t length = std::min(plan.chunkBytes, view.size - offset);
    SampleStats s;
    // Longer chunks are judged by their first and last 4096 bytes, which cannot overlap above
    // 8192.
    if (length > 8192) {
        s.feed(view.data + offset, 4096);
        s.feed(view.data + offset + length - 4096, 4096);
    } else {
        s.feed(view.data + offset, length);
    }
    const double entropy = s.entropy(), zero = s.share(s.zeros), ascii = s.share(s.printable);
    const std::uint64_t weight = roundHalfAway((1.0 - zero) * 512.0 + (entropy / 8.0) * 1024.0);
    // The order must match the column names in buildManifest. Shares are scaled so that 1.0 is
    // 65535; an entropy of 4 bits gives 32768. The last value holds the weight, at most 1536,
    // above the inverted index, so in descending order heavier chunks come first and equal weights
    // keep file order.
    return {offset,
            length,
            s.fingerprint,
            roundHalfAway(std::min(1.0, entropy / 8.0) * 65535.0),
            roundHalfAway(std::min(1.0, zero) * 65535.0),
            roundHalfAway(std::min(1.0, ascii) * 65535.0),
            weight,
            (weight << 32) | (~index & 0xFFFFFFFFull)};
}

std::uint64_t microsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

// The manifest folder, only when it is this user's own: in a shared temporary folder another user could
// have made it first, or planted a link there.
bool manifestFolder(fs::path& dir) {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return false;
    // The outer folder is checked before the inner one, and dir is set only when both pass.
    if (!privateFolder(tmp / "Orvaline") || !privateFolder(tmp / "Orvaline" / "orvadb")) return false;
    dir = tmp / "Orvaline" / "orvadb";
    return true;
}

// Fills manifest step by step and may throw; prepare catches that. ready is set only once a
// snapshot shows one row per chunk.
void buildManifest(const MappedFileView& view, const DwgNativeFileStats& stats, const DwgNativeSchedulePlan& plan,
                   DwgNativeManifestStats& manifest) {
    const auto start = std::chrono::steady_clock::now();
    manifest.backendAvailable = true;
    manifest.rows = plan.chunkCount;
    const std::uint64_t n = plan.chunkCount;
    manifest.workers =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(plan.decoderWorkers, n)));
    std::vector<Row> rows(n);
    const std::uint64_t w = manifest.workers;
    parallelFor(w, manifest.workers, [&](std::size_t t) {
        // Adjoining ranges cover every row once: 10 rows on 4 workers split at 0, 2, 5, 7 and 10.
        // Each row has a single writer, so no lock is needed.
        for (std::uint64_t i = t * n / w; i < (t + 1) * n / w; ++i) rows[i] = chunkRow(view, plan, i);
    });
    manifest.sampleMicros = microsSince(start);

    fs::path dir;
    if (!manifestFolder(dir)) return;
    const fs::path file = dwgManifestPath(stats);
    std::vector<orvadb::Field> schema;
    for (const char* name :
         {"offset", "bytes", "fingerprint", "entropy_q16", "zero_q16", "ascii_q16", "weight", "priority"})
        schema.push_back({name, orvadb::Type::u64});
    constexpr std::uint64_t kCache = 4194304;
    auto db = std::make_unique<orvadb::Database>(file, schema, kCache);
    std::uint64_t held = db->snapshot().size();
    // A file with another row count is deleted and started anew, after its handle is released. If
    // the removal fails, the manifest stays not ready.
    if (held != 0 && held != n) {
        db.reset();
        std::error_code ec;
        if (!fs::remove(file, ec) || ec) return;
        db = std::make_unique<orvadb::Database>(file, schema, kCache);
        held = db->snapshot().size();
    }
    // Only the count is compared; the fingerprint and size in the name tie the file to the
    // drawing. The rows were already computed above, so reuse saves the writing, not the sampling.
    if (held == n) {
        manifest.reused = true;
        touchCacheFile(file);
    } else {
        orvadb::Transaction tx = db->transaction();
        std::array<orvadb::Value, 8> values;
        for (const Row& row : rows) {
            for (std::size_t c = 0; c < 8; ++c) values[c] = row[c];
            tx.append(values);
        }
        tx.commit();
    }
    if (db->snapshot().size() == n) {
        manifest.ready = true;
        // Measured from the same start as sampleMicros, so it includes the sampling time.
        manifest.encodeMicros = microsSince(start);
    }
    db.reset();
    static constexpr const char* kSideFiles[] = {".journal", ".pending"};
    pruneCacheFolder(dir, "dwg_native_m91_", ".ovdb", kSideFiles, {kDwgManifestCacheBytes, kDwgManifestCacheFiles},
                     file, removeIdleDatabase);
}

}  // namespace

// Fingerprint 0xab and size 1000 give "dwg_native_m91_ab_1000.ovdb". The prefix and extension must
// stay equal to those buildManifest passes to pruneCacheFolder, and the folder equal to
// manifestFolder's.
fs::path dwgManifestPath(const DwgNativeFileStats& stats) {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    char name[96];
    std::snprintf(name, sizeof name, "dwg_native_m91_%llx_%llu.ovdb",
                  static_cast<unsigned long long>(stats.fingerprint), static_cast<unsigned long long>(stats.fileBytes));
    return tmp / "Orvaline" / "orvadb" / name;
}

// Both outputs are reset before the file is opened, so a failure leaves no figures of an earlier
// file. The mapping ends with the call; the results hold copies only.
bool DwgNativePipeline::probe(const fs::path& path, std::uint32_t workers, DwgNativeFileStats& stats,
                              DwgNativeSchedulePlan& plan, std::string* error) {
    stats = {};
    plan = {};
    MappedFileView view;
    if (!view.open(path, error)) return false;
    return probeMapped(view, workers, stats, plan, error);
}

bool DwgNativePipeline::prepare(const fs::path& path, std::uint32_t workers, DwgNativePreparation& preparation,
                                std::string* error) {
    preparation = {};
    MappedFileView view;
    if (!view.open(path, error)) return false;
    if (!probeMapped(view, workers, preparation.stats, preparation.plan, error)) return false;
    try {
        buildManifest(view, preparation.stats, preparation.plan, preparation.manifest);
    } catch (const std::exception&) {
        // The manifest is a scheduling cache; losing it never stops an import.
        preparation.manifest.backendAvailable = true;
        // The exception may come after ready or reused was set, for instance while pruning, so
        // both are taken back.
        preparation.manifest.ready = false;
        preparation.manifest.reused = false;
    }
    return true;
}

}  // namespace ov
