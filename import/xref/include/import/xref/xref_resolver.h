#pragma once
// Turns the path a drawing recorded for one external reference into one existing file, or says why not. The
// ladder: the recorded absolute path, the host folder, the search roots, the longest surviving tail of an
// absolute (or drive-letter) path under those folders, and last a search by file name. Two distinct files at
// the deciding rung make the result ambiguous. Only read-only file-system queries, each with an error code.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ov {

class XrefPathIndex;

enum class XrefResolveMethod : std::uint8_t {
    NONE = 0,
    RECORDED_ABSOLUTE = 1,
    HOST_RELATIVE = 2,
    SEARCH_ROOT_RELATIVE = 3,
    FILENAME_RECOVERY = 4,
    RELOCATED_RELATIVE = 5,
};

// CYCLE is never produced here: it exists for the callers and the trace lines.
enum class XrefResolveStatus : std::uint8_t { RESOLVED = 0, MISSING = 1, CYCLE = 2, INVALID = 3, AMBIGUOUS = 4 };

struct XrefResolution {
    std::filesystem::path recorded;
    std::filesystem::path resolved;  // weakly canonical; empty unless RESOLVED
    XrefResolveStatus status = XrefResolveStatus::MISSING;
    XrefResolveMethod method = XrefResolveMethod::NONE;
    // Every candidate examined, lexically normal, as generic UTF-8 text (long recorded paths make thousands of
    // candidates of thousands of components: text keeps them cheap), each once, in the order examined.
    std::vector<std::string> attempts;
    std::vector<std::filesystem::path> recoveryMatches;  // distinct files of a deciding recovery rung
};

struct XrefResolveOptions {
    std::vector<std::filesystem::path> searchRoots;  // empty entries are skipped
    std::uint32_t maxSearchDepth = 3;                // folder levels below a walk folder; 0: the folder only
    bool allowFilenameRecovery = true;               // both the relocation and the file-name rungs
    XrefPathIndex* pathIndex = nullptr;              // not owned; replaces the folder walk when set
};

// Recorded paths longer than this many bytes, or holding a NUL byte, are INVALID: no file system takes them.
inline constexpr std::size_t kMaxXrefPathBytes = 4096;

class XrefResolver {
public:
    static XrefResolution resolve(const std::filesystem::path& recorded, const std::filesystem::path& hostFolder,
                                  const XrefResolveOptions& options);
};

// "NONE", "RECORDED_ABSOLUTE", ...; "UNKNOWN" for any other value.
const char* xrefResolveMethodName(XrefResolveMethod method);

// The identity key of a file: its "posix:" device-and-inode key when it can be examined, else its normalised
// path text. Two paths of one file (links, detours) give one key; empty only for an empty path.
std::string xrefCacheKey(const std::filesystem::path& path);

// The weakly canonical form, or the lexically normal form when that query fails.
std::filesystem::path xrefWeakCanonical(const std::filesystem::path& path);

// A regular file, links followed; anything whose status cannot be read is not.
bool xrefIsFile(const std::filesystem::path& path);

}  // namespace ov
