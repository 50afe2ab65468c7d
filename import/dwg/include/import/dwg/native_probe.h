#pragma once
// The in-process look at a DWG file before the bridge converts it: a read-only mapping, the version
// signature, byte statistics of a sample, the chunk and worker plan, and the input manifest kept in a
// database file of this user's temporary folder for later imports of the same file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace ov {

// A read-only private mapping of one whole regular file. Move-only.
class MappedFileView {
public:
    MappedFileView() = default;
    MappedFileView(const MappedFileView&) = delete;
    MappedFileView& operator=(const MappedFileView&) = delete;
    MappedFileView(MappedFileView&& other) noexcept;
    MappedFileView& operator=(MappedFileView&& other) noexcept;
    ~MappedFileView();

    // Releases what the view held, then maps the file. Anything but a regular file is refused without
    // waiting on it (a FIFO with no writer included).
    bool open(const std::filesystem::path& path, std::string* error);
    void close();
    // For a reader of the whole file: read ahead all of it. The probe, which reads samples, does not, so a
    // gigabyte's file is not read into memory before the bridge reads it again.
    void adviseSequential() const;

    const unsigned char* data = nullptr;
    std::uint64_t size = 0;
    int fd = -1;
};

struct DwgNativeFileStats {
    std::string signature;
    std::uint32_t releaseYear = 0;
    std::uint64_t fileBytes = 0;
    std::uint64_t sampledBytes = 0;
    double entropyBitsPerByte = 0.0;
    double zeroRatio = 0.0;
    double asciiRatio = 0.0;
    std::uint64_t fingerprint = 0;
};

struct DwgNativeSchedulePlan {
    std::uint32_t decoderWorkers = 1;
    std::uint32_t normalizeWorkers = 1;
    std::uint64_t chunkBytes = 1048576;
    std::uint64_t chunkCount = 1;
    std::uint64_t workloadScore = 0;
    bool boundedMemory = false;
    std::uint32_t batchEntities = 4096;
};

struct DwgNativeManifestStats {
    bool backendAvailable = false;
    bool ready = false;
    bool reused = false;
    std::uint64_t rows = 0;
    std::uint32_t workers = 1;
    std::uint64_t sampleMicros = 0;
    std::uint64_t encodeMicros = 0;
    bool decoderFallback = true;
};

struct DwgNativePreparation {
    DwgNativeFileStats stats;
    DwgNativeSchedulePlan plan;
    DwgNativeManifestStats manifest;
};

class DwgNativePipeline {
public:
    // Maps the file and fills stats and plan; workers 0 means the hardware thread count.
    static bool probe(const std::filesystem::path& path, std::uint32_t workers, DwgNativeFileStats& stats,
                      DwgNativeSchedulePlan& plan, std::string* error);
    // The probe, then the input manifest; false only when mapping or probing fails.
    static bool prepare(const std::filesystem::path& path, std::uint32_t workers, DwgNativePreparation& preparation,
                        std::string* error);
};

// The manifest file of a probed file: <temporary folder>/Orvaline/orvadb/dwg_native_m91_<fp>_<bytes>.ovdb.
std::filesystem::path dwgManifestPath(const DwgNativeFileStats& stats);

// Whether the first bytes of a file are the version signature of a release LibreDWG reads: "AC10" and two
// digits (release 2.4 on) or one of the first releases' own ("MC0.0", "AC1.2" to "AC2.22").
bool isDwgVersionSignature(const unsigned char* head, std::size_t size);

// What the manifests in that folder may hold together (with their journals); past it the manifests built or
// reused longest ago are removed, unless another process has one open.
inline constexpr std::uint64_t kDwgManifestCacheBytes = std::uint64_t{64} << 20;
inline constexpr std::size_t kDwgManifestCacheFiles = 128;

}  // namespace ov
