#pragma once
// Helpers of the DXF import tests: python3-ezdxf's reading of a file, the entity kinds of a geometry store,
// a drawing moved as a whole, and drawings written as text.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/geometry/geometry_store.h"
#include "test_support/ezdxf_dwg_facts.h"

extern char** environ;

namespace ov::dwgtest {

inline constexpr const char* kPython = "/usr/bin/python3";
// Finer than the 0.01 mm shift that must fail, coarser than the import's own sampling of curves.
inline constexpr double kTolerance = 0.005;

// Runs the program (no shell) and returns its standard output; throws when it does not exit with 0.
inline std::string runOutput(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("child failed: " + args.back());
    return text;
}

struct EzdxfCounts {
    std::map<std::string, std::uint64_t> classes;
    std::map<std::string, std::uint64_t> modelKinds;
};

inline EzdxfCounts ezdxfCounts(const std::filesystem::path& file) {
    std::istringstream lines(
        runOutput({kPython, std::string(ORV_TEST_DATA_DIR) + "/dxf/ezdxf_counts.py", file.string()}));
    EzdxfCounts out;
    std::string key;
    std::uint64_t value = 0;
    while (lines >> key >> value) {
        if (key.rfind("class.", 0) == 0) out.classes[key.substr(6)] = value;
        if (key.rfind("kind.", 0) == 0) out.modelKinds[key.substr(5)] = value;
    }
    return out;
}

// Moves everything the drawing shows: its own entities and its top-level block instances (block content
// stays in definition space).
inline void shiftDocument(Document& doc, Vec2 by) {
    for (const std::uint64_t id :
         std::vector<std::uint64_t>(doc.geometry.entityIds().begin(), doc.geometry.entityIds().end())) {
        if ((doc.geometry.styleOf(id).flags & 0x2000) != 0) continue;
        doc.geometry.transform(id, Mat3::translation(by.x, by.y));
    }
    for (BlockInstance& instance : doc.blocks.instances)
        if (instance.parent == 0) instance.transform.origin = instance.transform.origin + by;
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A DXF file of the given ENTITIES and BLOCKS section bodies ("0\nLINE\n..." pair lines).
inline std::string dxfText(const std::string& entities, const std::string& blocks = "", const std::string& header = "",
                           const std::string& tables = "") {
    return "0\nSECTION\n2\nHEADER\n" + header + "0\nENDSEC\n0\nSECTION\n2\nTABLES\n" + tables +
           "0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
           "0\nENDSEC\n0\nEOF\n";
}

}  // namespace ov::dwgtest
