// An autosave marker on arbitrary bytes beside a snapshot of 1,234 bytes: the file reader agrees with the
// text parser on markers of at most 64 bytes and refuses longer ones, the snapshot is managed exactly when
// the marker parses and records its size, and a parsed marker written out again parses to the same fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "core/document/autosave.h"
#include "fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace autosave = ov::autosave;
    static const std::filesystem::path snapshot = [] {
        const std::string body(1234, 'x');
        return ov::fuzzing::scratchFile("site_202612161530.ovbin", body.data(), body.size());
    }();
    const std::filesystem::path marker = ov::fuzzing::scratchFile("site_202612161530.ovbin.ovauto", data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    autosave::MarkerFields parsed, read;
    const bool parses = autosave::parseMarker(text, parsed);
    const bool reads = autosave::readMarker(marker, read);
    if (reads != (parses && size <= autosave::kMarkerLimit)) std::abort();
    if (reads && (read.seconds != parsed.seconds || read.size != parsed.size)) std::abort();
    if (autosave::isManagedBackup(snapshot, ov::fuzzing::scratchFolder()) != (reads && read.size == 1234)) std::abort();
    if (parses) {
        const std::string again = "OVAB1 " + std::to_string(parsed.seconds) + " " + std::to_string(parsed.size) + "\n";
        autosave::MarkerFields back;
        if (!autosave::parseMarker(again, back) || back.seconds != parsed.seconds || back.size != parsed.size)
            std::abort();
    }
    return 0;
}
