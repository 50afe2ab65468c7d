#pragma once
// Whole-file publication: a new file is written beside its target, synced and renamed over it in one step,
// so a reader sees the old file or the complete new one and a failure leaves the old file byte for byte as
// it was. The native save and the saves by file type share it. Failures of the system calls are thrown as
// std::system_error carrying errno, so each caller words its own message.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

// The refusals of every whole-file writer, checked on the target itself (links not followed).
inline constexpr const char* kNotARegularFile = "cannot replace something that is not a regular file";
inline constexpr const char* kSymbolicLinkTarget = "Refusing to replace a symbolic link";

// What a link at the target means to a writer: its rename replaces the link itself (never what it names), or
// the writer leaves links alone.
enum class LinkAtTarget { Replace, Refuse };

// The refusals of writeTarget beyond kNotARegularFile; a read-only one is followed by ": " and why.
inline constexpr const char* kReadOnlyTarget = "Refusing to replace a read-only file";
inline constexpr const char* kLinkToNothing = "Refusing to write through a symbolic link that names no file";

// Where a drawing saved or exported as `target` is written, one policy for every such writer: a symbolic link
// is followed, through any chain of links, to the file it names, which is replaced while the link stays as it
// was; a target that does not exist is created. Refused, with the reason: a link that names no file (or
// loops), a target that is not a regular file, and a read-only one, which the user may not write or whose
// permissions allow no writing at all (binding even a user the system lets write anything). Otherwise nothing,
// with *file set to the path to replace: the target itself, or where its links end.
std::optional<std::string> writeTarget(const std::filesystem::path& target, std::filesystem::path& file);

// How a writer names its output in its messages, one phrase per step that can fail: each is followed by
// ": " and the reason the system gave.
struct WholeFileWords {
    const char* create;  // the file beside the target could not be made
    const char* write;   // the content could not be written or made durable
    const char* commit;  // the file could not be renamed over the target
};

// "<words>: <reason of err>", the form of every failure of a whole-file writer.
std::string failureOf(const char* words, int err);

// Writes the whole file the user named `target` under writeTarget's policy: a new file beside where the
// target's links end, with the replaced file's permission bits, filled by `fill` (nothing, or the failure
// it met, already worded), synced and renamed over it. Nothing, or the message of the refusal or failure;
// on any failure the old file stays byte for byte and nothing is left beside it.
std::optional<std::string> writeWholeFile(const std::filesystem::path& target, const WholeFileWords& words,
                                          const std::function<std::optional<std::string>(int fd)>& fill);
// The same for content already held in memory.
std::optional<std::string> writeWholeFile(const std::filesystem::path& target, const WholeFileWords& words,
                                          std::string_view bytes);

// The refusal of a target that a new file must not take the place of: a folder, device, FIFO or socket (the
// rename would remove it, or the writer would block on it), and a symbolic link when `links` says so. Nothing
// for a missing target or a regular file.
std::optional<std::string> replaceRefusal(const std::filesystem::path& target, LinkAtTarget links);

// Buffered, seekable output straight to a file descriptor (256 KiB). The first failing system call leaves
// the stream bad, its errno kept in error(). The descriptor stays the caller's.
class FdOutputBuffer final : public std::streambuf {
public:
    explicit FdOutputBuffer(int fd);

    // The errno of the first failing call; 0 while none failed.
    int error() const { return error_; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    bool flushBuffer();

    int fd_;
    std::vector<char> buffer_;
    off_t base_ = 0;  // file offset of the buffer's first byte
    int error_ = 0;
};

// The file being written, opened for reading and writing. Where the file system allows it, it has no name
// until it is published (O_TMPFILE), so a process killed while writing leaves nothing behind; elsewhere it is
// created exclusively (O_EXCL, O_NOFOLLOW) under a hidden name from the start. The name, made by
// `hiddenName` (asked again on a clash), is the one it is linked under for the rename; `unnamed` false asks
// for the named form at once (for writers that take a path). Unless the rename consumed it, the name is
// removed again when the object goes.
class StagedFile {
public:
    StagedFile(const std::filesystem::path& folder, std::function<std::string()> hiddenName, bool unnamed = true);
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    int fd() const { return fd_; }
    // Empty while the file has no name.
    const std::filesystem::path& path() const { return path_; }

    // Gives the file the permission bits of `target` when that is an existing regular file (not followed
    // through a link); a new file keeps the default bits (0666 less the umask).
    void keepModeOf(const std::filesystem::path& target);
    // Flushes the content to stable storage.
    void sync();
    // Names an unnamed file, closes it and renames it over target; with replace false only while target is
    // free (decided by the file system in one step), else EEXIST is thrown and the file is removed.
    void publish(const std::filesystem::path& target, bool replace = true);

private:
    void linkUnderHiddenName();

    std::filesystem::path folder_;
    std::function<std::string()> hiddenName_;
    std::filesystem::path path_;  // empty while the file has no name
    int fd_ = -1;
    bool renamed_ = false;
};

// Syncs a folder after a rename in it. A folder that cannot be opened, or a file system that cannot sync a
// folder at all (EINVAL), is passed over; any other failure is thrown.
void syncFolder(const std::filesystem::path& folder);

}  // namespace ov
