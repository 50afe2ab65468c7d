// The review manifest reader on arbitrary bytes: every record it keeps is valid, its counts add up, and a
// kept record written as a row and read back comes back as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "app/kit/review_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ra = ov::review_archive;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ra::ManifestContents m = ra::parseManifest(text);
    std::unordered_set<std::uint64_t> seen;
    std::uint64_t duplicates = 0;
    for (const ov::ReviewCaptureRecord& r : m.records) {
        if (!r.valid()) std::abort();
        if (!seen.insert(r.captureId).second) ++duplicates;
    }
    if (duplicates != m.duplicateIds) std::abort();

    // The writer's row under the writer's header reads back as the record (a drawing name loses its line
    // breaks; an image name with one cannot be a file of the archive and is left out).
    for (const ov::ReviewCaptureRecord& r : m.records) {
        if (r.image.find_first_of("\r\n") != std::string::npos) continue;
        ov::ReviewCaptureRecord expected = r;
        for (char& c : expected.sourceDrawing)
            if (c == '\r' || c == '\n') c = ' ';
        for (const bool withRevision : {true, false}) {
            std::string header(ra::kManifestHeader);
            if (!withRevision) header.resize(header.rfind(','));
            const ra::ManifestContents back = ra::parseManifest(header + "\n" + ra::manifestRow(r, withRevision));
            if (back.records.size() != 1 || back.invalidRows != 0) std::abort();
            ov::ReviewCaptureRecord want = expected;
            if (!withRevision) want.geometryRevision = 0;
            if (!(back.records[0] == want)) std::abort();
        }
    }
    // The line splitter never loses the last field.
    if (ra::parseCsvLine(text.substr(0, text.find('\n'))).empty()) std::abort();
    return 0;
}
