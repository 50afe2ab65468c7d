// Reads staging files made from the input. The first byte picks the format version written into the header
// and whether the header is made whole (magic, header size, counts from the next bytes, body checksum), so
// the record readers behind those checks are reached; otherwise the input is the file as it stands.
// A file that reads must hold only indexes the reader promised to check; it then goes on through the semantic
// store and the packed scene build.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_scratch_file.h"
#include "import/dwg/dwg_staging.h"
#include "import/dwg/gpu_scene_step.h"
#include "import/dwg/semantic_store.h"

namespace {

void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t mode = data[0];
    std::vector<unsigned char> file(data + 1, data + size);
    if ((mode & 0x80) != 0) {
        // Counts come from bytes 1..3 of the input, kept small so records are actually parsed.
        std::vector<unsigned char> whole(56, 0);
        std::memcpy(whole.data(), "OVDWG01\0", 8);
        put32(whole, 8, 1u + mode % 19u);
        put32(whole, 12, 56);
        const std::uint64_t entities = data[1] % 16;
        std::memcpy(whole.data() + 32, &entities, 8);
        put32(whole, 40, 1u + data[2] % 4u);
        put32(whole, 44, data[3] % 4u);
        whole.insert(whole.end(), file.begin() + 3, file.end());
        const uLong crc = ::crc32(::crc32(0L, Z_NULL, 0), whole.data() + 56, static_cast<uInt>(whole.size() - 56));
        put32(whole, 48, static_cast<std::uint32_t>(crc));
        file = std::move(whole);
    }
    const auto path = ov::fuzzing::scratchFile("document.ovdwg", file.data(), file.size());
    ov::DwgStagingDocument doc;
    std::string error;
    if (!ov::DwgStaging::read(path, doc, &error)) {
        if (error.empty()) std::abort();  // every failure says why
        return 0;
    }
    for (const ov::DwgStagedEntity& e : doc.entities) {
        if (e.layer >= doc.layers.size()) std::abort();
        if (e.ownerBlock >= static_cast<std::int64_t>(doc.blocks.size())) std::abort();
        if (e.type == ov::dwg_staged::kInsert &&
            (e.block < 0 || e.block >= static_cast<std::int64_t>(doc.blocks.size())))
            std::abort();
    }
    // What reads goes on through the semantic store: creation (with its graph database), a visit, the block
    // tree and a text search. The database file is named by the fingerprint: one fixed value keeps the files
    // to one per definition and INSERT count instead of one per input; a zero fingerprint stays zero, so the
    // refusal is reached too.
    if (doc.sourceId != 0) doc.sourceId = 0xf022;
    std::vector<std::uint32_t> layerIds(doc.layers.size(), 0);
    const auto store = ov::DwgStagedSemanticStore::create(std::move(doc), std::move(layerIds), &error);
    if (!store) {
        if (error.empty()) std::abort();
        return 0;
    }
    // Huge arrays are measured, not expanded; only small drawings are walked whole.
    if (store->leafCount() <= 100000)
        store->visitVisible(
            store->worldBounds(), [](const ov::DwgSemanticLeafView&) {}, 0.0);
    const std::vector<std::string> tree = store->blockTreeLines();
    if (tree.size() < 4) std::abort();
    // A store exists only with its graph database built, so the summary never reads "staging".
    const ov::DwgStagedSemanticStore::Stats stats = store->stats();
    if (!stats.dbReady || stats.dbExpectedRows != stats.dbDefinitions + stats.dbInserts ||
        tree.front().find(" db=staging") != std::string::npos)
        std::abort();
    store->findTextOccurrences("A", 64);
    // The packed scene of small drawings: whatever it keeps, it keeps whole or not at all.
    ov::DwgImportOptions options;
    options.eagerGpuSceneLimit = 100000;
    ov::DwgValidationReport report;
    const auto scene = ov::compileImportGpuScene(ov::StagedStoreSeeds(*store), options, report);
    if (scene && scene->mode == ov::compute::DwgGpuSceneMode::Full &&
        (scene->instanceOrder.size() != scene->instances.size() ||
         (!scene->instances.empty() && scene->bvhNodes.size() != 2 * scene->instances.size() - 1)))
        std::abort();
    if (scene && scene->mode != ov::compute::DwgGpuSceneMode::Full && !scene->instances.empty()) std::abort();
    return 0;
}
