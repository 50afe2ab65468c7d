// Sealed binder deliveries: write-once files named by the digest of their own text.

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "sheet_text.h"
#include "snapshot_check.h"
#include "store_files.h"
#include "versions/binder.h"

namespace ov::orvagit {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDeliveryMagic = "OGBINDER1";
// Stands in the id line while the digest is computed, since a text cannot contain its own digest.
// Sealing and reading must use the same placeholder.
const std::string kZeroId(64, '0');

// Both seal and read build the text here, and the ID is a digest of it. Any change to the order,
// the encoding or the spacing makes deliveries sealed earlier fail their check in read.
std::string deliveryText(const Delivery& delivery, std::string_view id) {
    std::string text(kDeliveryMagic);
    text += "\nid ";
    text += id;
    text += "\nrevision " + encodedField(delivery.revision);
    text += "\ntitle " + encodedField(delivery.title);
    text += "\nwhen " + std::to_string(delivery.when) + "\n";
    for (const Sheet& sheet : delivery.sheets) text += detail::sheetLine(sheet);
    return text;
}

fs::path deliveryFolder(const Repository& repository) { return repository.data() / "deliveries"; }

}  // namespace

Outcome Binder::seal(std::string title, std::string revision, Delivery* out) {
    // The limits count bytes, not characters, so a title with multi-byte letters reaches 500
    // sooner.
    if (sheets.empty() || title.empty() || title.size() > 500 || revision.empty() || revision.size() > 100)
        return {false, "Title, revision and at least one pinned sheet required"};
    detail::SnapshotCheck snapshot(repository);
    // Every sheet is checked before anything is written, so one unverifiable sheet leaves no
    // delivery behind.
    for (const Sheet& sheet : sheets)
        if (!snapshot(sheet.commit, sheet.path)) return {false, "Unverifiable sheet: " + sheet.number};
    Delivery delivery;
    delivery.title = std::move(title);
    delivery.revision = std::move(revision);
    // The time is part of the digested text, so sealing the same sheets again at another
    // millisecond gives another ID.
    delivery.when = detail::nowMillis();
    delivery.sheets = sheets;
    // The text is built twice: with the placeholder to obtain the digest, then with the digest in
    // the id line as the stored content.
    delivery.id = sha256(deliveryText(delivery, kZeroId));
    Outcome published =
        atomicText(deliveryFolder(repository) / (delivery.id + ".binder"), deliveryText(delivery, delivery.id), false);
    if (!published.ok) return published;
    // The draft's sheets were copied, not moved, so they remain after sealing, and load refuses
    // until the draft is emptied.
    if (out) *out = std::move(delivery);
    return {true, {}};
}

std::optional<Delivery> Binder::read(std::string_view id) const {
    // The ID becomes part of a file name, so its form is checked before any path is built from it.
    if (!isLowerHexId(id)) return std::nullopt;
    const std::optional<std::string> text =
        readText(deliveryFolder(repository) / (std::string(id) + ".binder"), kDeliveryLimit);
    if (!text) return std::nullopt;
    const std::vector<std::string_view> lines = detail::splitLines(*text);
    if (lines.empty() || lines[0] != kDeliveryMagic) return std::nullopt;

    static constexpr std::string_view kHeaders[] = {"id", "revision", "title", "when"};
    Delivery delivery;
    detail::SnapshotCheck snapshot(repository);
    std::size_t header = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> words = detail::splitWords(lines[i]);
        if (words.size() < 2) return std::nullopt;
        // The four header lines must come in exactly this order. With the magic at index 0 they
        // occupy indexes 1 to 4, and each line from index 5 on is a sheet.
        if (header < 4) {
            if (words[0] != kHeaders[header]) return std::nullopt;
            const std::string_view value = words[1];
            switch (header) {
                case 0:
                    // A delivery file copied or renamed to another ID fails here.
                    if (value != id) return std::nullopt;
                    delivery.id = std::string(value);
                    break;
                case 1:
                case 2: {
                    std::optional<std::string> decoded = decodedField(value);
                    if (!decoded) return std::nullopt;
                    (header == 1 ? delivery.revision : delivery.title) = std::move(*decoded);
                    break;
                }
                case 3: {
                    const std::optional<std::uint64_t> when = detail::parseDigits(value);
                    if (!when) return std::nullopt;
                    delivery.when = *when;
                    break;
                }
            }
            ++header;
            continue;
        }
        std::optional<Sheet> sheet = detail::sheetFromWords(words);
        // Each sheet is checked against the repository again, so an intact delivery file still
        // reads as invalid once a pinned commit or drawing can no longer be verified.
        if (!sheet || !safeRelative(pathFromUtf8(sheet->path)) || !snapshot(sheet->commit, sheet->path))
            return std::nullopt;
        delivery.sheets.push_back(std::move(*sheet));
    }
    // This also catches a file that ends within its headers, because no sheet can be read before
    // all four are seen.
    if (delivery.sheets.empty()) return std::nullopt;
    if (sha256(deliveryText(delivery, kZeroId)) != id) return std::nullopt;
    // The digest covers the fields; only the text exactly as sealed (its last line feed may be lost) is
    // authentic, so a blank turned into a tab or a word appended cannot pass as the same delivery.
    const std::string sealed = deliveryText(delivery, id);
    if (*text != sealed && *text != std::string_view(sealed).substr(0, sealed.size() - 1)) return std::nullopt;
    return delivery;
}

Outcome Binder::load(std::string_view id) {
    if (!recoveryMessage.empty()) return {false, "Binder draft requires recovery before loading another delivery"};
    if (!sheets.empty()) return {false, "Binder draft is not empty; seal or explicitly CLEAR it before LOAD"};
    const std::optional<Delivery> delivery = read(id);
    if (!delivery) return {false, "Invalid or corrupted Binder delivery"};
    // The sheets replace the draft only after read has verified the whole delivery, and only when
    // the draft is empty and needs no recovery, so no unsaved list is lost.
    return publishDraft(delivery->sheets, false);
}

std::vector<Delivery> Binder::deliveries() const {
    std::vector<Delivery> out;
    const fs::path folder = deliveryFolder(repository);
    struct stat st {};
    // lstat does not follow links, so a linked folder counts as absent and gives an empty list.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // An error while reading the folder ends the loop, and the deliveries found so far are still
    // returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        struct stat entry {};
        if (::lstat(p.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) continue;
        if (p.extension() != ".binder" || !isLowerHexId(p.stem().native())) continue;
        // Each file goes through the full check of read, and those that fail are left out without
        // a message. The cost therefore grows with the sheets of all deliveries.
        if (std::optional<Delivery> delivery = read(p.stem().native())) out.push_back(std::move(*delivery));
    }
    // Newest first; the order of deliveries with equal times is unspecified.
    std::sort(out.begin(), out.end(), [](const Delivery& a, const Delivery& b) { return a.when > b.when; });
    return out;
}

}  // namespace ov::orvagit
