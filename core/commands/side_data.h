#pragma once
// Data the document keeps beside the geometry, keyed by entity id or by block-instance id (the solar heights
// of the sun study): what happens to it when a command replaces, copies or erases objects. One rule for every
// command: a piece of a source (trim, extend, split, the trimmed sides of a fillet or chamfer) and a copy of
// it (COPY, ARRAY, OFFSET) take the source's entries; a result made of several sources (a join, the blend
// between two) takes, map by map, the entry of the first source that has one; an id that no longer exists
// loses its entries. Every map of the document keyed by such ids is listed once, in side_data.cpp.

#include <cstdint>
#include <initializer_list>
#include <span>

namespace ov {

struct Document;

// The new entity takes, map by map, the entry of the first source that has one; an entry it already has
// stays only where no source has one.
void inheritEntitySideData(Document& document, std::uint64_t result, std::span<const std::uint64_t> sources);
void inheritEntitySideData(Document& document, std::uint64_t result, std::initializer_list<std::uint64_t> sources);
// Every entity created since the store's next id was firstNewId takes the source's entries: the pieces of an
// operation that has one source.
void piecesInheritSideData(Document& document, std::uint64_t source, std::uint64_t firstNewId);
// A copied block-instance branch takes the entries of its source, instance by instance down the branch.
// A leaf made by an explode keeps what its `component` has, else takes the first of `instances` (nearest
// first) that has an entry in the paired instance map; an exploded instance's entries are dropped only after
// the command.
void leafInheritsSideData(Document& document, std::uint64_t leaf, std::uint64_t component,
                          std::initializer_list<std::uint64_t> instances);
void copyBranchSideData(Document& document, std::uint64_t sourceInstance, std::uint64_t copyInstance);
// Drops the entries whose entity or block instance no longer exists.
void dropOrphanSideData(Document& document);

// The counters that tell whether any entity or block instance may have gone since they were read.
struct SideDataMark {
    std::uint64_t geometryRevision = 0;
    std::uint64_t geometryStamp = 0;
    std::uint64_t blockStamp = 0;

    bool operator==(const SideDataMark&) const = default;
};
SideDataMark sideDataMark(const Document& document);
// dropOrphanSideData, skipped when nothing moved since the mark.
void dropOrphanSideDataSince(Document& document, const SideDataMark& mark);

}  // namespace ov
