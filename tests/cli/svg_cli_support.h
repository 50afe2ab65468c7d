#pragma once
// Helpers of the SVG tests that drive real programs: orvaline_cli (under /usr/bin/time -v for its peak memory)
// and rsvg-convert, each started with an argument vector in a scratch folder.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace ov::cli::svgtest {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeText(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct ProgramRun {
    int status = -1;  // exit status, or 128 + signal, or -1 when it could not start
    std::string out;
    std::string err;
};

// Runs argv (argv[0] a path, or a name looked up on PATH) in workDir with the given standard input.
inline ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& input, const fs::path& workDir) {
    const ov::testing::TempDir io{"svg-run"};
    writeText(io / "stdin", input);
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    ProgramRun run;
    try {
        ov::testing::Child child(argv, env, io / "stdin", workDir);
        run.status = child.wait(std::chrono::minutes(10));
        run.out = child.out();
        run.err = child.err();
    } catch (const std::runtime_error&) {
        // Not started: status -1.
    }
    return run;
}

struct CliRun {
    ProgramRun program;
    std::optional<std::uint64_t> peakRssKb;  // from /usr/bin/time -v
};

// orvaline_cli under /usr/bin/time -v, its report written to a file of its own.
inline CliRun runCliMeasured(const std::string& input, const fs::path& workDir) {
    const ov::testing::TempDir report{"svg-time"};
    const std::string reportFile = (report / "time.txt").string();
    CliRun run;
    run.program = runProgram({"/usr/bin/time", "-v", "-o", reportFile, ORVALINE_CLI_PATH}, input, workDir);
    std::istringstream lines(readText(reportFile));
    const std::string key = "Maximum resident set size (kbytes):";
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(key);
        if (at != std::string::npos) run.peakRssKb = std::stoull(line.substr(at + key.size()));
    }
    return run;
}

inline bool haveProgram(const std::string& name) {
    const ov::testing::TempDir here{"svg-probe"};
    return runProgram({name, "--version"}, "", here.path()).status == 0;
}

// Peak memory is only meaningful without a sanitizer's shadow memory and quarantine.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMeasuresMemory = false;
#else
inline constexpr bool kMeasuresMemory = true;
#endif

}  // namespace ov::cli::svgtest
