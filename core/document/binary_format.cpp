/*
 * Converts documents to and from the native binary form, in memory or on disk, and builds byte
 * keys by which documents can be compared. Public functions do their work inside guarded, so inner
 * steps signal failure by throwing and the caller receives false with a message. Both decode and
 * load fill a fresh document and move it into the target at the end, which leaves the target
 * untouched when reading throws. Saving a document that carries an imported drawing first turns
 * that drawing into ordinary records on a copy, then uses the same V6 writer as a plain document.
 */
#include "core/document/binary_format.h"

#include "core/document/dwg_semantic_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <streambuf>
#include <system_error>
#include <utility>
#include <vector>

#include "entity_records.h"
#include "error_out.h"
#include "native_file.h"
#include "util/workers/bulk_memory.h"
#include "util/workers/parallel_for.h"

namespace ov {

namespace {

// Runs f, turning any standard exception into a false result and its message.
template <class F>
bool guarded(std::string* error, F&& f) {
    // Only exceptions derived from std::exception become a false result; others still reach the
    // caller.
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        reportError(error, e.what());
        return false;
    }
}

// The system ends a path at its first NUL byte, so such a path would name another file.
void refuseNulInPath(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos) throw std::runtime_error("file path contains a NUL byte");
}

// Sole owner of a descriptor. A move leaves -1 behind, so the number is closed once. A negative
// value is allowed, which lets openNative wrap the result of open before testing it.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::vector<unsigned char> bytesOf(std::ostringstream&& out) {
    const std::string s = std::move(out).str();
    return {s.begin(), s.end()};
}

using IdValues = std::vector<std::pair<std::uint64_t, double>>;

// Hash maps iterate in no fixed order, so equal maps could give different bytes; sorting by id
// makes the output depend on the content alone. The leading count keeps two lists written back to
// back apart: one entry then none differs from none then one.
void writeSortedHeights(bin::Writer& w, const std::unordered_map<std::uint64_t, double>& heights) {
    IdValues list(heights.begin(), heights.end());
    std::sort(list.begin(), list.end());
    w.le<std::uint64_t>(list.size());
    for (const auto& [id, h] : list) {
        w.le<std::uint64_t>(id);
        bin::writeDouble(w, h);
    }
}

// Serialises one entity so that two of them can be compared as strings. The type comes first, so
// entities of different types never share a key, even under one id. The linetype scale is appended
// after the body; widening it from float to double loses nothing.
std::string entityRecordKey(const GeometryStore& store, std::uint64_t id) {
    std::ostringstream out;
    bin::Writer w{&out, nullptr, 0};
    w.le<std::uint8_t>(static_cast<std::uint8_t>(store.typeOf(id)));
    w.le<std::uint64_t>(id);
    writeEntityBody(w, store, id);
    bin::writeDouble(w, double{store.styleOf(id).linetypeScale});
    return std::move(out).str();
}

// Covers what surrounds the entities: current layer, layers, blocks, instances and linetype
// scales. Definitions and instances are written in their stored order, so the same set in another
// order gives another key.
std::string documentFrameKey(const Document& doc) {
    std::ostringstream out;
    bin::Writer w{&out, nullptr, 0};
    w.le<std::uint32_t>(doc.layers.currentId());
    w.le<std::uint32_t>(static_cast<std::uint32_t>(doc.layers.records().size()));
    writeLayers(w, doc);
    w.le<std::uint32_t>(static_cast<std::uint32_t>(doc.blocks.definitions.size()));
    for (const BlockDefinition& d : doc.blocks.definitions) writeBlockDefinition(w, d);
    w.le<std::uint32_t>(static_cast<std::uint32_t>(doc.blocks.instances.size()));
    for (const BlockInstance& i : doc.blocks.instances) writeBlockInstance(w, i);
    bin::writeDouble(w, doc.ltscale);
    bin::writeDouble(w, doc.celtscale);
    return std::move(out).str();
}

}  // namespace

bool BinaryFormat::encode(const Document& document, std::vector<unsigned char>& out, std::string* error) {
    // The assignment happens after encodeV6 returns, so an encoding that throws leaves the
    // caller's bytes as they were.
    return guarded(error, [&] { out = encodeV6(document); });
}

bool BinaryFormat::decode(Document& target, const std::vector<unsigned char>& bytes, std::string* error) {
    return guarded(error, [&] {
        // Eight bytes is also the length of the signature that openNative compares.
        if (bytes.size() < 8) throw std::runtime_error("revision bytecode is too small");
        Document fresh;
        loadV6(fresh, bytes);
        target = std::move(fresh);
    });
}

namespace {

// The drawing file at `path`, opened as a load opens it: only a regular file of the native format. Gives its
// size.
FileDescriptor openNative(const std::filesystem::path& path, std::uint64_t& size) {
    refuseNulInPath(path);
    // Non-blocking, so a FIFO without a writer or a device cannot hold the caller; only regular files
    // hold drawings.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    // The descriptor is tested first, so fstat runs only on a file that did open. Throwing from
    // here on closes it through the owner's destructor.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        throw std::runtime_error("cannot open input");
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("input is not a regular file");
    unsigned char head[8];
    // pread takes its own offset and leaves the file position at the start for whoever uses the
    // descriptor next. A file of fewer than eight bytes gives a short count and is refused here.
    if (::pread(fd.get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        throw std::runtime_error("binary input too small");
    if (std::memcmp(head, ovbin::kMagicV6, sizeof head) != 0)
        throw std::runtime_error("unsupported Orvaline binary: v1.0.3 accepts OVBIN06 only");
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

}  // namespace

// Applies the same opening tests as load but passes on only the descriptor and size, so no
// document is filled.
bool BinaryFormat::check(const std::filesystem::path& path, std::string* error) {
    return guarded(error, [&] {
        std::uint64_t size = 0;
        const FileDescriptor fd = openNative(path, size);
        checkV6(fd.get(), size);
    });
}

bool BinaryFormat::load(Document& target, const std::filesystem::path& path, std::string* error) {
    return guarded(error, [&] {
        std::uint64_t size = 0;
        const FileDescriptor fd = openNative(path, size);
        Document fresh;
        loadV6(fresh, fd.get(), size);
        target = std::move(fresh);
    });
}

namespace {

// The imported drawing expanded into a private editable copy with the user's layer states and scales; the
// caller's document is never changed.
void materializeForSave(const Document& source, Document& m) {
    std::vector<std::string> warnings;
    std::string message;
    // Warnings are collected but do not stop the save; only a false result does.
    if (!source.semanticStore->materializeEditable(m, &warnings, &message, {}))
        throw std::runtime_error("DWG save-time semantic compile failed: " + message);
    // Layer ids of the two documents need not agree, so layers are matched by name throughout, and
    // the current layer is remembered by name too. A source layer with no namesake in the copy is
    // skipped.
    const std::string current = source.layers.current().name;
    for (const LayerRecord& layer : source.layers.records()) {
        const std::optional<std::uint32_t> id = m.layers.find(layer.name);
        if (!id) continue;
        m.layers.setColor(*id, layer.color);
        m.layers.setOn(*id, layer.on);
        m.layers.setFrozen(*id, layer.frozen);
        m.layers.setLocked(*id, layer.locked);
        m.layers.setPlottable(*id, layer.plottable);
        m.layers.setLinetype(*id, layer.linetype);
    }
    // The source properties are changed on a copy of the records, which then replaces the whole
    // list at once. The lookup now runs the other way, from the copy's layer to the user's, so
    // layers known only to the compiled drawing keep their own values.
    std::vector<LayerRecord> copies = m.layers.records();
    for (LayerRecord& copy : copies) {
        const std::optional<std::uint32_t> id = source.layers.find(copy.name);
        const LayerRecord* from = id ? source.layers.view(*id) : nullptr;
        if (!from) continue;
        copy.sourceAci = from->sourceAci;
        copy.sourceTrueColor = from->sourceTrueColor;
        copy.sourceLineweight = from->sourceLineweight;
        copy.sourceTransparency = from->sourceTransparency;
        copy.sourcePlotStyleHandle = from->sourcePlotStyleHandle;
    }
    // The id passed here still belongs to the copy's own current layer. The user's current layer
    // is chosen afterwards, and if its name is not found the copy's choice stands.
    if (!m.layers.replace(std::move(copies), m.layers.currentId()))
        throw std::runtime_error("DWG compiled layer metadata invalid");
    if (const std::optional<std::uint32_t> id = m.layers.find(current)) m.layers.setCurrent(*id);
    m.linetypes = source.linetypes;
    m.ltscale = source.ltscale;
    m.celtscale = source.celtscale;
}

}  // namespace

bool BinaryFormat::save(const Document& document, const std::filesystem::path& path, std::string* error) {
    return guarded(error, [&] {
        refuseNulInPath(path);
        if (!document.semanticStore) {
            saveV6(document, path);
            return;
        }
        // Native edits made beside the imported drawing are written with it: the drawing flattened next to
        // them, so neither side is lost.
        if (document.geometry.liveCount() > 0 || !document.blocks.definitions.empty() ||
            !document.blocks.instances.empty()) {
            // The caller's document is const, so the flattening happens in a copy. Dropping the
            // store after its content has gone into the geometry keeps the copy from carrying the
            // drawing twice.
            Document both = document;
            std::string message;
            if (!document.semanticStore->materializeAll(both.geometry, &message))
                throw std::runtime_error("DWG save-time semantic compile failed: " + message);
            both.semanticStore.reset();
            saveV6(both, path);
            return;
        }
        // Reached only when there are no live native entities, block definitions or instances, so
        // building from the store alone leaves none of those out.
        Document materialized;
        materializeForSave(document, materialized);
        saveV6(materialized, path);
    });
}

// Entities and blocks enter the key through their mutation stamps, not their content, so the cost
// does not grow with the geometry. The key therefore notices such an edit only if the edit changes
// a stamp. Layers, scales and solar heights are written out in full.
bool BinaryFormat::changeKey(const Document& document, std::vector<unsigned char>& key, std::string* error) {
    return guarded(error, [&] {
        std::ostringstream out;
        bin::Writer w{&out, nullptr, 0};
        w.le<std::uint64_t>(document.geometry.mutationStamp);
        w.le<std::uint64_t>(document.blocks.mutationStamp);
        w.le<std::uint32_t>(document.layers.currentId());
        w.le<std::uint64_t>(document.layers.records().size());
        writeLayers(w, document);
        bin::writeDouble(w, document.ltscale);
        bin::writeDouble(w, document.celtscale);
        writeSortedHeights(w, document.entitySolarHeights);
        writeSortedHeights(w, document.instanceSolarHeights);
        key = bytesOf(std::move(out));
    });
}

// True when each entity listed in a exists in b with an identical record and the frames match.
// With strict set, b must also hold more entities: 3 against 3 fails at once, while 3 against 4
// goes on to the comparison. A failure also gives false, with the message in error.
bool BinaryFormat::persistentEntitySubset(const Document& a, const Document& b, bool strict, std::string* error) {
    bool subset = false;
    const bool ok = guarded(error, [&] {
        // Imported and referenced content lives outside the persistent records.
        if (a.semanticStore || a.linkedDocuments || a.xrefRegistry || b.semanticStore || b.linkedDocuments ||
            b.xrefRegistry)
            return;
        const std::span<const std::uint64_t> ids = a.geometry.entityIds();
        const std::uint64_t countB = b.geometry.liveCount();
        // Counting comes before any serialising, so the cheapest mismatch is found first; the
        // frame is then compared once, before the loop over entities.
        if (countB < ids.size() || (strict && countB == ids.size())) return;
        if (documentFrameKey(b) != documentFrameKey(a)) return;
        for (const std::uint64_t id : ids) {
            if (!b.geometry.exists(id)) return;
            if (entityRecordKey(b.geometry, id) != entityRecordKey(a.geometry, id)) return;
        }
        subset = true;
    });
    // An early return inside the lambda still counts as success for guarded, so both values are
    // needed to tell a completed match from a mismatch.
    return ok && subset;
}

}  // namespace ov
