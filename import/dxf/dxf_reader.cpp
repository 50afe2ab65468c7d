#include "import/dxf/dxf_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "code_page.h"
#include "core/geometry/ascii_text.h"
#include "import/dxf/bulk_allocation.h"
#include "import/dxf/import_options.h"
#include "import/dxf/memory_at_hand.h"
#include "record_access.h"
#include "record_lists.h"
#include "util/workers/parallel_for.h"

namespace ov {

namespace {

constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
constexpr std::int32_t kBadCode = -999999;
// Below these sizes one thread does the work: starting threads would cost more than it saves.
constexpr std::size_t kBytesPerReadPiece = std::size_t{8} << 20;
constexpr std::size_t kBytesPerScanChunk = std::size_t{1} << 20;
// Memory an import takes per byte of the file at its peak: the file image, the pairs, the records, the
// decoded rows and the drawing, as measured on drawings of many small entities.
constexpr std::uint64_t kImportBytesPerFileByte = 8;
constexpr const char* kTooLargeForMemory = "DXF file too large for the available memory";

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

// The whole file in memory; the parsed records view it.
struct FileImage {
    std::unique_ptr<char[]>& bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;

    void reserve(std::size_t wanted) {
        if (wanted <= capacity) return;
        std::unique_ptr<char[]> bigger(new char[wanted]);
        if (size > 0) std::memcpy(bigger.get(), bytes.get(), size);
        bytes = std::move(bigger);
        capacity = wanted;
    }
};

// Bytes read at offset into to, up to count; fewer only at the end of the file.
std::size_t readAt(int fd, char* to, std::size_t count, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, to + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw ReadFailure("cannot read canonical DXF");
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Reads on from image.size to the end of the file, growing the image as needed.
void readRest(int fd, FileImage& image) {
    for (;;) {
        if (image.size == image.capacity) image.reserve(std::max<std::size_t>(image.capacity * 2, 1 << 16));
        const std::size_t got = readAt(fd, image.bytes.get() + image.size, image.capacity - image.size, image.size);
        image.size += got;
        if (image.size < image.capacity) return;
    }
}

// Reads the file into `bytes`.
FileImage readImage(const std::filesystem::path& path, std::unique_ptr<char[]>& bytes, unsigned workers) {
    // Non-blocking open, so that a FIFO without a writer cannot hold the caller; only regular files are read.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) throw ReadFailure("cannot open canonical DXF");
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw ReadFailure("cannot open canonical DXF");
    if (!S_ISREG(st.st_mode)) throw ReadFailure("DXF path is not a regular file");
    const int fl = ::fcntl(fd.get(), F_GETFL);
    if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);

    // Nothing is read of a file the memory at hand cannot hold while it is read and imported.
    const auto expected = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
    if (expected > memoryAtHand() / kImportBytesPerFileByte) throw ReadFailure(kTooLargeForMemory);
    FileImage image{bytes};
    // One byte more than the size, so that reading on finds the end without growing a file that kept its size.
    image.reserve(expected + 1);
    const std::size_t pieces = std::clamp<std::size_t>(expected / kBytesPerReadPiece, 1, std::max(workers, 1u));
    std::vector<std::size_t> got(pieces, 0);
    parallelFor(pieces, workers, [&](std::size_t p) {
        const std::size_t from = expected * p / pieces, to = expected * (p + 1) / pieces;
        got[p] = readAt(fd.get(), image.bytes.get() + from, to - from, from);
    });
    bool whole = true;
    for (std::size_t p = 0; p < pieces; ++p)
        whole = whole && got[p] == expected * (p + 1) / pieces - expected * p / pieces;
    // A file that shrank while it was read is read again front to back; one that grew is read to its end.
    image.size = whole ? expected : 0;
    readRest(fd.get(), image);
    return image;
}

// One group-code/value pair as it lies in the image, its value converted to UTF-8 where it had to be. Left
// uninitialised when allocated: the scan writes every token on the thread that reads its lines.
struct Token {
    const char* data;
    std::uint32_t size;
    std::int32_t code;
};

// One piece of the image, made of whole lines, and what scanning it found.
struct ScanChunk {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint64_t lines = 0;
    std::uint64_t firstLine = 0;          // 0-based line number of the chunk's first line
    std::string failure;                  // the first a line-by-line reader meets in this chunk
    std::optional<std::uint64_t> eof;     // the chunk's EOF record, where its scan stopped
    std::vector<std::uint64_t> zeros;     // pairs with code 0
    std::vector<std::uint64_t> markers;   // the code-0 pairs of isMarker
    std::vector<std::uint64_t> nonAscii;  // pairs whose value holds a byte above 0x7F
};

std::string_view trimView(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0 && (s[end - 1] == '\t' || s[end - 1] == '\n' || s[end - 1] == '\r' || s[end - 1] == ' ')) --end;
    std::size_t begin = 0;
    while (begin < end && (s[begin] == '\t' || s[begin] == ' ')) ++begin;
    return s.substr(begin, end - begin);
}

// Whether a group's value is text whose blanks belong to it (a text's value, a name, a comment, XDATA text);
// the others are numbers, handles, markers and record types, read with blanks around them trimmed.
bool keepsBlanks(std::int32_t code) {
    return (code >= 1 && code <= 4) || (code >= 6 && code <= 8) || (code >= 300 && code <= 309) ||
           (code >= 410 && code <= 419) || (code >= 430 && code <= 439) || (code >= 470 && code <= 479) ||
           code == 999 || (code >= 1000 && code <= 1004) || (code >= 1006 && code <= 1009);
}

// The value without its line end: the carriage returns a CR LF file leaves before the line feed.
std::string_view withoutLineEnd(std::string_view s) {
    while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
}

bool hasHighByte(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if ((word & 0x8080808080808080ull) != 0) return true;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return true;
    return false;
}

bool equalsUpper(std::string_view value, std::string_view upperValue) {
    if (value.size() != upperValue.size()) return false;
    for (std::size_t k = 0; k < value.size(); ++k)
        if (upperAscii(value[k]) != upperValue[k]) return false;
    return true;
}

// The record types the section walk acts on outside the header; every other code-0 pair there is passed by.
bool isMarker(std::string_view v) {
    if (v.size() < 3 || v.size() > 8) return false;
    for (const std::string_view m :
         {"SECTION", "ENDSEC", "EOF", "BLOCK", "ENDBLK", "STYLE", "LAYER", "LTYPE", "DIMSTYLE"})
        if (equalsUpper(v, m)) return true;
    return false;
}

std::uint64_t countLineFeeds(const char* p, std::size_t n) {
    // Eight bytes at a time: a byte of x is 0 exactly where a line feed was, and the sum below sets its top
    // bit just for those bytes (no carry crosses a byte).
    constexpr std::uint64_t kFeeds = 0x0A0A0A0A0A0A0A0Aull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
    std::uint64_t count = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        const std::uint64_t x = word ^ kFeeds;
        count += static_cast<std::uint64_t>(std::popcount(~(((x & kLow7) + kLow7) | x | kLow7)));
    }
    for (; i < n; ++i) count += p[i] == '\n';
    return count;
}

// The pairs of a file image: every line split off and trimmed (text values only of their line end), every
// group code read, on several threads.
class PairScan {
public:
    PairScan(const FileImage& image, unsigned workers) : image_(image) {
        const std::size_t size = image.size;
        const std::size_t want =
            workers > 1 ? std::clamp<std::size_t>(size / kBytesPerScanChunk, 1, std::size_t{4} * workers) : 1;
        std::size_t at = 0;
        for (std::size_t c = 0; c < want && at < size; ++c) {
            std::size_t end = c + 1 == want ? size : std::max(at, size * (c + 1) / want);
            if (end < size) {
                const void* nl = std::memchr(image.bytes.get() + end, '\n', size - end);
                end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - image.bytes.get()) + 1 : size;
            }
            if (end > at) {
                chunks_.emplace_back();
                chunks_.back().begin = at;
                chunks_.back().end = end;
            }
            at = end;
        }
        parallelFor(chunks_.size(), workers, [&](std::size_t c) {
            ScanChunk& k = chunks_[c];
            k.lines = countLineFeeds(image.bytes.get() + k.begin, k.end - k.begin);
            if (k.end == size && image.bytes[size - 1] != '\n') ++k.lines;  // the text after the last line feed
        });
        std::uint64_t line = 0;
        for (ScanChunk& k : chunks_) {
            k.firstLine = line;
            line += k.lines;
        }
        lines_ = line;
        tokens_.reset(new Token[std::max<std::uint64_t>(line / 2, 1)]);
        parallelFor(chunks_.size(), workers, [&](std::size_t c) { scan(chunks_[c]); });
        pairs_ = line / 2;
        // The file ends with its first EOF record: what follows (the end-of-file byte of old releases, or
        // anything else) is not part of the drawing, and what the later chunks found there is dropped.
        const auto last = std::find_if(chunks_.begin(), chunks_.end(), [](const ScanChunk& k) { return k.eof; });
        if (last != chunks_.end()) {
            pairs_ = *last->eof + 1;
            chunks_.erase(last + 1, chunks_.end());
        }
    }

    // Throws the failure a reader going through the file line by line meets first.
    void requireWhole() const {
        for (const ScanChunk& k : chunks_)
            if (!k.failure.empty()) throw ReadFailure(k.failure);
        if (lines_ == 0) throw ReadFailure("empty DXF");
    }

    std::uint64_t pairCount() const { return pairs_; }
    // No EOF record was met: the file was cut short or is damaged.
    bool endsEarly() const {
        return std::none_of(chunks_.begin(), chunks_.end(), [](const ScanChunk& k) { return k.eof.has_value(); });
    }
    Token* tokens() { return tokens_.get(); }
    const std::vector<ScanChunk>& chunks() const { return chunks_; }

private:
    // The line starting at `at`: its end (the line feed or the end of the image) and whether there is one.
    std::size_t lineEnd(std::size_t at) const {
        const void* nl = std::memchr(image_.bytes.get() + at, '\n', image_.size - at);
        return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - image_.bytes.get()) : image_.size;
    }

    static void fail(ScanChunk& k, std::string text) { k.failure = std::move(text); }

    void scan(ScanChunk& k) {
        const char* bytes = image_.bytes.get();
        std::size_t at = k.begin;
        std::uint64_t line = k.firstLine;
        if (line % 2 == 1 && at < k.end) {  // the value line of the previous chunk's last pair
            at = std::min(lineEnd(at) + 1, image_.size);
            ++line;
        }
        while (at < k.end) {
            const std::uint64_t pair = line / 2;
            const std::size_t codeEnd = lineEnd(at);
            if (codeEnd - at > kMaxLineBytes) return fail(k, "DXF line too long near line " + std::to_string(line + 1));
            const std::int32_t code = toInt(trimView(std::string_view(bytes + at, codeEnd - at)), kBadCode);
            const std::size_t valueAt = codeEnd + 1;
            if (valueAt >= image_.size) return fail(k, "truncated DXF value line");
            const std::size_t valueEnd = lineEnd(valueAt);
            if (valueEnd - valueAt > kMaxLineBytes)
                return fail(k, "DXF line too long near line " + std::to_string(line + 2));
            if (code == kBadCode) return fail(k, "invalid DXF group code near line " + std::to_string(line + 1));
            const std::string_view raw(bytes + valueAt, valueEnd - valueAt);
            const std::string_view value = keepsBlanks(code) ? withoutLineEnd(raw) : trimView(raw);
            tokens_[pair] = {value.data(), static_cast<std::uint32_t>(value.size()), code};
            if (hasHighByte(value)) k.nonAscii.push_back(pair);
            if (code == 0) {
                k.zeros.push_back(pair);
                if (isMarker(value)) k.markers.push_back(pair);
                if (equalsUpper(value, "EOF")) {
                    k.eof = pair;
                    return;
                }
            }
            at = valueEnd + 1;
            line += 2;
        }
    }

    const FileImage& image_;
    std::vector<ScanChunk> chunks_;
    std::uint64_t lines_ = 0;
    std::uint64_t pairs_ = 0;
    std::unique_ptr<Token[]> tokens_;
};

// The pairs of the file with the structure walk's view of them.
class PairTable {
public:
    PairTable(PairScan& scan, RecordTexts& converted)
        : tokens_(scan.tokens()), size_(scan.pairCount()), converted_(converted) {
        std::size_t zeros = 0;
        for (const ScanChunk& k : scan.chunks()) zeros += k.zeros.size();
        zeros_.reserve(zeros + 1);
        for (const ScanChunk& k : scan.chunks()) zeros_.insert(zeros_.end(), k.zeros.begin(), k.zeros.end());
        zeros_.push_back(size_);  // sentinel
        for (const ScanChunk& k : scan.chunks()) markers_.insert(markers_.end(), k.markers.begin(), k.markers.end());
        markers_.push_back(size_);
    }

    std::uint64_t size() const { return size_; }
    std::int32_t code(std::uint64_t i) const { return tokens_[i].code; }
    std::string_view value(std::uint64_t i) const { return {tokens_[i].data, tokens_[i].size}; }
    // Values of at most a line's length (1 MiB) are read; a converted one may grow up to four times.
    void replace(std::uint64_t i, std::string text) {
        const std::string_view kept = converted_.keep(std::move(text));
        tokens_[i] = {kept.data(), static_cast<std::uint32_t>(kept.size()), tokens_[i].code};
    }
    bool isZero(std::uint64_t i, std::string_view upperValue) const {
        return tokens_[i].code == 0 && equalsUpper(value(i), upperValue);
    }
    // Position in the code-0 list of the first code-0 pair at or after i.
    std::size_t zeroAtOrAfter(std::uint64_t i) const {
        return static_cast<std::size_t>(std::lower_bound(zeros_.begin(), zeros_.end(), i) - zeros_.begin());
    }
    std::uint64_t zero(std::size_t z) const { return zeros_[z]; }
    // The same over the code-0 pairs the walk acts on.
    std::size_t markerAtOrAfter(std::uint64_t i) const {
        return static_cast<std::size_t>(std::lower_bound(markers_.begin(), markers_.end(), i) - markers_.begin());
    }
    std::uint64_t marker(std::size_t m) const { return markers_[m]; }

    Pair pair(std::uint64_t i) const { return Pair{code(i), value(i)}; }

    // The record of the code-0 pair i, with the pairs up to j.
    EntityRecord record(std::uint64_t i, std::uint64_t j) const {
        EntityRecord r;
        r.type = upper(std::string(value(i)));
        r.pairs.reserve(j - i - 1);
        for (std::uint64_t k = i + 1; k < j; ++k) r.pairs.push_back(pair(k));
        return r;
    }

private:
    Token* tokens_;
    std::uint64_t size_;
    std::vector<std::uint64_t> zeros_;
    std::vector<std::uint64_t> markers_;
    RecordTexts& converted_;
};

// Values of releases before 2007 come from the code page; later releases are UTF-8 and keep only valid
// sequences. Without $ACADVER a value is kept when it is valid UTF-8 and read in the code page otherwise.
void convertText(PairTable& pairs, const PairScan& scan) {
    std::optional<std::string> version, codePage;
    bool any = false;
    for (const ScanChunk& k : scan.chunks()) any = any || !k.nonAscii.empty();
    if (!any) return;
    for (std::uint64_t i = 0; i + 1 < pairs.size(); ++i) {
        if (pairs.isZero(i, "ENDSEC")) break;  // the header is the first section
        if (pairs.code(i) != 9) continue;
        const std::string name = upper(std::string(pairs.value(i)));
        if (name == "$ACADVER" && !version) version = upper(std::string(trimView(pairs.value(i + 1))));
        if (name == "$DWGCODEPAGE" && !codePage) codePage = std::string(pairs.value(i + 1));
    }
    enum class Encoding { CodePage, Utf8, Guess };
    Encoding encoding = Encoding::Guess;
    if (version && version->size() >= 6 && version->compare(0, 2, "AC") == 0)
        encoding = version->compare("AC1021") < 0 ? Encoding::CodePage : Encoding::Utf8;
    std::unique_ptr<CodePageDecoder> decoder;
    for (const ScanChunk& k : scan.chunks()) {
        for (const std::uint64_t i : k.nonAscii) {
            const std::string_view v = pairs.value(i);
            if (encoding != Encoding::CodePage && isValidUtf8(v)) continue;
            if (encoding == Encoding::Utf8) {
                pairs.replace(i, repairUtf8(v));
                continue;
            }
            if (!decoder) decoder = std::make_unique<CodePageDecoder>(codePage ? std::string_view(*codePage) : "");
            pairs.replace(i, decoder->decode(v));
        }
    }
}

double headerScale(std::string_view value) {
    const double x = std::fabs(toDouble(value, 1.0));
    return x > 1e-12 ? x : 1.0;
}

ParsedDxf::LayerSrc layerOf(const EntityRecord& r) {
    ParsedDxf::LayerSrc l;
    if (const std::string_view* v = firstValue(r, 2)) l.name = *v;
    if (const std::string_view* v = firstValue(r, 70)) l.flags = toInt(*v, 0);
    if (const std::string_view* v = firstValue(r, 62)) l.color = toInt(*v, 0);
    if (const std::string_view* v = firstValue(r, 420)) {
        if (const auto rgb = toU32(*v)) {
            l.hasTrueColor = true;
            l.trueColor = *rgb & 0xFFFFFFu;
        }
    }
    if (const std::string_view* v = firstValue(r, 6)) l.linetype = *v;
    if (const std::string_view* v = firstValue(r, 290)) l.plot = toInt(*v, 1) != 0;
    if (const std::string_view* v = firstValue(r, 370)) l.lineweight = toInt(*v, -3);
    if (const std::string_view* v = firstValue(r, 440)) {
        if (const auto t = toU32(*v); t && (*t & 0xFF000000u) == 0x02000000u)
            l.transparency = static_cast<std::int32_t>(*t & 0xFFu);
    }
    if (const std::string_view* v = firstValue(r, 390)) l.plotStyleHandle = *v;
    return l;
}

// The dash elements of an LTYPE record (group 49: positive dash, negative gap, zero dot), at most 256 of them
// and only finite ones (a pattern that breaks either rule is left empty, as a continuous line, and says why).
std::vector<double> dashesOf(const EntityRecord& r, std::string& refused) {
    std::vector<double> dashes;
    for (const Pair& p : r.pairs) {
        if (p.code != 49) continue;
        const double d = toDouble(p.value, NAN);
        if (!std::isfinite(d) || std::fabs(d) > 1e9) {
            refused = "dash element not finite or beyond 1e9";
            return {};
        }
        if (dashes.size() == 256) {
            refused = "more than 256 dash elements";
            return {};
        }
        dashes.push_back(d);
    }
    return dashes;
}

// A $DIM variable the drawing of dimensions takes; false for the others.
bool dimensionVariable(ParsedDxf::DimensionHeader& dim, const std::string& name, std::string_view value) {
    const double v = toDouble(value, NAN);
    const auto length = [&](std::optional<double>& into) {
        if (std::isfinite(v) && v >= 0 && v < 1e12) into = v;
        return true;
    };
    if (name == "$DIMTXT") return length(dim.textHeight);
    if (name == "$DIMASZ") return length(dim.arrowSize);
    if (name == "$DIMEXO") return length(dim.extOffset);
    if (name == "$DIMEXE") return length(dim.extOverrun);
    if (name == "$DIMTSZ") return length(dim.tickSize);
    if (name == "$DIMSCALE") return length(dim.scale);
    if (name == "$DIMGAP") return length(dim.gap);
    if (name == "$DIMDEC") {
        dim.decimals = std::clamp(toInt(value, 2), 0, 8);
        return true;
    }
    const auto color = [&](std::optional<std::int32_t>& into) {
        const std::int32_t c = toInt(value, 256);
        if (c >= 0 && c <= 256) into = c;
        return true;
    };
    if (name == "$DIMCLRD") return color(dim.lineColor);
    if (name == "$DIMCLRE") return color(dim.extColor);
    if (name == "$DIMCLRT") return color(dim.textColor);
    return false;
}

// A DIMSTYLE record's settings: its groups carry the header variables of the same meaning.
ParsedDxf::DimensionHeader dimensionStyleOf(const EntityRecord& r) {
    static constexpr std::pair<int, const char*> kGroups[] = {
        {40, "$DIMSCALE"}, {41, "$DIMASZ"},  {42, "$DIMEXO"},   {44, "$DIMEXE"},   {140, "$DIMTXT"}, {142, "$DIMTSZ"},
        {147, "$DIMGAP"},  {271, "$DIMDEC"}, {176, "$DIMCLRD"}, {177, "$DIMCLRE"}, {178, "$DIMCLRT"}};
    ParsedDxf::DimensionHeader dim;
    for (const auto& [code, variable] : kGroups)
        if (const std::string_view* v = firstValue(r, code)) dimensionVariable(dim, variable, *v);
    return dim;
}

std::string fontFileName(const std::string_view* font) {
    if (!font) return {};
    std::string f(*font);
    for (char& c : f)
        if (c == '\\') c = '/';
    const std::size_t slash = f.rfind('/');
    return slash == std::string::npos ? f : f.substr(slash + 1);
}

// A record list to build once the walk is over: the pairs [begin, end) grouped into records.
struct ListJob {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::vector<EntityRecord>* records = nullptr;
    ImportClassificationCache* classification = nullptr;
    CompactPropertyDb* properties = nullptr;
};

// The sections of the file, walked in order over its code-0 pairs (and, in the header, every pair): header
// values, tables and block heads are read here; the record lists of blocks and entities are left as jobs.
std::vector<ListJob> walkSections(const PairTable& pairs, ParsedDxf& out) {
    const std::uint64_t n = pairs.size();
    std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>> blockRanges;  // the later BLOCK wins
    std::optional<std::pair<std::uint64_t, std::uint64_t>> entities;                       // the later section wins
    std::string section;
    std::uint64_t i = 0;
    // The next pair the walk must look at from `from`: any pair in the header, else only the code-0 pairs it
    // acts on.
    const auto advance = [&](std::uint64_t from) {
        if (section == "HEADER" || from >= n) return from;
        return pairs.marker(pairs.markerAtOrAfter(from));
    };
    while (i < n) {
        if (pairs.isZero(i, "SECTION") && i + 1 < n && pairs.code(i + 1) == 2) {
            section = upper(std::string(trimView(pairs.value(i + 1))));
            i += 2;
            if (section != "ENTITIES") i = advance(i);
            continue;
        }
        if (pairs.isZero(i, "ENDSEC")) {
            section.clear();
            i = advance(i + 1);
            continue;
        }
        if (section == "HEADER" && pairs.code(i) == 9 && i + 1 < n) {
            const std::string name = upper(std::string(pairs.value(i)));
            const std::string_view value = pairs.value(i + 1);
            if (name == "$INSUNITS") {
                out.insUnits = toInt(value, 4);
            } else if (name == "$LTSCALE") {
                out.ltScale = headerScale(value);
            } else if (name == "$CELTSCALE") {
                out.celtScale = headerScale(value);
            } else if (name == "$DIMSTYLE") {
                if (!value.empty()) out.dimensionStyleName = std::string(value);
            } else if (name.starts_with("$DIM") && dimensionVariable(out.dimensions, name, value)) {
            } else {
                i += 1;
                continue;
            }
            i += 2;
            continue;
        }
        if (section == "TABLES" && (pairs.isZero(i, "STYLE") || pairs.isZero(i, "LAYER") || pairs.isZero(i, "LTYPE") ||
                                    pairs.isZero(i, "DIMSTYLE"))) {
            const std::uint64_t j = pairs.zero(pairs.zeroAtOrAfter(i + 1));
            const EntityRecord r = pairs.record(i, j);
            if (r.type == "DIMSTYLE") {
                const std::string_view* name = firstValue(r, 2);
                if (name && !name->empty()) out.dimensionStyles.emplace_back(std::string(*name), dimensionStyleOf(r));
            } else if (r.type == "STYLE") {
                const std::string_view* name = firstValue(r, 2);
                out.textStyleFonts[upper(std::string(name ? *name : "Standard"))] = fontFileName(firstValue(r, 3));
            } else if (r.type == "LTYPE") {
                if (const std::string_view* name = firstValue(r, 2)) {
                    const std::string_view* description = firstValue(r, 3);
                    ParsedDxf::LinetypeSrc src{
                        std::string(*name), std::string(description ? *description : ""), {}, {}};
                    src.dashes = dashesOf(r, src.refused);
                    out.linetypes[upper(std::string(*name))] = std::move(src);
                }
            } else {
                out.layers.push_back(layerOf(r));
            }
            i = j;
            continue;
        }
        if (section == "BLOCKS" && pairs.isZero(i, "BLOCK")) {
            const std::uint64_t j = pairs.zero(pairs.zeroAtOrAfter(i + 1));
            const EntityRecord head = pairs.record(i, j);
            const std::string_view* name = firstValue(head, 2);
            if (!name) name = firstValue(head, 3);
            std::string key = upper(std::string(name ? *name : ""));
            std::size_t m = pairs.markerAtOrAfter(j);
            while (pairs.marker(m) < n && !pairs.isZero(pairs.marker(m), "ENDBLK")) ++m;
            const std::uint64_t e = pairs.marker(m);
            BlockSrc block;
            block.base = pv(head, 10, 20, insUnitsScale(out.insUnits));
            const std::int32_t flags = groupInt(head, 70, "0", 0);
            block.isXref = (flags & 4) != 0;
            block.isOverlay = (flags & 8) != 0;
            if (const std::string_view* v = firstValue(head, 1)) block.xrefPath = *v;
            if (const std::string_view* v = firstValue(head, 5)) block.handle = *v;
            blockRanges[key] = {j, e};
            out.blocks.insert_or_assign(std::move(key), std::move(block));
            i = advance(e < n ? e + 1 : n);
            continue;
        }
        if (section == "ENTITIES") {
            std::size_t m = pairs.markerAtOrAfter(i);
            while (pairs.marker(m) < n && !pairs.isZero(pairs.marker(m), "ENDSEC") &&
                   !pairs.isZero(pairs.marker(m), "EOF"))
                ++m;
            const std::uint64_t k = pairs.marker(m);
            entities = {i, k};
            if (k < n && pairs.isZero(k, "EOF")) {
                section.clear();
                i = advance(k + 1);
            } else {
                i = k;
            }
            continue;
        }
        i = advance(i + 1);
    }
    std::vector<ListJob> jobs;
    if (entities)
        jobs.push_back({entities->first, entities->second, &out.entities, &out.classification, &out.properties});
    for (auto& [key, block] : out.blocks) {
        const auto range = blockRanges.find(key);
        if (range == blockRanges.end()) continue;  // a block the caller's ParsedDxf already held
        jobs.push_back(
            {range->second.first, range->second.second, &block.records, &block.classification, &block.properties});
    }
    return jobs;
}

// Groups the pairs of a job into records (each code-0 pair with a non-empty value starts one; the pairs of
// other code-0 pairs are dropped with them), then classifies them and builds their property database.
void buildList(const PairTable& pairs, const ListJob& job, unsigned workers) {
    std::vector<std::size_t> starts;  // positions in the code-0 list
    for (std::size_t z = pairs.zeroAtOrAfter(job.begin); pairs.zero(z) < job.end; ++z)
        if (!pairs.value(pairs.zero(z)).empty()) starts.push_back(z);
    std::vector<EntityRecord> records;
    records.reserve(starts.size());
    prepareCapacity(records);
    records.resize(starts.size());
    const std::size_t pieces =
        workers > 1 ? std::min<std::size_t>(starts.size() / 4096 + 1, std::size_t{8} * workers) : 1;
    parallelFor(pieces, workers, [&](std::size_t p) {
        const std::size_t from = starts.size() * p / pieces, to = starts.size() * (p + 1) / pieces;
        for (std::size_t r = from; r < to; ++r) {
            const std::size_t z = starts[r];
            records[r] = pairs.record(pairs.zero(z), std::min(pairs.zero(z + 1), job.end));
        }
    });
    *job.classification = classifyRecords(records, workers);
    *job.properties = buildPropertyDb(records, *job.classification, workers);
    *job.records = std::move(records);
}

unsigned readerWorkers(std::uint32_t workers) {
    const unsigned h = workers != 0 ? workers : std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(h, 1u, 64u);
}

}  // namespace

bool parseDxf(const std::filesystem::path& path, ParsedDxf& out, std::string* error, std::uint32_t workers,
              const std::atomic<bool>* cancel) {
    const unsigned w = readerWorkers(workers);
    const BulkAllocationScope bulk;
    // Each pass over a large file takes a good part of a second: a cancel is looked at between them.
    const auto stopIfCancelled = [cancel] {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw ImportCancelled();
    };
    try {
        stopIfCancelled();
        const auto source = std::make_shared<DxfSourceText>();
        const FileImage image = readImage(path, source->image, w);
        stopIfCancelled();
        PairScan scan(image, w);
        scan.requireWhole();
        stopIfCancelled();
        PairTable pairs(scan, source->converted);
        convertText(pairs, scan);
        stopIfCancelled();
        ParsedDxf work = out;
        work.endsEarly = scan.endsEarly();
        work.sources.push_back(source);
        const std::vector<ListJob> jobs = walkSections(pairs, work);
        // Large lists one after another with all workers each, the small ones side by side.
        constexpr std::uint64_t kLargeList = std::uint64_t{1} << 16;
        std::vector<const ListJob*> small;
        std::uint64_t smallPairs = 0;
        for (const ListJob& job : jobs) {
            if (job.end - job.begin >= kLargeList) {
                stopIfCancelled();
                buildList(pairs, job, w);
            } else {
                small.push_back(&job);
                smallPairs += job.end - job.begin;
            }
        }
        parallelFor(small.size(), smallPairs >= kLargeList ? w : 1,
                    [&](std::size_t k) { buildList(pairs, *small[k], 1); });
        out = std::move(work);
        return true;
    } catch (const ReadFailure& e) {
        if (error) *error = e.what();
    } catch (const std::bad_alloc& e) {
        if (error) *error = e.what();
    }
    return false;
}

namespace {

// Empties the decoded rows worker by worker as the decode built them (see ParsedDxf::DecodeOwners): the lists
// with rows in the decode's order, each row found by its job number as the decode found it. Rows that no
// longer line up (the lists changed since) are skipped; clearing the lists frees them after.
void releaseDecodedByOwner(ParsedDxf& dxf, unsigned workers) {
    const ParsedDxf::DecodeOwners owners = std::exchange(dxf.decodeOwners, {});
    if (owners.batches.size() < 2 || owners.batch == 0 || workers < 2) return;
    struct Jobs {
        DecodedRecordDb* decoded;
        std::uint64_t firstJob;
    };
    std::vector<Jobs> lists;
    std::uint64_t jobs = 0;
    // One decoded row per property row: the lists line up without the property columns.
    const auto add = [&](DecodedRecordDb& decoded) {
        if (decoded.empty()) return;
        lists.push_back({&decoded, jobs});
        jobs += decoded.size();
    };
    add(dxf.decoded);
    for (auto& [name, block] : dxf.blocks) add(block.decoded);
    if (jobs != owners.jobs || (!owners.order.empty() && owners.order.size() != jobs)) return;
    parallelFor(owners.batches.size(), std::min<std::size_t>(workers, owners.batches.size()), [&](std::size_t k) {
        for (const std::uint64_t first : owners.batches[k]) {
            for (std::uint64_t i = first; i < std::min(jobs, first + owners.batch); ++i) {
                const std::uint64_t job = owners.order.empty() ? i : owners.order[i];
                const auto list = std::prev(std::upper_bound(
                    lists.begin(), lists.end(), job, [](std::uint64_t j, const Jobs& l) { return j < l.firstJob; }));
                const std::uint64_t row = job - list->firstJob;
                if (row < list->decoded->size() && list->decoded->held(row)) (*list->decoded)[row] = DecodedRecord{};
            }
        }
    });
}

}  // namespace

void releaseParsedRecords(ParsedDxf& dxf, std::uint32_t workers) {
    const unsigned w = readerWorkers(workers);
    std::vector<std::vector<EntityRecord>*> lists{&dxf.entities};
    for (auto& [name, block] : dxf.blocks) lists.push_back(&block.records);
    constexpr std::size_t kPiece = 8192;
    std::vector<std::pair<std::size_t, std::size_t>> pieces;  // (list, first row)
    for (std::size_t l = 0; l < lists.size(); ++l) {
        const std::size_t rows = lists[l]->size();
        if (rows < kPiece) continue;  // small lists go with the rest below
        for (std::size_t at = 0; at < rows; at += kPiece) pieces.emplace_back(l, at);
    }
    parallelFor(pieces.size(), pieces.size() > 1 ? w : 1, [&](std::size_t k) {
        std::vector<EntityRecord>& list = *lists[pieces[k].first];
        const std::size_t from = pieces[k].second;
        for (std::size_t i = from; i < std::min(from + kPiece, list.size()); ++i)
            std::vector<Pair>().swap(list[i].pairs);
    });
    const auto empty = [](std::vector<EntityRecord>& records, ImportClassificationCache& classification,
                          CompactPropertyDb& properties) {
        std::vector<EntityRecord>().swap(records);
        classification = {};
        properties = {};
    };
    empty(dxf.entities, dxf.classification, dxf.properties);
    for (auto& [name, block] : dxf.blocks) empty(block.records, block.classification, block.properties);
    dxf.sources.clear();
}

void releaseParsedDxf(ParsedDxf& dxf, std::uint32_t workers) {
    const unsigned w = readerWorkers(workers);
    releaseParsedRecords(dxf, w);
    releaseDecodedByOwner(dxf, w);
    dxf.decoded.clear(w);
    for (auto& [name, block] : dxf.blocks) block.decoded.clear(w);
    dxf = ParsedDxf{};
}

}  // namespace ov
