#pragma once
// Select-similar: the per-document index of shape descriptors behind SUCH. A native entity matches others of
// its shape class whose sampled shape differs by a normalised RMS error of at most 0.05 (position, rotation
// and mirroring do not count, size does); a block instance matches every instance of its definition.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ov {

struct Document;

struct SuchShapeDescriptor {
    float quantiles[16] = {};
    float scale = 0.0f;
    std::uint32_t shapeClass = 0;
    bool valid = false;
};

struct SuchSearchResult {
    std::vector<std::uint64_t> entityIds;  // best first
    std::vector<float> errors;
    std::vector<std::uint64_t> blockInstanceIds;
    std::uint64_t semanticMatchCount = 0;
    std::string reason;
    std::uint64_t groupKey = 0;
    float rmseLimit = 0.05f;
    float worstError = 0.0f;
};

class SuchObjectIndex {
public:
    // Rebuilds when the geometry revision or the block serial moved since the last build.
    void ensure(const Document& document);
    // Rewrites the document's selection with the objects like the one selected; refusals leave it as it is.
    SuchSearchResult selectSimilar(Document& document);

    std::uint64_t geometryRevision = 0;
    std::uint64_t blockSerial = 0;
    std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> classGroups;
    std::unordered_map<std::uint64_t, SuchShapeDescriptor> descriptors;
    std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> definitionInstances;
    std::uint64_t builds = 0;  // how many times ensure rebuilt
};

SuchShapeDescriptor suchShapeDescriptor(const Document& document, std::uint64_t id);
// +infinity when the two cannot be compared.
float suchShapeRmse(const SuchShapeDescriptor& seed, const SuchShapeDescriptor& other);
// A hash of the entity's kind and relative geometry; 0 for an id that is not live, never 0 otherwise.
std::uint64_t suchEntitySignature(const Document& document, std::uint64_t id);

}  // namespace ov
