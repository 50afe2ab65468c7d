#pragma once
// The staging file's output, the object offset table and the Flate stream encoder shared by the page writer and
// the resource writer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ov::pdf {

// Buffered output to a file descriptor that knows its offset. Like a file stream, the first failing write
// leaves it failed and every later write is dropped; callers check `failed`.
class PdfOutput {
public:
    // Owns the descriptor from here on, also when the constructor throws.
    explicit PdfOutput(int fd);
    PdfOutput(const PdfOutput&) = delete;
    PdfOutput& operator=(const PdfOutput&) = delete;
    ~PdfOutput();

    void write(const void* data, std::size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    PdfOutput& operator<<(std::string_view text) {
        write(text);
        return *this;
    }
    PdfOutput& operator<<(std::uint64_t value);

    bool failed() const { return failed_; }
    // "<words>: <reason>" for the system call that failed the output.
    std::string failure(const char* words) const;
    // The offset of the next byte, or false when the output has failed.
    bool tell(std::uint64_t& offset) const;
    // Writes out the buffer and syncs the file to the disk.
    bool flushAndSync();
    bool close();

private:
    bool drain();

    int fd_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;  // bytes handed to the file so far
    bool failed_ = false;
    int error_ = 0;  // the errno of the failing call
};

// The current output offset; throws when it cannot be had or lies beyond the classic xref's ten digits.
std::uint64_t position(const PdfOutput& out);

// One byte offset per object number 0..N; each recorded once, when its object starts.
class ObjectOffsets {
public:
    explicit ObjectOffsets(std::uint32_t highest) : offsets_(std::size_t(highest) + 1, 0) {}
    void start(PdfOutput& out, std::uint32_t number);
    std::uint32_t highest() const { return static_cast<std::uint32_t>(offsets_.size() - 1); }
    std::uint64_t at(std::uint32_t number) const { return offsets_[number]; }

private:
    std::vector<std::uint64_t> offsets_;
};

// Deflates prefix, the spool file and suffix as one zlib stream into `out`; sets `flag` once the encoder is
// ready. Returns the number of compressed bytes written.
std::uint64_t streamContent(PdfOutput& out, const std::filesystem::path& spool, bool& flag, std::string_view prefix,
                            std::string_view suffix);

// Fixed-point text with `decimals` digits after the point, independent of the process locale.
std::string fixed(double value, int decimals);

}  // namespace ov::pdf
