#pragma once
// Helpers for the database tests: scratch folders, raw file access, child processes and an
// independent encoder of the checkpoint and journal formats for hand-built files.

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "orvadb/database.h"
#include "test_support/temp_dir.h"

namespace orvadb::test {

using Bytes = std::vector<unsigned char>;

using TempDir = ov::testing::TempDir;

inline Bytes read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::string sibling(const std::filesystem::path& p, const char* suffix) { return p.string() + suffix; }

// what() of the exception fn throws, or "<no error>".
inline std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

inline bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Runs fn in a forked child and returns its exit code (or 128 + signal).
inline int run_child(const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = fn();
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Sets the soft file size limit (SIGXFSZ ignored) and returns the previous one; 0 on failure.
// For child processes: a write past the limit then fails part way.
inline rlim_t limit_file_size(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t old = limit.rlim_cur;
    limit.rlim_cur = bytes;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? old : 0;
}

inline std::uint64_t fnv(const Bytes& b, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    return h;
}

inline void put(Bytes& b, std::uint64_t w) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(w >> (8 * i)));
}

inline void put_text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

inline std::uint64_t word_of(const Value& v) {
    if (v.index() == 0) return static_cast<std::uint64_t>(std::get<0>(v));
    if (v.index() == 1) return std::get<1>(v);
    return std::bit_cast<std::uint64_t>(std::get<2>(v));
}

// Appends the checksum of everything so far.
inline void seal(Bytes& b) { put(b, fnv(b, b.size())); }

// A checkpoint image: rows are given as value words per row, alive one byte per row.
struct CheckpointContent {
    std::uint64_t version = 1;
    std::uint64_t generation = 0;
    std::vector<std::pair<std::uint64_t, std::string>> fields;  // type, name
    std::vector<std::vector<std::uint64_t>> rows;
    std::vector<std::uint8_t> alive;
};

inline Bytes checkpoint_image(const CheckpointContent& s, bool with_checksum = true) {
    Bytes b;
    put_text(b, "ORVADB01");
    put(b, s.version);
    put(b, s.generation);
    put(b, s.rows.size());
    put(b, s.fields.size());
    for (const auto& [type, name] : s.fields) {
        put(b, type);
        put(b, name.size());
        put_text(b, name);
    }
    for (std::size_t start = 0; start < s.rows.size(); start += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, s.rows.size() - start);
        for (std::size_t r = 0; r < n; ++r) b.push_back(s.alive[start + r]);
        for (std::size_t c = 0; c < s.fields.size(); ++c) {
            for (std::size_t r = 0; r < n; ++r) put(b, s.rows[start + r][c]);
        }
    }
    if (with_checksum) seal(b);
    return b;
}

// Journal mutations as raw words.
inline std::vector<std::uint64_t> append_op(std::uint64_t row, std::vector<std::uint64_t> values) {
    std::vector<std::uint64_t> w{1, row};
    w.insert(w.end(), values.begin(), values.end());
    return w;
}
inline std::vector<std::uint64_t> update_op(std::uint64_t row, std::uint64_t column, std::uint64_t value) {
    return {2, row, column, value};
}
inline std::vector<std::uint64_t> erase_op(std::uint64_t row) { return {3, row}; }

struct RecordContent {
    std::uint64_t generation = 1;
    std::uint64_t physical_rows = 0;
    std::uint64_t live_rows = 0;
    std::vector<std::vector<std::uint64_t>> ops;
    std::uint64_t version = 1;
    std::vector<std::uint64_t> extra;  // words after the mutations, before the checksum
};

inline Bytes journal_record(const RecordContent& r) {
    Bytes b;
    put_text(b, "ODBDEL01");
    put(b, r.version);
    put(b, 0);
    put(b, r.generation);
    put(b, r.physical_rows);
    put(b, r.live_rows);
    put(b, r.ops.size());
    for (const auto& op : r.ops) {
        for (std::uint64_t w : op) put(b, w);
    }
    for (std::uint64_t w : r.extra) put(b, w);
    const std::uint64_t length = b.size() + 8;
    for (int i = 0; i < 8; ++i) b[16 + i] = static_cast<unsigned char>(length >> (8 * i));
    seal(b);
    return b;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace orvadb::test
