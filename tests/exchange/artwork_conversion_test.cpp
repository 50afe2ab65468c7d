// The conversion driver against fake interpreters: shell scripts named by ORVALINE_PYTHON that keep (or break)
// the script's contract. Each runs in a private temporary folder, so the staging folders can be counted.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "artwork_exchange.h"
#include "artwork_exchange_builder.h"
#include "core/document/document.h"
#include "exchange/artwork_import.h"
#include "test_support/env_override.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

class ArtworkConversion : public ::testing::Test {
protected:
    ArtworkConversion() {
        fs::create_directories(tmp_);
        std::ofstream(source_) << "%PDF-1.4\n";
    }

    // A fake interpreter: sh code run with the script, the source and the exchange file as $1, $2 and $3.
    void fake(const std::string& body, const std::string& name = "fake-python") {
        const fs::path program = dir_ / name;
        std::ofstream(program) << "#!/bin/sh\n" << body << '\n';
        fs::permissions(program, fs::perms::owner_all);
        python_.emplace("ORVALINE_PYTHON", program.string());
    }

    bool run(std::string& error, ArtworkImportReport* report = nullptr) {
        return ArtworkImport::importFile(doc_, source_, report, &error);
    }

    bool stagingLeft() const { return !fs::is_empty(tmp_); }

    testing::TempDir dir_{"orv-art-driver"};
    fs::path tmp_ = dir_ / "tmp";
    fs::path source_ = dir_ / "plan.pdf";
    ov::testing::EnvOverride tmpdir_{"TMPDIR", tmp_.string()};
    std::optional<ov::testing::EnvOverride> python_;
    Document doc_;
};

std::string fallback(int code) {
    return "PDF/AI helper failed (exit " + std::to_string(code) +
           "). Install Python 3, or set ORVALINE_PYTHON to a valid interpreter; the helper needs python3-fitz "
           "(PyMuPDF).";
}

TEST_F(ArtworkConversion, HelperFailuresGiveItsMessageOrTheFallbackAndLeaveNoStagingFolder) {
    struct Case {
        const char* name;
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {"killed by signal 9", "kill -9 $$", "PDF/AI helper was killed by signal 9"},
        {"killed by signal 11, its message written first",
         "echo 'PDF/AI conversion failed: out of memory' > \"$(dirname \"$3\")/art.error.txt\"; kill -11 $$",
         "PDF/AI conversion failed: out of memory\n"},
        {"exit 137 of its own", "exit 137", fallback(137)},
        {"exit 2 with an error file",
         "printf 'PDF is protected by a password\\n' > \"$(dirname \"$3\")/art.error.txt\"; exit 2",
         "PDF is protected by a password\n"},
        {"exit 3 without one", "exit 3", fallback(3)},
        {"exit 0 without art.bin", "exit 0", "filesystem error: cannot get file size: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake(c.body);
        std::string error;
        EXPECT_FALSE(run(error));
        EXPECT_EQ(error.substr(0, c.message.size()), c.message);
        EXPECT_FALSE(stagingLeft());
        EXPECT_EQ(doc_.geometry.liveCount(), 0u);
    }
    python_.emplace("ORVALINE_PYTHON", (dir_ / "no-such-python").string());
    std::string error;
    EXPECT_FALSE(run(error));
    EXPECT_EQ(error, fallback(127));
    EXPECT_FALSE(stagingLeft());
    // An interpreter that is there but cannot be run is named as that, not answered with install advice.
    const fs::path locked = dir_.file("locked-python", "#!/bin/sh\nexit 0\n");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
    python_.emplace("ORVALINE_PYTHON", locked.string());
    EXPECT_FALSE(run(error));
    EXPECT_EQ(error, "Cannot start the PDF/AI helper " + locked.string() + ": Permission denied");
    EXPECT_FALSE(stagingLeft());
}

TEST_F(ArtworkConversion, AnErrorFileIsIgnoredWhenTheHelperSucceedsAndTheHelperGetsTheContractArguments) {
    test::ExchangeBytes art;
    art.header(1, {"from the helper"}).path(1, 0xFF0000, "Page 1", {{0, 0}, {1, 1}});
    art.write(dir_ / "prepared.bin");
    // $0 is the fake itself: the script path comes first.
    fake("[ \"$(basename \"$1\")\" = pdf_ai_import.py ] && [ -f \"$1\" ] && [ \"$2\" = '" + source_.string() +
         "' ] && [ \"$(basename \"$3\")\" = art.bin ] || exit 9\n"
         "echo ignored > \"$(dirname \"$3\")/art.error.txt\"; cp '" +
         (dir_ / "prepared.bin").string() + "' \"$3\"");
    std::string error;
    ArtworkImportReport report;
    ASSERT_TRUE(run(error, &report)) << error;
    EXPECT_EQ(report.objectCount, 1u);
    EXPECT_EQ(report.warnings, std::vector<std::string>{"from the helper"});
    EXPECT_TRUE(doc_.layers.find("Import/Page 1"));
    EXPECT_FALSE(stagingLeft());
}

TEST_F(ArtworkConversion, AnEmptyInterpreterSettingMeansPython3FromThePath) {
    fake("echo 'python3 from PATH' > \"$(dirname \"$3\")/art.error.txt\"; exit 1", "python3");
    const ov::testing::EnvOverride path("PATH", dir_.path().string() + ":/usr/bin:/bin");
    python_.emplace("ORVALINE_PYTHON", "");
    std::string error;
    EXPECT_FALSE(run(error));
    EXPECT_EQ(error, "python3 from PATH\n");
}

TEST_F(ArtworkConversion, ASourceThatIsNoRegularFileIsRefusedBeforeTheHelperRuns) {
    fake("touch '" + (dir_ / "ran").string() + "'");
    for (const fs::path& source : {fs::path(dir_.path()), dir_ / "missing.pdf", fs::path("/dev/null")}) {
        std::string error;
        EXPECT_FALSE(ArtworkImport::importFile(doc_, source, nullptr, &error));
        EXPECT_EQ(error, "Artwork file not found");
    }
    EXPECT_FALSE(fs::exists(dir_ / "ran"));
}

// The staging folder is private to this user, not readable by others.
TEST_F(ArtworkConversion, TheStagingFolderIsPrivate) {
    fake("stat -c %a \"$(dirname \"$3\")\" > \"$(dirname \"$3\")/art.error.txt\"; exit 1");
    std::string error;
    EXPECT_FALSE(run(error));
    EXPECT_EQ(error, "700\n");
    EXPECT_FALSE(stagingLeft());
}

// A helper that writes without end cannot make the message as large as its file.
TEST_F(ArtworkConversion, TheErrorFileIsReadUpTo64KiB) {
    fake("head -c 1000000 /dev/zero | tr '\\0' x > \"$(dirname \"$3\")/art.error.txt\"; exit 1");
    std::string error;
    EXPECT_FALSE(run(error));
    EXPECT_EQ(error, std::string(65536, 'x'));
}

// However much a hostile file makes it ask for, the helper gets no more address space than its limit.
TEST_F(ArtworkConversion, TheHelperRunsInABoundedAddressSpace) {
    fake("ulimit -v > \"$(dirname \"$3\")/art.error.txt\"; exit 1");
    std::string error;
    EXPECT_FALSE(run(error));
    EXPECT_EQ(error, std::to_string(artwork_limits::kHelperAddressSpaceBytes / 1024) + "\n");
}

TEST_F(ArtworkConversion, AHelperThatRunsPastItsTimeLimitIsKilled) {
    fake("exec sleep 30");
    std::string error;
    EXPECT_FALSE(artwork::importFileWithin(doc_, source_, nullptr, &error, std::chrono::seconds(1)));
    EXPECT_EQ(error, "PDF/AI helper timed out after 1 s");
    EXPECT_FALSE(stagingLeft());
}

}  // namespace
}  // namespace ov
