#pragma once
// The verified read of committed drawings (Repository::snapshotFile) for operations that check many sheets:
// each commit record is read and verified once per operation, every blob is still hashed for every call.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "versions/repository.h"

namespace ov::orvagit::detail {

// The commit record named id, parsed and naming itself, but not yet held against its canonical bytes (text,
// filled with what was read): Repository::readCommit is this and canonicalRecord.
std::optional<Commit> readRecord(const Repository& repository, std::string_view id, std::string& text);

// The blob path text of one recorded path of a verified record, when the blob is no link and hashes right.
std::optional<std::string> verifiedBlob(const Repository& repository, const Commit& record, std::string_view path);

class SnapshotCheck {
public:
    explicit SnapshotCheck(const Repository& repository) : repository_(repository) {}
    std::optional<std::string> operator()(std::string_view commit, std::string_view path);

private:
    const Repository& repository_;
    std::map<std::string, std::optional<Commit>, std::less<>> records_;
};

}  // namespace ov::orvagit::detail
