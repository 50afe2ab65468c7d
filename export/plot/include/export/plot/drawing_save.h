#pragma once
// Saving a whole drawing under a name the user chose: the extension picks the native, DXF or DWG writer.
// Native files go through the native codec's own atomic save; DXF and DWG files are written beside the
// target, checked for completeness, synced and renamed over it, so a failed or partial export never replaces
// an existing drawing. The replaced file's permission bits are kept.

#include <filesystem>
#include <string>

namespace ov {

struct Document;

namespace drawing_save {

enum class Format { Native = 0, Dxf = 1, Dwg = 2, Unsupported = 3 };

// By the file name's extension without regard to ASCII case; touches no file.
Format formatFor(const std::filesystem::path& path);

// True when the drawing now stands complete at path. On failure `error` (when not null) receives one
// message; on success it is left as it was.
bool write(const Document& document, const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace drawing_save

}  // namespace ov
