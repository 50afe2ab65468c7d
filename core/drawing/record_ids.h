#pragma once
// Record lists of the reference model and placed views: id counters, change serials and look-ups by id. Look-ups are
// linear scans in stored order and take the first match.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ov::detail {

// Returns the first id from `next` on that is neither 0 nor in use and moves `next` past it, so a counter that wrapped,
// or that a caller set low, never hands out 0 or an id in use. The id spaces are far larger than any container, so a
// free id always exists.
template <class Id, class InUse>
Id takeUnusedId(Id& next, InUse&& inUse) {
    while (next == 0 || inUse(next)) ++next;
    return next++;
}

// Id 0 takes the next unused id. A given id is kept and moves the counter past it, unless it is already in use: two
// records under one id would make every later look-up ambiguous, so that is refused (false).
template <class Id, class InUse>
bool assignRecordId(Id& id, Id& next, InUse&& inUse) {
    if (id == 0) {
        id = takeUnusedId(next, inUse);
        return true;
    }
    if (inUse(id)) return false;
    if (id + 1 > next) next = id + 1;
    return true;
}

// Change serials grow by one and turn from the largest value to 1: 0 stands for no value.
inline void advanceSerial(std::uint64_t& serial) {
    if (++serial == 0) serial = 1;
}

template <class Record, class Id>
const Record* firstWithId(const std::vector<Record>& list, Id id) {
    for (const Record& r : list)
        if (r.id == id) return &r;
    return nullptr;
}

template <class Record, class Id>
Record* firstWithId(std::vector<Record>& list, Id id) {
    for (Record& r : list)
        if (r.id == id) return &r;
    return nullptr;
}

// Removes the first record with the id, keeping the order of the rest; the serial advances on removal.
template <class Record, class Id>
bool eraseFirstWithId(std::vector<Record>& list, Id id, std::uint64_t& serial) {
    const auto it = std::find_if(list.begin(), list.end(), [id](const Record& r) { return r.id == id; });
    if (it == list.end()) return false;
    list.erase(it);
    advanceSerial(serial);
    return true;
}

// Removes every record (the serial advances only when there was one) and restarts the id count at 1.
template <class Record>
void clearRecords(std::vector<Record>& list, std::uint64_t& serial, std::uint64_t& next) {
    if (!list.empty()) {
        list.clear();
        advanceSerial(serial);
    }
    next = 1;
}

}  // namespace ov::detail
