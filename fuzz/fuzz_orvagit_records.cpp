// The version store's readers of outside bytes: commit records, the binder draft file and sealed delivery
// files. The first byte chooses the reader. A commit record that parses must serialize to a record that
// parses to the same fields; a draft or delivery that reads must pin only verified snapshots.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "versions/binder.h"
#include "versions/commit_record.h"

using namespace ov::orvagit;
namespace fs = std::filesystem;

namespace {

// One store for the whole run, with one commit holding "a.dwg", made under a fresh temporary folder.
struct Store {
    fs::path root;
    Repository repository{""};
    std::string head;

    Store() {
        std::string pattern = (fs::temp_directory_path() / "orv-fuzz-orvagit-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        std::ofstream(root / "a.dwg", std::ios::binary) << "drawing";
        repository = Repository(root);
        Commit c;
        if (!repository.initialize().ok || !repository.commit("fuzz", true, &c).ok) std::abort();
        head = c.id;
    }
    ~Store() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Store& store() {
    static Store s;
    return s;
}

void write(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            const std::optional<Commit> c = parseCommit(text);
            if (!c) return 0;
            const std::optional<Commit> back = parseCommit(serialize(*c));
            if (!back || serialize(*back) != serialize(*c) || commitId(*back) != commitId(*c)) std::abort();
            for (std::size_t i = 1; i < c->files.size(); ++i)
                if (!(c->files[i - 1].path < c->files[i].path)) std::abort();
            return 0;
        }
        case 1: {
            Store& s = store();
            write(s.repository.data() / "binder-draft.ogd", text);
            Binder binder(s.repository);
            if (binder.reloadDraft().ok) {
                for (const Sheet& sheet : binder.sheets)
                    if (!s.repository.snapshotFile(sheet.commit, sheet.path)) std::abort();
                if (binder.sheets.size() > kMaxBinderSheets) std::abort();
            } else if (binder.recoveryMessage.empty()) {
                std::abort();
            }
            return 0;
        }
        default: {
            Store& s = store();
            const std::string id(64, '0');
            write(s.repository.data() / "deliveries" / (id + ".binder"), text);
            Binder binder(s.repository);
            const std::optional<Delivery> d = binder.read(id);
            if (d && (d->id != id || d->sheets.empty())) std::abort();
            return 0;
        }
    }
}
