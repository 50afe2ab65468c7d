// The LISP script registry: the bounded walk over the script folders, the record of each file, the header
// comment and the defined commands, and the key bindings.

#include "lisp/lisp_registry.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "bounded_file.h"
#include "core/geometry/ascii_text.h"
#include "lisp/lisp_evaluator.h"
#include "lisp_registry_internal.h"

namespace ov {

namespace fs = std::filesystem;

namespace lisp_registry {

std::uint64_t scriptId(std::string_view identity) {
    std::uint64_t h = 0x14650FB0739D0383ull;
    for (const char c : identity) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ull;
    }
    return h;
}

}  // namespace lisp_registry

namespace {

using lisp_registry::kMaxScriptBytes;

constexpr std::uint64_t kMaxEntries = 20000;
constexpr int kMaxLevel = 6;
constexpr std::size_t kMaxDescriptionLines = 16;
constexpr std::size_t kMaxDescriptionBytes = 2048;
constexpr std::string_view kProtectedMessage = "AutoCAD protected LISP binary; requires an unprotected source";

std::string pathUtf8(const fs::path& p) { return lisp_files::genericText(p); }

bool isRealFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

struct UserState {
    bool loaded = false;
    std::string keyBinding;
};

// The identity of a file: its path below its root (both made canonical), marked for roots after the first.
std::string identityText(const fs::path& root, const fs::path& file, std::size_t rootIndex) {
    std::error_code ec;
    fs::path relative = fs::relative(file, root, ec);
    std::string text = ec || relative.empty() ? pathUtf8(file) : pathUtf8(relative);
    return rootIndex == 0 ? text : "approved-appload:" + text;
}

LispScriptInfo buildRecord(const fs::path& file, std::string_view text) {
    LispScriptInfo info;
    info.path = file;
    info.displayName = pathUtf8(file.filename());
    info.commands = LispRegistry::extractCommands(text);
    info.description = LispRegistry::extractDescription(text);
    info.sourceBytes = text.size();
    if (lisp_registry::isProtectedText(text)) {
        info.isProtected = true;
        info.errorText = kProtectedMessage;
        return info;
    }
    std::size_t forms = 0;
    info.validSource = LispEvaluator::parseOnly(text, &info.errorText, &forms);
    info.formCount =
        static_cast<std::uint32_t>(std::min<std::size_t>(forms, std::numeric_limits<std::uint32_t>::max()));
    return info;
}

bool hasLspExtension(const fs::path& file) { return lowerAscii(file.extension().string()) == ".lsp"; }

}  // namespace

bool LispRegistry::scanRoots(const std::vector<fs::path>& roots, std::string* error) {
    std::error_code ec;
    if (roots.empty() || !fs::is_directory(roots.front(), ec)) {
        if (error) *error = "LISP directory does not exist";
        return false;
    }
    std::unordered_map<std::uint64_t, UserState> remembered;
    for (const LispScriptInfo& r : records_) remembered.try_emplace(r.id, UserState{r.loaded, r.keyBinding});
    records_.clear();

    std::uint64_t examined = 0;
    for (std::size_t rootIndex = 0; rootIndex < roots.size() && examined < kMaxEntries; ++rootIndex) {
        const fs::path& root = roots[rootIndex];
        if (!isRealFolder(root)) continue;
        std::error_code walkEc;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, walkEc);
        for (; !walkEc && it != fs::recursive_directory_iterator(); it.increment(walkEc)) {
            if (examined >= kMaxEntries) break;
            std::error_code entryEc;
            const fs::file_status st = it->symlink_status(entryEc);
            if (!entryEc && fs::is_symlink(st)) continue;  // never followed; the iterator does not enter it
            if (it.depth() == kMaxLevel) it.disable_recursion_pending();  // children would lie too deep
            ++examined;
            if (entryEc || !fs::is_regular_file(st) || !hasLspExtension(it->path())) continue;

            // One descriptor, no link, no blocking, at most 4 MiB read whatever the file claims.
            const lisp_files::BoundedFile file(it->path(), kMaxScriptBytes);
            std::string text;
            if (!file.ok() || !file.readAll(text)) continue;
            LispScriptInfo info = buildRecord(it->path(), text);
            info.id = lisp_registry::scriptId(identityText(root, it->path(), rootIndex));
            if (const auto found = remembered.find(info.id); found != remembered.end()) {
                info.loaded = found->second.loaded;
                info.keyBinding = found->second.keyBinding;
            }
            records_.push_back(std::move(info));
        }
    }
    std::sort(records_.begin(), records_.end(),
              [](const LispScriptInfo& a, const LispScriptInfo& b) { return a.displayName < b.displayName; });
    if (error) error->clear();
    return true;
}

bool LispRegistry::scan(const fs::path& root, std::string* error) { return scanRoots({root}, error); }

LispScriptInfo* LispRegistry::find(std::uint64_t id) {
    for (LispScriptInfo& r : records_)
        if (r.id == id) return &r;
    return nullptr;
}

const LispScriptInfo* LispRegistry::find(std::uint64_t id) const {
    for (const LispScriptInfo& r : records_)
        if (r.id == id) return &r;
    return nullptr;
}

bool LispRegistry::setLoaded(std::uint64_t id, bool loaded) {
    LispScriptInfo* r = find(id);
    if (!r) return false;
    r->loaded = loaded;
    return true;
}

bool LispRegistry::setKeyBinding(std::uint64_t id, std::string key) {
    LispScriptInfo* target = find(id);
    if (!target) return false;
    if (!key.empty())
        for (LispScriptInfo& r : records_)
            if (r.id != id && r.keyBinding == key) r.keyBinding.clear();
    target->keyBinding = std::move(key);
    return true;
}

const LispScriptInfo* LispRegistry::findByKeyBinding(std::string_view key) const {
    if (key.empty()) return nullptr;
    for (const LispScriptInfo& r : records_)
        if (r.loaded && r.keyBinding == key) return &r;
    return nullptr;
}

std::string LispRegistry::extractDescription(std::string_view source) {
    if (source.empty() || lisp_registry::isProtectedText(source)) return {};
    std::vector<std::string> kept;
    std::size_t total = 0;
    auto offer = [&](std::string_view line) {
        std::string_view text = trimAsciiSpace(line);
        while (!text.empty() && text.front() == ';') text.remove_prefix(1);
        text = trimAsciiSpace(text);
        const bool meaningful = std::any_of(text.begin(), text.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b >= 128 || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        });
        if (!meaningful) return;
        if (!kept.empty() && kept.back() == text) return;
        if (total + text.size() + 1 > kMaxDescriptionBytes) return;
        if (kept.size() >= kMaxDescriptionLines) return;
        kept.emplace_back(text);
        total += text.size() + 1;
    };

    bool inBlock = false;
    std::size_t pos = 0;
    while (pos < source.size() && kept.size() < kMaxDescriptionLines && total < kMaxDescriptionBytes) {
        const std::size_t lf = source.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? source.size() : lf;
        std::string_view line = source.substr(pos, end - pos);
        pos = lf == std::string_view::npos ? source.size() : lf + 1;
        if (line.empty()) continue;
        if (line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && isAsciiSpace(line.front())) line.remove_prefix(1);
        if (line.empty()) continue;
        if (inBlock) {
            const std::size_t close = line.find("|;");
            if (close == std::string_view::npos) {
                offer(line);
            } else {
                offer(line.substr(0, close));
                inBlock = false;
            }
        } else if (line.starts_with(";|")) {
            const std::string_view rest = line.substr(2);
            const std::size_t close = rest.find("|;");
            if (close == std::string_view::npos) {
                offer(rest);
                inBlock = true;
            } else {
                offer(rest.substr(0, close));
            }
        } else if (line.front() == ';') {
            offer(line);
        } else {
            break;  // the first line of code ends the header
        }
    }
    std::string out;
    for (const std::string& line : kept) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

std::vector<std::string> LispRegistry::extractCommands(std::string_view source) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    const std::size_t n = source.size();
    for (std::size_t open = source.find('('); open != std::string_view::npos; open = source.find('(', open + 1)) {
        std::size_t i = open + 1;
        while (i < n && isAsciiSpace(source[i])) ++i;
        if (n - i < 6 || !equalsIgnoreAsciiCase(source.substr(i, 5), "defun") || !isAsciiSpace(source[i + 5])) continue;
        i += 5;
        while (i < n && isAsciiSpace(source[i])) ++i;
        if (n - i < 3 || (source[i] != 'c' && source[i] != 'C') || source[i + 1] != ':') continue;
        const std::size_t start = i + 2;
        std::size_t end = start;
        while (end < n && !isAsciiSpace(source[end]) && source[end] != '(' && source[end] != ')') ++end;
        if (end == start) continue;
        std::string name = upperAscii(std::string(source.substr(start, end - start)));
        if (seen.insert(name).second) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace ov
