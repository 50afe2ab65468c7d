// The recent drawings file: reading, writing and updating the list.

#include "app/flows/recent_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "app/kit/ui_settings.h"

namespace ov::linux_ui {
namespace {

namespace fs = std::filesystem;

// Takes lowercase digits only, which is what saveRecentPaths writes; an uppercase digit gives -1
// and voids its line.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The line's path, or an empty one when the line does not count.
fs::path decodeLine(std::string_view line) {
    if (line.size() < 2 || line.size() > kRecentLineLimit || line.size() % 2 != 0) return {};
    std::string bytes;
    bytes.reserve(line.size() / 2);
    for (std::size_t i = 0; i < line.size(); i += 2) {
        const int hi = hexValue(line[i]), lo = hexValue(line[i + 1]);
        if (hi < 0 || lo < 0) return {};
        // Two digits make one byte: "2f" gives 2 * 16 + 15 = 47, a slash.
        const char b = static_cast<char>(hi * 16 + lo);
        if (b == '\0') return {};
        bytes.push_back(b);
    }
    // Normalized before it is compared, so "/a/./b.dwg" and "/a/b.dwg" count as one entry in
    // addOnce.
    fs::path path = fs::path(bytes).lexically_normal();
    return isRecentDrawingPath(path) ? path : fs::path{};
}

// Appends the path unless it is already listed.
bool addOnce(std::vector<fs::path>& list, const fs::path& path) {
    if (std::find(list.begin(), list.end(), path) != list.end()) return false;
    list.push_back(path);
    return true;
}

// write may take only part of the text, so each round goes on behind the bytes already written; a
// call interrupted by a signal is repeated.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Missing (or not examinable) or a regular file: what may be replaced.
bool replaceable(const fs::path& file, bool missingCounts) {
    // symlink_status does not follow links, so a symbolic link is not a regular file here and is
    // refused. A file whose status cannot be read passes only with missingCounts; one that is
    // plainly absent passes either way.
    std::error_code ec;
    const fs::file_status s = fs::symlink_status(file, ec);
    if (ec || !fs::exists(s)) return missingCounts || s.type() == fs::file_type::not_found;
    return fs::is_regular_file(s);
}

}  // namespace

// Judges the text of the path alone, without touching the disk: it must start at the root and end
// in a known extension, in either case.
bool isRecentDrawingPath(const fs::path& path) {
    if (path.empty() || !path.has_root_directory()) return false;
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {".ovbin", ".dwg", ".dxf", ".3dm", ".svg", ".pdf", ".ai"})
        if (ext == known) return true;
    return false;
}

// The list runs from newest to oldest. An earlier entry for the same path is removed before the
// insert, so reopening a drawing moves it to the front, and the resize drops the oldest ones.
void recordRecentPath(std::vector<fs::path>& paths, const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return;
    const fs::path normal = absolute.lexically_normal();
    if (!isRecentDrawingPath(normal)) return;
    paths.erase(std::remove(paths.begin(), paths.end(), normal), paths.end());
    paths.insert(paths.begin(), normal);
    if (paths.size() > kRecentPathLimit) paths.resize(kRecentPathLimit);
}

std::vector<fs::path> parseRecentPaths(std::string_view text) {
    std::vector<fs::path> list;
    std::size_t pos = 0;
    while (pos < text.size() && list.size() < kRecentPathLimit) {
        // Without a further line feed, find gives npos and min turns it into the text's end, so an
        // unfinished last line is still decoded.
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const fs::path path = decodeLine(text.substr(pos, end - pos));
        if (!path.empty()) addOnce(list, path);
        pos = end + 1;
    }
    return list;
}

std::vector<fs::path> loadRecentPaths(const fs::path& file) {
    // Opened without blocking (a FIFO under the name would wait for a writer for ever) and read only when it
    // is a regular file (a link to /dev/zero would be one endless line), at most its first MiB.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    std::string text;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    while (ok && text.size() <= kRecentFileLimit) {
        char buffer[65536];
        // Asks for up to one byte beyond the limit; that extra byte tells a file that is too long
        // from one that fits exactly.
        const std::size_t want = std::min(sizeof buffer, kRecentFileLimit + 1 - text.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A read error drops what was read before it, too.
    if (!ok) return {};
    if (text.size() > kRecentFileLimit) {
        // Cut at the limit: the line the cut runs through is not whole.
        text.resize(kRecentFileLimit);
        const std::size_t lastFeed = text.rfind('\n');
        text.resize(lastFeed == std::string::npos ? 0 : lastFeed + 1);
    }
    return parseRecentPaths(text);
}

// The list goes into a temporary file that is then renamed over the old one, so a reader finds
// either the old list or the whole new one. On failure the old file stays as it was.
bool saveRecentPaths(const fs::path& file, const std::vector<fs::path>& paths) {
    std::error_code ec;
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), ec);
        if (ec) return false;
    }
    if (!replaceable(file, false)) return false;

    std::vector<fs::path> written;
    std::string text;
    static const char* const digits = "0123456789abcdef";
    for (const fs::path& p : paths) {
        if (written.size() >= kRecentPathLimit) break;
        const fs::path normal = p.lexically_normal();
        if (!isRecentDrawingPath(normal) || !addOnce(written, normal)) continue;
        for (const char c : normal.native()) {
            const auto b = static_cast<unsigned char>(c);
            // A slash is 47: 47 >> 4 is 2 and 47 & 15 is 15, giving "2f". Hex also keeps a line
            // feed inside a file name from splitting its line.
            text.push_back(digits[b >> 4]);
            text.push_back(digits[b & 0xF]);
        }
        text.push_back('\n');
    }

    // Created beside the target because rename cannot cross file systems; mkstemp replaces the six
    // X in place.
    std::string temp = file.native() + ".new.XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    // Synced before the rename, so that the name does not come to stand for data that has not
    // reached the disk.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    // The target is checked again since it may have changed during the write.
    if (ok && replaceable(file, true) && ::rename(temp.c_str(), file.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

fs::path recentPathsFile() { return uiSettingsPath().parent_path() / "recent_paths.v1"; }

}  // namespace ov::linux_ui
