#pragma once
// Building the record lists of a large file on several threads, with the results one thread would give.

#include <vector>

#include "import/dxf/dxf_records.h"
#include "import/dxf/record_classification.h"

namespace ov {

// classifyRecords and buildPropertyDb on up to `workers` threads; one thread for small lists.
ImportClassificationCache classifyRecords(const std::vector<EntityRecord>& records, unsigned workers);
CompactPropertyDb buildPropertyDb(const std::vector<EntityRecord>& records,
                                  const ImportClassificationCache& classification, unsigned workers);

}  // namespace ov
