#pragma once
// Folders of this user's own in shared places (the temporary folder), where another user could plant a
// folder or a link first.

#include <filesystem>

namespace ov {

// Makes dir with mode 0700 when missing; true only when it is now a real folder (not a link) owned by this
// user that nobody else may enter.
bool privateFolder(const std::filesystem::path& dir);

}  // namespace ov
