#include "versions/store_primitives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/geometry/ascii_text.h"

namespace ov::orvagit {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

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
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hexValue(text[2 * i]);
        const int lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<char>((hi << 4) | lo);
    }
    return out;
}

std::optional<std::string> decodedField(std::string_view text) {
    if (text == "-") return std::string();
    return hexDecode(text);
}

std::string encodedField(std::string_view text) { return text.empty() ? std::string("-") : hexEncode(text); }

bool isLowerHexId(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (hexValue(c) < 0) return false;
    return true;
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
    // At most limit + 1 bytes: a file that grew past the limit after fstat is refused, not read whole.
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t have = 0;
    const std::size_t cap = limit == SIZE_MAX ? limit : limit + 1;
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

bool safeRelative(const std::filesystem::path& p) {
    if (p.empty() || p.has_root_directory() || p.has_root_name()) return false;
    for (const auto& part : p) {
        const std::string& s = part.native();
        if (s.empty() || s == "." || s == "..") return false;
    }
    return p.lexically_normal().compare(p) == 0;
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

bool trackedExtension(const std::filesystem::path& p) {
    static constexpr std::array<std::string_view, 10> kTracked = {".dwg", ".dxf",    ".ovbin", ".3dm", ".ctb",
                                                                  ".stb", ".ovplot", ".dwt",   ".lin", ".pat"};
    const std::string ext = lowerAscii(p.extension().native());
    if (ext.empty()) return false;
    for (std::string_view t : kTracked)
        if (ext == t) return true;
    return false;
}

}  // namespace ov::orvagit
