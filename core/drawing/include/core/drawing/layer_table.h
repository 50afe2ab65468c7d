#pragma once
// The ordered layer table of one document. Layer "0" (id 0) always exists; names are unique without regard
// to ASCII case and keep the case they were given. Every refusal is reported by the result and leaves the
// table exactly as it was. A plain value: copies are independent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/geometry/entity.h"

namespace ov {

// Whether a DXF file can carry a layer or linetype name as it stands: a line break would split its group
// stream, so the DXF writer refuses a drawing that holds one.
bool dxfTableNameWritable(std::string_view name);

// Why a layer cannot be given this name, or null when it can: what the DXF writer refuses
// (dxfTableNameWritable), and what DXF readers refuse in a name a drawing gives its own layer: none, more than
// 255 bytes, a control character (NUL and TAB included) or one of < > / \ " : ; ? * | = `. Layers that come
// from other drawings keep their names (an external reference's carry a |); only new names are checked.
const char* layerNameRefusal(std::string_view name);

struct LayerRecord {
    std::uint32_t id = 0;
    std::string name = "0";
    std::uint32_t color = 0xFFFFFF;  // 0xRRGGBB
    std::string linetype = "Continuous";
    bool on = true;
    bool frozen = false;
    bool locked = false;
    bool plottable = true;
    // What the source drawing carried; kept for reports and for writing the drawing back out.
    std::int16_t sourceAci = -32768;  // -32768: unknown
    bool sourceTrueColor = false;
    std::int16_t sourceLineweight = -3;  // hundredths of a millimetre, DXF group 370 conventions
    std::uint8_t sourceTransparency = 0;
    std::string sourcePlotStyleHandle;

    friend bool operator==(const LayerRecord&, const LayerRecord&) = default;
};

class LayerTable {
public:
    LayerTable();

    // Lookups.
    const LayerRecord* view(std::uint32_t id) const;
    // For writing fields other than id and name (the indexes are not updated).
    LayerRecord* mutableLayer(std::uint32_t id);
    std::optional<LayerRecord> get(std::uint32_t id) const;
    std::optional<std::uint32_t> find(std::string_view name) const;
    const LayerRecord& current() const;
    bool visible(std::uint32_t id) const;
    bool editable(std::uint32_t id) const;
    bool plottable(std::uint32_t id) const;
    // Style of a new entity on the current layer: its colour, colour and linetype ByLayer, CONTINUOUS, scale 1.
    EntityStyle currentStyle() const;

    const std::vector<LayerRecord>& records() const { return records_; }
    std::uint32_t currentId() const { return current_; }
    std::uint32_t nextId() const { return next_; }

    // Setters: false when no layer has the id or the change is refused.
    bool setCurrent(std::uint32_t id);
    bool setOn(std::uint32_t id, bool on);
    bool setFrozen(std::uint32_t id, bool frozen);
    bool setLocked(std::uint32_t id, bool locked);
    bool setPlottable(std::uint32_t id, bool plottable);
    bool setColor(std::uint32_t id, std::uint32_t rgb);
    bool setLinetype(std::uint32_t id, std::string_view name);

    // Structure changes.
    std::optional<std::uint32_t> create(std::string_view name);
    // All or nothing: the new ids in the order of names, or an empty list.
    std::vector<std::uint32_t> createMany(const std::vector<std::string>& names);
    bool rename(std::uint32_t id, std::string_view name);
    bool erase(std::uint32_t id);
    bool eraseMany(const std::vector<std::uint32_t>& ids);
    bool moveToBottom(std::uint32_t id);
    bool replace(std::vector<LayerRecord> records, std::uint32_t current);
    void reset();
    void rebuildIndexes();

private:
    LayerRecord* lookup(std::uint32_t id);

    std::vector<LayerRecord> records_;
    std::unordered_map<std::uint32_t, std::size_t> idIndex_;
    std::unordered_map<std::string, std::uint32_t> nameIndex_;  // ASCII upper-cased name -> id
    std::uint32_t current_ = 0;
    std::uint32_t next_ = 1;
};

}  // namespace ov
