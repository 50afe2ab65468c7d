#pragma once
// The SHX font library's part of the resource scan and import of other CAD installations (APPLOAD).

#include "lisp/appload_resources.h"

namespace ov::linux_ui {

// The SHX font folders of the known CAD installations, the SHX header check, and the import of approved SHX
// fonts into the per-user SHX font cache.
ov::appload::ShxFontOperations shxFontOperations();

}  // namespace ov::linux_ui
