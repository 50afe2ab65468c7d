#include "import/dxf/dxf_reader.h"
#include "core/geometry/ascii_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "code_page.h"
#include "record_access.h"

namespace ov {

namespace {

constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
constexpr std::size_t kReadChunk = std::size_t{4} << 20;
constexpr std::int32_t kBadCode = -999999;

// A failure of the first pass, reported through parseDxf's error text.
struct ReadFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Lines of a file up to each line feed (dropped), read in large chunks; the text after the last line feed
// is a line when it is not empty. A line longer than 1 MiB fails without reading further.
class LineReader {
public:
    // The buffer starts at the file's size (small files need no more) and grows up to one read chunk plus
    // one longest line when the file is larger or grows while it is read.
    LineReader(int fd, std::uint64_t sizeHint)
        : fd_(fd),
          capacity_(static_cast<std::size_t>(std::clamp<std::uint64_t>(sizeHint + 1, 4096, kMaxCapacity))),
          buffer_(new char[capacity_]) {}

    // False at the end of the file. The line stays valid only until the next call.
    bool next(std::string_view& line) {
        for (;;) {
            const char* start = buffer_.get() + begin_;
            if (const void* nl = std::memchr(start, '\n', end_ - begin_)) {
                const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
                ++lines_;
                if (len > kMaxLineBytes) tooLong();
                line = std::string_view(start, len);
                begin_ += len + 1;
                return true;
            }
            if (end_ - begin_ > kMaxLineBytes) {
                ++lines_;
                tooLong();
            }
            if (eof_) {
                if (begin_ == end_) return false;
                ++lines_;
                line = std::string_view(start, end_ - begin_);
                begin_ = end_;
                return true;
            }
            fill();
        }
    }

private:
    [[noreturn]] void tooLong() const { throw ReadFailure("DXF line too long near line " + std::to_string(lines_)); }

    void fill() {
        const std::size_t rest = end_ - begin_;
        if (begin_ > 0 && rest > 0) std::memmove(buffer_.get(), buffer_.get() + begin_, rest);
        begin_ = 0;
        end_ = rest;
        if (end_ == capacity_) {
            // rest <= kMaxLineBytes < kMaxCapacity, so there is always room to grow here.
            const std::size_t grown = std::min(capacity_ * 2, kMaxCapacity);
            std::unique_ptr<char[]> bigger(new char[grown]);
            std::memcpy(bigger.get(), buffer_.get(), end_);
            buffer_ = std::move(bigger);
            capacity_ = grown;
        }
        const std::size_t room = capacity_ - end_;
        ssize_t got;
        do {
            got = ::read(fd_, buffer_.get() + end_, room);
        } while (got < 0 && errno == EINTR);
        if (got < 0) throw ReadFailure("cannot read canonical DXF");
        if (got == 0) eof_ = true;
        end_ += static_cast<std::size_t>(got);
    }

    static constexpr std::size_t kMaxCapacity = kReadChunk + kMaxLineBytes + 1;

    int fd_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t lines_ = 0;
    bool eof_ = false;
};

std::string_view trimView(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0 && (s[end - 1] == '\t' || s[end - 1] == '\n' || s[end - 1] == '\r' || s[end - 1] == ' ')) --end;
    std::size_t begin = 0;
    while (begin < end && (s[begin] == '\t' || s[begin] == ' ')) ++begin;
    return s.substr(begin, end - begin);
}

bool hasHighByte(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

struct FirstPass {
    std::vector<Pair> pairs;
    std::vector<std::size_t> nonAscii;  // indexes of pairs whose value holds a byte above 0x7F
};

FirstPass readPairs(const std::filesystem::path& path) {
    // Non-blocking open, so that a FIFO without a writer cannot hold the caller; only regular files are read.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) throw ReadFailure("cannot open canonical DXF");
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw ReadFailure("cannot open canonical DXF");
    if (!S_ISREG(st.st_mode)) throw ReadFailure("DXF path is not a regular file");
    const int fl = ::fcntl(fd.get(), F_GETFL);
    if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);

    FirstPass out;
    // A pair takes some 16 bytes of a typical file; the guess comes from the file's real size, never from a
    // count written in it, and the list grows past it as needed.
    out.pairs.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, std::uint64_t{1} << 40) / 16));
    LineReader reader(fd.get(), static_cast<std::uint64_t>(st.st_size));
    std::string_view codeLine, valueLine;
    while (reader.next(codeLine)) {
        // The code is read before the next line, which may move the buffer under codeLine.
        const std::int32_t code = toInt(trimView(codeLine), kBadCode);
        if (!reader.next(valueLine)) throw ReadFailure("truncated DXF value line");
        if (code == kBadCode)
            throw ReadFailure("invalid DXF group code near line " + std::to_string(2 * out.pairs.size() + 1));
        const std::string_view value = trimView(valueLine);
        if (hasHighByte(value)) out.nonAscii.push_back(out.pairs.size());
        out.pairs.push_back(Pair{code, std::string(value)});
    }
    if (out.pairs.empty()) throw ReadFailure("empty DXF");
    return out;
}

// Values of releases before 2007 come from the code page; later releases are UTF-8 and keep only valid
// sequences. Without $ACADVER a value is kept when it is valid UTF-8 and read in the code page otherwise.
void convertText(FirstPass& pass) {
    if (pass.nonAscii.empty()) return;
    std::optional<std::string> version, codePage;
    const std::vector<Pair>& pairs = pass.pairs;
    for (std::size_t i = 0; i + 1 < pairs.size(); ++i) {
        if (pairs[i].code == 0 && upper(pairs[i].value) == "ENDSEC") break;  // the header is the first section
        if (pairs[i].code != 9) continue;
        const std::string name = upper(pairs[i].value);
        if (name == "$ACADVER" && !version) version = upper(pairs[i + 1].value);
        if (name == "$DWGCODEPAGE" && !codePage) codePage = pairs[i + 1].value;
    }
    enum class Encoding { CodePage, Utf8, Guess };
    Encoding encoding = Encoding::Guess;
    if (version && version->size() >= 6 && version->compare(0, 2, "AC") == 0)
        encoding = version->compare("AC1021") < 0 ? Encoding::CodePage : Encoding::Utf8;
    std::unique_ptr<CodePageDecoder> decoder;
    for (const std::size_t i : pass.nonAscii) {
        std::string& v = pass.pairs[i].value;
        if (encoding != Encoding::CodePage && isValidUtf8(v)) continue;
        if (encoding == Encoding::Utf8) {
            v = repairUtf8(v);
            continue;
        }
        if (!decoder) decoder = std::make_unique<CodePageDecoder>(codePage ? std::string_view(*codePage) : "");
        v = decoder->decode(v);
    }
}

bool isZero(const Pair& p, std::string_view upperValue) {
    if (p.code != 0 || p.value.size() != upperValue.size()) return false;
    for (std::size_t i = 0; i < p.value.size(); ++i) {
        if (upperAscii(p.value[i]) != upperValue[i]) return false;
    }
    return true;
}

// Index of the next code-0 pair after i, or n.
std::size_t nextRecordStart(const std::vector<Pair>& pairs, std::size_t i) {
    std::size_t j = i + 1;
    while (j < pairs.size() && pairs[j].code != 0) ++j;
    return j;
}

// The record made of the pairs after i up to the next code-0 pair.
EntityRecord gatherRecord(const std::vector<Pair>& pairs, std::size_t i, std::size_t j) {
    EntityRecord r;
    r.type = upper(pairs[i].value);
    r.pairs.assign(pairs.begin() + static_cast<std::ptrdiff_t>(i + 1), pairs.begin() + static_cast<std::ptrdiff_t>(j));
    return r;
}

double headerScale(const std::string& value) {
    const double x = std::fabs(toDouble(value, 1.0));
    return x > 1e-12 ? x : 1.0;
}

ParsedDxf::LayerSrc layerOf(const EntityRecord& r) {
    ParsedDxf::LayerSrc l;
    if (const std::string* v = firstValue(r, 2)) l.name = *v;
    if (const std::string* v = firstValue(r, 70)) l.flags = toInt(*v, 0);
    if (const std::string* v = firstValue(r, 62)) l.color = toInt(*v, 0);
    if (const std::string* v = firstValue(r, 420)) {
        if (const auto rgb = toU32(*v)) {
            l.hasTrueColor = true;
            l.trueColor = *rgb & 0xFFFFFFu;
        }
    }
    if (const std::string* v = firstValue(r, 6)) l.linetype = *v;
    if (const std::string* v = firstValue(r, 290)) l.plot = toInt(*v, 1) != 0;
    if (const std::string* v = firstValue(r, 370)) l.lineweight = toInt(*v, -3);
    if (const std::string* v = firstValue(r, 440)) {
        if (const auto t = toU32(*v); t && (*t & 0xFF000000u) == 0x02000000u)
            l.transparency = static_cast<std::int32_t>(*t & 0xFFu);
    }
    if (const std::string* v = firstValue(r, 390)) l.plotStyleHandle = *v;
    return l;
}

std::string fontFileName(const std::string* font) {
    if (!font) return {};
    std::string f = *font;
    for (char& c : f)
        if (c == '\\') c = '/';
    const std::size_t slash = f.rfind('/');
    return slash == std::string::npos ? f : f.substr(slash + 1);
}

void walkSections(std::vector<Pair>& pairs, ParsedDxf& out) {
    const std::size_t n = pairs.size();
    std::string section;
    std::size_t i = 0;
    while (i < n) {
        const Pair& p = pairs[i];
        if (isZero(p, "SECTION") && i + 1 < n && pairs[i + 1].code == 2) {
            section = upper(pairs[i + 1].value);
            i += 2;
            continue;
        }
        if (isZero(p, "ENDSEC")) {
            section.clear();
            i += 1;
            continue;
        }
        if (section == "HEADER" && p.code == 9 && i + 1 < n) {
            const std::string name = upper(p.value);
            const std::string& value = pairs[i + 1].value;
            if (name == "$INSUNITS") {
                out.insUnits = toInt(value, 4);
            } else if (name == "$LTSCALE") {
                out.ltScale = headerScale(value);
            } else if (name == "$CELTSCALE") {
                out.celtScale = headerScale(value);
            } else {
                i += 1;
                continue;
            }
            i += 2;
            continue;
        }
        if (section == "TABLES" && isZero(p, "STYLE")) {
            const std::size_t j = nextRecordStart(pairs, i);
            const EntityRecord r = gatherRecord(pairs, i, j);
            const std::string* name = firstValue(r, 2);
            out.textStyleFonts[upper(name ? *name : std::string("Standard"))] = fontFileName(firstValue(r, 3));
            i = j;
            continue;
        }
        if (section == "TABLES" && isZero(p, "LAYER")) {
            const std::size_t j = nextRecordStart(pairs, i);
            out.layers.push_back(layerOf(gatherRecord(pairs, i, j)));
            i = j;
            continue;
        }
        if (section == "BLOCKS" && isZero(p, "BLOCK")) {
            const std::size_t j = nextRecordStart(pairs, i);
            const EntityRecord head = gatherRecord(pairs, i, j);
            const std::string* name = firstValue(head, 2);
            if (!name) name = firstValue(head, 3);
            std::string key = upper(name ? *name : std::string());
            std::size_t e = j;
            while (e < n && !isZero(pairs[e], "ENDBLK")) ++e;
            BlockSrc block;
            block.base = pv(head, 10, 20, insUnitsScale(out.insUnits));
            const std::int32_t flags = groupInt(head, 70, "0", 0);
            block.isXref = (flags & 4) != 0;
            block.isOverlay = (flags & 8) != 0;
            if (const std::string* v = firstValue(head, 1)) block.xrefPath = *v;
            if (const std::string* v = firstValue(head, 5)) block.handle = *v;
            block.records = collectRecordsByMove(pairs, j, e);
            block.classification = classifyRecords(block.records);
            block.properties = buildPropertyDb(block.records, block.classification);
            out.blocks.insert_or_assign(std::move(key), std::move(block));
            i = e < n ? e + 1 : n;
            continue;
        }
        if (section == "ENTITIES") {
            std::size_t k = i;
            while (k < n && !isZero(pairs[k], "ENDSEC") && !isZero(pairs[k], "EOF")) ++k;
            out.entities = collectRecordsByMove(pairs, i, k);
            out.classification = classifyRecords(out.entities);
            out.properties = buildPropertyDb(out.entities, out.classification);
            if (k < n && isZero(pairs[k], "EOF")) {
                section.clear();
                i = k + 1;
            } else {
                i = k;
            }
            continue;
        }
        i += 1;
    }
}

}  // namespace

bool parseDxf(const std::filesystem::path& path, ParsedDxf& out, std::string* error) {
    try {
        FirstPass pass = readPairs(path);
        convertText(pass);
        ParsedDxf work = out;
        walkSections(pass.pairs, work);
        out = std::move(work);
        return true;
    } catch (const ReadFailure& e) {
        if (error) *error = e.what();
    } catch (const std::bad_alloc& e) {
        if (error) *error = e.what();
    }
    return false;
}

}  // namespace ov
