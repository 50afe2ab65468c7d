#pragma once
// PDF and AI artwork import. An outside Python script (tools/pdf_ai_import.py beside the program) converts the
// source into the "OVART001" exchange file; its strokes, fills, texts and curves then come into the drawing on
// "Import/" layers. The import works on a copy of the drawing that replaces it only when everything went in.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ov {

struct Document;

struct ArtworkImportReport {
    std::uint64_t objectCount = 0;     // every record imports one object
    std::uint64_t prototypeCount = 0;  // curves kept as block prototypes
    std::vector<std::string> warnings;
};

namespace artwork_limits {
inline constexpr std::uint64_t kMinFileBytes = 16;
inline constexpr std::uint64_t kMaxFileBytes = 134217728;  // 128 MiB
inline constexpr std::uint32_t kMaxRecords = 200000;
inline constexpr std::uint32_t kMaxNotes = 100;
inline constexpr std::uint32_t kMaxNoteBytes = 4096;
inline constexpr std::uint32_t kMaxLayerBytes = 1024;
inline constexpr std::uint32_t kMaxTextBytes = 1048576;
inline constexpr std::uint32_t kMaxLoops = 100000;
inline constexpr std::uint64_t kMaxPoints = 2000000;  // over the whole file
inline constexpr double kMaxCoordinate = 1e12;
// The script's error file is read up to this many bytes.
inline constexpr std::uint64_t kMaxErrorBytes = 65536;
// The script is killed when it runs longer.
inline constexpr std::chrono::seconds kHelperTimeLimit{120};
// The script's address space (RLIMIT_AS): room for the interpreter, PyMuPDF and a page of the largest
// artwork the limits above let through, several times over; a lower hard limit of this process stands.
inline constexpr std::uint64_t kHelperAddressSpaceBytes = std::uint64_t{3} << 30;
}  // namespace artwork_limits

class ArtworkImport {
public:
    // Reads an exchange file into the document. On success the document holds the new objects, selected, and
    // the report (when given) is replaced; on failure the document and the report are unchanged and error
    // (when given) holds the reason.
    static bool importExchange(Document& doc, const std::filesystem::path& exchangeFile, ArtworkImportReport* report,
                               std::string* error);
    // Converts a PDF or AI file through the script in a private staging folder, then reads its exchange file
    // as above. The staging folder is removed whatever the outcome.
    static bool importFile(Document& doc, const std::filesystem::path& source, ArtworkImportReport* report,
                           std::string* error);
};

}  // namespace ov
