// The built-in file browser's model: listing one folder for a file action, its order, the selection and the
// name field. Everything runs on the UI thread inside a key or click handler, so the listing stops at
// kMaxEntries rows.

#include "app/flows/file_browser.h"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace ov::linux_ui {

namespace fs = std::filesystem;

namespace {

// The last component of a listed path, without a copy (listed paths are folder / name).
std::string_view nameOf(const fs::path& path) {
    const std::string& s = path.native();
    const std::size_t slash = s.find_last_of('/');
    return slash == std::string::npos ? std::string_view(s) : std::string_view(s).substr(slash + 1);
}

bool isDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Absolute and lexically normal, with no trailing separator (so the parent of "/a/b/" is "/a"); empty when
// the working folder cannot be read.
fs::path absoluteFolder(const fs::path& target) {
    std::error_code ec;
    fs::path absolute = fs::absolute(target, ec);
    if (ec || absolute.empty()) return {};
    absolute = absolute.lexically_normal();
    if (!absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();
    return absolute;
}

}  // namespace

bool fileBrowserEntryBefore(const FileBrowserEntry& a, const FileBrowserEntry& b) {
    if (a.isDirectory != b.isDirectory) return a.isDirectory;
    // char_traits<char> compares as unsigned bytes, a prefix first.
    return nameOf(a.path) < nameOf(b.path);
}

bool NativeFileBrowser::fileVisible(PendingFileAction pending, const fs::path& path) {
    return ov::linux_ui::fileVisible(pending, path);
}

void NativeFileBrowser::begin(PendingFileAction pending, const fs::path& start) {
    active = true;
    action = pending;
    typedName.clear();
    message.clear();
    fs::path from = start;
    if (!from.empty() && !isDirectory(from)) from = from.parent_path();
    if (from.empty()) {
        std::error_code ec;
        from = fs::current_path(ec);
    }
    navigate(from);
}

void NativeFileBrowser::navigate(const fs::path& target) {
    // 1.
    fs::path wanted = target;
    if (wanted.empty()) {
        std::error_code ec;
        wanted = fs::current_path(ec);
    }
    // 2.
    const fs::path absolute = wanted.empty() ? fs::path() : absoluteFolder(wanted);
    if (absolute.empty() || !isDirectory(absolute)) {
        message = "Cannot access directory";
        return;
    }
    // 3. A folder the process may not read lists empty without an error.
    std::vector<FileBrowserEntry> listed;
    bool failed = false;
    std::error_code ec;
    fs::directory_iterator it(absolute, fs::directory_options::skip_permission_denied, ec);
    if (ec) failed = true;
    for (const fs::directory_iterator end; !failed && it != end;) {
        const fs::directory_entry& entry = *it;
        // The record's type when it knows one that is not a link, else the target's (a broken link errs).
        std::error_code typeError;
        if (entry.is_directory(typeError)) {
            listed.push_back({entry.path(), true});
        } else if (!typeError && entry.is_regular_file(typeError) && !typeError && fileVisible(action, entry.path())) {
            listed.push_back({entry.path(), false});
        }
        // The rest of a huge folder is dropped, in the order the folder delivers it.
        if (listed.size() >= kMaxEntries) break;
        it.increment(ec);
        if (ec) failed = true;
    }
    // 4-5.
    std::sort(listed.begin(), listed.end(), fileBrowserEntryBefore);
    entries = std::move(listed);
    folder = absolute;
    scroll = 0;
    selected = -1;
    message = failed ? "Directory partially readable" : "";
}

void NativeFileBrowser::select(std::int64_t index) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= entries.size()) return;
    selected = static_cast<std::int32_t>(index);
    typedName = std::string(nameOf(entries[static_cast<std::size_t>(index)].path));
}

void NativeFileBrowser::close() {
    active = false;
    entries.clear();
}

void NativeFileBrowser::moveSelection(int step, std::uint64_t visible) {
    if (entries.empty()) return;
    const std::int64_t last = static_cast<std::int64_t>(entries.size()) - 1;
    const std::int64_t next = selected < 0 ? 0 : std::clamp<std::int64_t>(selected + step, 0, last);
    select(next);
    const auto row = static_cast<std::uint64_t>(next);
    visible = std::max<std::uint64_t>(visible, 1);
    if (row < scroll)
        scroll = row;
    else if (row >= scroll + visible)
        scroll = row - visible + 1;
}

void NativeFileBrowser::scrollBy(std::int64_t rows, std::uint64_t visible) {
    const std::uint64_t count = entries.size();
    const std::uint64_t most = count > visible ? count - visible : 0;
    std::int64_t next = static_cast<std::int64_t>(std::min(scroll, most)) + rows;
    next = std::clamp<std::int64_t>(next, 0, static_cast<std::int64_t>(most));
    scroll = static_cast<std::uint64_t>(next);
}

void NativeFileBrowser::eraseLastCharacter() {
    if (typedName.empty()) return;
    std::size_t end = typedName.size() - 1;
    // Back over continuation bytes to the character's lead byte.
    while (end > 0 && (static_cast<unsigned char>(typedName[end]) & 0xC0) == 0x80) --end;
    typedName.erase(end);
}

void NativeFileBrowser::appendTyped(const std::string& text) {
    // DEL counts as a control byte too: no file name wants it.
    for (char c : text)
        if (static_cast<unsigned char>(c) > 0x1F && static_cast<unsigned char>(c) != 0x7F) typedName += c;
}

void NativeFileBrowser::typeFolderPath() {
    typedName = folder.string();
    if (typedName.empty() || typedName.back() != '/') typedName += '/';
}

fs::path NativeFileBrowser::target() const {
    if (typedName.empty()) return {};
    const fs::path typed(typedName);
    return typed.has_root_directory() ? typed : folder / typed;
}

}  // namespace ov::linux_ui
