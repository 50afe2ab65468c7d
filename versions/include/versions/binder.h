#pragma once
// The drawing binder: an ordered draft of sheets, each pinning one committed drawing, mirrored in a
// checksummed draft file; sealed deliveries named by the hash of their own text; and their export into a
// self-contained folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "versions/repository.h"

namespace ov::orvagit {

struct Sheet {
    std::string commit;  // 64 lower-case hex digits
    std::string path;    // as recorded in that commit
    std::string layout;
    std::string number;  // unique within a draft
    std::string title;
    std::string scale;
};

struct Delivery {
    std::string id;  // digest of the delivery text with this id blanked
    std::string revision;
    std::string title;
    std::uint64_t when = 0;
    std::vector<Sheet> sheets;
};

inline constexpr std::size_t kMaxBinderSheets = 1024;
inline constexpr std::size_t kDraftLimit = 4u << 20;
inline constexpr std::size_t kDeliveryLimit = 16u << 20;

class Binder {
public:
    explicit Binder(Repository& repository);

    // Draft of the project's binder, in sheet order.
    Outcome reloadDraft();
    Outcome add(Sheet sheet);
    Outcome addMany(const std::vector<Sheet>& batch);
    bool remove(std::size_t index);
    bool reorder(std::size_t from, std::size_t to);
    Outcome clear();
    // Writes the whole new list and adopts it only when the write succeeded.
    Outcome publishDraft(std::vector<Sheet> next, bool force);
    Outcome persist(const std::vector<Sheet>& next);
    static std::string draftBody(const std::vector<Sheet>& sheets);

    // Sealed deliveries.
    Outcome seal(std::string title, std::string revision, Delivery* out);
    std::optional<Delivery> read(std::string_view id) const;
    Outcome load(std::string_view id);
    std::vector<Delivery> deliveries() const;  // newest first
    Outcome exportDelivery(std::string_view id, const std::filesystem::path& destination) const;

    Repository& repository;
    std::vector<Sheet> sheets;
    std::string recoveryMessage;             // empty while the draft is healthy
    std::optional<std::string> draftDigest;  // of the draft file as last read or written
};

// One-based decimal index text to a zero-based index.
std::optional<std::size_t> parseSheetIndex(std::string_view text);

}  // namespace ov::orvagit
