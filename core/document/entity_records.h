#pragma once
// Entity record bodies of the native drawing file: geometry and style of one entity of the store.

#include <cstdint>

#include "core/document/binary_io.h"
#include "core/geometry/geometry_store.h"

namespace ov {

// Exact number of bytes writeEntityBody writes for a live entity.
std::uint32_t recordBodyBytes(const GeometryStore& store, std::uint64_t id);
void writeEntityBody(bin::Writer& w, const GeometryStore& store, std::uint64_t id);
// The same from the record itself (the store holds the points that paths and surfaces name).
void writeEntityBody(bin::Writer& w, const GeometryStore& store, const LineRec& record);
void writeEntityBody(bin::Writer& w, const GeometryStore& store, const PointRec& record);
void writeEntityBody(bin::Writer& w, const GeometryStore& store, const DimensionRec& record);
void writeEntityBody(bin::Writer& w, const GeometryStore& store, const PathRec& record);
void writeEntityBody(bin::Writer& w, const GeometryStore& store, const SurfaceRec& record);
void writeEntityBody(bin::Writer& w, const GeometryStore& store, const TextRec& record);
// Reads one body (after its framing) and adds the entity to the store under storedId; throws on any fault.
void readEntityRecord(bin::Reader& r, GeometryStore& store, EntityType type, std::uint64_t storedId,
                      std::uint32_t bodyLength);
// Reads a line's body (after its framing) into the record under storedId, with readEntityRecord's refusals.
void readLineRecord(bin::Reader& r, LineRec& into, std::uint64_t storedId, std::uint32_t bodyLength);

}  // namespace ov
