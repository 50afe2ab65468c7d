// SHX font discovery: proposed folders, the bounded verifying walk, the header check and the cache folder.
// Every filesystem query reports through an error code; an entry whose own directory entry is a link is
// never added, examined or descended into.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "core/geometry/ascii_text.h"
#include "core/geometry/file_entries.h"
#include "text/shx/font_discovery.h"

namespace ov::shx {

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMinimumFileBytes = 25;
constexpr std::uintmax_t kMaximumFileBytes = 33554432;
constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kMinimumHeaderLine = 18;
constexpr std::size_t kLimitCeiling = 10000;
constexpr int kScanDepth = 5;
constexpr int kWineUsersDepth = 4;

std::string utf8(const fs::path& p) { return p.string(); }

std::string normalText(const fs::path& p) { return utf8(p.lexically_normal()); }

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// A folder, and not a link itself.
bool isRealFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

void addIfDirectory(std::vector<fs::path>& list, const fs::path& p) {
    std::error_code ec;
    if (!fs::is_directory(p, ec) || ec) return;
    if (isLink(p)) return;
    list.push_back(p);
}

// Size of a regular file that is not a link, when it lies in the SHX size range.
std::optional<std::uintmax_t> shxFileSize(const fs::path& file) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(st)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size < kMinimumFileBytes || size > kMaximumFileBytes) return std::nullopt;
    return size;
}

// The AutoCAD folders under one Program Files folder of the Wine prefix: only one level below "Autodesk".
void addProgramFiles(std::vector<fs::path>& list, const fs::path& base) {
    const fs::path autodesk = base / "Autodesk";
    if (!isRealFolder(autodesk)) return;
    std::error_code ec;
    fs::directory_iterator it(autodesk, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code entryEc;
        if (!fs::is_directory(it->symlink_status(entryEc)) || entryEc) continue;
        const std::string name = lowerAscii(utf8(it->path().filename()));
        if (!name.starts_with("autocad") && !name.starts_with("autodesk autocad")) continue;
        addIfDirectory(list, it->path() / "Fonts");
        addIfDirectory(list, it->path() / "Support");
    }
}

// Fonts and Support folders anywhere within four levels of the Wine users' "Autodesk" folder.
void addWineUsers(std::vector<fs::path>& list, const fs::path& autodesk) {
    if (!isRealFolder(autodesk)) return;
    addIfDirectory(list, autodesk / "Fonts");
    std::error_code ec;
    fs::recursive_directory_iterator it(autodesk, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entryEc;
        const fs::file_status st = it->symlink_status(entryEc);
        if (entryEc || !fs::is_directory(st)) continue;  // links and files alike
        const std::string name = lowerAscii(utf8(it->path().filename()));
        if (name == "fonts" || name == "support") {
            addIfDirectory(list, it->path());
            it.disable_recursion_pending();
        } else if (it.depth() >= kWineUsersDepth) {
            it.disable_recursion_pending();
        }
    }
}

}  // namespace

bool validShxHeader(const fs::path& file, std::string* header) {
    if (!shxFileSize(file)) return false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char bytes[kHeaderBytes];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const std::string_view text(bytes, got);
    if (got < 8 || !text.starts_with("AutoCAD-")) return false;
    const std::size_t end = text.find_first_of("\n\r\x1A");
    if (end == std::string_view::npos || end < kMinimumHeaderLine) return false;
    const std::string_view line = text.substr(0, end);
    const std::string lower = lowerAscii(std::string(line));
    if (lower.find("shapes") == std::string::npos && lower.find("unifont") == std::string::npos &&
        lower.find("bigfont") == std::string::npos)
        return false;
    if (header) *header = std::string(line);
    return true;
}

ScanResult scan(const std::vector<fs::path>& roots, std::size_t limit) {
    const std::size_t effective = std::clamp<std::size_t>(limit, 1, kLimitCeiling);
    ScanResult result;
    std::unordered_set<std::string> seen;
    for (const fs::path& root : roots) {
        if (!isRealFolder(root)) continue;
        std::error_code ec;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it.depth() >= kScanDepth) it.disable_recursion_pending();  // children would lie too deep
            std::error_code entryEc;
            const fs::file_status st = it->symlink_status(entryEc);
            if (entryEc || !fs::is_regular_file(st)) continue;
            if (lowerAscii(utf8(it->path().extension())) != ".shx") continue;
            if (++result.scanned > effective) {
                result.truncated = true;
                break;
            }
            const std::optional<std::uintmax_t> size = shxFileSize(it->path());
            std::string header;
            if (!size || !validShxHeader(it->path(), &header)) {
                ++result.rejected;
                continue;
            }
            if (!seen.insert(normalText(it->path())).second) continue;
            result.candidates.push_back({it->path(), utf8(it->path().filename()), *size, std::move(header)});
        }
        if (result.truncated) break;
    }
    std::sort(result.candidates.begin(), result.candidates.end(),
              [](const FontCandidate& a, const FontCandidate& b) { return a.name < b.name; });
    return result;
}

std::vector<fs::path> autoCadFontRoots() {
    std::vector<fs::path> list;
    if (const char* home = environment("HOME")) {
        const fs::path driveC = fs::path(home) / ".wine/drive_c";
        addProgramFiles(list, driveC / "Program Files");
        addProgramFiles(list, driveC / "Program Files (x86)");
        addWineUsers(list, driveC / "users" / "Autodesk");
    }
    if (const char* extra = environment("ORVALINE_SHX_SCAN_ROOT")) addIfDirectory(list, extra);

    std::vector<fs::path> unique;
    std::unordered_set<std::string> seen;
    for (fs::path& p : list)
        if (seen.insert(normalText(p)).second) unique.push_back(std::move(p));
    return unique;
}

fs::path userCacheRoot() {
    if (const char* data = environment("XDG_DATA_HOME")) return fs::path(data) / "orvaline" / "shx_cache";
    if (const char* home = environment("HOME")) return fs::path(home) / ".local/share/orvaline/shx_cache";

    // No home of our own: a folder in the shared temporary folder, which others could plant first. It is
    // used only when it is a real folder of this user that nobody else may enter.
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return {};
    const fs::path root = temp / ("orvaline-shx-cache-" + std::to_string(::geteuid()));
    return privateFolder(root) ? root : fs::path();
}

}  // namespace ov::shx
