#include "versions/commit_record.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "store_files.h"
#include "versions/store_primitives.h"

namespace ov::orvagit {

namespace {

// The blanks that separate words of a record line, looked up: a record of many files is mostly split here.
constexpr std::array<bool, 256> kRecordSpace = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {' ', '\t', '\r', '\v', '\f'}) table[c] = true;
    return table;
}();

bool isRecordSpace(char c) { return kRecordSpace[static_cast<unsigned char>(c)]; }

// Where the word starting at i ends: the first blank at or after i, or the line's end. Every blank is below
// 0x21, so eight bytes at a time are passed over while none is (the lowest flagged byte of the test is exact);
// a flagged byte that is no blank is stepped over.
std::size_t wordEnd(std::string_view line, std::size_t i) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
        while (i + 8 <= line.size()) {
            std::uint64_t x;
            std::memcpy(&x, line.data() + i, 8);
            const std::uint64_t below = (x - kOnes * 0x21) & ~x & kHigh;
            if (below == 0) {
                i += 8;
                continue;
            }
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(below) / 8);
            if (isRecordSpace(line[at])) return at;
            i = at + 1;
        }
    }
    while (i < line.size() && !isRecordSpace(line[i])) ++i;
    return i;
}

// Up to four blank-separated words of a line into w; returns how many the line has (counting past four).
std::size_t words(std::string_view line, std::array<std::string_view, 4>& w) {
    std::size_t count = 0, i = 0;
    while (i < line.size()) {
        while (i < line.size() && isRecordSpace(line[i])) ++i;
        const std::size_t start = i;
        i = wordEnd(line, i);
        if (i > start) {
            if (count < w.size()) w[count] = line.substr(start, i - start);
            ++count;
        }
    }
    return count;
}

void appendHex(std::string& out, std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const std::size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    char* to = out.data() + at;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *to++ = kDigits[b >> 4];
        *to++ = kDigits[b & 0xF];
    }
}

void appendDecimal(std::string& out, std::uint64_t value) {
    char digits[20];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out.push_back(digits[--n]);
}

// The record's text with the given id text on its id line.
std::string serializeWithId(const Commit& commit, std::string_view id) {
    std::size_t size =
        128 + id.size() + commit.nonce.size() + commit.parent.size() + commit.branch.size() + 2 * commit.message.size();
    for (const TrackedFile& f : commit.files) size += 32 + 2 * f.path.size() + f.sha256.size();
    std::string out;
    out.reserve(size);
    out += "ORVGIT2\nid ";
    out += id;
    out += "\nnonce ";
    out += commit.nonce;
    out += "\nparent ";
    out += commit.parent.empty() ? std::string_view("-") : std::string_view(commit.parent);
    out += "\nbranch ";
    out += commit.branch;
    out += "\nwhen ";
    appendDecimal(out, commit.when);
    out += "\nmessage ";
    appendHex(out, commit.message);
    out += '\n';
    for (const TrackedFile& f : commit.files) {
        out += "file ";
        appendHex(out, f.path);
        out += ' ';
        out += f.sha256;
        out += ' ';
        appendDecimal(out, f.size);
        out += '\n';
    }
    return out;
}

constexpr std::size_t kIdAt = std::string_view("ORVGIT2\nid ").size();  // where the id line's value starts
constexpr std::string_view kZeroId = "0000000000000000000000000000000000000000000000000000000000000000";

// strtoull in base 10 on one word: at least one digit converted and no overflow; the rest is ignored.
std::optional<std::uint64_t> parseUnsigned(std::string_view word) {
    const std::string text(word);
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

}  // namespace

std::string serialize(const Commit& commit) { return serializeWithId(commit, commit.id); }

std::string commitId(const Commit& commit) { return sha256(serializeWithId(commit, kZeroId)); }

std::string serializeIdentified(Commit& commit) {
    std::string text = serializeWithId(commit, kZeroId);
    commit.id = sha256(text);
    text.replace(kIdAt, kZeroId.size(), commit.id);
    return text;
}

bool canonicalRecord(const Commit& commit, std::string_view text) {
    std::string canonical = serializeWithId(commit, kZeroId);
    // Equal to the text except on the id line, which must hold the id; then the id is the digest of canonical.
    if (canonical.size() != text.size() || text.substr(kIdAt, kZeroId.size()) != commit.id) return false;
    if (canonical.compare(0, kIdAt, text, 0, kIdAt) != 0) return false;
    const std::size_t rest = kIdAt + kZeroId.size();
    if (canonical.compare(rest, std::string::npos, text, rest, std::string::npos) != 0) return false;
    return sha256(canonical) == commit.id;
}

std::optional<Commit> parseCommit(std::string_view text) {
    static constexpr std::string_view kKeys[] = {"id", "nonce", "parent", "branch", "when", "message"};
    Commit commit;
    std::size_t lines = 0;
    for (const char *p = text.data(), *end = p + text.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
        ++lines;
    commit.files.reserve(lines);
    std::size_t pos = 0;
    std::size_t lineNo = 0;
    std::size_t nextKey = 0;  // index into kKeys; 6 once "message" was read
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (lineNo++ == 0) {
            if (line != "ORVGIT2") return std::nullopt;
            continue;
        }
        std::array<std::string_view, 4> w;
        const std::size_t count = words(line, w);
        if (count < 2) return std::nullopt;
        const std::string_view key = w[0];
        const std::string_view value = w[1];
        if (key == "file") {
            if (nextKey != 6 || count < 4) return std::nullopt;
            std::optional<std::string> path = hexDecode(value);
            if (!path || !isLowerHexId(w[2]) || !safeRelativeText(*path)) return std::nullopt;
            const std::optional<std::uint64_t> size = detail::parseDigits(w[3]);
            if (!size) return std::nullopt;
            if (!commit.files.empty() && !(commit.files.back().path < *path)) return std::nullopt;
            commit.files.push_back({std::move(*path), std::string(w[2]), *size});
            continue;
        }
        if (nextKey >= 6 || key != kKeys[nextKey]) return std::nullopt;
        switch (nextKey) {
            case 0:
            case 1:
                if (!isLowerHexId(value)) return std::nullopt;
                (nextKey == 0 ? commit.id : commit.nonce) = std::string(value);
                break;
            case 2:
                if (value == "-") {
                    commit.parent.clear();
                } else {
                    if (!isLowerHexId(value)) return std::nullopt;
                    commit.parent = std::string(value);
                }
                break;
            case 3:
                if (!safeBranch(value)) return std::nullopt;
                commit.branch = std::string(value);
                break;
            case 4: {
                const std::optional<std::uint64_t> when = parseUnsigned(value);
                if (!when) return std::nullopt;
                commit.when = *when;
                break;
            }
            case 5: {
                std::optional<std::string> message = hexDecode(value);
                if (!message || message->size() > kMaxCommitMessage) return std::nullopt;
                commit.message = std::move(*message);
                break;
            }
        }
        ++nextKey;
    }
    if (nextKey != 6) return std::nullopt;
    return commit;
}

std::vector<FileDelta> diffFiles(const Commit& first, const Commit& second) {
    std::vector<FileDelta> out;
    // Both in path order without repeats, as records and scans are: one walk side by side, which checks that
    // order as it goes. Each entry must follow the one before it in its own list; after a pair of equal paths
    // the check of the first list covers the second.
    const std::vector<TrackedFile>& from = first.files;
    const std::vector<TrackedFile>& to = second.files;
    std::vector<const TrackedFile*> added;
    bool ordered = true, pairedLast = false;
    for (std::size_t i = 0, j = 0; i < from.size() || j < to.size();) {
        const int order = i == from.size() ? 1 : j == to.size() ? -1 : from[i].path.compare(to[j].path);
        if ((order <= 0 && i > 0 && from[i - 1].path.compare(from[i].path) >= 0) ||
            (order >= 0 && j > 0 && !(order == 0 && pairedLast) && to[j - 1].path.compare(to[j].path) >= 0)) {
            ordered = false;
            break;
        }
        pairedLast = order == 0;
        if (order < 0) {
            out.push_back({from[i++].path, FileDelta::Kind::Removed});
        } else if (order > 0) {
            added.push_back(&to[j++]);
        } else {
            if (from[i].sha256 != to[j].sha256) out.push_back({from[i].path, FileDelta::Kind::Modified});
            ++i;
            ++j;
        }
    }
    if (ordered) {
        for (const TrackedFile* f : added) out.push_back({f->path, FileDelta::Kind::Added});
        return out;
    }
    out.clear();
    // Any other list: the last entry of a path counts.
    std::map<std::string, const std::string*> a, b;
    for (const TrackedFile& f : first.files) a[f.path] = &f.sha256;
    for (const TrackedFile& f : second.files) b[f.path] = &f.sha256;
    for (const auto& [path, hash] : a) {
        const auto it = b.find(path);
        if (it == b.end())
            out.push_back({path, FileDelta::Kind::Removed});
        else if (*it->second != *hash)
            out.push_back({path, FileDelta::Kind::Modified});
    }
    for (const auto& [path, hash] : b)
        if (!a.count(path)) out.push_back({path, FileDelta::Kind::Added});
    return out;
}

bool commitContains(const Commit& commit, std::string_view path) {
    for (const TrackedFile& f : commit.files)
        if (f.path == path) return true;
    return false;
}

}  // namespace ov::orvagit
