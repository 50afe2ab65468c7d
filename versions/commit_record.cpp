#include "versions/commit_record.h"

#include <cerrno>
#include <cstdlib>
#include <map>

#include "store_files.h"
#include "versions/store_primitives.h"

namespace ov::orvagit {

namespace {

bool isRecordSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isRecordSpace(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !isRecordSpace(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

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

std::string serialize(const Commit& commit) {
    std::string out;
    out.reserve(256 + commit.message.size() * 2 + commit.files.size() * 100);
    out += "ORVGIT2\nid ";
    out += commit.id;
    out += "\nnonce ";
    out += commit.nonce;
    out += "\nparent ";
    out += commit.parent.empty() ? std::string("-") : commit.parent;
    out += "\nbranch ";
    out += commit.branch;
    out += "\nwhen ";
    out += std::to_string(commit.when);
    out += "\nmessage ";
    out += hexEncode(commit.message);
    out += '\n';
    for (const TrackedFile& f : commit.files) {
        out += "file ";
        out += hexEncode(f.path);
        out += ' ';
        out += f.sha256;
        out += ' ';
        out += std::to_string(f.size);
        out += '\n';
    }
    return out;
}

std::string commitId(Commit commit) {
    commit.id.assign(64, '0');
    return sha256(serialize(commit));
}

std::optional<Commit> parseCommit(std::string_view text) {
    static constexpr std::string_view kKeys[] = {"id", "nonce", "parent", "branch", "when", "message"};
    Commit commit;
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
        const std::vector<std::string_view> w = words(line);
        if (w.size() < 2) return std::nullopt;
        const std::string_view key = w[0];
        const std::string_view value = w[1];
        if (key == "file") {
            if (nextKey != 6 || w.size() < 4) return std::nullopt;
            std::optional<std::string> path = hexDecode(value);
            if (!path || !isLowerHexId(w[2]) || !safeRelative(pathFromUtf8(*path))) return std::nullopt;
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
    std::map<std::string, const std::string*> a, b;
    for (const TrackedFile& f : first.files) a[f.path] = &f.sha256;
    for (const TrackedFile& f : second.files) b[f.path] = &f.sha256;
    std::vector<FileDelta> out;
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
