#pragma once
// The per-user folder into which resource import copies approved CAD resources (fonts, line types, LISP
// files); its readers (the CAD font registration, the LISP library) find them there.

#include <filesystem>

namespace ov::appload {

// XDG_DATA_HOME/orvaline/appload, else HOME/.local/share/orvaline/appload, else <temp>/orvaline-appload.
// Neither created nor checked.
std::filesystem::path userResourceRoot();

}  // namespace ov::appload
