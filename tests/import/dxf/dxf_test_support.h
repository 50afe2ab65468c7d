#pragma once
// Helpers of the DXF reader tests: running python3-ezdxf, whole-file reads, records built in code, and an
// independent rational B-spline evaluation by the Cox-de Boor recursion.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry/types.h"
#include "import/dxf/dxf_records.h"

extern char** environ;

namespace ov::dxftest {

// The Debian package python3-ezdxf lives with the system interpreter.
inline constexpr const char* kPython = "/usr/bin/python3";

// Runs the program with the argument vector (no shell) and returns its exit status, -1 when it did not start.
inline int runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text kept for the rest of the test program, for pair values of records built in code.
inline std::string_view kept(std::string text) {
    static std::mutex lock;
    static RecordTexts texts;
    const std::lock_guard<std::mutex> hold(lock);
    return texts.keep(std::move(text));
}

// A record of the given type and (code, value) pairs.
inline EntityRecord record(std::string type, std::initializer_list<std::pair<int, std::string>> pairs) {
    EntityRecord r;
    r.type = std::move(type);
    for (const auto& [code, value] : pairs) r.pairs.push_back({code, kept(value)});
    return r;
}

// sum N_i,p(t) w_i P_i / sum N_i,p(t) w_i with the basis functions of the recursion; the last non-empty
// interval is taken closed so the domain end is the limit from the left.
inline Vec2 referenceNurbs(const std::vector<Vec2>& ctrl, const std::vector<double>& w, const std::vector<double>& u,
                           std::size_t p, double t) {
    const std::size_t n = ctrl.size(), m = u.size();
    std::vector<double> basis(m - 1, 0.0);
    if (t >= u[n]) {
        std::size_t last = n - 1;
        while (!(u[last] < u[last + 1])) --last;
        basis[last] = 1.0;
    } else {
        for (std::size_t i = 0; i + 1 < m; ++i)
            if (u[i] <= t && t < u[i + 1]) basis[i] = 1.0;
    }
    for (std::size_t d = 1; d <= p; ++d)
        for (std::size_t i = 0; i + d + 1 < m; ++i) {
            double v = 0.0;
            if (u[i + d] > u[i]) v += (t - u[i]) / (u[i + d] - u[i]) * basis[i];
            if (u[i + d + 1] > u[i + 1]) v += (u[i + d + 1] - t) / (u[i + d + 1] - u[i + 1]) * basis[i + 1];
            basis[i] = v;
        }
    double x = 0, y = 0, s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double bw = basis[i] * w[i];
        x += bw * ctrl[i].x;
        y += bw * ctrl[i].y;
        s += bw;
    }
    return {x / s, y / s};
}

}  // namespace ov::dxftest
