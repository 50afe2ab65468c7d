/*
 * Keeps a drawing's layers in display order with two hash indexes beside them, one from id to
 * position and one from upper-cased name to id. Lookups go through the indexes, and every change
 * of membership, order or name must update them before returning. Layer 0 is present from
 * construction and cannot be erased or renamed here. Bulk edits build a changed copy and move it
 * over the table, so a refusal or a failed allocation leaves the old state intact.
 */
#include "core/drawing/layer_table.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/geometry/ascii_text.h"

namespace ov {

namespace {
constexpr std::uint32_t kNoId = 0xFFFFFFFFu;  // never assigned, so the id counter cannot wrap
}

// DXF is a line-based text format, so a line break inside a name would split it into two lines.
bool dxfTableNameWritable(std::string_view name) { return name.find_first_of("\r\n") == std::string_view::npos; }

// Null means the name is acceptable. The length limit counts bytes, not characters, and bytes from
// 0x80 up pass, so UTF-8 names are accepted.
const char* layerNameRefusal(std::string_view name) {
    if (name.empty()) return "Layer name required.";
    if (!dxfTableNameWritable(name)) return "Layer name contains a line break.";
    if (name.size() > 255) return "Layer name is longer than 255 bytes.";
    for (const char ch : name) {
        // Without the cast, a platform with signed char would see bytes from 0x80 up as negative
        // and refuse them as control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return "Layer name contains a control character.";
        if (std::string_view("<>/\\\":;?*|=`").find(ch) != std::string_view::npos)
            return "Layer name contains one of < > / \\ \" : ; ? * | = `.";
    }
    return nullptr;
}

LayerTable::LayerTable() { reset(); }

// Numbering restarts at 1, so ids handed out before a reset can be issued again for different
// layers.
void LayerTable::reset() {
    records_.clear();
    records_.emplace_back();
    current_ = 0;
    next_ = 1;
    rebuildIndexes();
}

// Needed after any shift of positions. The name index holds ids rather than positions, so
// reordering alone makes only the id index stale.
void LayerTable::rebuildIndexes() {
    idIndex_.clear();
    nameIndex_.clear();
    idIndex_.reserve(records_.size());
    nameIndex_.reserve(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i) {
        idIndex_[records_[i].id] = i;
        nameIndex_[upperAscii(records_[i].name)] = records_[i].id;
    }
}

// The pointer refers into the record vector: adding, erasing, reordering or replacing layers can
// invalidate it.
const LayerRecord* LayerTable::view(std::uint32_t id) const {
    const auto it = idIndex_.find(id);
    return it == idIndex_.end() ? nullptr : &records_[it->second];
}

LayerRecord* LayerTable::lookup(std::uint32_t id) {
    const auto it = idIndex_.find(id);
    return it == idIndex_.end() ? nullptr : &records_[it->second];
}

// Writing the id or name through this pointer does not update the indexes; use rename for names.
LayerRecord* LayerTable::mutableLayer(std::uint32_t id) { return lookup(id); }

std::optional<LayerRecord> LayerTable::get(std::uint32_t id) const {
    const LayerRecord* r = view(id);
    if (!r) return std::nullopt;
    return *r;
}

// ASCII case is ignored: "Walls" and "WALLS" find the same layer.
std::optional<std::uint32_t> LayerTable::find(std::string_view name) const {
    const auto it = nameIndex_.find(upperAscii(std::string(name)));
    if (it == nameIndex_.end()) return std::nullopt;
    return it->second;
}

const LayerRecord& LayerTable::current() const {
    const LayerRecord* r = view(current_);
    // The front record always exists as a fallback, since no operation here leaves the table
    // empty.
    return r ? *r : records_.front();
}

bool LayerTable::visible(std::uint32_t id) const {
    const LayerRecord* r = view(id);
    return r && r->on;
}

bool LayerTable::editable(std::uint32_t id) const {
    const LayerRecord* r = view(id);
    return r && r->on && !r->frozen && !r->locked;
}

bool LayerTable::plottable(std::uint32_t id) const {
    const LayerRecord* r = view(id);
    return r && r->on && !r->frozen && r->plottable;
}

EntityStyle LayerTable::currentStyle() const {
    const LayerRecord& layer = current();
    EntityStyle s;
    s.color = layer.color;
    s.layer = layer.id;
    s.flags = style_flags::kColorByLayer | style_flags::kLinetypeByLayer;
    s.linetype = 0;
    s.linetypeScale = 1.0f;
    return s;
}

// A locked layer may become current; one that is off or frozen may not. setOn and setFrozen hold
// the other half of this rule by refusing to switch off or freeze the current layer.
bool LayerTable::setCurrent(std::uint32_t id) {
    const LayerRecord* r = view(id);
    if (!r || !r->on || r->frozen) return false;
    current_ = id;
    return true;
}

bool LayerTable::setOn(std::uint32_t id, bool on) {
    LayerRecord* r = lookup(id);
    if (!r || (!on && id == current_)) return false;
    r->on = on;
    return true;
}

bool LayerTable::setFrozen(std::uint32_t id, bool frozen) {
    LayerRecord* r = lookup(id);
    if (!r || (frozen && id == current_)) return false;
    r->frozen = frozen;
    return true;
}

bool LayerTable::setLocked(std::uint32_t id, bool locked) {
    LayerRecord* r = lookup(id);
    if (!r) return false;
    r->locked = locked;
    return true;
}

bool LayerTable::setPlottable(std::uint32_t id, bool plottable) {
    LayerRecord* r = lookup(id);
    if (!r) return false;
    r->plottable = plottable;
    return true;
}

bool LayerTable::setColor(std::uint32_t id, std::uint32_t rgb) {
    LayerRecord* r = lookup(id);
    if (!r) return false;
    // Keeps the low 24 bits: 0xFF112233 is stored as 0x112233.
    r->color = rgb & 0xFFFFFFu;
    return true;
}

bool LayerTable::setLinetype(std::uint32_t id, std::string_view name) {
    LayerRecord* r = lookup(id);
    if (!r || name.empty()) return false;
    r->linetype = std::string(name);
    return true;
}

std::optional<std::uint32_t> LayerTable::create(std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::string key = upperAscii(std::string(name));
    if (nameIndex_.count(key) != 0 || next_ == kNoId) return std::nullopt;
    LayerRecord rec;
    rec.id = next_;
    rec.name = std::string(name);
    // A failed allocation leaves the table as it was; the record append below cannot throw.
    if (records_.size() == records_.capacity()) records_.reserve(std::max<std::size_t>(8, records_.size() * 2));
    // The size before the append is the position the new record will take.
    const auto idIt = idIndex_.emplace(rec.id, records_.size()).first;
    try {
        nameIndex_.emplace(std::move(key), rec.id);
    } catch (...) {
        // Undoes the first index entry, so that no id points at a record that was never appended.
        idIndex_.erase(idIt);
        throw;
    }
    const std::uint32_t id = rec.id;
    records_.push_back(std::move(rec));
    ++next_;
    return id;
}

// All or nothing: an empty result means that nothing was created. Ids come back in the order of
// the names.
std::vector<std::uint32_t> LayerTable::createMany(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::unordered_set<std::string> seen;
    for (const std::string& n : names) {
        if (n.empty()) return {};
        std::string key = upperAscii(n);
        // The set catches repeats within the list itself, such as "Wall" and "WALL", which the
        // table's index cannot know yet.
        if (nameIndex_.count(key) != 0 || !seen.insert(std::move(key)).second) return {};
    }
    // With next_ at 0xFFFFFFFD two names still fit, taking that id and 0xFFFFFFFE; a third would
    // need the reserved value.
    if (names.size() > static_cast<std::size_t>(kNoId - next_)) return {};

    LayerTable next = *this;
    std::vector<std::uint32_t> ids;
    ids.reserve(names.size());
    next.records_.reserve(records_.size() + names.size());
    for (const std::string& n : names) {
        LayerRecord rec;
        rec.id = next.next_++;
        rec.name = n;
        ids.push_back(rec.id);
        next.idIndex_.emplace(rec.id, next.records_.size());
        next.nameIndex_.emplace(upperAscii(n), rec.id);
        next.records_.push_back(std::move(rec));
    }
    *this = std::move(next);
    return ids;
}

bool LayerTable::rename(std::uint32_t id, std::string_view name) {
    if (id == 0 || name.empty()) return false;
    LayerRecord* r = lookup(id);
    if (!r) return false;
    std::string key = upperAscii(std::string(name));
    const auto clash = nameIndex_.find(key);
    // A match on the layer's own id is allowed, so "wall" can become "Wall"; the key then stays
    // the same and only the stored spelling changes.
    if (clash != nameIndex_.end() && clash->second != id) return false;
    std::string newName(name);
    std::string oldKey = upperAscii(r->name);
    if (key != oldKey) {
        // The new key goes in before the old one is removed: if the insertion throws, the layer is
        // still found under its old name.
        nameIndex_.emplace(std::move(key), id);
        nameIndex_.erase(oldKey);
    }
    r->name = std::move(newName);
    return true;
}

// The id counter is not lowered, so an erased id is not reissued by later creations.
bool LayerTable::erase(std::uint32_t id) {
    if (id == 0 || id == current_) return false;
    const auto it = idIndex_.find(id);
    if (it == idIndex_.end()) return false;
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(it->second));
    rebuildIndexes();
    return true;
}

bool LayerTable::eraseMany(const std::vector<std::uint32_t>& ids) {
    if (ids.empty()) return false;
    for (std::uint32_t id : ids)
        if (id == 0 || id == current_ || idIndex_.count(id) == 0) return false;
    // A set, so an id listed twice counts once.
    const std::unordered_set<std::uint32_t> doomed(ids.begin(), ids.end());
    LayerTable next = *this;
    std::erase_if(next.records_, [&](const LayerRecord& r) { return doomed.count(r.id) != 0; });
    next.rebuildIndexes();
    *this = std::move(next);
    return true;
}

bool LayerTable::moveToBottom(std::uint32_t id) {
    const auto it = idIndex_.find(id);
    if (it == idIndex_.end()) return false;
    const auto pos = records_.begin() + static_cast<std::ptrdiff_t>(it->second);
    if (pos + 1 == records_.end()) return true;
    // Moves one record and keeps the order of the rest: A B C D with B chosen becomes A C D B. The
    // current layer is unaffected because it is held by id.
    std::rotate(pos, pos + 1, records_.end());
    rebuildIndexes();
    return true;
}

bool LayerTable::replace(std::vector<LayerRecord> records, std::uint32_t current) {
    if (records.empty()) return false;
    std::unordered_set<std::uint32_t> ids;
    std::unordered_set<std::string> keys;
    std::uint32_t largest = 0;
    for (const LayerRecord& r : records) {
        if (r.name.empty() || !ids.insert(r.id).second || !keys.insert(upperAscii(r.name)).second) return false;
        largest = std::max(largest, r.id);
    }
    // The largest id must leave room for a successor; adding one to the reserved value would wrap
    // to 0, the id of the base layer.
    if (ids.count(0) == 0 || ids.count(current) == 0 || largest == kNoId) return false;
    LayerTable next;
    next.records_ = std::move(records);
    next.current_ = current;
    // Loaded ids may have gaps: 0, 3 and 7 make the next new layer 8.
    next.next_ = largest + 1;
    next.rebuildIndexes();
    *this = std::move(next);
    return true;
}

}  // namespace ov
