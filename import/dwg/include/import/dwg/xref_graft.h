#pragma once
// Copying the staged drawing of one external reference into its host's stage: layers, blocks and entities
// appended under names of their own, every index rewritten into the host, and the reference's model space
// made the content of the host block that stands for it.

#include <cstddef>
#include <string>
#include <string_view>

#include "import/dwg/staged_model.h"

namespace ov {

// "XR" + nameSpace + ":" + handle; an empty handle stays empty.
std::string xrefHandle(std::string_view nameSpace, std::string_view handle);

// Appends the child's records to the host, its model space into host block targetBlock. False with a message
// on an invalid index or a passed limit (100,000 layers, 500,000 blocks, 5,000,000 entities); the host then
// keeps what was appended so far and the caller abandons it.
bool graftXrefStage(DwgStagingDocument& host, std::size_t targetBlock, const DwgStagingDocument& child,
                    std::string* error);

}  // namespace ov
