/*
 * Polls the cancel flag and passes progress records to the caller's callback; each report checks
 * for cancellation first, even when no callback is set.
 */
#include "import/dxf/import_options.h"

#include <utility>

namespace ov {

void throwIfCancelled(const DwgImportOptions& options) {
    // Relaxed order is enough, as only the flag itself is read, not data published with it.
    if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) throw ImportCancelled();
}

void emitProgress(const DwgImportOptions& options, DwgImportProgress::Phase phase, std::uint64_t done,
                  std::uint64_t total, double fraction, std::uint32_t workers, std::string message) {
    throwIfCancelled(options);
    if (!options.progress) return;
    DwgImportProgress record;
    record.phase = phase;
    record.done = done;
    record.total = total;
    // A report never shows zero workers.
    record.workers = workers == 0 ? 1 : workers;
    // NaN stays out too: it fails both tests and lands on 0.
    record.fraction = fraction > 1.0 ? 1.0 : (fraction >= 0.0 ? fraction : 0.0);
    record.message = std::move(message);
    options.progress(record);
}

}  // namespace ov
