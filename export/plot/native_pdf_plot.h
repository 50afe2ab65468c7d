#pragma once
// The PDF plot writer: one document onto one ISO sheet. The page content goes to a private spool
// file beside the output (created exclusively, mode 0600, never through a link, removed on every path); the
// PDF file writer compresses it together with the embedded fonts, placed images and transparency states and
// renames the complete file over the output.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/drawing/plot_style_table.h"
#include "core/geometry/clip_core.h"
#include "export/pdf/native_pdf_writer.h"
#include "export/plot/plot_export.h"

namespace ov {

struct Document;

// The document as the scene renderer draws it (own entities, blocks, imported, referenced and placed
// content), fitted or windowed onto the sheet; `entityClips` clips its own entities by id (the flattened leaves
// of clipped block references). False with the message in *error (when given) on failure; the output is then
// left as it was. On success *warnings (when given) receives what the plot could not draw as asked.
bool writeNativePdf(const Document& document, const PlotSettings& settings, const std::filesystem::path& out,
                    std::string* error, std::span<const pdf::PdfRasterImage> images,
                    std::vector<std::string>* warnings = nullptr,
                    const std::unordered_map<std::uint64_t, std::vector<ClipStackEntry>>* entityClips = nullptr);

// The colour an entity plots in, 0xRRGGBB. White of ACI 7 is black on paper unless a fixed-colour pen says
// otherwise.
std::uint32_t plotRgb(const EntityStyle& style, const PlotStyleTable& table, bool usePlotStyles);

}  // namespace ov
