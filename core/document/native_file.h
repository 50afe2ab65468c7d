#pragma once
// The native drawing file (.ovbin), version 6: layout constants, the whole-file writer and reader and the
// record routines they share with the change keys. Private to the codec; other libraries use
// ov::BinaryFormat. Every routine reports failure by throwing std::runtime_error with a fixed text.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <limits>
#include <ostream>
#include <span>

#include "core/document/binary_io.h"
#include "core/document/document.h"

namespace ov {

namespace ovbin {

// "OVBIN06" and a zero byte.
inline constexpr unsigned char kMagicV6[8] = {'O', 'V', 'B', 'I', 'N', '0', '6', 0};
inline constexpr std::uint16_t kVersion = 6;
inline constexpr std::uint16_t kHeaderSize = 64;
inline constexpr std::uint32_t kHeaderFlags = 3;
inline constexpr std::uint32_t kSchemaStamp = 20260915;
inline constexpr std::uint32_t kFeatureBits = 0x7FB;
inline constexpr std::uint32_t kFeatureStrictBlocks = 0x010 | 0x100 | 0x200;
inline constexpr std::uint32_t kFeatureLtscale = 0x020;
inline constexpr std::uint32_t kFeatureEntityLinetypeScales = 0x040;
inline constexpr std::uint32_t kFeatureCeltscale = 0x080;
inline constexpr std::uint32_t kFeatureSolarHeights = 0x400;
inline constexpr std::uint32_t kLayerMetadataTag = 0x3152594C;  // "LYR1"
// The drawing's own linetype table, in the extension of the first layer record, where readers that do not
// know it skip it.
inline constexpr std::uint32_t kLinetypeTableTag = 0x3159544C;  // "LTY1"
// The attribute tags of block components, after the linetype table, and the attribute values of a block
// instance, in its record's extension: older readers skip both.
inline constexpr std::uint32_t kAttributeTagsTag = 0x31475441;    // "ATG1"
inline constexpr std::uint32_t kAttributeValuesTag = 0x31565441;  // "ATV1"

// The drawing's dimension styles, the current one first, after the attribute tags: its byte length, then
// the styles and the settings of no style. Older readers skip it.
inline constexpr std::uint32_t kDimensionStylesTag = 0x3153444D;  // "MDS1"
inline constexpr std::uint32_t kMaxDimensionStyles = 100000;

inline constexpr std::uint32_t kMaxLayers = 1000000;
inline constexpr std::uint32_t kMaxEntities = 100000000;
inline constexpr std::uint32_t kMaxDefinitions = 1000000;
inline constexpr std::uint32_t kMaxComponents = 10000000;
inline constexpr std::uint32_t kMaxInstances = 10000000;
inline constexpr std::uint32_t kMaxTitleFields = 1000000;
inline constexpr std::uint64_t kMaxPayload = 68719476736ull;  // 64 GiB
inline constexpr double kMaxSolarHeight = 1e12;

inline constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();

}  // namespace ovbin

// Writes one whole file to the descriptor from its start, streaming: the payload goes out piece by piece as
// it is encoded and the header is written last, over its place at the front.
void writeV6(const Document& document, int fd);
// The whole file image in memory.
std::vector<unsigned char> encodeV6(const Document& document);
// With a linetype table that is not empty, the record carries it in its extension; with a document, its
// dimension styles.
void writeLayer(bin::Writer& w, const LayerRecord& layer, const DrawingLinetypeTable* linetypes = nullptr,
                const BlockManager* attributeTags = nullptr, const Document* dimensionStyles = nullptr);
// Every layer record in table order. The first layer record carries the drawing's linetype table, for a native
// file the blocks' attribute tags, and the dimension styles.
void writeLayers(bin::Writer& w, const Document& document, bool attributeTags = false);
void writeBlockDefinition(bin::Writer& w, const BlockDefinition& definition);
void writeBlockInstance(bin::Writer& w, const BlockInstance& instance);

// Reads one whole file image and, only when all of it is valid, replaces the document's stored content. No
// list is reserved beyond what the image's bytes can carry.
void loadV6(Document& document, std::span<const unsigned char> image);
// The same from a file of `fileBytes` bytes read through a window of about `window` bytes that slides
// forward (larger only for a record that needs it), never the whole file at once.
inline constexpr std::size_t kLoadWindow = std::size_t{16} << 20;
void loadV6(Document& document, int fd, std::uint64_t fileBytes, std::size_t window = kLoadWindow);
// Checks a file of `fileBytes` bytes without decoding it: its header, that it holds the whole payload the header
// declares, and the payload's CRC.
void checkV6(int fd, std::uint64_t fileBytes);
// Reads one block definition record and adds its component count to the running total. `payloadPresent`
// is the number of payload bytes the source holds, counted like the reader's `consumed`.
BlockDefinition readBlockDefinition(bin::Reader& r, std::uint32_t& componentTotal,
                                    std::uint64_t payloadPresent = ovbin::kUnknownSize);

// Publishes the document's native image at the path: a fresh temporary sibling, synced, renamed over the
// target and the folder synced. On failure the target is untouched and the temporary removed.
void saveV6(const Document& document, const std::filesystem::path& path);

}  // namespace ov
