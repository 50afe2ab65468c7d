#pragma once
// The staged publication behind ov::drawing_save::write for DXF and DWG, with the writer as a parameter so
// that the checks of the written file can be driven with any content.

#include <filesystem>
#include <functional>
#include <string>

#include "core/document/staged_file.h"
#include "export/plot/drawing_save.h"

namespace ov::drawing_save::detail {

// Writes the drawing into the staged file (through its descriptor, or its path when it has one); false with
// the writer's own message on failure.
using StagedWriter = std::function<bool(const Document&, StagedFile&, std::string*)>;

// Stages the output beside path (named ".orvaline-", a random id and path's extension as written), runs the
// writer, checks the result for `format` (Dxf or Dwg), refuses anything but a regular file at path (before
// writing and again before the rename), then syncs and renames it over path and syncs the folder. Nothing is
// left behind on failure.
bool writeStaged(const Document& document, const std::filesystem::path& path, Format format, const StagedWriter& writer,
                 std::string* error);

}  // namespace ov::drawing_save::detail
