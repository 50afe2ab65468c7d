// The print presets file: reading it whole under its limits, and publishing a new version through a synced
// ".partial" sibling renamed over it.

#include "app/print/print_presets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>

namespace ov::ui_common::print_presets {

namespace fs = std::filesystem;

namespace {

// Always returns false, so a caller can report and leave in one statement. The error pointer may
// be null when the reason is not wanted.
bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

// Returns -1 for anything that is not a hex digit. Both letter cases are read, although hex writes
// upper case only.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The shortest general form with 17 significant digits: 100 stays 100, 0.1 is 0.10000000000000001.
std::string number17(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// On Linux the descriptor is released even when close is interrupted, so EINTR counts as closed. A
// retry could close a descriptor that another thread has just been given.
bool closeFd(int fd) { return ::close(fd) == 0 || errno == EINTR; }

// write may take fewer bytes than offered, so the view is advanced by what was accepted until
// nothing is left. An interrupted call is repeated; a result of 0 counts as failure, which keeps
// the loop from spinning.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The folder entry of the rename reaches the disk too, so a power cut leaves the old file or the new one.
void syncFolder(const fs::path& folder) {
    // A path without a folder part means the current directory. Failures here are not reported:
    // the rename has already happened, and store still returns true.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Missing is kept apart from Refused because load turns the first into an empty set and the second
// into an error.
enum class ReadResult { Ok, Missing, Refused };

// The whole file's bytes under the reader's limits.
ReadResult readPresetFile(const fs::path& path, std::string& bytes, std::string* error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return ReadResult::Missing;
    // lstat looks at the entry itself, so a symlink is refused here and not followed to its
    // target.
    if (S_ISLNK(info.st_mode) || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes) {
        fail(error, "Unsafe or oversized preset file");
        return ReadResult::Refused;
    }
    // O_NOFOLLOW makes the open fail with ELOOP if a symlink has taken the file's place.
    // O_NONBLOCK keeps a FIFO put there from blocking the open until a writer appears.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        fail(error, errno == ELOOP ? "Unsafe or oversized preset file" : "Cannot read print presets");
        return ReadResult::Refused;
    }
    // The entry may have changed between the two looks: the open file itself must be a small regular file.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        static_cast<std::uint64_t>(opened.st_size) > kMaxFileBytes) {
        ::close(fd);
        fail(error, "Unsafe or oversized preset file");
        return ReadResult::Refused;
    }
    bytes.clear();
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            fail(error, "Print preset read failed");
            return ReadResult::Refused;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
        // The size is checked after each chunk, so a growing file can exceed the limit in memory
        // by no more than one 8192-byte chunk.
        if (bytes.size() > kMaxFileBytes) {  // grew while being read
            ::close(fd);
            fail(error, "Unsafe or oversized preset file");
            return ReadResult::Refused;
        }
    }
    ::close(fd);
    return ReadResult::Ok;
}

// The presets of a file's text; false with the reason.
bool parsePresets(std::string_view text, PresetSet& out, std::string* error) {
    std::vector<std::string_view> lines;
    for (;;) {
        const std::size_t feed = text.find('\n');
        // When no newline is left, feed is npos and substr takes the rest. At least one line is
        // therefore stored even for empty text, which makes front() below valid.
        lines.push_back(text.substr(0, feed));
        if (feed == std::string_view::npos) break;
        text.remove_prefix(feed + 1);
    }
    const bool v1 = lines.front() == kHeaderV1;
    if (!v1 && lines.front() != kHeaderV2) return fail(error, "Unknown print preset format");
    PresetSet presets;
    std::size_t count = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // Text written by store ends in a newline, so the split leaves an empty last piece. Blank
        // lines are skipped and do not count towards the limit.
        if (line.empty()) continue;
        if (++count > kMaxPresets) return fail(error, "Too many print presets");
        const std::size_t tab1 = line.find('\t');
        // An entry is hex name, tab, hex queue, tab, then numbers separated by spaces, such as "0
        // 1 1 50 10 0 1" for paper, landscape, fixed scale, denominator, margin, sides and copies.
        // If the first tab is missing, npos carries over, so one test covers both.
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) return fail(error, "Invalid print preset entry");
        std::istringstream in{std::string(line.substr(tab2 + 1))};
        // The classic locale makes the decimal point a dot here whatever the global C++ locale is.
        in.imbue(std::locale::classic());
        long long paper = 0, landscape = 0, fixed = 0;
        double denominator = 0.0, margin = 0.0;
        if (!(in >> paper >> landscape >> fixed >> denominator >> margin))
            return fail(error, "Invalid print preset entry");
        // The first format has no sides or copies, so its entries keep these defaults, which pass
        // valid().
        long long sides = 0, copies = 1;
        if (!v1) {
            constexpr long long kMax32 = std::numeric_limits<std::uint32_t>::max();
            // The range is tested while the values are still 64-bit. Cast first, 4294967297 copies
            // would become 1 and look acceptable.
            if (!(in >> sides >> copies) || sides < 0 || sides > kMax32 || copies < 0 || copies > kMax32)
                return fail(error, "Invalid duplex or copies in print preset");
        }
        in >> std::ws;
        // Anything but white space after the last number rejects the whole file, so a longer entry
        // is not read with its end ignored.
        if (in.peek() != std::char_traits<char>::eof()) return fail(error, "Print preset trailing data");
        const std::optional<std::string> name = unhex(line.substr(0, tab1));
        const std::optional<std::string> queue = unhex(line.substr(tab1 + 1, tab2 - tab1 - 1));
        if (!name || !queue || !validName(*name)) return fail(error, "Invalid preset name or UTF-8 payload");
        Preset p;
        // The mask alone would turn paper 256 into 0. That is harmless only because inRange below
        // tests the unmasked numbers, so both checks have to stay.
        p.paper = static_cast<PrintPaperSize>(paper & 0xFF);
        p.landscape = static_cast<std::uint8_t>(landscape & 0xFF);
        p.fixedScale = static_cast<std::uint8_t>(fixed & 0xFF);
        p.scaleDenominator = denominator;
        p.marginMm = margin;
        p.queue = *queue;
        p.sides = static_cast<std::uint32_t>(sides);
        p.copies = static_cast<std::uint32_t>(copies);
        const bool inRange =
            paper >= 0 && paper <= 4 && (landscape == 0 || landscape == 1) && (fixed == 0 || fixed == 1);
        // A repeated name is an error, not an overwrite, so no entry is lost silently when the set
        // is stored again.
        if (!inRange || !valid(p) || presets.count(*name) != 0) return fail(error, "Invalid or duplicate print preset");
        presets.emplace(*name, std::move(p));
    }
    // The caller's set is replaced only after every line has passed; on failure it keeps its
    // earlier content.
    out = std::move(presets);
    return true;
}

}  // namespace

// An unset variable and an empty one are treated alike. With neither XDG_CONFIG_HOME nor HOME, the
// result is a bare file name in the current directory, the case where store and syncFolder see an
// empty folder.
fs::path defaultPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) return fs::path(config) / "orvaline" / "print_presets.tsv";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".config" / "orvaline" / "print_presets.tsv";
    return "orvaline-print-presets.tsv";
}

// Names and queues are stored as hex so that no byte in them can be taken for the tab or newline
// that separates fields and entries.
std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, a byte above 127 would be negative and the shift would give a
        // negative index.
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// Reverses hex: "4A" gives 4*16+10=74, the letter J. An odd length or a character that is not a
// hex digit yields nullopt, while empty text yields an empty string, which parsePresets accepts
// for a queue but not for a name.
std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

bool validName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        // Refuses control characters and both slashes. Bytes from 128 up pass, as multi-byte
        // characters need, and the unsigned cast keeps them from counting as below 32.
        if (b < 32 || b == 127 || b == '/' || b == '\\') return false;
    }
    return true;
}

// The single range check for presets read from disk and presets about to be written, so store does
// not produce an entry that parsePresets would refuse on these grounds.
bool valid(const Preset& p) {
    return static_cast<int>(p.paper) <= 4 && p.landscape <= 1 && p.fixedScale <= 1 &&
           std::isfinite(p.scaleDenominator) && p.scaleDenominator > 0.0 && p.scaleDenominator <= 1e9 &&
           std::isfinite(p.marginMm) && p.marginMm >= 0.0 && p.marginMm <= 100.0 && p.queue.size() <= kMaxQueueBytes &&
           p.sides <= 2 && p.copies >= 1 && p.copies <= 999;
}

bool load(const fs::path& path, PresetSet& presets, std::string* error) {
    std::string bytes;
    switch (readPresetFile(path, bytes, error)) {
        case ReadResult::Missing:
            // A missing file is the normal first-run state: an empty set and success, with any old
            // error text removed.
            presets.clear();
            if (error) error->clear();
            return true;
        case ReadResult::Refused: return false;
        case ReadResult::Ok: break;
    }
    if (!parsePresets(bytes, presets, error)) return false;
    if (error) error->clear();
    return true;
}

// Writes the complete set, not a change to it: presets absent from the argument disappear from the
// file. Until the rename succeeds, the existing file is untouched.
bool store(const fs::path& path, const PresetSet& presets, std::string* error) {
    if (presets.size() > kMaxPresets) return fail(error, "Print preset limit exceeded");
    const fs::path folder = path.parent_path();
    struct stat info {};
    // Both the file and its immediate folder are checked. A rename over a symlink would replace
    // the link itself and leave its target as it was.
    if ((::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) ||
        (!folder.empty() && ::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)))
        return fail(error, "Symlinked preset destination");
    std::error_code ec;
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder, ec)) return fail(error, "Cannot create print preset folder");
    }
    fs::path partial = path;
    partial += ".partial";
    if (::lstat(partial.c_str(), &info) == 0) return fail(error, "Preset temporary file already exists");
    // O_EXCL: a sibling that appeared since the look above is never written through.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(error, errno == EEXIST ? "Preset temporary file already exists" : "Cannot write print presets");
    // Shared exit for failures while fd is open: it closes and removes the sibling, which would
    // otherwise make the next store stop at the check above. It must not be used after closeFd,
    // since fd is no longer ours then.
    auto discard = [&](const char* message) {
        ::close(fd);
        ::unlink(partial.c_str());
        return fail(error, message);
    };
    std::string text(kHeaderV2);
    text += '\n';
    for (const auto& [name, p] : presets) {
        // One bad entry abandons the whole write, and the old file remains.
        if (!validName(name) || !valid(p)) return discard("Invalid preset payload");
        text += hex(name) + '\t' + hex(p.queue) + '\t' + std::to_string(static_cast<int>(p.paper)) + ' ' +
                std::to_string(p.landscape) + ' ' + std::to_string(p.fixedScale) + ' ' + number17(p.scaleDenominator) +
                ' ' + number17(p.marginMm) + ' ' + std::to_string(p.sides) + ' ' + std::to_string(p.copies) + '\n';
    }
    // The bytes reach the disk before the name does: a power cut then never leaves an empty presets file.
    if (!writeAll(fd, text) || ::fsync(fd) != 0) return discard("Preset write failed");
    if (!closeFd(fd)) {
        ::unlink(partial.c_str());
        return fail(error, "Preset write failed");
    }
    // The sibling sits in the same folder, so rename swaps it in as one step: a reader opens
    // either the old file or the complete new one.
    if (::rename(partial.c_str(), path.c_str()) != 0) {
        ::unlink(partial.c_str());
        return fail(error, "Preset publication failed");
    }
    syncFolder(folder);
    if (error) error->clear();
    return true;
}

bool saveOne(const fs::path& path, const std::string& name, const Preset& preset, std::string* error) {
    if (!validName(name) || !valid(preset)) return fail(error, "Invalid print preset");
    PresetSet presets;
    if (!load(path, presets, error)) {
        struct stat info {};
        // A regular file of zero bytes fails to load because it has no header line. It holds no
        // presets to lose, so saving starts from an empty set; after any other load failure the
        // file is left alone.
        const bool emptyFile =
            ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode) && info.st_size == 0;
        if (!emptyFile) return false;
        presets.clear();
    }
    // Saving under an existing name replaces that preset, and the others are written back as
    // loaded.
    presets[name] = preset;
    return store(path, presets, error);
}

bool removeOne(const fs::path& path, std::string_view name, std::string* error) {
    PresetSet presets;
    if (!load(path, presets, error)) return false;
    const auto it = presets.find(std::string(name));
    // A missing file loads as an empty set and so ends here too, without a file being created.
    if (it == presets.end()) return fail(error, "Print preset not found");
    presets.erase(it);
    return store(path, presets, error);
}

}  // namespace ov::ui_common::print_presets
