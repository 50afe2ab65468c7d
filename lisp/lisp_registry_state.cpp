// The registry's state file: the loaded flag and key binding of every script, by id.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "bounded_file.h"
#include "core/document/orvagit_files.h"
#include "core/document/staged_file.h"
#include "core/geometry/ascii_text.h"
#include "lisp/lisp_registry.h"
#include "lisp_registry_internal.h"

namespace ov {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "ORVALINE_LISP_STATE_V1";
constexpr std::uint64_t kMaxStateBytes = 4u << 20;
constexpr const char* kUnsupported = "unsupported LISP state file";

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string hex16(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 15];
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

namespace lisp_registry {

// A hexadecimal id as the C library reads one: leading white space, a sign (minus negates modulo 2^64), an
// optional 0x, digits up to the first other character. No value without a digit or beyond 64 bits.
std::optional<std::uint64_t> parseId(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && isAsciiSpace(field[i])) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    if (i + 2 < field.size() && field[i] == '0' && (field[i + 1] == 'x' || field[i + 1] == 'X') &&
        hexDigit(field[i + 2]) >= 0)
        i += 2;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < field.size() && hexDigit(field[i]) >= 0; ++i, ++digits) {
        if (value >> 60) return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(hexDigit(field[i]));
    }
    if (digits == 0) return std::nullopt;
    return negative ? 0 - value : value;
}

}  // namespace lisp_registry

bool LispRegistry::saveState(const fs::path& path, std::string* error) const {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(folder, ec);
    if (ec) {
        setError(error, "cannot create LISP state directory: " + ec.message());
        return false;
    }
    std::string text(kHeader);
    text += '\n';
    for (const LispScriptInfo& r : records_) {
        text += hex16(r.id);
        text += r.loaded ? "\t1\t" : "\t0\t";
        text += r.keyBinding;
        text += '\n';
    }

    // Written beside the file under a name of its own, synced, then moved over it in one rename.
    const std::string stem = "." + path.filename().string().substr(0, 200) + ".";
    std::optional<StagedFile> file;
    try {
        file.emplace(folder, [&] { return stem + orvagit::randomId().substr(0, 20) + ".tmp"; });
        file->keepModeOf(path);
    } catch (const std::system_error&) {
        setError(error, "cannot open LISP state for write");
        return false;
    }
    try {
        if (!orvagit::writeAll(file->fd(), text)) throw std::system_error(errno, std::generic_category());
        file->sync();
    } catch (const std::system_error&) {
        setError(error, "failed while writing LISP state");
        return false;
    }
    try {
        file->publish(path);
    } catch (const std::system_error& e) {
        setError(error, "cannot commit LISP state: " + e.code().message());
        return false;
    }
    orvagit::syncFolder(folder);
    setError(error, {});
    return true;
}

bool LispRegistry::loadState(const fs::path& path, std::string* error) {
    const lisp_files::BoundedFile file(path, kMaxStateBytes);
    if (!file.ok()) {
        // Nothing there yet (or nothing this user may read) is a first run; a link, a FIFO, a device or an
        // oversized file is not a state file.
        const int err = file.openError();
        if (err == ELOOP || err == EINVAL) {
            setError(error, kUnsupported);
            return false;
        }
        setError(error, {});
        return true;
    }
    std::string text;
    if (!file.readAll(text)) {
        setError(error, kUnsupported);
        return false;
    }
    const std::size_t firstEnd = text.find('\n');
    const std::string_view all(text);
    if (text.empty() || all.substr(0, firstEnd) != kHeader) {
        setError(error, kUnsupported);
        return false;
    }
    std::size_t pos = firstEnd == std::string_view::npos ? all.size() : firstEnd + 1;
    while (pos < all.size()) {
        const std::size_t lf = all.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? all.size() : lf;
        const std::string_view line = all.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t tab1 = line.find('\t');
        if (tab1 == std::string_view::npos || tab1 + 1 >= line.size()) continue;
        const std::size_t tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) continue;
        const std::optional<std::uint64_t> id = lisp_registry::parseId(line.substr(0, tab1));
        if (!id) continue;
        LispScriptInfo* r = find(*id);
        if (!r) continue;
        r->loaded = line.substr(tab1 + 1, tab2 - tab1 - 1) == "1" && r->validSource && !r->isProtected;
        r->keyBinding = std::string(line.substr(tab2 + 1));
    }
    setError(error, {});
    return true;
}

}  // namespace ov
