#pragma once
// Helpers of the XREF tests: drawings with references written by python3-ezdxf, the XREF step registered
// with the DXF import, and imports run in process with their report.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/drawing/xref_domain.h"
#include "import/dwg/dwg_import.h"
#include "import/xref/dxf_xref_resolution.h"
#include "test_support/child_process.h"
#include "test_support/line_lists.h"
#include "test_support/temp_dir.h"

namespace ov::xreftest {

namespace fs = std::filesystem;

inline constexpr const char* kPython = "/usr/bin/python3";

// The XREF step is registered by the programs; the tests register it once for the whole test program.
class XrefStageEnvironment : public ::testing::Environment {
public:
    void SetUp() override { setDxfXrefStage(runDxfXrefStage); }
};

// Writes the named sets of make_xref_sets.py below `out`; fails the test when python3-ezdxf cannot.
inline void makeSets(const fs::path& out, const std::vector<std::string>& sets) {
    std::vector<std::string> args{kPython, ORV_TEST_SOURCE_DIR "/make_xref_sets.py", out.string()};
    args.insert(args.end(), sets.begin(), sets.end());
    ov::testing::Child child(args, ov::testing::programEnvironment(out));
    ASSERT_EQ(child.wait(std::chrono::minutes(2)), 0) << child.err();
}

struct Imported {
    bool ok = false;
    std::string error;
    Document doc;
    DwgValidationReport report;
};

inline Imported importDxf(const fs::path& file, DwgImportOptions options = {}) {
    Imported r;
    options.validationFollows = false;
    r.ok = DwgImport::importDxf(r.doc, file, options, &r.report, &r.error);
    return r;
}

inline const XrefNode* nodeNamed(const Document& doc, const std::string& name, std::uint32_t parent = 0) {
    for (const XrefNode& node : doc.xrefTree.nodes)
        if (node.blockName == name && node.parentId == parent) return &node;
    return nullptr;
}

using ov::testing::countContaining;
using ov::testing::has;

}  // namespace ov::xreftest
