#pragma once
// The shared DWG drawings and python3-ezdxf's reading of the DXF that the dwg2dxf launcher writes for one of
// them (tests/import/dwg/ezdxf_dwg_facts.py), for the tests of both DWG roads. Its users define
// ORV_DWG_SAMPLES_DIR and ORV_DWG_TEST_DIR (the folder of the script).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/geometry/geometry_store.h"
#include "test_support/child_process.h"

namespace ov::dwgtest {

namespace fs = std::filesystem;

inline const fs::path kSamples = ORV_DWG_SAMPLES_DIR;

inline std::vector<std::string> sampleNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kSamples, ec))
        if (e.path().extension() == ".dwg") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

#ifdef ORV_DWG2DXF
// The DXF twin of a shared drawing: the drawing copied into `folder` and converted there by the dwg2dxf
// launcher; the DXF's path.
inline fs::path dxfTwin(const std::string& name, const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(kSamples / (name + ".dwg"), folder / (name + ".dwg"), fs::copy_options::overwrite_existing);
    int status = -1;
    testing::runTool({ORV_DWG2DXF, "-y", (folder / (name + ".dwg")).string()}, testing::programEnvironment(folder),
                     &status);
    EXPECT_EQ(status, 0) << "dwg2dxf of " << name;
    return folder / (name + ".dxf");
}
#endif

// A test name from a drawing's name: every character but a letter or digit becomes "_".
inline std::string sampleTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

inline std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) out.push_back(field);
    return out;
}

// What ezdxf reads (ezdxf_dwg_facts.py).
struct EzdxfFacts {
    int units = 0;
    std::set<std::string> layerRecords;
    std::map<std::string, std::vector<std::string>> layers;  // by name: the line's fields
    std::set<std::string> blocks;
    std::map<int, std::set<std::string>> handlesByKind;
    std::map<std::string, std::string> typeByHandle;
    std::map<std::string, std::string> blockOf;
    std::map<std::string, bool> closed;                     // polylines
    std::map<std::string, std::array<double, 4>> geometry;  // lines, points, circles and arcs
    std::set<std::string> inserts;
    std::map<std::string, std::vector<std::tuple<std::string, double, double>>> attributes;
    // For the materialized stage: what each entity becomes, and the rest of the facts by line.
    std::map<std::string, std::pair<std::string, int>> documentKind;     // by handle
    std::map<std::string, std::vector<std::vector<std::string>>> lines;  // "attrib", "dynroot", "viewport"
    std::map<std::string, double> header;
    std::map<std::string, std::uint64_t> resolvedKinds;  // the DXF import's kinds, as ezdxf_counts.py counts them
};

inline EzdxfFacts ezdxfFacts(const fs::path& dxf) {
    int status = -1;
    const std::string text =
        testing::runTool({"/usr/bin/python3", ORV_DWG_TEST_DIR "/ezdxf_dwg_facts.py", dxf.string()},
                         testing::programEnvironment(dxf.parent_path()), &status);
    EXPECT_EQ(status, 0) << "ezdxf could not read " << dxf;
    EzdxfFacts f;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> v = split(line);
        if (v.empty()) continue;
        if (v[0] == "units") f.units = std::stoi(v[1]);
        if (v[0] == "layer-record") f.layerRecords.insert(v[1]);
        if (v[0] == "layer") f.layers[v[1]] = v;
        if (v[0] == "block") f.blocks.insert(v[1]);
        if (v[0] == "entity") {
            f.documentKind[v[2]] = {v[6], std::stoi(v[7])};
            f.blockOf[v[2]] = v[4];
            if (v[5] != "-") f.closed[v[2]] = v[5] == "1";
            f.handlesByKind[std::stoi(v[1])].insert(v[2]);
            f.typeByHandle[v[2]] = v[3];
        }
        if (v[0] == "insert") f.inserts.insert(v[1]);
        if (v[0] == "geom") f.geometry[v[1]] = {std::stod(v[2]), std::stod(v[3]), std::stod(v[4]), std::stod(v[5])};
        if (v[0] == "attrib") f.attributes[v[1]].emplace_back(v[2], std::stod(v[3]), std::stod(v[4]));
        if (v[0] == "header") f.header[v[1]] = std::stod(v[2]);
        if (v[0] == "resolved") f.resolvedKinds[v[1]] = std::stoull(v[2]);
        if (v[0] == "attrib" || v[0] == "dynroot" || v[0] == "viewport") f.lines[v[0]].push_back(v);
    }
    return f;
}

// The kind of a document entity, named as tests/data/dxf/ezdxf_counts.py names ezdxf's.
inline std::string documentKindOf(EntityType t) {
    switch (t) {
        case EntityType::Line: return "line";
        case EntityType::Polyline: return "polyline";
        case EntityType::Curve: return "curve";
        case EntityType::Surface: return "surface";
        case EntityType::Point: return "point";
        case EntityType::Dimension: return "dimension";
        case EntityType::Text: return "text";
        default: return "other";
    }
}

// The entity kinds of a geometry store, so named.
inline std::map<std::string, std::uint64_t> storeKinds(const GeometryStore& g) {
    std::map<std::string, std::uint64_t> out;
    for (const std::uint64_t id : g.entityIds()) ++out[documentKindOf(g.typeOf(id))];
    return out;
}

// Names as the drawing's tables compare them: without regard to ASCII case.
inline std::string upperAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
}

// A text of the placements listing: its line feeds come as backslash n, its backslashes doubled.
inline std::string unescapedLines(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[i + 1] == 'n' ? '\n' : text[i + 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// What the DXF of a drawing gains or loses on its way through LibreDWG's DXF writer and ezdxf. For R13/R14
// drawings ezdxf holds the dimension arrowhead blocks (with their entities), every layer has a plot style
// handle and DEFPOINTS is not plotted, none of which the DWG holds; and the DXF leaves out the entities an
// R14 DXF has no record for (the table ACAD_TABLE).
struct WriterAdditions {
    std::set<std::string> blocks;
    std::string plotStyleHandle;
    std::set<std::string> unplottedLayers;
    std::set<std::string> leftOutHandles;
    std::map<std::string, std::string> leftOutPlacements;  // left-out handle -> the block it places in model space
};
inline const std::map<std::string, WriterAdditions> kWriterAdds = {
    {"example_r14",
     {{"_ARCHTICK",    "_BOXBLANK", "_BOXFILLED", "_CLOSED",   "_CLOSEDBLANK", "_CLOSEDFILLED", "_DATUMBLANK",
       "_DATUMFILLED", "_DOT",      "_DOTBLANK",  "_DOTSMALL", "_INTEGRAL",    "_NONE",         "_OBLIQUE",
       "_OPEN",        "_OPEN30",   "_OPEN90",    "_ORIGIN",   "_ORIGIN2",     "_SMALL"},
      "EA0",
      {"DEFPOINTS"},
      {"4F2"},
      {{"4F2", "*T14"}}}},
};

// What the placements of the drawing give, read by ezdxf (ezdxf_dwg_facts.py --placements): the BLOCKTREE
// report of the drawing kept as a semantic store, and every text with how often it is placed.
struct EzdxfText {
    std::string handle;
    std::uint64_t placements = 0;
    bool topLevel = false;   // in model or paper space itself
    bool dimension = false;  // in the block that pictures a DIMENSION
    std::string text;
};
struct EzdxfPlacements {
    std::vector<std::string> blockTree;
    std::vector<EzdxfText> texts;
};

inline EzdxfPlacements ezdxfPlacements(const fs::path& dxf, const WriterAdditions& adds) {
    std::vector<std::string> args{"/usr/bin/python3", ORV_DWG_TEST_DIR "/ezdxf_dwg_facts.py", dxf.string(),
                                  "--placements"};
    std::string extra, blocks;
    for (const std::string& h : adds.leftOutHandles) {
        const auto placed = adds.leftOutPlacements.find(h);
        extra += (extra.empty() ? "" : ",") + h + (placed != adds.leftOutPlacements.end() ? "=" + placed->second : "");
    }
    for (const std::string& b : adds.blocks) blocks += (blocks.empty() ? "" : ",") + b;
    if (!extra.empty()) args.insert(args.end(), {"--staged-extra", extra});
    if (!blocks.empty()) args.insert(args.end(), {"--writer-blocks", blocks});
    int status = -1;
    const std::string text = testing::runTool(args, testing::programEnvironment(dxf.parent_path()), &status);
    EXPECT_EQ(status, 0) << "ezdxf could not read " << dxf;
    EzdxfPlacements p;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("blocktree\t", 0) == 0) p.blockTree.push_back(line.substr(10));
        const std::vector<std::string> v = split(line);
        if (v.size() >= 5 && v[0] == "text")
            p.texts.push_back(
                {v[1], std::stoull(v[2]), v[3] == "1", v[4] == "1", v.size() > 5 ? unescapedLines(v[5]) : ""});
    }
    return p;
}

}  // namespace ov::dwgtest
