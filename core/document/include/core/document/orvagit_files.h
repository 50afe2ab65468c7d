#pragma once
// SHA-256, random ids and whole-file publication of small text files. The version store names and verifies
// its blobs with them, the SHX font cache names its fonts and publishes its catalogue, and the native writer
// names its temporary files; none of them needs a store to be open. No shared state: any thread may call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ov::orvagit {

// Result of an operation that can fail: message is one English sentence, empty when ok.
struct Outcome {
    bool ok = false;
    std::string message;
};

// Incremental SHA-256 (FIPS 180-4). One hasher gives one digest.
class Sha256 {
public:
    static const std::array<std::uint32_t, 64> k;

    Sha256();
    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // a.update(bytesA) and b.update(bytesB) in about two thirds of the time, when the processor can hash
    // two messages side by side: the version store hashes many drawings at once.
    static void updateTwo(Sha256& a, std::string_view bytesA, Sha256& b, std::string_view bytesB);
    // 64 lower-case hexadecimal digits; the hasher is spent afterwards.
    std::string finish();

private:
    void block(const std::uint8_t* data);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t total_ = 0;
};

// 64 lower-case hexadecimal digits.
std::string sha256(std::string_view bytes);
// Digest of a regular file's content, streamed in 64 KiB blocks; no value when it is a link, not a regular
// file, cannot be read, or holds more than limit bytes (read stops one byte past it).
std::optional<std::string> sha256File(const std::filesystem::path& file, std::uint64_t limit = UINT64_MAX);
// The digest of what is left to read from fd (which stays open), and how many bytes that was; no value when
// more than limit bytes are left.
std::optional<std::string> sha256Of(int fd, std::uint64_t* bytes = nullptr, std::uint64_t limit = UINT64_MAX);
// A fresh id of 64 lower-case hexadecimal digits: the digest of the time and 96 bits from the kernel's
// random source.
std::string randomId();
// Publishes text as target through a sibling named target + ".new-" + 20 random digits: created
// exclusively, written, synced, then renamed over the target (only when replace is true or the target is
// absent, decided atomically) and the folder synced. Parent folders are created first.
// Writes all of text to fd; false on a write error.
bool writeAll(int fd, std::string_view text);
// Moves from (a file or a folder) to a name that must not exist yet, decided by the file system in one step
// where it can.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes a finished rename in the folder durable; a folder that cannot be synced leaves the rename as it is.
void syncFolder(const std::filesystem::path& folder);

Outcome atomicText(const std::filesystem::path& target, std::string_view text, bool replace);

// atomicText in its two steps, for a caller that has the text before it may publish it: stage creates the
// parent folders and writes and syncs the sibling; publish renames it and syncs the folder. A staged text
// not published is removed when the object goes.
class StagedText {
public:
    StagedText() = default;
    StagedText(const StagedText&) = delete;
    StagedText& operator=(const StagedText&) = delete;
    ~StagedText();
    Outcome stage(const std::filesystem::path& target, std::string_view text);
    Outcome publish(bool replace);

private:
    std::filesystem::path target_, temp_;
};

}  // namespace ov::orvagit
