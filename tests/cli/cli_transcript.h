#pragma once
// Whole-session transcripts of the shell: the prompts it shows, the lines typed at them and every byte it
// prints back, plus the drawing a session saved.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"

namespace ov::cli::test {

// One exchange: the prompt shown, the line typed at it, and what the shell prints for it.
struct Exchange {
    std::string prompt;
    std::string line;
    std::string printed;
};

// Runs the exchanges in a fresh shell and checks every byte of its output.
inline void expectTranscript(const std::vector<Exchange>& steps, const fs::path& dir, const std::string& finalPrompt) {
    std::string input, output = banner();
    for (const Exchange& s : steps) {
        input += s.line + "\n";
        output += s.prompt + " " + s.printed;
    }
    const CliRun run = runCli(input, dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, output + finalPrompt + " ");
}

inline Document loaded(const fs::path& file) {
    Document doc;
    std::string error;
    EXPECT_TRUE(BinaryFormat::load(doc, file, &error)) << error;
    return doc;
}

inline std::vector<Exchange> joined(std::vector<Exchange> a, const std::vector<Exchange>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline const std::string kNextPoint = "Specify next point [Undo] <Enter/Space to finish>:";

// LINE through the typed points, creating entity id, then Enter to end it.
inline std::vector<Exchange> lineFrom(const std::string& points, int id) {
    return {{"Command:", "LINE " + points, "LINE created #" + std::to_string(id) + "; " + kNextPoint + "\n"},
            {kNextPoint, "", "LINE finished\n"}};
}

}  // namespace ov::cli::test
