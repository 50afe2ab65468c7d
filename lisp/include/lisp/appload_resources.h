#pragma once
// Resources of existing CAD installations (a Wine prefix above all): SHX and TrueType/OpenType fonts,
// linetype files, LISP sources and compiled LISP. A scan finds and cheaply checks them; the user approves
// the scan, and the import copies each file, digest-named, into the per-user resource folder, registers
// its linetypes and hands SHX fonts to the SHX font cache. Approved linetypes come back at every start.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ov::appload {

// Decided by the file suffix alone.
enum class Kind : std::uint8_t {
    Shx = 0,
    TrueType = 1,
    OpenType = 2,
    TrueTypeCollection = 3,
    Lin = 4,
    Lisp = 5,
    CompiledLisp = 6,  // ".fas" and ".vlx": counted, never imported
};

struct Candidate {
    std::filesystem::path path;  // as the walk produced it: the root as given joined with the path below it
    Kind kind = Kind::Shx;
    std::uint64_t size = 0;  // measured by the scan; the import refuses a file that no longer has it
};

struct Scan {
    std::vector<Candidate> candidates;  // sorted by path text, unless the walk stopped at a limit
    std::uint64_t visited = 0;          // entries reached, the one at which a limit stopped the walk included
    std::uint64_t rejected = 0;         // files of a known suffix that failed a check
    bool truncated = false;

    std::size_t count(Kind kind) const;
};

struct ImportResult {
    std::uint64_t shxFonts = 0;                   // newly copied by the SHX font import
    std::uint64_t fonts = 0;                      // TrueType/OpenType files in place, new or already there
    std::uint64_t linetypes = 0;                  // linetypes registered from the linetype files
    std::uint64_t lispFiles = 0;                  // LISP sources in place, new or already there
    std::uint64_t unchanged = 0;                  // already present with identical content
    std::uint64_t rejected = 0;                   // refused for any reason
    std::uint64_t complexLinElementsSkipped = 0;  // complex text/shape elements the linetype import left out
    std::vector<std::string> messages;            // one per refused file that has one, the SHX import's last
};

// SHX fonts are checked and cached by the SHX font library, which this library may not use (the LISP worker
// links it without them); the window passes those operations in. Left empty, the root list has no SHX font folders, the
// scan counts every SHX file as rejected and the import refuses every SHX candidate.
struct ShxFontOperations {
    // The SHX font folders of the known CAD installations.
    std::function<std::vector<std::filesystem::path>()> folders;
    // True when the file starts with a plausible SHX header.
    std::function<bool(const std::filesystem::path&)> validHeader;
    // Puts the approved SHX fonts into their cache: shxFonts newly copied, unchanged already there, rejected
    // refused, and the cache's message, if any.
    std::function<ImportResult(const std::vector<Candidate>&)> import;
};

// The folders to search, in order: the SHX font folders, the folders of the common linetype files, and
// "ORVALINE_APPLOAD_ROOT". Existing real folders only (no links), each once.
std::vector<std::filesystem::path> autoCadRoots(const ShxFontOperations& shx = {});

// Walks every root (files at most six levels down, no link followed) and checks the files of known suffix
// by type, size and, for fonts, header. entryLimit is clamped to 1..50,000 and candidateLimit to 1..10,000.
Scan inspect(const std::vector<std::filesystem::path>& roots, std::size_t entryLimit, std::size_t candidateLimit,
             const ShxFontOperations& shx = {});

// Copies every approved candidate: fonts to resourceRoot/fonts/D/N, linetypes (registered at once) to
// resourceRoot/lin/D/N, LISP sources to lispRoot/imported/D/N, where D is the first 32 hexadecimal digits of
// the content's SHA-256 and N the file name; SHX fonts go to the SHX font cache. An existing file is never
// replaced. Never throws for file problems.
ImportResult importApproved(const Scan& scan, const std::filesystem::path& resourceRoot,
                            const std::filesystem::path& lispRoot, const ShxFontOperations& shx = {});

// Registers again the linetypes of every ".lin" file under resourceRoot/lin (two levels down, at most 4,096
// entries); the number registered.
std::size_t restoreApprovedLin(const std::filesystem::path& resourceRoot);

}  // namespace ov::appload
