// Title-block field lists on arbitrary bytes, through the real file loader. Every load must end with a
// result, agree with the in-memory parse of the same bytes, and leave well-formed fields or the old ones.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "core/drawing/block_manager.h"
#include "core/drawing/title_block_csv.h"

namespace {

// The input lives in an anonymous memory file, opened again by path so the loader does its own open,
// status check and reads.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("title_block_fields", MFD_CLOEXEC)) {
        if (fd_ < 0) std::abort();
    }
    ~MemoryFile() { ::close(fd_); }
    std::filesystem::path fill(std::string_view bytes) const {
        if (::ftruncate(fd_, 0) != 0) std::abort();
        if (::pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
        return "/proc/self/fd/" + std::to_string(fd_);
    }

private:
    int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const MemoryFile memory;
    const std::filesystem::path file = memory.fill(bytes);
    ov::BlockManager m;
    const std::vector<std::uint64_t> none;
    const std::uint64_t inst = m.instantiateTitleBlock(m.defineTitleBlock("TB", none), {});
    m.setTitleBlockField(inst, "Old", "1");

    std::string error;
    const bool loaded = m.loadTitleBlockFieldsCsv(inst, file, &error);
    std::vector<ov::TitleBlockField> parsed;
    std::string parseError;
    bool parsedOk = false;
    if (size > ov::kTitleBlockCsvMaxBytes) {
        if (loaded) std::abort();
    } else {
        parsedOk = ov::parseTitleBlockFieldsCsv(bytes, parsed, &parseError);
        if (loaded != parsedOk || (!loaded && error != parseError)) std::abort();
    }

    const std::vector<ov::TitleBlockField>& fields = m.instance(inst)->titleFields;
    if (!loaded) {
        if (error.empty() || fields.size() != 1 || fields[0].key != "Old") std::abort();
        return 0;
    }
    if (fields.size() != parsed.size()) std::abort();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ov::TitleBlockField& f = fields[i];
        if (f.key.empty() || f.key.find(',') != std::string::npos || f.key != parsed[i].key ||
            f.value != parsed[i].value)
            std::abort();
        if ((f.key + f.value).find('\n') != std::string::npos) std::abort();
        if (f.key.size() + 1 + f.value.size() > ov::kTitleBlockCsvMaxLineBytes) std::abort();
    }
    return 0;
}
