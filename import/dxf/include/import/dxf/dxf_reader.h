#pragma once
// Reading a text DXF file (any release, R12 to 2018) into records: three header values, the layer and
// text-style tables, every block definition with its own records, and the records of the ENTITIES section.
// Entity geometry stays text here; the entity readers interpret it. Geometry is kept in millimetres: block
// base points are scaled by the $INSUNITS unit. Text of releases before 2007 is converted from the
// $DWGCODEPAGE code page to UTF-8, so every value is valid UTF-8.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/geometry/types.h"
#include "import/dxf/decoded_records.h"
#include "import/dxf/dxf_records.h"
#include "import/dxf/record_classification.h"

namespace ov {

// One BLOCK ... ENDBLK definition.
struct BlockSrc {
    Vec2 base;                          // groups 10/20 times the unit scale known at that point of the file
    std::vector<EntityRecord> records;  // between the BLOCK record and its ENDBLK
    ImportClassificationCache classification;
    CompactPropertyDb properties;
    DecodedRecordDb decoded;  // one per property row, filled by the entity decode
    bool isXref = false;      // group 70 bit value 4
    bool isOverlay = false;   // group 70 bit value 8
    std::string xrefPath;     // group 1
    std::string handle;       // group 5
};

// The text a parsed file's pair values view: the file image and the values converted to UTF-8 from it.
struct DxfSourceText {
    std::unique_ptr<char[]> image;
    RecordTexts converted;
};

struct ParsedDxf {
    // One entry of the LAYER table, as read.
    struct LayerSrc {
        std::string name = "0";
        std::int32_t flags = 0;  // group 70: 1 frozen, 4 locked
        std::int32_t color = 7;  // group 62; negative: the layer is off
        std::uint32_t trueColor = 0;
        bool hasTrueColor = false;
        std::string linetype = "Continuous";
        bool plot = true;
        std::int32_t lineweight = -3;
        std::int32_t transparency = 0;  // 0..255 when group 440 carries one
        std::string plotStyleHandle;    // group 390
    };
    using BlockSrc = ov::BlockSrc;
    // Which decode worker built which rows. Each worker's rows hold memory from that worker's own malloc
    // arena; freeing them worker by worker keeps the freeing threads off each other's arena locks.
    struct DecodeOwners {
        std::vector<std::vector<std::uint64_t>> batches;  // per worker: where each of its batches starts in `order`
        std::vector<std::uint64_t> order;                 // job numbers in decode order; empty: job i is i-th
        std::uint64_t batch = 0;                          // jobs per batch
        std::uint64_t jobs = 0;                           // rows of all lists with rows, in list order
    };

    std::vector<EntityRecord> entities;
    ImportClassificationCache classification;
    CompactPropertyDb properties;
    DecodedRecordDb decoded;                                      // one per property row, filled by the entity decode
    DecodeOwners decodeOwners;                                    // filled by the entity decode
    std::unordered_map<std::string, BlockSrc> blocks;             // key: upper-cased block name; the later BLOCK wins
    std::vector<LayerSrc> layers;                                 // file order, duplicates kept
    std::unordered_map<std::string, std::string> textStyleFonts;  // upper-cased style name -> font file name
    // One entry of the LTYPE table, as read: the dash elements (group 49) in the file's units.
    struct LinetypeSrc {
        std::string name;         // group 2, as written
        std::string description;  // group 3
        std::vector<double> dashes;
        std::string refused;  // why the dashes were not taken (the linetype draws continuous); empty when taken
    };
    std::unordered_map<std::string, LinetypeSrc> linetypes;  // key: upper-cased name; the later LTYPE wins
    std::int32_t insUnits = 4;
    // The file stops before its EOF record: it was cut short or is damaged, and what it held is partial.
    bool endsEarly = false;
    double ltScale = 1.0;
    double celtScale = 1.0;
    // The dimension variables of the header, in the file's units; absent when the file names none. The
    // colours are colour indices (0 ByBlock, 256 ByLayer).
    struct DimensionHeader {
        std::optional<double> textHeight, arrowSize, extOffset, extOverrun, tickSize, scale;
        std::optional<std::int32_t> decimals;
        std::optional<double> gap;
        std::optional<std::int32_t> lineColor, extColor, textColor;
    } dimensions;
    std::string dimensionStyleName = "Standard";  // $DIMSTYLE
    // The DIMSTYLE table's records, as the header's variables, in file order; key: their names as written.
    std::vector<std::pair<std::string, DimensionHeader>> dimensionStyles;
    // What the values of the records above view, kept alive with them (and shared by copies).
    std::vector<std::shared_ptr<const DxfSourceText>> sources;
};

// Reads the whole file. On failure returns false with a message in *error (when given) and leaves `out` as
// it was; `out` is only written once every line has been read. Only regular files are read; a line longer
// than 1 MiB fails. Large files are read, split into pairs and grouped into records on up to `workers`
// threads (0: the hardware threads; at most 64), with the result one thread gives. Safe to call from several
// threads at once, each with its own ParsedDxf. A `cancel` flag found set between its passes throws
// ImportCancelled, `out` left as it was.
bool parseDxf(const std::filesystem::path& path, ParsedDxf& out, std::string* error, std::uint32_t workers = 0,
              const std::atomic<bool>* cancel = nullptr);

// Frees the records of every list, their classification and property columns and the file text their values
// view, on up to `workers` threads (0: the hardware threads). The decoded rows, the tables, the header values
// and the block heads stay.
void releaseParsedRecords(ParsedDxf& dxf, std::uint32_t workers = 0);

// Empties `dxf`, freeing its records and decoded rows on up to `workers` threads (0: the hardware threads).
void releaseParsedDxf(ParsedDxf& dxf, std::uint32_t workers = 0);

}  // namespace ov
