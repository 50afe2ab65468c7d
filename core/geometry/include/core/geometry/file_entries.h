#pragma once
// Questions about directory entries asked without following a final link, and folders of this user's own
// in shared places (the temporary folder), where another user could plant a folder or a link first.

#include <filesystem>
#include <optional>
#include <string>

namespace ov {

// The entry itself is a symbolic link (a dangling one included); false when its status cannot be read.
bool isLink(const std::filesystem::path& p);
// Something is there, a dangling link included; an entry whose status cannot be read counts as absent.
bool entryExists(const std::filesystem::path& p);

// Makes dir with mode 0700 when missing; true only when it is now a real folder (not a link) owned by this
// user that nobody else may enter.
bool privateFolder(const std::filesystem::path& dir);

// This user's private folder for the program's temporary files: "Orvaline" in XDG_RUNTIME_DIR when that is
// an absolute private folder, else "Orvaline-<uid>" in the temporary folder; empty when neither can be had.
std::optional<std::filesystem::path> userPrivateFolder();

// The calling process's folder for temporary database files, inside userPrivateFolder(): created (0700) on
// first use and held locked for the life of the process, so folders of dead processes are told apart and
// removed; made anew when it has been removed meanwhile. Empty when no private folder can be made.
std::optional<std::filesystem::path> processDatabaseFolder();

// Marks a new folder of this process as in use: its ".owner" file, locked through the returned descriptor (-1
// when that fails). The lock goes with the descriptor, or with the process however it ends.
int holdFolder(const std::filesystem::path& dir);

// Removes the folders in `parent` named `prefix`... that this user owns and no process holds any more: their
// ".owner" is not locked, or they never got one and are older than ten minutes. `keep` is spared.
void sweepAbandonedFolders(const std::filesystem::path& parent, const std::string& prefix,
                           const std::filesystem::path& keep = {});

}  // namespace ov
