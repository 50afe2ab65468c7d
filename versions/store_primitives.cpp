#include "versions/store_primitives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/geometry/ascii_text.h"

namespace ov::orvagit {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Digit values of the lower-case hex digits, -1 for every other byte: a look-up, since the digits of a
// digest follow no pattern a branch predictor could learn.
constexpr std::array<signed char, 256> kHexValues = [] {
    std::array<signed char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                                             : -1);
    return table;
}();

int hexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

}  // namespace

WorkflowReply workflowOk(std::string message) { return {true, true, std::move(message), {}}; }
WorkflowReply workflowFail(std::string message) { return {true, false, std::move(message), {}}; }

std::string hexEncode(std::string_view bytes) {
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[2 * i] = kHexDigits[b >> 4];
        out[2 * i + 1] = kHexDigits[b & 0xF];
    }
    return out;
}

std::optional<std::string> hexDecode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out(text.size() / 2, '\0');
    int all = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hexValue(text[2 * i]);
        const int lo = hexValue(text[2 * i + 1]);
        all |= hi | lo;
        out[i] = static_cast<char>((hi << 4) | lo);
    }
    if (all < 0) return std::nullopt;
    return out;
}

std::optional<std::string> decodedField(std::string_view text) {
    if (text == "-") return std::string();
    return hexDecode(text);
}

std::string encodedField(std::string_view text) { return text.empty() ? std::string("-") : hexEncode(text); }

bool isLowerHexId(std::string_view text) {
    if (text.size() != 64) return false;
    // Two range tests per byte, with no early exit, which the compiler can run several bytes at a time.
    unsigned bad = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        bad |=
            static_cast<unsigned>(static_cast<unsigned char>(b - '0') > 9 && static_cast<unsigned char>(b - 'a') > 5);
    }
    return bad == 0;
}

std::optional<std::string> readText(const std::filesystem::path& path, std::size_t limit) {
    // Non-blocking open, so a FIFO planted under the name cannot stall the reader; it is refused by fstat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > limit) {
        ::close(fd);
        return std::nullopt;
    }
    // At most limit + 1 bytes: a file that grew past the limit after fstat is refused, not read whole. One
    // byte of room past the size fstat gave lets the first read find the end, without growing the text.
    const std::size_t cap = limit == SIZE_MAX ? limit : limit + 1;
    std::string text(std::min(cap, static_cast<std::size_t>(st.st_size) + 1), '\0');
    std::size_t have = 0;
    for (;;) {
        if (have == text.size()) {
            if (have >= cap) break;
            text.resize(std::min(cap, have + std::max<std::size_t>(4096, have / 2)));
        }
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (have > limit) return std::nullopt;
    text.resize(have);
    return text;
}

bool safeRelative(const std::filesystem::path& p) { return safeRelativeText(p.native()); }

bool safeRelativeText(std::string_view p) {
    // A POSIX path's text: no root, no empty last component, no "." or ".." component; repeated separators
    // inside do not form components, and then the path is lexically normal.
    if (p.empty() || p.front() == '/' || p.back() == '/') return false;
    for (std::size_t at = 0; at < p.size();) {
        const std::size_t end = std::min(p.find('/', at), p.size());
        const std::string_view part = p.substr(at, end - at);
        if (part == "." || part == "..") return false;
        at = p.find_first_not_of('/', end);
        if (at == std::string_view::npos) break;
    }
    return true;
}

bool safeBranch(std::string_view name) {
    if (name.empty() || name.size() > 80) return false;
    for (char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::filesystem::path pathFromUtf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string pathUtf8(const std::filesystem::path& p) {
    const std::string& s = p.native();
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

bool trackedExtension(const std::filesystem::path& p) { return trackedFileName(p.filename().native()); }

bool trackedFileName(std::string_view name) {
    static constexpr std::array<std::string_view, 10> kTracked = {".dwg", ".dxf",    ".ovbin", ".3dm", ".ctb",
                                                                  ".stb", ".ovplot", ".dwt",   ".lin", ".pat"};
    // The extension: from the last dot on, none when that dot starts the name (or for "." and "..").
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot);
    const auto sameLowered = [&](std::string_view t) {
        if (ext.size() != t.size()) return false;
        for (std::size_t i = 0; i < t.size(); ++i)
            if (lowerAscii(ext[i]) != t[i]) return false;
        return true;
    };
    return std::any_of(kTracked.begin(), kTracked.end(), sameLowered);
}

}  // namespace ov::orvagit
