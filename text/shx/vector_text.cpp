// Font resolution through the cache catalogue (reread at most every 2 s), the process-wide caches of parsed
// fonts and decoded glyphs keyed by content digest, strict UTF-8 decoding and the line layout. The two
// mutexes are never held together.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/document/orvagit_files.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/utf8_text.h"
#include "text/shx/font_discovery.h"
#include "text/shx/shx_font.h"
#include "text/shx/vector_text.h"
#include "vector_text_cache.h"

namespace ov::shx::vector_text {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxTextBytes = 32768;
constexpr double kMaxWrapWidth = 1000000.0;
constexpr std::size_t kMaxFonts = 32;
constexpr std::size_t kMaxGlyphsPerFont = 4096;
constexpr std::size_t kMaxTextStrokes = 65536;
constexpr std::int64_t kCatalogueLifetimeNs = 2000000000;
constexpr std::size_t kMaxCatalogueLines = 10000;
// The three characters "v1\t" and at least one more; a shorter line cannot hold a name and a
// digest.
constexpr std::size_t kMinCatalogueLine = 4;
constexpr std::size_t kMaxCatalogueLine = 2048;
constexpr std::int64_t kMaxFontBytes = 33554432;
// In output units, where a capital is 10 tall, so baselines lie one and a half capital heights
// apart.
constexpr double kLinePitch = 15.0;

// The digest serves both as the key of the font and glyph caches and as the stem of the file name
// in path, so two names listed with the same digest share one parsed font.
struct CatalogHit {
    std::string digest;  // empty: not found
    fs::path path;
};

// The mutex guards both entries and loadedAt. Keys are lower-case file names as filenameKey makes
// them, so a lookup has to go through the same function.
struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, CatalogHit> entries;
    std::int64_t loadedAt = 0;  // steady clock, ns; 0 = never read
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// One mutex guards both maps, and both are keyed by digest. Entries are added and not evicted,
// which is why the size limits refuse new fonts and glyphs instead of making room for them.
struct Cache {
    std::mutex mutex;
    std::unordered_map<std::string, Font> loadedFonts;
    std::unordered_map<std::string, std::unordered_map<std::uint32_t, Glyph>> glyphCaches;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

// The last path component (either slash), ASCII lower case.
std::string filenameKey(std::string_view name) {
    // With no slash the whole name is the key. For example "C:\Fonts\Romans.SHX" and
    // "/usr/share/romans.shx" both give "romans.shx"; a name ending in a slash gives an empty key.
    const std::size_t slash = name.find_last_of("/\\");
    std::string key(slash == std::string_view::npos ? name : name.substr(slash + 1));
    for (char& c : key) c = lowerAscii(c);
    return key;
}

// Empty text passes, so a caller that needs a certain length has to check it separately.
bool isLowerHex(std::string_view text) { return text.find_first_not_of("0123456789abcdef") == std::string_view::npos; }

// Valid only for characters isLowerHex accepts: '7' gives 7 and 'c' gives 12. Digits sort before
// letters in ASCII, so one comparison tells them apart.
int hexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// Adds the line's name and digest when the line has the catalogue form; anything else is passed over.
void readCatalogueLine(std::string_view line, const fs::path& fonts, std::unordered_map<std::string, CatalogHit>& out) {
    if (line.size() < kMinCatalogueLine || line.size() > kMaxCatalogueLine) return;
    if (!line.starts_with("v1\t")) return;
    const std::size_t nameEnd = line.find('\t', 3);
    if (nameEnd == std::string_view::npos || nameEnd + 1 == line.size()) return;
    const std::size_t digestEnd = line.find('\t', nameEnd + 1);
    // The digest must be closed by a tab of its own. Whatever follows that tab is ignored.
    if (digestEnd == std::string_view::npos) return;
    const std::string_view hexName = line.substr(3, nameEnd - 3);
    const std::string_view digest = line.substr(nameEnd + 1, digestEnd - nameEnd - 1);
    if (hexName.size() % 2 != 0 || !isLowerHex(hexName)) return;
    // 64 hex digits are the 32 bytes of a SHA-256. The digest becomes a file name below, and
    // admitting hex digits alone keeps slashes and dots out of the path.
    if (digest.size() != 64 || !isLowerHex(digest)) return;
    std::string name(hexName.size() / 2, '\0');
    // Each pair of digits is one byte of the name: "72" gives 7 * 16 + 2 = 114, the letter 'r'.
    for (std::size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char>(hexValue(hexName[2 * i]) * 16 + hexValue(hexName[2 * i + 1]));
    // Assignment lets a later line replace an earlier one whose name has the same key.
    out[filenameKey(name)] = CatalogHit{std::string(digest), fonts / (std::string(digest) + ".shx")};
}

// Reads the first 10,000 lines of the catalogue; a line longer than any valid one is passed over without
// being held in memory.
void readCatalogue(std::unordered_map<std::string, CatalogHit>& out) {
    const fs::path root = userCacheRoot();
    if (root.empty()) return;
    const int fd = ::open((root / "catalog.tsv").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const fs::path fonts = root / "fonts";
    std::string line;
    bool overlong = false;
    std::size_t lines = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both stop here; lines already taken stay in out.
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && lines < kMaxCatalogueLines; ++i) {
            if (buffer[i] != '\n') {
                // The line stops growing at 2049 bytes. That one byte over the limit is enough for
                // readCatalogueLine to refuse it, and the flag marks anything longer.
                if (line.size() <= kMaxCatalogueLine)
                    line.push_back(buffer[i]);
                else
                    overlong = true;
                continue;
            }
            if (!overlong) readCatalogueLine(line, fonts, out);
            // Refused lines count too, so the limit bounds the work done and not the number of
            // entries.
            ++lines;
            line.clear();
            overlong = false;
        }
        if (lines >= kMaxCatalogueLines) break;
    }
    // A last line without a newline still counts, unless the limit was already reached.
    if (lines < kMaxCatalogueLines && !line.empty() && !overlong) readCatalogueLine(line, fonts, out);
    ::close(fd);
}

// The steady clock does not jump when the wall clock is set, so the age of the catalogue cannot
// turn negative.
std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CatalogHit resolve(std::string_view fontName) {
    std::string key = filenameKey(fontName);
    if (key.empty()) return {};
    // "romans" is looked up as "romans.shx", but "romans.ttf" becomes "romans.ttf.shx", since no
    // other extension is removed.
    if (!key.ends_with(".shx")) key += ".shx";
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const std::int64_t now = steadyNanos();
    if (r.loadedAt == 0 || now - r.loadedAt > kCatalogueLifetimeNs) {
        // Emptied first, so that a font no longer in the catalogue stops resolving.
        r.entries.clear();
        readCatalogue(r.entries);
        // Set even when nothing could be read. A missing catalogue is thus tried again after the
        // lifetime, not on every call.
        r.loadedAt = now;
    }
    const auto it = r.entries.find(key);
    // Returned by value, because another thread may clear the map as soon as the lock is released.
    return it == r.entries.end() ? CatalogHit{} : it->second;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool decodeUtf8(std::string_view text, std::vector<std::uint32_t>& out) {
    out.clear();
    // A code point takes at least one byte, so the byte count is enough room.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i++]);
        if (lead < 0x80) {
            out.push_back(lead);
            continue;
        }
        int more = 0;
        std::uint32_t value = 0, minimum = 0;
        // C0 and C1 are let in here, but the value they can reach stays below minimum and is
        // refused at the end. As an example, C3 A9 gives 3, then 3 * 64 + 41 = 233, which is
        // U+00E9.
        if (lead >= 0xC0 && lead <= 0xDF) {
            more = 1, value = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2, value = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            more = 3, value = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        for (int k = 0; k < more; ++k) {
            if (i >= text.size()) return false;
            const auto c = static_cast<std::uint8_t>(text[i++]);
            if (c < 0x80 || c > 0xBF) return false;
            value = (value << 6) | (c & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        out.push_back(value);
    }
    return true;
}

// The cached font file, read once through a descriptor that refuses links, checked against its digest and
// parsed. Hashing the bytes that are parsed leaves no window for the file to change in between.
bool loadFont(const CatalogHit& hit, Font& font) {
    // O_NOFOLLOW refuses a link as the last path component. O_NONBLOCK keeps the open from hanging
    // on a FIFO, which the regular file test then turns away.
    const int fd = ::open(hit.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFontBytes) {
        ::close(fd);
        return false;
    }
    // The spare byte lets the loop notice a file that grew after fstat. An unchanged file leaves
    // it unfilled and ends the loop with a read of zero.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    while (filled < image.size()) {
        const ssize_t n = ::read(fd, image.data() + filled, image.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (filled > static_cast<std::size_t>(kMaxFontBytes)) return false;  // grew past the limit meanwhile
    image.resize(filled);
    const std::string digest =
        orvagit::sha256(std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    if (digest != hit.digest) return false;
    return font.load(image);
}

}  // namespace

namespace {

bool composeLaidOut(std::string_view text, std::string_view fontName, std::vector<Stroke>& out, Lane* lane,
                    double wrapWidth, std::vector<GlyphPlace>* places) {
    // Outputs are reset before the first check, and the pass that fills them has no failure exit.
    // A false return therefore leaves no strokes, no places and Lane::Failed.
    if (lane) *lane = Lane::Failed;
    if (places) places->clear();
    out.clear();
    if (text.empty() || text.size() > kMaxTextBytes || fontName.empty()) return false;
    // NaN would slip through both range comparisons, so finiteness is tested first. Zero is
    // allowed and turns wrapping off.
    if (!std::isfinite(wrapWidth) || wrapWidth < 0.0 || wrapWidth > kMaxWrapWidth) return false;
    const CatalogHit hit = resolve(fontName);
    if (hit.digest.empty()) return false;
    std::vector<std::uint32_t> codes;
    if (!decodeUtf8(text, codes)) return false;

    Cache& c = cache();
    // Held until return, through file reading, glyph decoding and layout. Two threads asking for
    // the same new font load it once, and the glyph pointers gathered below stay protected.
    std::lock_guard lock(c.mutex);
    auto fontIt = c.loadedFonts.find(hit.digest);
    if (fontIt == c.loadedFonts.end()) {
        // With 32 fonts held, a further one is refused while those already loaded go on working.
        if (c.loadedFonts.size() >= kMaxFonts) return false;
        Font font;
        // A failed load is not remembered, so the next call tries the file again.
        if (!loadFont(hit, font)) return false;
        fontIt = c.loadedFonts.emplace(hit.digest, std::move(font)).first;
    }
    const Font& font = fontIt->second;
    auto& glyphs = c.glyphCaches[hit.digest];

    // First pass: every glyph at hand (decoded now when new) and the stroke total. Element pointers of an
    // unordered map stay valid as it grows.
    std::vector<const Glyph*> placed(codes.size(), nullptr);
    bool allCached = true;
    std::size_t total = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::uint32_t code = codes[i];
        // Line breaks have no glyph and leave a null in placed; the second pass must skip the same
        // two codes before it dereferences.
        if (code == '\r' || code == '\n') continue;
        auto it = glyphs.find(code);
        if (it == glyphs.end()) {
            if (glyphs.size() >= kMaxGlyphsPerFont) return false;
            Glyph g;
            if (!font.glyph(code, g)) return false;
            it = glyphs.emplace(code, std::move(g)).first;
            allCached = false;
        }
        placed[i] = &it->second;
        // Repeats count each time, as each occurrence emits its strokes again: a glyph of 8
        // strokes used 100 times adds 800.
        total += it->second.strokes.size();
        if (total > kMaxTextStrokes) return false;
    }

    out.reserve(total);
    // Strokes come out with a capital ten units tall whatever the font's own units, so that a caller's scale
    // of the text height over ten draws a capital as tall as the text.
    const double unit = font.above() > 0 ? 10.0 / font.above() : 1.0;
    double x = 0.0, y = 0.0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Dropping the carriage return makes "\r\n" a single line break.
        if (codes[i] == '\r') continue;
        if (codes[i] == '\n') {
            // y points up, so later lines have negative y; the first baseline is at 0.
            y -= kLinePitch;
            x = 0.0;
            continue;
        }
        const Glyph& g = *placed[i];
        const double advance = g.advance * unit;
        // Wrapping breaks between glyphs, not words. Requiring x > 0 keeps a glyph wider than the
        // line from wrapping forever onto empty lines. With width 20 and advances of 8, glyphs go
        // to 0 and 8, and the third, reaching 24, starts the next line.
        if (wrapWidth > 0.0 && x > 0.0 && advance > 0.0 && x + advance > wrapWidth) {
            y -= kLinePitch;
            x = 0.0;
        }
        // A glyph without strokes, such as a blank, keeps this value, so its place has no right
        // edge to draw from.
        double right = -HUGE_VAL;
        for (const Stroke& s : g.strokes) {
            out.push_back({{s.from.x * unit + x, s.from.y * unit + y}, {s.to.x * unit + x, s.to.y * unit + y}});
            right = std::max({right, out.back().from.x, out.back().to.x});
        }
        // Line breaks add no entry, so places is indexed by glyph and not by code point; lineMarks
        // counts the same way.
        if (places) places->push_back({x, right});
        x += advance;
    }
    if (lane) *lane = allCached ? Lane::Cached : Lane::Decoded;
    return true;
}

// Strokes of the line measured last, kept for their memory.
std::vector<Stroke>& measuredStrokes() {
    // One buffer per thread needs no lock. lineAdvance and lineMarks share it, so its contents
    // last only until the next measurement on that thread.
    thread_local std::vector<Stroke> strokes;
    return strokes;
}

}  // namespace

bool compose(std::string_view text, std::string_view fontName, std::vector<Stroke>& out, Lane* lane, double wrapWidth) {
    return composeLaidOut(text, fontName, out, lane, wrapWidth, nullptr);
}

bool compose(std::string_view text, std::string_view fontName, std::vector<Stroke>& out,
             std::vector<GlyphPlace>& places) {
    return composeLaidOut(text, fontName, out, nullptr, 0.0, &places);
}

// Glyph units stand ten to a cap height.
double lineAdvance(std::string_view line, std::string_view fontName) {
    std::vector<Stroke>& strokes = measuredStrokes();
    // Measures to the rightmost stroke end, not to the last advance, so trailing blanks add
    // nothing. The result is 0 when composing fails.
    double right = 0;
    if (compose(line, fontName, strokes))
        for (const Stroke& s : strokes) right = std::max({right, s.from.x, s.to.x});
    return right / 10.0;
}

void lineMarks(std::string_view line, std::string_view fontName, std::vector<TextMark>& marks) {
    thread_local std::vector<GlyphPlace> places;
    // On failure marks is left untouched; on success entries are appended after those already
    // there.
    if (!compose(line, fontName, measuredStrokes(), places)) return;
    // k counts glyphs while i counts bytes. In "éa" the marks carry byte offsets 0 and 2 for
    // places 0 and 1.
    std::size_t k = 0;
    for (std::size_t i = 0; i < line.size() && k < places.size();) {
        std::size_t n = 1;
        const std::uint32_t cp = utf8CodePoint(line, i, n);
        if (cp != '\r' && cp != '\n') {
            marks.push_back({i, places[k].x / 10.0, places[k].right / 10.0});
            ++k;
        }
        i += n;
    }
}

namespace detail {

std::size_t loadedFontCount() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    return c.loadedFonts.size();
}

void forgetCatalogue() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The old entries stay until the next resolve, which takes 0 as never read and clears them.
    r.loadedAt = 0;
}

}  // namespace detail

}  // namespace ov::shx::vector_text
