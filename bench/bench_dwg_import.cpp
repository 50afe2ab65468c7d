// The DWG import of every shared drawing, both roads, beside the peer in the same run:
//   BridgeRoad     DwgImport::importFile with the DWG bridge: probe, bridge, staging file, stage checks,
//                  document metadata, the semantic store and the packed scene (no full materialization)
//   Materialize    the stage made editable (DwgStaging::materialize), which the semantic store defers
//   ConverterRoad  DwgImport::importFile with the dwg2dxf launcher and the DXF import
//   Peer           the dwg2dxf launcher and python3-ezdxf's ezdxf.readfile of its DXF
//   BridgeBatch    ten drawings imported one after another in one program run, through the bridge kept
//                  running ("warm") and through a copy of its launcher that does not offer to (one bridge
//                  process per drawing, "cold")
// The goal is a bridge road to its stage no slower than the peer. Counters give what each road holds.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "import/dwg/decoder_backends.h"
#include "import/dwg/dwg_import.h"
#include "import/dwg/dwg_staging.h"
#include "test_support/env_override.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ov::testing::EnvOverride;

const fs::path& folder() {
    static const ov::testing::TempDir f{"dwg-bench"};
    return f.path();
}

// A private copy of the drawing (the converter writes beside it).
fs::path copyOf(const std::string& sample, const std::string& road) {
    const fs::path dir = folder() / road;
    fs::create_directories(dir);
    const fs::path p = dir / (sample + ".dwg");
    if (!fs::exists(p)) {
        fs::copy_file(fs::path(ORV_DWG_SAMPLES_DIR) / (sample + ".dwg"), p);
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
    }
    return p;
}

int run(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The import's private folders and manifests go below the benchmark's folder.
struct Decoders {
    explicit Decoders(bool bridge)
        : tmp("TMPDIR", folder().string()),
          bridgeEnv("ORVALINE_DWG_BRIDGE", bridge ? std::string(ORV_DWG_BRIDGE) : (folder() / "none").string()),
          dwgread("ORVALINE_DWGREAD", (folder() / "none").string()),
          dwg2dxf("ORVALINE_DWG2DXF", std::string(ORV_DWG2DXF)) {}
    EnvOverride tmp, bridgeEnv, dwgread, dwg2dxf;
};

ov::DwgImportOptions quiet() {
    ov::DwgImportOptions options;
    options.snapshotSource = false;
    return options;
}

void bridgeRoad(benchmark::State& state, const std::string& sample) {
    const Decoders decoders(true);
    const fs::path dwg = copyOf(sample, "bridge");
    ov::DwgValidationReport report;
    for (auto _ : state) {
        ov::Document doc;
        std::string error;
        if (!ov::DwgImport::importFile(doc, dwg, quiet(), &report, &error)) return state.SkipWithError(error.c_str());
    }
    state.counters["staged_inserts"] = static_cast<double>(report.stagedInsertEntities);
    state.counters["bridge_ms"] = report.bridgeMs;
    state.counters["staging_ms"] = report.stagingReadMs;
}

void materialize(benchmark::State& state, const std::string& sample) {
    const fs::path dwg = copyOf(sample, "stage");
    const fs::path staging = folder() / "stage" / (sample + ".ovdwg");
    ov::DwgStagingDocument stage;
    std::string error;
    if (!ov::bridgeToStaging(ORV_DWG_BRIDGE, dwg, staging, 1, 1, false, 8192, nullptr, &error) ||
        !ov::DwgStaging::read(staging, stage, &error))
        return state.SkipWithError(error.c_str());
    ov::Document doc;
    for (auto _ : state)
        if (!ov::DwgStaging::materialize(stage, doc, nullptr, &error)) return state.SkipWithError(error.c_str());
    state.counters["staged"] = static_cast<double>(stage.entities.size());
    state.counters["entities"] = static_cast<double>(doc.geometry.liveCount());
    state.counters["definitions"] = static_cast<double>(doc.blocks.definitions.size());
    state.counters["instances"] = static_cast<double>(doc.blocks.instances.size());
    state.counters["layers"] = static_cast<double>(doc.layers.records().size());
}

void converterRoad(benchmark::State& state, const std::string& sample) {
    const Decoders decoders(false);
    const fs::path dwg = copyOf(sample, "converter");
    ov::DwgValidationReport report;
    ov::Document doc;
    bool passed = false;
    for (auto _ : state) {
        doc = ov::Document{};
        std::string error;
        passed = ov::DwgImport::importFile(doc, dwg, quiet(), &report, &error);
    }
    state.counters["passed"] = passed ? 1 : 0;
    state.counters["entities"] = static_cast<double>(report.entities);
    state.counters["definitions"] = static_cast<double>(doc.blocks.definitions.size());
    state.counters["instances"] = static_cast<double>(doc.blocks.instances.size());
    state.counters["layers"] = static_cast<double>(report.layers);
    state.counters["converter_ms"] = report.bridgeMs;
}

std::vector<std::string> samples();

// The launcher without its mark of serving: every drawing starts a bridge of its own.
fs::path coldBridge() {
    const fs::path cold = folder() / "cold" / "Orvaline.DwgBridge";
    if (!fs::exists(cold)) {
        fs::create_directories(cold.parent_path());
        std::ifstream in(ORV_DWG_BRIDGE);
        std::ofstream out(cold);
        for (std::string line; std::getline(in, line);)
            if (line.find("serves") == std::string::npos) out << line << '\n';
        out.close();
        fs::permissions(cold, fs::perms::owner_all);
    }
    return cold;
}

void bridgeBatch(benchmark::State& state, bool warm) {
    const Decoders decoders(true);
    const EnvOverride bridge("ORVALINE_DWG_BRIDGE", warm ? std::string(ORV_DWG_BRIDGE) : coldBridge().string());
    std::vector<fs::path> drawings;
    for (const std::string& s : samples())
        if (drawings.size() < 10) drawings.push_back(copyOf(s, "batch"));
    for (auto _ : state) {
        for (const fs::path& dwg : drawings) {
            ov::Document doc;
            ov::DwgValidationReport report;
            std::string error;
            if (!ov::DwgImport::importFile(doc, dwg, quiet(), &report, &error))
                return state.SkipWithError(error.c_str());
        }
    }
    state.counters["drawings"] = static_cast<double>(drawings.size());
}

void peer(benchmark::State& state, const std::string& sample) {
    const fs::path dwg = copyOf(sample, "peer");
    const fs::path dxf = fs::path(dwg).replace_extension(".dxf");
    for (auto _ : state) {
        if (run({ORV_DWG2DXF, "-y", dwg.string()}) != 0) return state.SkipWithError("dwg2dxf failed");
        if (run({"/usr/bin/python3", "-c", "import sys, ezdxf; ezdxf.readfile(sys.argv[1])", dxf.string()}) != 0)
            return state.SkipWithError("ezdxf failed");
    }
}

std::vector<std::string> samples() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(ORV_DWG_SAMPLES_DIR))
        if (e.path().extension() == ".dwg") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    for (const std::string& s : samples()) {
        for (const auto& [name, fn] : {std::pair{"BridgeRoad/", &bridgeRoad}, std::pair{"Materialize/", &materialize},
                                       std::pair{"ConverterRoad/", &converterRoad}, std::pair{"Peer/", &peer}})
            benchmark::RegisterBenchmark((name + s).c_str(), fn, s)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3)
                ->UseRealTime();
    }
    for (const bool warm : {true, false})
        benchmark::RegisterBenchmark(warm ? "BridgeBatch/warm" : "BridgeBatch/cold", bridgeBatch, warm)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
