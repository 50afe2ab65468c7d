// The "OVART001" exchange file: a header of counts and warning lines, then Stroke, Fill, Text and Curve
// records, each on a source layer. Every count and length is bounded before anything of that size is made,
// and the whole file goes into a copy of the drawing that replaces it only at the end.

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "artwork_exchange.h"
#include "core/document/binary_io.h"
#include "core/document/document.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/entity.h"
#include "core/geometry/geometry_store.h"
#include "exchange/artwork_import.h"
#include "exchange/imported_curve_prototype.h"

namespace ov {

namespace artwork {

namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// Style flags the import sets: every object keeps its own colour and linetype under a plot style table;
// fills are marked as filled regions, and even-odd fills once more.
constexpr std::uint16_t kOwnPlotStyle = style_flags::kPlotStyleMappingOff;
constexpr std::uint16_t kFilledRegion = style_flags::kFilledRegion;
constexpr std::uint16_t kEvenOddRegion = style_flags::kEvenOddRegion;

enum RecordKind : std::uint8_t { kStroke = 1, kFill = 2, kText = 3, kCurve = 4 };

// Source layer names to the import's layers. A name the drawing already has (in any letter case) gets the next
// free " (n)"; the last n tried is kept per base name, so many names that differ only in case do not search
// from 2 again each time.
class LayerMap {
public:
    explicit LayerMap(Document& doc) : doc_(doc) {}

    std::uint32_t layerFor(const std::string& source) {
        if (const auto known = bySource_.find(source); known != bySource_.end()) return known->second;
        const std::string base = "Import/" + source;
        std::uint64_t& last = lastSuffix_[upperAscii(base)];
        std::string name = base;
        if (last == 0 && !doc_.layers.find(base)) {
            last = 1;
        } else {
            // Names only grow during an import, so every n up to the last one tried is still taken.
            std::uint64_t n = last < 2 ? 2 : last + 1;
            for (;; ++n) {
                name = base + " (" + std::to_string(n) + ")";
                if (!doc_.layers.find(name)) break;
            }
            last = n;
        }
        const std::optional<std::uint32_t> id = doc_.layers.create(name);
        if (!id) fail("Cannot create artwork layer");
        bySource_.emplace(source, *id);
        return *id;
    }

private:
    Document& doc_;
    std::unordered_map<std::string, std::uint32_t> bySource_;
    std::unordered_map<std::string, std::uint64_t> lastSuffix_;  // upper-cased base -> last n tried (1: base)
};

class ExchangeReader {
public:
    ExchangeReader(bin::Reader& in, Document& working, std::string fileName)
        : in_(in), doc_(working), layers_(working), fileName_(std::move(fileName)) {}

    void record(std::uint64_t k) {
        const std::uint8_t kind = in_.le<std::uint8_t>();
        const std::uint32_t colour = in_.le<std::uint32_t>();
        const std::string layer = in_.str(artwork_limits::kMaxLayerBytes);
        if (colour > 0xFFFFFF || layer.empty()) fail("Invalid artwork style");
        EntityStyle style;
        style.color = colour;
        style.layer = layers_.layerFor(layer);
        style.flags = kOwnPlotStyle;
        style.linetype = 0;
        style.linetypeScale = 1.0f;
        switch (kind) {
            case kText: return text(style);
            case kStroke:
            case kFill:
            case kCurve: return shape(static_cast<RecordKind>(kind), style, k);
            default: fail("Unknown artwork record type");
        }
    }

    std::uint64_t prototypes() const { return prototypes_; }

private:
    void text(const EntityStyle& style) {
        const double x = number(in_);
        const double y = number(in_);
        const double height = number(in_);
        const double rotation = number(in_);
        const std::string content = in_.str(artwork_limits::kMaxTextBytes);
        if (!(height > 0) || content.empty()) fail("Invalid artwork text");
        doc_.selectedEntities.push_back(
            doc_.geometry.addText(Vec2{x, y}, content, height, rotation, style, std::string(), false, 0.0, 1.2));
    }

    void shape(RecordKind kind, EntityStyle style, std::uint64_t k) {
        const std::uint8_t regionFlag = in_.le<std::uint8_t>();
        const std::uint32_t loopCount = in_.le<std::uint32_t>();
        if (loopCount < 1 || loopCount > artwork_limits::kMaxLoops || regionFlag > 1 ||
            (kind != kFill && loopCount != 1))
            fail("Invalid artwork loops");
        const std::uint32_t minimum = kind == kFill ? 3 : 2;
        loops_.resize(loopCount);
        bool closed = false;
        for (std::vector<Vec2>& loop : loops_) {
            const std::uint8_t closedFlag = in_.le<std::uint8_t>();
            const std::uint32_t pointCount = in_.le<std::uint32_t>();
            pointTotal_ += pointCount;
            if (closedFlag > 1 || pointCount < minimum || pointTotal_ > artwork_limits::kMaxPoints ||
                std::uint64_t{pointCount} * 16 > in_.remaining)
                fail("Invalid artwork point count");
            closed = closedFlag == 1;
            loop.resize(pointCount);
            for (Vec2& p : loop) {
                p.x = number(in_);
                p.y = number(in_);
            }
        }
        if (kind == kFill) {
            style.flags |= kFilledRegion;
            if (regionFlag == 1) style.flags |= kEvenOddRegion;
            SurfaceAppearance appearance;
            appearance.kind = 1;
            appearance.baseColor = style.color;
            doc_.selectedEntities.push_back(doc_.geometry.addSurface(loops_, style, std::move(appearance)));
            return;
        }
        const std::uint64_t id = doc_.geometry.addPath(loops_.front(), closed, EntityType::Curve, style);
        if (kind == kStroke) {
            doc_.selectedEntities.push_back(id);
            return;
        }
        const auto prototype =
            preserveImportedCurveAsPrototype(doc_, id, "PDF_AI", "PDF_AI:" + fileName_ + ":" + std::to_string(k));
        if (!prototype) fail("Cannot preserve PDF/AI curve prototype");
        doc_.selectedBlockInstances.push_back(prototype->second);
        ++prototypes_;
    }

    bin::Reader& in_;
    Document& doc_;
    LayerMap layers_;
    std::string fileName_;
    std::uint64_t pointTotal_ = 0;
    std::uint64_t prototypes_ = 0;
    std::vector<std::vector<Vec2>> loops_;  // reused from record to record
};

}  // namespace

double number(bin::Reader& in) {
    const double v = bin::readDouble(in);
    if (!std::isfinite(v) || std::fabs(v) > artwork_limits::kMaxCoordinate) fail("Invalid artwork coordinate");
    return v;
}

}  // namespace artwork

bool ArtworkImport::importExchange(Document& doc, const std::filesystem::path& exchangeFile,
                                   ArtworkImportReport* report, std::string* error) {
    try {
        const std::uint64_t size = std::filesystem::file_size(exchangeFile);
        if (size < artwork_limits::kMinFileBytes || size > artwork_limits::kMaxFileBytes)
            artwork::fail("Invalid artwork interchange size");
        std::ifstream file;
        std::vector<char> buffer(1 << 20);
        file.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        file.open(exchangeFile, std::ios::binary);
        if (!file) artwork::fail("Cannot open artwork interchange file");
        bin::Reader in;
        in.in = &file;
        in.remaining = size;
        char magic[8];
        in.bytes(magic, sizeof magic);
        if (std::string_view(magic, sizeof magic) != artwork::kMagic)
            artwork::fail("Invalid artwork interchange header");

        const std::uint32_t recordCount = in.le<std::uint32_t>();
        const std::uint32_t noteCount = in.le<std::uint32_t>();
        if (recordCount < 1 || recordCount > artwork_limits::kMaxRecords || noteCount > artwork_limits::kMaxNotes)
            artwork::fail("Invalid artwork record count");
        ArtworkImportReport work;
        work.warnings.reserve(noteCount);
        for (std::uint32_t i = 0; i < noteCount; ++i) work.warnings.push_back(in.str(artwork_limits::kMaxNoteBytes));

        Document working = doc;
        working.clearSelection();
        artwork::ExchangeReader reader(in, working, exchangeFile.filename().string());
        for (std::uint64_t k = 1; k <= recordCount; ++k) reader.record(k);
        if (in.remaining != 0) artwork::fail("Trailing artwork interchange data");

        working.blocks.refreshAllBounds(working.geometry);
        doc = std::move(working);
        if (report) {
            work.objectCount = recordCount;
            work.prototypeCount = reader.prototypes();
            *report = std::move(work);
        }
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace ov
