#pragma once
// xmllint's HTML parser on a page: its complaints, less the HTML5 elements its HTML 4 tables do not know.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support/child_process.h"

namespace ov::app_test {

inline std::string htmlProblems(const std::filesystem::path& page) {
    ov::testing::Child lint({"xmllint", "--html", "--noout", page.string()}, {});
    EXPECT_EQ(lint.wait(), 0);
    const std::string err = lint.err();
    std::string problems;
    for (std::size_t start = 0; start < err.size();) {
        const std::size_t feed = std::min(err.find('\n', start), err.size());
        const std::string line = err.substr(start, feed - start);
        start = feed + 1;
        if (line.find("parser error") == std::string::npos) continue;
        bool known = false;
        for (const char* tag : {"header", "main", "figure", "figcaption"})
            known = known || line.find(std::string("Tag ") + tag + " invalid") != std::string::npos;
        if (!known) problems += line + "\n";
    }
    return problems;
}

}  // namespace ov::app_test
