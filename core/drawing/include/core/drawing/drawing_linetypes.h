#pragma once
// The linetypes a drawing defines itself (the LTYPE table of the DXF or DWG it came from). A drawing draws,
// plots and exports its own definitions first, then the process-wide custom ones, then the catalogue, so two
// drawings that define one name differently each keep their own dashes.
//
// An entity names one of these by its linetype code: codes 0..22 are the catalogue's (a drawing's own
// definition of that name wins), codes from kFirstDrawingLinetype on are the entries of its table in order.
// Readers that know only the catalogue draw such a code continuous.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/drawing/linetype_catalog.h"
#include "core/geometry/entity.h"

namespace ov {

inline constexpr EntityLinetype kFirstDrawingLinetype = 0x8000;

class DrawingLinetypeTable {
public:
    // Bounds a table to what the native file holds in one layer record.
    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr std::size_t kMaxDescription = 255;

    struct Entry {
        Entry(std::string n, std::string d, std::vector<double> p)
            : name(std::move(n)),
              description(std::move(d)),
              pattern(std::move(p)),
              definition{name, description, pattern} {}
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        const std::string name;
        const std::string description;
        const std::vector<double> pattern;  // millimetres, the signs of the catalogue's
        const LinetypeDefinition definition;
    };

    // Defines the name, or replaces the definition of that name (without regard to ASCII case), keeping its
    // code. Refused (nothing changes) for what the custom registry refuses, for BYLAYER, BYBLOCK and CONTINUOUS,
    // and for a new name once the table is full. A description is cut to kMaxDescription bytes.
    std::optional<EntityLinetype> define(std::string name, std::string description, std::vector<double> pattern);

    // The drawing's own definition of the name; null when it has none.
    const LinetypeDefinition* own(std::string_view name) const;
    // What the name draws with in this drawing: its own definition, else the process-wide one; BYLAYER,
    // BYBLOCK and an empty name are CONTINUOUS. Null when no linetype bears the name.
    const LinetypeDefinition* find(std::string_view name) const;
    // What an entity's linetype code draws with; never null (an unknown code is CONTINUOUS).
    const LinetypeDefinition* forCode(EntityLinetype code) const;
    // The code an entity naming the linetype carries: the catalogue's code for its 23 names, else the code of
    // the drawing's own entry. Empty for other names.
    std::optional<EntityLinetype> codeOf(std::string_view name) const;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Entry& at(std::size_t index) const { return *entries_[index]; }

    // Same names, descriptions and patterns in the same order.
    friend bool operator==(const DrawingLinetypeTable& a, const DrawingLinetypeTable& b);

private:
    std::optional<std::size_t> indexOf(std::string_view name) const;

    // Shared by copies of the drawing; entries never change once made, so definitions handed out stay valid
    // while any copy holds them (replaced ones are kept in retired_).
    std::vector<std::shared_ptr<const Entry>> entries_;
    std::vector<std::shared_ptr<const Entry>> retired_;
    // Look-ups that every drawn entity may make: the entry of an upper-cased name, and the entry that a
    // catalogue code's name has in this drawing (-1: none).
    std::unordered_map<std::string, std::size_t> byKey_;
    std::array<std::int32_t, 23> ownStandard_ = filledStandard();

    static constexpr std::array<std::int32_t, 23> filledStandard() {
        std::array<std::int32_t, 23> a{};
        a.fill(-1);
        return a;
    }
};

}  // namespace ov
