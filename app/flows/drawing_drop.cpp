/*
 * Turns a URI list, one entry per line, into distinct local drawing paths. The parser splits the
 * text and hands each line to a decoder that strips the file scheme and undoes percent escapes;
 * the result must then be rooted and carry a drawing extension. A line that fails a step is
 * skipped, so one bad entry does not cost the others. The disk is not consulted, so a returned
 * path may not exist.
 */
#include "app/flows/drawing_drop.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/geometry/ascii_text.h"

namespace ov::ui_common::drawing_drop {

namespace {

constexpr std::size_t kMaxText = 1048576;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool forbidden(unsigned char b) { return b == 0x00 || b == 0x0A || b == 0x0D; }

// The decoded path of one line, or nothing when the line is not a usable local file URI.
std::optional<std::string> localPath(std::string_view line) {
    constexpr std::string_view scheme = "file://";
    if (line.size() <= scheme.size() || line.substr(0, scheme.size()) != scheme) return std::nullopt;
    std::string_view rest = line.substr(scheme.size());
    if (rest.front() != '/') {
        constexpr std::string_view host = "localhost/";
        if (rest.substr(0, host.size()) != host) return std::nullopt;
        // Drops nine of the ten characters, so the slash stays as the root: localhost/a.dxf
        // becomes /a.dxf.
        rest.remove_prefix(host.size() - 1);
    }
    // Checked before decoding: a raw # or ? refuses the line, while a name holding one still comes
    // through as %23 or %3F.
    if (rest.find_first_of("#?") != std::string_view::npos) return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '%') {
            if (i + 2 >= rest.size()) return std::nullopt;  // fewer than two characters follow
            const int hi = hexValue(rest[i + 1]);
            const int lo = hexValue(rest[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            const unsigned char b = static_cast<unsigned char>(hi * 16 + lo);
            // The decoded byte needs its own test, as %0A would otherwise put a line break into
            // the path.
            if (forbidden(b)) return std::nullopt;
            path.push_back(static_cast<char>(b));
            i += 2;
        } else {
            if (forbidden(static_cast<unsigned char>(c))) return std::nullopt;
            path.push_back(c);
        }
    }
    return path;
}

}  // namespace

bool supported(const std::filesystem::path& path) {
    const std::string ext = ov::lowerAscii(path.extension().string());
    return ext == ".dwg" || ext == ".dxf" || ext == ".ovbin";
}

std::vector<std::filesystem::path> parseUriList(std::string_view text, std::size_t limit) {
    std::vector<std::filesystem::path> paths;
    if (text.empty() || text.size() > kMaxText) return paths;
    std::size_t begin = 0;
    // Only accepted paths count towards the limit; skipped lines and duplicates do not.
    while (begin < text.size() && paths.size() < limit) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        // For a last line without a newline this lands one past the end, which ends the loop.
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const std::optional<std::string> decoded = localPath(line);
        if (!decoded) continue;
        std::filesystem::path path(*decoded);
        if (!path.has_root_directory() || !supported(path)) continue;
        if (std::find(paths.begin(), paths.end(), path) != paths.end()) continue;
        paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace ov::ui_common::drawing_drop
