#pragma once
// Import options and progress of the DWG and DXF imports. The record and emitProgress live with the DXF
// reader, which reports through them too; this header adds the progress adapter of the semantic store.

#include <cstdint>
#include <functional>
#include <string_view>

#include "import/dxf/import_options.h"

namespace ov {

// The callback handed to the semantic store's creation: each (done, total, text) becomes a Materialize
// record "C++ DWG semantic: " + text at fraction 0.66 + 0.21 * done / total (0.66 when total is 0), one
// worker. It keeps a reference to `options`, which must outlive it.
std::function<void(std::uint64_t, std::uint64_t, std::string_view)> semanticStoreProgress(
    const DwgImportOptions& options);

}  // namespace ov
