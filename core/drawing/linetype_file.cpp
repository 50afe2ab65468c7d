// Import of one .lin file: lenient line by line (a bad definition is skipped with a warning), strict about
// the file as a whole (a regular file, its size, its line length, its definition count).

#include "core/drawing/linetype_file.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/drawing/linetype_catalog.h"
#include "core/geometry/ascii_text.h"

namespace ov {

namespace {

// Applied to the size the file reports and again to the bytes read.
constexpr std::uint64_t kMaxFileBytes = 4u << 20;
// No real definition comes near this; it bounds the memory of one line from a file that has no line feeds.
constexpr std::size_t kMaxLineBytes = 64u << 10;
// Counts header lines, including those whose pattern is later skipped.
constexpr std::uint64_t kMaxDefinitions = 4096;
// Same bound as in acceptableLinetype, so a name cut to this length is not refused there for being
// too long.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxDescriptionBytes = 1024;
constexpr std::size_t kMaxLengths = 256;
// Tested on the number as written. registerCustomLinetype tests the scaled value again, so 1e8 in
// inches passes here but becomes 2.54e9 and is refused there.
constexpr double kMaxLength = 1e9;

// Ends the whole import; runImport turns it into the error text. A single bad definition goes
// through LinImporter::skip instead.
struct LinFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Closes the descriptor on every way out, exceptions included. A negative value from a failed open
// is held but not closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Only regular files are read: a FIFO would block and a device may never end. (/proc files pass as regular
// files of size 0; the line reader bounds what is actually read.)
void checkRegularFile(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) throw LinFailure("cannot stat LIN file");
    if (!S_ISREG(st.st_mode)) throw LinFailure("LIN file is not a regular file");
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes)
        throw LinFailure("LIN file exceeds 4 MiB safety limit");
}

// Lines of an open file, ending at line feed; the last line needs none. Counts the bytes actually read,
// since the size the file reported may not hold by the time it is read.
class LineReader {
public:
    // The descriptor is borrowed: the caller keeps it open while reading and closes it afterwards.
    explicit LineReader(int fd) : fd_(fd), buf_(64u << 10) {}

    // A blank line gives true with an empty string; false means the end with nothing left over.
    // The line feed is removed, but a carriage return stays for LinImporter to drop.
    bool next(std::string& line) {
        line.clear();
        for (;;) {
            if (pos_ == len_) {
                // At the end of the file, text gathered without a final line feed still counts as
                // a line.
                if (!fill()) return !line.empty();
            }
            const char* begin = buf_.data() + pos_;
            const std::size_t avail = len_ - pos_;
            const void* lf = std::memchr(begin, '\n', avail);
            const std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : avail;
            // Tested before the append, so a line split over several buffer fills cannot grow past
            // the limit.
            if (line.size() + take > kMaxLineBytes) throw LinFailure("LIN line exceeds 64 KiB safety limit");
            line.append(begin, take);
            pos_ += take;
            if (lf) {
                ++pos_;
                return true;
            }
        }
    }

private:
    bool fill() {
        if (eof_) return false;
        // Leaves room for one byte beyond the limit: a file of exactly 4 MiB then ends normally,
        // while a longer one is noticed. As total_ is at most the limit here, room is at least 1
        // and read is not asked for 0 bytes, which would look like the end.
        const std::uint64_t room = kMaxFileBytes + 1 - total_;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room, buf_.size()));
        ssize_t n;
        // A signal may interrupt the read before any data arrives; that is not an error, so it is
        // tried again.
        do {
            n = ::read(fd_, buf_.data(), want);
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw LinFailure("cannot read LIN file");
        total_ += static_cast<std::uint64_t>(n);
        if (total_ > kMaxFileBytes) throw LinFailure("LIN file exceeds 4 MiB safety limit");
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        if (n == 0) eof_ = true;
        return n > 0;
    }

    int fd_;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::uint64_t total_ = 0;
    bool eof_ = false;
};

// An explicit mode wins. Otherwise the file name decides: 0.5 in acad.lin becomes 12.7, and in any
// file not named acad.lin or acadlt.lin it stays 0.5.
double unitScaleFor(const std::filesystem::path& file, LinUnitMode mode) {
    switch (mode) {
        case LinUnitMode::Millimeters: return 1.0;
        case LinUnitMode::Inches: return 25.4;
        default: break;
    }
    const std::string name = file.filename().string();
    return equalsIgnoreAsciiCase(name, "acad.lin") || equalsIgnoreAsciiCase(name, "acadlt.lin") ? 25.4 : 1.0;
}

// The whole field must be a number in the C locale (whatever locale the program runs in), finite, in
// range and at most kMaxLength in magnitude.
bool parseLength(std::string_view field, double& value) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (!cLocale) throw std::runtime_error("cannot create C locale");
    if (field.empty()) return false;
    const std::string text(field);
    char* end = nullptr;
    // strtod_l sets errno on a range error but does not clear it, so an old ERANGE would spoil a
    // good number.
    errno = 0;
    const double v = strtod_l(text.c_str(), &end, cLocale);
    // The end test turns down "12abc", and also a field with a zero byte inside, where the
    // conversion stops early.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v) || std::fabs(v) > kMaxLength)
        return false;
    value = v;
    return true;
}

// Fields separated by commas outside double quotes and outside [ ] brackets; every field trimmed.
std::vector<std::string_view> splitPatternFields(std::string_view line) {
    std::vector<std::string_view> fields;
    bool quoted = false;
    std::size_t depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '[') {
                ++depth;
            } else if (c == ']') {
                if (depth > 0) --depth;
            } else if (c == ',' && depth == 0) {
                fields.push_back(trimAsciiSpace(line.substr(start, i - start)));
                start = i + 1;
            }
        }
    }
    fields.push_back(trimAsciiSpace(line.substr(start)));
    return fields;
}

// Pairs a header line starting with * with the next pattern line. A non-empty pendingName_ means
// that a header is waiting. Lines must arrive in file order, blanks and comments included, or the
// numbers in the warnings are off.
class LinImporter {
public:
    LinImporter(LinImportReport& report, std::string source) : report_(report), source_(std::move(source)) {}

    void line(std::string& raw) {
        ++lineNo_;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string_view text = raw;
        if (lineNo_ == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        text = trimAsciiSpace(text);
        if (text.empty() || text.front() == ';') return;
        if (text.front() == '*') {
            header(text.substr(1));
        } else if (!pendingName_.empty()) {
            pattern(text);
        }
    }

private:
    // A header that follows another without a pattern between them replaces it. An empty name
    // leaves nothing pending, so its pattern line is passed over.
    void header(std::string_view rest) {
        if (report_.definitions >= kMaxDefinitions) throw LinFailure("LIN definition count exceeds safety limit");
        ++report_.definitions;
        const std::size_t comma = rest.find(',');
        std::string_view name = trimAsciiSpace(rest.substr(0, comma));
        std::string_view description =
            comma == std::string_view::npos ? std::string_view{} : trimAsciiSpace(rest.substr(comma + 1));
        // Copies the text, because the line buffer is reused before the pattern arrives.
        pendingName_.assign(name.substr(0, kMaxNameBytes));
        pendingDescription_.assign(description.substr(0, kMaxDescriptionBytes));
    }

    void pattern(std::string_view text) {
        const std::vector<std::string_view> fields = splitPatternFields(text);
        if (fields[0].size() != 1 || upperAscii(fields[0][0]) != 'A') {
            skip(": unsupported LIN alignment; expected A");
            return;
        }
        std::vector<double> lengths;
        lengths.reserve(std::min(fields.size(), kMaxLengths));
        for (std::size_t i = 1; i < fields.size(); ++i) {
            const std::string_view f = fields[i];
            // Empty fields are dropped, so "A,.5,,-.25" gives two lengths.
            if (f.empty()) continue;
            // The text or shape is left out, but the numbers around it still form the dash
            // pattern.
            if (f.front() == '[') {
                ++report_.complexSkipped;
                continue;
            }
            double v = 0.0;
            if (lengths.size() >= kMaxLengths || !parseLength(f, v)) {
                skip(": malformed or oversized numeric pattern");
                return;
            }
            lengths.push_back(v * report_.unitScale);
        }
        bool replaced = false;
        if (registerCustomLinetype(std::move(pendingName_), std::move(pendingDescription_), std::move(lengths), source_,
                                   true, &replaced)) {
            ++report_.imported;
            if (replaced) ++report_.replaced;
        } else {
            ++report_.skipped;
        }
        // Needed even after the moves: a moved-from string has no promised content, and line()
        // tests pendingName_ for emptiness.
        clearPending();
    }

    void skip(const char* why) {
        report_.warnings.push_back("line " + std::to_string(lineNo_) + why);
        ++report_.skipped;
        clearPending();
    }

    void clearPending() {
        pendingName_.clear();
        pendingDescription_.clear();
    }

    LinImportReport& report_;
    const std::string source_;
    std::uint64_t lineNo_ = 0;
    std::string pendingName_;
    std::string pendingDescription_;
};

void finishImport(LinImportReport& report) {
    // Files with nothing usable fail as a whole, though their counts and warnings still reach the
    // caller's report.
    if (report.imported == 0) throw LinFailure("LIN file contained no loadable linetype definitions");
    if (report.complexSkipped > 0)
        report.warnings.push_back(std::to_string(report.complexSkipped) +
                                  " complex text/shape element(s) skipped; numeric dash pattern remains active");
}

void importInto(const std::filesystem::path& file, LinImportReport& report) {
    struct stat st {};
    // Checked by path first, since opening a device can have effects of its own, and then again on
    // the open descriptor, because the path may lead to another file by then.
    if (::stat(file.c_str(), &st) != 0) throw LinFailure("cannot stat LIN file");
    checkRegularFile(st);
    // Non-blocking, so that a FIFO swapped in after the check cannot hang the open.
    const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) throw LinFailure("cannot open LIN file");
    if (::fstat(fd.get(), &st) != 0) throw LinFailure("cannot stat LIN file");
    checkRegularFile(st);

    LinImporter importer(report, file.string());
    LineReader reader(fd.get());
    std::string line;
    while (reader.next(line)) importer.line(line);
    finishImport(report);
}

// The same over bytes already read, under the same file and line limits.
void importTextInto(std::string_view text, const std::filesystem::path& source, LinImportReport& report) {
    if (text.size() > kMaxFileBytes) throw LinFailure("LIN file exceeds 4 MiB safety limit");
    LinImporter importer(report, source.string());
    std::string line;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::size_t take = lf == std::string_view::npos ? text.size() : lf;
        if (take > kMaxLineBytes) throw LinFailure("LIN line exceeds 64 KiB safety limit");
        line.assign(text.substr(0, take));
        // Skips the line feed as well, so text that ends in one yields no extra empty line.
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        importer.line(line);
    }
    finishImport(report);
}

// Lets no exception out and fills report on failure too. Definitions are registered line by line,
// so those taken in before a failure stay registered and are counted in the report.
template <class Import>
bool runImport(const std::filesystem::path& file, LinImportReport* report, std::string* error, LinUnitMode mode,
               Import&& import) {
    LinImportReport local;
    bool ok = false;
    std::string message;
    try {
        local.source = file;
        local.unitScale = unitScaleFor(file, mode);
        import(local);
        ok = true;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unexpected error while reading LIN file";
    }
    if (report) *report = std::move(local);
    if (error) *error = std::move(message);
    return ok;
}

}  // namespace

bool importLinFile(const std::filesystem::path& file, LinImportReport* report, std::string* error, LinUnitMode mode) {
    return runImport(file, report, error, mode, [&](LinImportReport& r) { importInto(file, r); });
}

// The source path is not opened; it labels the entries, and its file name can decide the units.
bool importLinText(std::string_view text, const std::filesystem::path& source, LinImportReport* report,
                   std::string* error, LinUnitMode mode) {
    return runImport(source, report, error, mode, [&](LinImportReport& r) { importTextInto(text, source, r); });
}

}  // namespace ov
