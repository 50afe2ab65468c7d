#pragma once
// Shared by the 3DM tests: the models rhino3dm writes for them (once per test program) with their manifest,
// rhino3dm's own reading of a 3DM file, and small look-ups into a document.

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"
#include "util/json/json.h"

namespace ov::testing {

namespace json = ov::mcp::json;

inline json::Value parseJson(const std::string& text) {
    json::Value value;
    std::string error;
    json::ParseLimits limits;
    limits.maxBytes = 1ull << 31;
    limits.maxDepth = 16;
    limits.maxNodes = 1ull << 27;
    if (!json::parse(text, value, &error, limits)) throw std::runtime_error("unreadable JSON: " + error);
    return value;
}

// Runs a script of this folder with Node.js, rhino3dm's folder as its first argument; its standard output.
inline std::string runScript(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"node", (std::filesystem::path(ORV_3DM_SCRIPTS) / script).string(),
                                  ORV_3DM_BRIDGE_DIR};
    argv.insert(argv.end(), args.begin(), args.end());
    Child child(argv, {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}});
    const int rc = child.wait(std::chrono::seconds(240));
    if (rc != 0) {
        const std::string err = child.err();
        throw std::runtime_error(script + " failed (" + std::to_string(rc) +
                                 "): " + err.substr(err.size() > 1500 ? err.size() - 1500 : 0));
    }
    return child.out();
}

// The models of make_models.mjs, written once per test program.
class ThreeDmModels {
public:
    static const ThreeDmModels& get() {
        static const ThreeDmModels models;
        return models;
    }
    std::filesystem::path file(const std::string& name) const { return dir_.path() / name; }
    const json::Value& manifest(const std::string& part) const { return *manifest_.get(part); }

private:
    ThreeDmModels() {
        runScript("make_models.mjs", {dir_.path().string()});
        manifest_ = parseJson(readWhole(dir_.path() / "manifest.json"));
    }
    TempDir dir_{"orv-3dm-models"};
    json::Value manifest_;
};

// What rhino3dm reads from the file (dump_3dm.mjs); with counts, the number of objects per type only.
inline json::Value dumpThreeDm(const std::filesystem::path& file, bool counts = false) {
    std::vector<std::string> args{file.string()};
    if (counts) args.push_back("--counts");
    return parseJson(runScript("dump_3dm.mjs", args));
}

inline double num(const json::Value& v) { return *v.as<double>(); }
inline double num(const json::Value& v, std::string_view key) { return *v.get(key)->as<double>(); }
inline const std::string& str(const json::Value& v, std::string_view key) { return *v.get(key)->as<std::string>(); }
inline const json::Array& arr(const json::Value& v, std::string_view key) { return *v.get(key)->as<json::Array>(); }
inline Vec2 vec2(const json::Value& v) {
    const json::Array& a = *v.as<json::Array>();
    return {num(a[0]), num(a[1])};
}

inline const BlockDefinition* definitionNamed(const Document& doc, std::string_view name) {
    return doc.blocks.definitionByName(name);
}

inline const BlockInstance* instanceWithText(const Document& doc, std::string_view text) {
    for (const BlockInstance& i : doc.blocks.instances)
        if (i.handle == text) return &i;
    return nullptr;
}

// The entity ids of a definition's entity components, in order.
inline std::vector<std::uint64_t> componentEntities(const BlockDefinition& d) {
    std::vector<std::uint64_t> ids;
    for (const BlockComponent& c : d.components)
        if (c.kind == BlockComponent::kEntity) ids.push_back(c.entityId);
    return ids;
}

}  // namespace ov::testing
