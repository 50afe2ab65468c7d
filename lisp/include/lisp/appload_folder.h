#pragma once
// The per-user folder into which resource import copies approved CAD resources (fonts, line types, LISP
// files); its readers (the CAD font registration, the linetype restore, the LISP library) find them there.

#include <filesystem>

namespace ov::appload {

// XDG_DATA_HOME/orvaline/appload, else HOME/.local/share/orvaline/appload (neither created nor checked), else
// a folder of this user's own (0700, not a link) in the temporary folder, created when missing; throws
// std::runtime_error when no such private folder can be had.
std::filesystem::path userResourceRoot();

// The folder below the resource folder that holds the approved TrueType and OpenType fonts, one folder per
// content digest; the import writes it and the CAD font registration reads it.
inline constexpr const char* kApprovedFontFolder = "fonts";

}  // namespace ov::appload
