// The file dialog's answer from arbitrary bytes: the first two choose the wait status, the rest arrive as
// pipe chunks of varying size. The output never grows past its limit, a chosen path is never empty and holds
// no NUL, and an over-long output is never a choice.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/flows/system_file_chooser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int waitStatus = (data[0] & 0x80) ? (data[0] & 0x7f) : (data[1] << 8);
    std::string output;
    bool invalid = false;
    std::size_t total = 0;
    std::size_t at = 2;
    while (at < size) {
        const std::size_t chunk = 1 + (data[at] % 64) * 64;
        const std::string_view bytes(reinterpret_cast<const char*>(data) + at, std::min(chunk, size - at));
        // Repeated so the limit is reached by inputs of fuzzer size.
        for (int i = 0; i < 8; ++i) {
            ov::linux_ui::appendChooserOutput(output, invalid, bytes);
            total += bytes.size();
        }
        if (output.size() > ov::linux_ui::kFileChooserOutputLimit) std::abort();
        at += bytes.size();
    }
    if ((total > ov::linux_ui::kFileChooserOutputLimit) != invalid) std::abort();
    const ov::linux_ui::SystemFileChoice choice = ov::linux_ui::decodeFileChoice(waitStatus, invalid, output);
    if (choice.status == ov::linux_ui::FileChoiceStatus::Chosen) {
        const std::string path = choice.path.string();
        if (invalid || path.empty() || path.find('\0') != std::string::npos || path.size() > output.size())
            std::abort();
    } else if (choice.status == ov::linux_ui::FileChoiceStatus::Failed && choice.message.empty()) {
        std::abort();
    }
    return 0;
}
