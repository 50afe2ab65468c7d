#pragma once
// The definitions pass of the SVG import: the file becomes a self-contained SVG text in which every <use> is
// replaced by a group holding a copy of the element it references. The file's own text serves as the element
// tree: a first read checks the structure and indexes every id by the offset of its start tag, and the writer
// reads each referenced element again from there. So no tree of nodes is held, and nothing recurses deeper than
// the bounded nesting of the output.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "exchange/svg_io.h"
#include "svg_xml_reader.h"

namespace ov::svg {

struct SvgExpansionLimits {
    std::size_t maxOutputBytes = svg_limits::kMaxExpandedBytes;
    std::size_t maxScanBytes = svg_limits::kMaxExpansionScanBytes;  // bytes read again while writing
    std::size_t maxElements = svg_limits::kMaxElements;             // in the file, and visited while writing
    std::size_t maxDepth = svg_limits::kMaxDepth;                   // open elements, in the file and the output
};

// The checked structure of one file: the root's start tag and every id with the offset of its element.
struct SvgDefinitions {
    std::size_t rootOffset = 0;
    std::unordered_map<std::string, std::size_t> ids;
};

// Reads the whole text: safety check of every start tag, one svg root, matched tags, unique ids, and the
// element-count and depth limits. Counts `definitions`.
SvgDefinitions collectSvgDefinitions(std::string_view text, SvgImportReport& report,
                                     const SvgExpansionLimits& limits = {});

// Returns the expanded text; counts `expandedUses`, `useCycles` and skipped <use> elements with their
// warnings. Throws the reader and safety messages, the structure messages, and the limit messages.
std::string expandSvgDefinitions(std::string_view text, SvgImportReport& report, const SvgExpansionLimits& limits = {});

// " name=\"value\"" for every attribute, sorted by name, without "id" when skipId.
void writeSvgAttrs(std::string& out, const SvgAttributes& attributes, bool skipId);
std::string escapeXml(std::string_view text);
std::size_t escapedSize(std::string_view text);
void appendEscapedXml(std::string& out, std::string_view text);

}  // namespace ov::svg
