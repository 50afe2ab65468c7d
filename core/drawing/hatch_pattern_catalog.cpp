/*
 * Loads hatch patterns from PAT files into one process-wide catalog and hands out their line
 * families scaled and rotated. A file is checked, read whole into memory and parsed into a local
 * map before merge() takes lock_, so disk work never holds up lookups and a rejected file leaves
 * the catalog unchanged. ANSI31 is built in and always answered from code, whatever the loaded
 * files say.
 */
#include "core/drawing/hatch_pattern_catalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "core/drawing/hatch_pattern_edit.h"

namespace ov::pat {

namespace {

// 4 * 1048576 = 4194304 bytes; the text in messageFor() states the same limit and must change with
// it.
constexpr std::uint64_t kMaxFileBytes = 4u << 20;
constexpr const char* kBuiltinKey = "ANSI31";

enum class ReadResult { ok, notRegular, tooLarge, cannotOpen, badText };

// The standard ANSI31 definition, read as any PAT file line is.
const std::vector<HatchPatternLineDef>& builtinAnsi31() {
    // Parsed once, on first use; later calls return the same vector.
    static const std::vector<HatchPatternLineDef> lines = [] {
        HatchPatternLineDef def;
        if (!parseLine("45, 0,0, 0,3.175", def)) throw std::logic_error("built-in pattern does not parse");
        return std::vector<HatchPatternLineDef>{def};
    }();
    return lines;
}

bool regularNonSymlink(const std::filesystem::path& path) {
    struct stat st {};
    // lstat looks at the link itself, which stat would follow, so a link to a regular file is
    // refused here.
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads the whole file, bounded by the size limit whatever size the file reported before.
ReadResult readBytes(const std::filesystem::path& path, std::string& bytes) {
    struct stat st {};
    // A failed stat shares the tooLarge result, whose message also covers unreadable files.
    if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return ReadResult::tooLarge;
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return ReadResult::tooLarge;
    // No link followed and no blocking open, in case the file was swapped after the checks above.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return ReadResult::cannotOpen;
    ReadResult result = ReadResult::ok;
    // Asks the open descriptor, not the path, so the check applies to the very file that is read
    // below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) result = ReadResult::cannotOpen;
    bytes.clear();
    char buf[64 * 1024];
    while (result == ReadResult::ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = ReadResult::badText;
        // Zero is the end of the file and leaves the result ok; a negative count has just set
        // badText.
        if (n <= 0) break;
        // Tested before appending, so bytes never outgrows the limit: 64 full buffers make exactly
        // 4 MiB and pass, one byte more gives tooLarge.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes)
            result = ReadResult::tooLarge;
        else
            bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return result;
}

ReadResult readPatFile(const std::filesystem::path& path, PatternMap& parsed, Report& report) {
    if (!regularNonSymlink(path)) return ReadResult::notRegular;
    std::string bytes;
    const ReadResult r = readBytes(path, bytes);
    if (r != ReadResult::ok) return r;
    std::istringstream in(std::move(bytes));
    return parse(in, parsed, &report) ? ReadResult::ok : ReadResult::badText;
}

const char* messageFor(ReadResult r) {
    switch (r) {
        case ReadResult::notRegular: return "PAT file must be a regular, non-symlink file";
        case ReadResult::tooLarge: return "PAT file exceeds 4 MiB or is unreadable";
        case ReadResult::cannotOpen: return "Cannot open PAT file";
        case ReadResult::badText: return "Invalid or oversized PAT text";
        case ReadResult::ok: break;
    }
    return "";
}

}  // namespace

Catalog& Catalog::instance() {
    static Catalog catalog;
    return catalog;
}

std::vector<std::string> Catalog::names() const {
    // The built-in name comes first and is listed even when nothing is loaded; the loop skips a
    // loaded pattern of that name so it does not appear twice.
    std::vector<std::string> out{kBuiltinKey};
    const std::lock_guard<std::mutex> guard(lock_);
    out.reserve(patterns_.size() + 1);
    for (const auto& entry : patterns_)
        if (entry.first != kBuiltinKey) out.push_back(entry.first);
    return out;
}

// Overwrites patterns whose key is already present and returns how many there were. It takes lock_
// itself, and the mutex is not recursive, so callers must not hold it.
std::uint64_t Catalog::merge(const PatternMap& parsed) {
    std::uint64_t replaced = 0;
    const std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [k, pattern] : parsed) {
        auto [it, inserted] = patterns_.try_emplace(k);
        if (!inserted) ++replaced;
        it->second = pattern;
    }
    return replaced;
}

bool Catalog::loadFile(const std::filesystem::path& path, Report* report, std::string* error) {
    PatternMap parsed;
    Report fresh;
    const ReadResult r = readPatFile(path, parsed, fresh);
    // On failure only error is written; report and the catalog stay as they were.
    if (r != ReadResult::ok || fresh.accepted == 0) {
        if (error) *error = r != ReadResult::ok ? messageFor(r) : "PAT has no valid line patterns";
        return false;
    }
    fresh.replaced += merge(parsed);
    if (report) *report = fresh;
    return true;
}

void Catalog::loadDirectory(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return;
    std::vector<std::filesystem::path> files;
    // The error_code overloads end the scan on a failure instead of throwing; files found up to
    // then are still loaded.
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        if (key(p.extension().string()) == ".PAT" && regularNonSymlink(p)) files.push_back(p);
    }
    // Directory order is unspecified. Sorting fixes which file wins a shared name: with a.pat and
    // b.pat, b.pat is merged last and replaces the pattern from a.pat.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& p : files) {
        PatternMap parsed;
        Report report;
        // A file that fails is passed over without a report, and the rest still load.
        if (readPatFile(p, parsed, report) == ReadResult::ok && !parsed.empty()) merge(parsed);
    }
}

std::vector<HatchPatternLineDef> patternLines(std::string_view name, double scale, double angle) {
    // Bad numbers and unknown names both give an empty result, not an error. Scale must lie above
    // 0 and at most 1e9.
    if (!std::isfinite(scale) || scale <= 0.0 || scale > 1e9) return {};
    if (!std::isfinite(angle) || std::fabs(angle) > 1e9) return {};
    const std::string k = key(std::string(name));
    std::vector<HatchPatternLineDef> families;
    if (k == kBuiltinKey) {
        families = builtinAnsi31();
    } else {
        Catalog& catalog = Catalog::instance();
        const std::lock_guard<std::mutex> guard(catalog.lock_);
        const auto it = catalog.patterns_.find(k);
        if (it == catalog.patterns_.end()) return {};
        // Copied under the lock, because a merge on another thread may replace these lines once it
        // is released.
        families = it->second.lines;
    }
    // The angle arrives in degrees and is passed on in radians: 90 becomes pi / 2.
    return normalizeHatchPatternDefinitions(families, scale, angle * std::numbers::pi / 180.0);
}

}  // namespace ov::pat
