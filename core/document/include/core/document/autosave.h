#pragma once
// Crash copies of drawings with unsaved changes. Every twenty minutes the manager writes each changed tab as
// a native snapshot into a per-user folder, one sub-folder per document, with a one-line marker beside it
// ("OVAB1 <seconds> <size>"); once an hour it deletes the newest snapshot of a saved, unchanged drawing when
// the saved file provably holds everything the snapshot held. Only a file whose marker still matches it is
// ever deleted. Nothing is reported: a failure only skips the tab until the next pass.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/document/document.h"
#include "core/document/document_session_controller.h"

namespace ov::autosave {

// $XDG_STATE_HOME/orvaline/autobackup, else $HOME/.local/state/orvaline/autobackup, else the same under the
// temporary folder. Creates nothing.
std::filesystem::path storageRoot();
// The snapshot's path with ".ovauto" appended to its file name.
std::filesystem::path markerFor(const std::filesystem::path& snapshot);

// What a marker holds.
struct MarkerFields {
    std::int64_t seconds = 0;
    std::uint64_t size = 0;
};
// A marker's text: the word "OVAB1", a signed and an unsigned decimal number, separated by white space.
bool parseMarker(std::string_view text, MarkerFields& out);
// Reads a marker that is a regular file and not a link, of at most kMarkerLimit bytes, without blocking on
// whatever else may stand under its name.
inline constexpr std::size_t kMarkerLimit = 64;
bool readMarker(const std::filesystem::path& marker, MarkerFields& out);

// A snapshot the manager may delete: an ".ovbin" regular file (not a link) inside `root`, whose marker is a
// regular file (not a link) recording the file's current size.
bool isManagedBackup(const std::filesystem::path& file, const std::filesystem::path& root);
// Both documents hold the same persistent content and no imported or referenced drawing; symmetric.
bool exactPersistedDocument(const Document& saved, const Document& current);

// 64-bit FNV-1a of the key's bytes as 16 lower-case hexadecimal digits: the folder of one document.
std::string documentFolderName(std::string_view key);

// Largest file the pruning pass loads.
inline constexpr std::uintmax_t kPruneFileLimit = 33554432;

class Manager {
public:
    // The deadlines count from `start` (steady clock); untitled tabs' folders carry `wallStart` in seconds.
    Manager(std::filesystem::path root, std::chrono::steady_clock::time_point start,
            std::chrono::system_clock::time_point wallStart);

    // Writes a snapshot of every tab whose changes are neither saved nor already snapshotted; `active` is the
    // live document of the active tab, `now` names and stamps the pass.
    void snapshotDirty(DocumentSessionController& session, const Document& active,
                       std::chrono::system_clock::time_point now);
    // Deletes at most one redundant snapshot per clean native tab.
    void pruneVerified(DocumentSessionController& session, const Document& active);
    // One turn of the event loop at steady time `now`: the pruning pass when due, then the snapshot pass when
    // due, each counting its next interval from `now`.
    void runDue(DocumentSessionController& session, const Document& active, std::chrono::steady_clock::time_point now,
                std::chrono::system_clock::time_point wallNow);

    std::filesystem::path root;
    std::chrono::steady_clock::time_point nextSnapshotDue;
    std::chrono::steady_clock::time_point nextPruneDue;
    std::int64_t sessionStartSeconds = 0;
    std::unordered_map<std::uint64_t, std::uint64_t> snapshotSerials;  // tab id -> serial last snapshotted
};

inline constexpr std::chrono::seconds kSnapshotInterval{1200};
inline constexpr std::chrono::seconds kPruneInterval{3600};

}  // namespace ov::autosave
