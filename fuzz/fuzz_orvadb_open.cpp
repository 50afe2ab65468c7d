// Opens database files made from the input: a checkpoint, a journal, or both. The first byte picks
// which, and whether the checksums are fixed up so that the checks behind them are reached.
// A database that opens is read whole, takes one more commit, and must reopen to the same content.

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvadb/database.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::uint64_t fnv(const unsigned char* p, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

std::uint64_t word(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

void put(Bytes& b, std::uint64_t w) {
    unsigned char t[8];
    std::memcpy(t, &w, 8);
    b.insert(b.end(), t, t + 8);
}

void fix_checkpoint(Bytes& b) {
    if (b.size() < 8) return;
    const std::uint64_t sum = fnv(b.data(), b.size() - 8);
    std::memcpy(b.data() + b.size() - 8, &sum, 8);
}

void fix_journal(Bytes& b) {
    std::size_t at = 0;
    while (b.size() - at >= 64 && std::memcmp(b.data() + at, "ODBDEL01", 8) == 0) {
        const std::uint64_t u = word(b.data() + at + 16);
        if (u < 64 || u > b.size() - at) return;
        const std::uint64_t sum = fnv(b.data() + at, u - 8);
        std::memcpy(b.data() + at + u - 8, &sum, 8);
        at += u;
    }
}

// A valid checkpoint: columns (i64, u64, f64), generation 3, five rows of which row 1 is erased.
Bytes valid_checkpoint() {
    Bytes b;
    const char* magic = "ORVADB01";
    b.insert(b.end(), magic, magic + 8);
    put(b, 1);
    put(b, 3);
    put(b, 5);
    put(b, 3);
    const char* names[3] = {"a", "b", "c"};
    for (std::uint64_t c = 0; c < 3; ++c) {
        put(b, c);
        put(b, 1);
        b.push_back(static_cast<unsigned char>(names[c][0]));
    }
    for (int r = 0; r < 5; ++r) b.push_back(r == 1 ? 0 : 1);
    for (int c = 0; c < 3; ++c) {
        for (std::uint64_t r = 0; r < 5; ++r) put(b, c == 2 ? std::bit_cast<std::uint64_t>(r * 1.5) : r * 7 + c);
    }
    put(b, fnv(b.data(), b.size()));
    return b;
}

void write_file(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvadb-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

orvadb::Value value_for(orvadb::Type t) {
    switch (t) {
        case orvadb::Type::i64: return std::int64_t{-9};
        case orvadb::Type::u64: return std::uint64_t{9};
        default: return 9.5;
    }
}

// Every cell as raw words, alive bytes included.
std::vector<std::uint64_t> contents(const orvadb::Snapshot& s) {
    std::vector<std::uint64_t> out{s.generation(), s.physical_rows(), s.size()};
    for (std::uint64_t r = 0; r < s.physical_rows(); ++r) {
        out.push_back(s.alive(r) ? 1 : 0);
        for (std::uint64_t c = 0; c < s.schema().size(); ++c) {
            const orvadb::ColumnStorage& col = s.column_storage(r >> orvadb::kChunkShift, c);
            out.push_back(std::visit([&](const auto& v) { return std::bit_cast<std::uint64_t>(v[r & 4095]); }, col));
            if (s.alive(r)) s.get(r, c);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Folder folder;
    static const Bytes checkpoint = valid_checkpoint();
    if (size == 0) return 0;
    const std::filesystem::path db_path = folder.path / "f.ovdb";
    const std::string journal = db_path.string() + ".journal";
    const int mode = data[0] % 5;
    Bytes rest(data + 1, data + size);
    Bytes check_bytes;
    Bytes journal_bytes;
    switch (mode) {
        case 0: check_bytes = rest; break;
        case 1:
            check_bytes = rest;
            fix_checkpoint(check_bytes);
            break;
        case 2:
            check_bytes = checkpoint;
            journal_bytes = rest;
            break;
        case 3:
            check_bytes = checkpoint;
            journal_bytes = rest;
            fix_journal(journal_bytes);
            break;
        default: {
            const std::size_t split =
                rest.size() < 2 ? 0 : std::min<std::size_t>(rest.size() - 2, rest[0] | (rest[1] << 8));
            check_bytes.assign(rest.begin() + (rest.size() < 2 ? 0 : 2),
                               rest.begin() + (rest.size() < 2 ? 0 : 2) + split);
            journal_bytes.assign(rest.begin() + (rest.size() < 2 ? 0 : 2) + split, rest.end());
            fix_checkpoint(check_bytes);
            fix_journal(journal_bytes);
        }
    }
    write_file(db_path.string(), check_bytes);
    std::filesystem::remove(journal);
    if (!journal_bytes.empty()) write_file(journal, journal_bytes);

    std::vector<std::uint64_t> expected;
    try {
        orvadb::Database db(db_path, {}, 1 << 20);
        const orvadb::Snapshot s = db.snapshot();
        contents(s);
        std::vector<orvadb::Value> row;
        for (const orvadb::Field& f : s.schema()) row.push_back(value_for(f.type));
        orvadb::Transaction t = db.transaction();
        const std::uint64_t added = t.append(row);
        t.update(added, 0, value_for(s.schema()[0].type));
        for (std::uint64_t r = 0; r < s.physical_rows(); ++r) {
            if (s.alive(r)) {
                t.erase(r);
                break;
            }
        }
        t.commit();
        expected = contents(db.snapshot());
    } catch (const std::exception&) {
        return 0;
    }
    // What was committed must come back exactly.
    orvadb::Database again(db_path, {}, 1 << 20);
    if (contents(again.snapshot()) != expected) std::abort();
    return 0;
}
