#pragma once
// The registry of the user's LISP script files: the ".lsp" files found under a list of root folders, one
// record each with a stable id, the description of its leading comment block, the commands it defines,
// whether it reads as LISP, and the user's loaded flag and key binding, which the state file keeps across
// runs. Nothing is evaluated here. One thread at a time.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

struct LispScriptInfo {
    std::uint64_t id = 0;               // hash of the file's identity text (its path below its root)
    std::filesystem::path path;         // root joined with the path below it
    std::string displayName;            // file name as on disk; the registry's sort key
    std::vector<std::string> commands;  // C: commands defined, upper case, first appearance first
    std::string keyBinding;             // empty: none
    std::string description;            // kept lines of the leading comment block, joined by line feeds
    std::uint64_t sourceBytes = 0;
    std::uint32_t formCount = 0;  // top-level forms that read (saturating)
    bool validSource = false;
    bool isProtected = false;  // an "AutoCAD PROTECTED LISP file"
    bool loaded = false;       // the user's choice; stored only
    std::string errorText;     // the reader's message, or the protected-file message
};

class LispRegistry {
public:
    // Rebuilds the list from the roots in order (the first is the program's LISP folder, later ones hold
    // approved imports). False with "LISP directory does not exist", and nothing changed, when the list is
    // empty or its first root is not a folder. Loaded flags and key bindings carry over by id.
    bool scanRoots(const std::vector<std::filesystem::path>& roots, std::string* error);
    bool scan(const std::filesystem::path& root, std::string* error);

    const std::vector<LispScriptInfo>& records() const { return records_; }
    LispScriptInfo* find(std::uint64_t id);
    const LispScriptInfo* find(std::uint64_t id) const;
    bool setLoaded(std::uint64_t id, bool loaded);
    // Gives key to the record with id, taking it away from every other record; an empty key removes the
    // record's binding. False for an unknown id.
    bool setKeyBinding(std::uint64_t id, std::string key);
    // The first loaded record holding exactly key; null for an empty key.
    const LispScriptInfo* findByKeyBinding(std::string_view key) const;

    // The kept lines of the leading comment block (at most 16 lines, 2048 bytes).
    static std::string extractDescription(std::string_view source);
    // Names of the (defun c:NAME ...) commands, upper case, without repeats.
    static std::vector<std::string> extractCommands(std::string_view source);

    // The state file "ORVALINE_LISP_STATE_V1": one line per record with its id, loaded flag and key binding.
    // Written beside the path and moved over it in one step; a failure leaves the old file as it was.
    bool saveState(const std::filesystem::path& path, std::string* error) const;
    // Applies a state file to the records. True when the file is absent or was read; false with
    // "unsupported LISP state file" for a wrong header, a file that is not regular, or one above 4 MiB.
    bool loadState(const std::filesystem::path& path, std::string* error);

private:
    std::vector<LispScriptInfo> records_;
};

}  // namespace ov
