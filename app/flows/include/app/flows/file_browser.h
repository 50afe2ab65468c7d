#pragma once
// The built-in file browser's model: one folder listed for a file action (its sub-folders and the files the
// action takes, at most 5,000 rows, folders first), the selected row, the name field and its message line.
// No window: the flows paint it and route keys and clicks to it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/flows/file_actions.h"

namespace ov::linux_ui {

// One listed row: the folder path joined with the entry's name, and whether it is a folder (links followed).
struct FileBrowserEntry {
    std::filesystem::path path;
    bool isDirectory = false;
};

// Folders before files, then by file name byte by byte (a prefix first): "Zeta" before "alpha".
bool fileBrowserEntryBefore(const FileBrowserEntry& a, const FileBrowserEntry& b);

class NativeFileBrowser {
public:
    // A huge folder is cut here rather than stalling the UI thread.
    static constexpr std::size_t kMaxEntries = 5000;

    bool active = false;
    PendingFileAction action = PendingFileAction::NoAction;
    std::filesystem::path folder;  // absolute
    std::vector<FileBrowserEntry> entries;
    std::string typedName;  // a name inside folder, or an absolute path
    std::string message;    // listing problems and refusals of the chosen path; empty for none
    std::uint64_t scroll = 0;
    std::int32_t selected = -1;

    // Opens for the action: a start that is not a folder gives its parent, an empty one the working folder.
    void begin(PendingFileAction pending, const std::filesystem::path& start);
    // Lists a folder (empty: the working folder). One that cannot be reached keeps the old listing and says
    // "Cannot access directory"; a listing cut short by an error keeps what it read.
    void navigate(const std::filesystem::path& target);
    // Selects a row and puts its file name into the name field; an index out of range changes nothing.
    void select(std::int64_t index);
    static bool fileVisible(PendingFileAction pending, const std::filesystem::path& path);
    // Closing empties the listing; the folder, scroll, selection, name and message stay.
    void close();

    // The edits the keys make. visible: rows the list area shows (at least 1).
    void moveSelection(int step, std::uint64_t visible);  // Up -1, Down +1
    void scrollBy(std::int64_t rows, std::uint64_t visible);
    void eraseLastCharacter();
    void appendTyped(const std::string& text);  // control bytes dropped
    void typeFolderPath();                      // the folder and "/", to edit into an absolute path
    // The path the name field names: an absolute name as typed, else inside the folder; empty for no name.
    std::filesystem::path target() const;
};

}  // namespace ov::linux_ui
