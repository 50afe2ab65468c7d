/*
 * Keeps a drawing's own linetypes in numbered slots and resolves names and codes to definitions,
 * falling back on the standard ones. define() fills a slot and files its upper-cased name in
 * byKey_; if the name is also a standard one, ownStandard_ links that standard code to the slot.
 * Slots are never removed or reordered here, so a code keeps its meaning once given out.
 */
#include "core/drawing/drawing_linetypes.h"

#include <utility>

#include "core/geometry/ascii_text.h"

namespace ov {

namespace {

const LinetypeDefinition* continuous() { return &standardLinetypeCatalog()[0]; }

}  // namespace

std::optional<std::size_t> DrawingLinetypeTable::indexOf(std::string_view name) const {
    if (entries_.empty()) return std::nullopt;
    const auto it = byKey_.find(upperAscii(std::string(name)));
    if (it == byKey_.end()) return std::nullopt;
    return it->second;
}

std::optional<EntityLinetype> DrawingLinetypeTable::define(std::string name, std::string description,
                                                           std::vector<double> pattern) {
    // Empty, BYLAYER, BYBLOCK and CONTINUOUS are never anything but continuous.
    if (!acceptableLinetype(name, pattern) || findStandardLinetype(name) == continuous()) return std::nullopt;
    if (description.size() > kMaxDescription) description.resize(kMaxDescription);
    auto entry = std::make_shared<const Entry>(std::move(name), std::move(description), std::move(pattern));
    if (const std::optional<std::size_t> at = indexOf(entry->name)) {
        // A known name keeps its slot and so its code. The old entry moves to retired_, which
        // keeps it alive for definition pointers handed out earlier.
        retired_.push_back(std::move(entries_[*at]));
        entries_[*at] = std::move(entry);
        return static_cast<EntityLinetype>(kFirstDrawingLinetype + *at);
    }
    // Reached only by new names, so a full table still accepts redefinitions.
    if (entries_.size() >= kMaxEntries) return std::nullopt;
    const std::size_t at = entries_.size();
    byKey_.emplace(upperAscii(entry->name), at);
    if (const std::optional<EntityLinetype> code = entityLinetypeFromName(entry->name))
        ownStandard_[*code] = static_cast<std::int32_t>(at);
    entries_.push_back(std::move(entry));
    return static_cast<EntityLinetype>(kFirstDrawingLinetype + at);
}

const LinetypeDefinition* DrawingLinetypeTable::own(std::string_view name) const {
    const std::optional<std::size_t> at = indexOf(name);
    return at ? &entries_[*at]->definition : nullptr;
}

const LinetypeDefinition* DrawingLinetypeTable::find(std::string_view name) const {
    if (findStandardLinetype(name) == continuous()) return continuous();
    if (const LinetypeDefinition* mine = own(name)) return mine;
    return findLinetype(name);
}

const LinetypeDefinition* DrawingLinetypeTable::forCode(EntityLinetype code) const {
    if (code >= kFirstDrawingLinetype) {
        const std::size_t at = code - kFirstDrawingLinetype;
        // With 3 entries, kFirstDrawingLinetype + 3 gives index 3, past the last slot, and falls
        // back to continuous.
        return at < entries_.size() ? &entries_[at]->definition : continuous();
    }
    // The drawing's own version of a standard linetype wins; a negative value means it has none.
    if (code < ownStandard_.size() && ownStandard_[code] >= 0)
        return &entries_[static_cast<std::size_t>(ownStandard_[code])]->definition;
    return standardLinetypeFor(code);
}

std::optional<EntityLinetype> DrawingLinetypeTable::codeOf(std::string_view name) const {
    // A standard name gives its standard code even if the drawing defines it too, while define()
    // returned the slot code; forCode() leads both to the same entry.
    if (const std::optional<EntityLinetype> standard = entityLinetypeFromName(name)) return standard;
    const std::optional<std::size_t> at = indexOf(name);
    if (!at) return std::nullopt;
    return static_cast<EntityLinetype>(kFirstDrawingLinetype + *at);
}

bool operator==(const DrawingLinetypeTable& a, const DrawingLinetypeTable& b) {
    if (a.entries_.size() != b.entries_.size()) return false;
    for (std::size_t i = 0; i < a.entries_.size(); ++i) {
        const DrawingLinetypeTable::Entry& x = *a.entries_[i];
        const DrawingLinetypeTable::Entry& y = *b.entries_[i];
        // A shared entry is equal by address, without comparing contents. Slot order counts,
        // because codes depend on it.
        if (&x != &y && (x.name != y.name || x.description != y.description || x.pattern != y.pattern)) return false;
    }
    return true;
}

}  // namespace ov
