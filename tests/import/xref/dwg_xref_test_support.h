#pragma once
// Helpers of the DWG XREF tests: staged drawings built by hand, and a scene of real shared drawings in a
// private folder whose staging runs go to a bridge of the importer's contract that hands back the staging
// files the tests wrote (beside a drawing, "<stem>.ovdwg") and sends every other drawing to the real bridge.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "import/dwg/staged_model.h"
#include "test_support/dwg_staging_writer.h"
#include "test_support/env_override.h"
#include "test_support/temp_dir.h"

namespace ov::dwgxreftest {

namespace fs = std::filesystem;

inline const fs::path kSamples = ORV_DWG_SAMPLES_DIR;

inline DwgStagedBlock plainBlock(std::string name, Vec2 base = {}) {
    DwgStagedBlock b;
    b.name = std::move(name);
    b.basePoint = base;
    return b;
}

inline DwgStagedBlock xrefBlock(std::string name, std::string path, std::string handle, bool overlay = false) {
    DwgStagedBlock b = plainBlock(std::move(name));
    b.isXref = true;
    b.isOverlay = overlay;
    b.xrefPath = std::move(path);
    b.handle = std::move(handle);
    return b;
}

inline DwgStagedEntity insertOf(std::int32_t target, std::string handle, std::int32_t owner = -1, Vec2 at = {}) {
    DwgStagedEntity e;
    e.type = dwg_staged::kInsert;
    e.block = target;
    e.handle = std::move(handle);
    e.ownerBlock = owner;
    e.point = at;
    return e;
}

inline DwgStagedEntity lineOf(Vec2 a, Vec2 b, std::int32_t owner = -1, std::uint32_t layer = 0) {
    DwgStagedEntity e;
    e.type = dwg_staged::kLine;
    e.point = a;
    e.endPoint = b;
    e.ownerBlock = owner;
    e.layer = layer;
    return e;
}

// One staged drawing placing the given XREF blocks once each, at x = 10, 20, ... on a layer "XREFS".
inline DwgStagingDocument hostPlacing(const std::vector<DwgStagedBlock>& xrefs) {
    DwgStagingDocument d;
    d.sourceId = 0x4057ull + xrefs.size();  // the bridge's source hash; an import refuses 0
    d.layers.resize(2);
    d.layers[1].name = "XREFS";
    d.blocks = xrefs;
    for (std::size_t i = 0; i < xrefs.size(); ++i) {
        DwgStagedEntity e = insertOf(static_cast<std::int32_t>(i), "I" + std::to_string(i + 1), -1,
                                     {10.0 * static_cast<double>(i + 1), 0});
        e.layer = 1;
        d.entities.push_back(e);
    }
    d.entities.push_back(lineOf({0, 0}, {1, 1}));
    return d;
}

class DwgXrefScene {
public:
    DwgXrefScene()
        : tmpdir_("TMPDIR", (dir_ / "tmp").string()),
          bridge_("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_TEST_DIR "/fake_dwg_bridge.py")),
          real_("ORV_FAKE_REAL_BRIDGE", std::string(ORV_DWG_BRIDGE)),
          mode_("ORV_FAKE_BRIDGE_MODE", std::nullopt),
          stage_("ORV_FAKE_STAGE", std::nullopt),
          paths_("ORVALINE_XREF_PATHS", std::nullopt) {
        fs::create_directories(dir_ / "tmp");
    }

    const ov::testing::TempDir& dir() const { return dir_; }
    fs::path operator/(const std::string& name) const { return dir_ / name; }

    // A real drawing under `as` (the probe reads the file's own bytes).
    fs::path drawing(const std::string& as, const std::string& sample = "2018_Line") const {
        const fs::path p = dir_ / as;
        fs::create_directories(p.parent_path());
        fs::copy_file(kSamples / (sample + ".dwg"), p, fs::copy_options::overwrite_existing);
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
        return p;
    }

    // A real drawing under `as` whose staging run hands back `staged`.
    fs::path staged(const std::string& as, const DwgStagingDocument& staged) const {
        const fs::path p = drawing(as);
        staging_test::writeFile(fs::path(p).replace_extension(".ovdwg"), staging_test::encode(staged));
        return p;
    }

    // The import's private working folders left in the temporary folder (the caches' folders stay).
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_ / "tmp")) {
            const std::string name = e.path().filename().string();
            for (const char* prefix : {"OrvalineDwg-", "orvaline-dwg-", "orvaline_dwg2dxf_", "orvaline_xref_scan_"})
                if (name.rfind(prefix, 0) == 0) out.push_back(name);
        }
        return out;
    }

private:
    ov::testing::TempDir dir_{"dwg-xref"};
    ov::testing::EnvOverride tmpdir_;
    ov::testing::EnvOverride bridge_;
    ov::testing::EnvOverride real_;
    ov::testing::EnvOverride mode_;
    ov::testing::EnvOverride stage_;
    ov::testing::EnvOverride paths_;
};

}  // namespace ov::dwgxreftest
