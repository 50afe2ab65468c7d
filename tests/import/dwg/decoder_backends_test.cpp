#include "import/dwg/decoder_backends.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "import/dwg/dwg_import.h"
#include "test_support/child_process.h"
#include "test_support/dwg_samples.h"
#include "test_support/env_override.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using testing::EnvOverride;
using testing::TempDir;

fs::path script(const TempDir& dir, const std::string& name, const std::string& body) {
    const fs::path p = dir.file(name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

std::vector<std::string> linesOf(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(DwgBackendDetection, FollowsTheVariables) {
    TempDir dir("orv-backends");
    const fs::path bridge = script(dir, "bridge/Orvaline.DwgBridge", "exit 0");
    const fs::path upperDll = script(dir, "bridge/Orvaline.DwgBridge.DLL", "exit 0");
    const fs::path dll = dir.file("bridge/Orvaline.DwgBridge.dll");
    script(dir, "bin/dwgread", "exit 0");
    script(dir, "bin/dwg2dxf", "exit 0");
    EnvOverride path("PATH", (dir / "bin").string());
    EnvOverride dotnet("ORVALINE_DWG_DOTNET", (dir / "missing-dotnet").string());
    EnvOverride read("ORVALINE_DWGREAD", std::nullopt);
    EnvOverride toDxf("ORVALINE_DWG2DXF", std::nullopt);
    struct Case {
        std::optional<std::string> bridge;
        DwgBackend expected;
    } cases[] = {
        {bridge.string(), DwgBackend::NativePipeline},
        {upperDll.string(), DwgBackend::NativePipeline},  // only ".dll" exactly goes through dotnet
        {dll.string(), DwgBackend::LibreDwgRead},         // no dotnet: LibreDWG takes over
        {(dir / "missing").string(), DwgBackend::LibreDwgRead},
    };
    for (const Case& c : cases) {
        EnvOverride named("ORVALINE_DWG_BRIDGE", c.bridge);
        EXPECT_EQ(DwgImport::detectBackend(), c.expected) << *c.bridge;
    }
    EnvOverride named("ORVALINE_DWG_BRIDGE", (dir / "missing").string());
    EXPECT_TRUE(linuxBridge().empty());
    fs::remove(dir / "bin/dwgread");
    EXPECT_EQ(DwgImport::detectBackend(), DwgBackend::LibreDwg2Dxf);
    fs::remove(dir / "bin/dwg2dxf");
    EXPECT_EQ(DwgImport::detectBackend(), DwgBackend::None);

    EXPECT_EQ(DwgImport::backendName(DwgBackend::NativePipeline),
              "Orvaline Native DWG Pipeline (LibreDWG decoder, node bridge)");
    EXPECT_EQ(DwgImport::backendName(DwgBackend::LibreDwgRead), "Legacy LibreDWG dwgread");
    EXPECT_EQ(DwgImport::backendName(static_cast<DwgBackend>(9)), "None");
}

TEST(DwgBackendDetection, ToolLookup) {
    TempDir dir("orv-tools");
    script(dir, "bin/dwgread", "exit 0");
    fs::create_directories(dir / "folders/dwg2dxf");
    EnvOverride path("PATH", (dir / "bin").string() + ":" + (dir / "folders").string());
    {
        EnvOverride bare("ORVALINE_DWGREAD", "dwgread");
        EXPECT_EQ(linuxTool("ORVALINE_DWGREAD", "x"), dir / "bin/dwgread");
    }
    {
        // A value with a folder part is taken as it is, relative to the working folder.
        const fs::path cwd = fs::current_path();
        fs::current_path(dir.path());
        EnvOverride relative("ORVALINE_DWGREAD", "./bin/dwgread");
        EXPECT_EQ(linuxTool("ORVALINE_DWGREAD", "x"), fs::path("./bin/dwgread"));
        EnvOverride missing("ORVALINE_DWGREAD", "./bin/none");
        EXPECT_TRUE(linuxTool("ORVALINE_DWGREAD", "dwgread").empty());
        fs::current_path(cwd);
    }
    // Anything under the name counts, a folder too; running it then fails like a failed exec.
    const fs::path folder = findOnPath("dwg2dxf");
    EXPECT_EQ(folder, dir / "folders/dwg2dxf");
    std::string error;
    EXPECT_FALSE(linuxExec(folder, {}, &error));
    EXPECT_EQ(error, "Linux DWG decoder failed (exit=127)");
}

TEST(DwgConverterRun, ExitStatusesAndSignals) {
    TempDir dir("orv-exec");
    std::string error;
    EXPECT_FALSE(linuxExec({}, {}, &error));
    EXPECT_EQ(error, "Linux DWG converter executable not found");
    EXPECT_TRUE(linuxExec(script(dir, "ok", "exit 0"), {}, &error));
    EXPECT_FALSE(linuxExec(script(dir, "three", "exit 3"), {}, &error));
    EXPECT_EQ(error, "Linux DWG decoder failed (exit=3)");
    EXPECT_FALSE(linuxExec(script(dir, "killed", "kill -9 $$"), {}, &error));
    EXPECT_EQ(error, "Linux DWG decoder failed (exit=-1)");
    // A child that cannot be waited for (reaped elsewhere) is no success.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &previous);
    const bool lost = linuxExec(script(dir, "reaped", "exit 0"), {}, &error);
    ::sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_FALSE(lost);
    EXPECT_EQ(error, "Linux DWG decoder failed (exit=0)");
    // Arguments arrive unchanged, spaces and quotes included: no shell is involved.
    const fs::path args = dir / "args";
    EXPECT_TRUE(linuxExec(script(dir, "echoargs", "for a in \"$@\"; do echo \"$a\" >> '" + args.string() + "'; done"),
                          {"a b", "'$HOME'", ""}, &error));
    EXPECT_EQ(linesOf(args), (std::vector<std::string>{"a b", "'$HOME'", ""}));
}

// A converter must neither read the caller's standard input nor write into its standard output (the MCP
// server speaks JSON-RPC there).
TEST(DwgConverterRun, KeepsOffTheCallersStandardStreams) {
    TempDir dir("orv-streams");
    const fs::path got = dir / "stdin-seen";
    const fs::path chatty = script(dir, "chatty", "cat > '" + got.string() + "'; echo converter-output");
    int feed[2];
    ASSERT_EQ(::pipe(feed), 0);
    ASSERT_EQ(::write(feed[1], "request\n", 8), 8);
    const int savedIn = ::dup(0), savedOut = ::dup(1), savedErr = ::dup(2);
    const int outFile = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFile = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(feed[0], 0);
    ::dup2(outFile, 1);
    ::dup2(errFile, 2);
    std::string error;
    EnvOverride limit("ORVALINE_DWG_TIMEOUT_S", "20");
    const bool ok = linuxExec(chatty, {}, &error);
    ::dup2(savedIn, 0);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    for (int fd : {savedIn, savedOut, savedErr, outFile, errFile, feed[0], feed[1]}) ::close(fd);
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(testing::readWhole(got), "");
    EXPECT_EQ(testing::readWhole(dir / "stdout"), "");
    EXPECT_EQ(testing::readWhole(dir / "stderr"), "converter-output\n");
}

TEST(DwgConverterRun, NeverExitingConverterIsKilledInTime) {
    TempDir dir("orv-hang");
    const fs::path pidFile = dir / "pid";
    // The converter starts a helper of its own and waits for it forever.
    const fs::path hang = script(dir, "hang", "sleep 600 & echo $! > '" + pidFile.string() + "'; wait");
    EnvOverride limit("ORVALINE_DWG_TIMEOUT_S", "1");
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(linuxExec(hang, {}, &error));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(error, "Linux DWG decoder timed out");
    // Its helper went with it.
    const pid_t helper = static_cast<pid_t>(std::stol(testing::readWhole(pidFile)));
    EXPECT_TRUE(testing::eventually(
        [&] {
            return ::kill(helper, 0) != 0 ||
                   testing::readWhole("/proc/" + std::to_string(helper) + "/stat").find(" Z ") != std::string::npos;
        },
        std::chrono::milliseconds(10)));

    // A bridge that had to be killed is not started a second time in single-worker mode.
    const fs::path hangingBridge = script(dir, "Orvaline.DwgBridge", "exec sleep 600");
    const auto again = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        bridgeToStaging(hangingBridge, dir / "x.dwg", dir / "document.ovdwg", 1, 8, false, 0, nullptr, &error));
    EXPECT_EQ(error, "Linux DWG decoder timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(15));
}

// A decoder run is bounded by the drawing's size: seconds for a small drawing, ten minutes at most, and the
// environment's limit when one is set.
TEST(DwgConverterRun, TheWaitGrowsWithTheDrawing) {
    EnvOverride unset("ORVALINE_DWG_TIMEOUT_S", std::nullopt);
    constexpr std::uintmax_t kMiB = 1 << 20;
    const std::pair<std::uintmax_t, long> cases[] = {{0, 20},
                                                     {5 * 1024, 20},
                                                     {kMiB - 1, 20},
                                                     {kMiB, 30},
                                                     {10 * kMiB, 120},
                                                     {58 * kMiB, 600},
                                                     {59 * kMiB, 600},
                                                     {std::uintmax_t{1} << 40, 600},
                                                     {kUnknownInputSize, 600}};
    for (const auto& [bytes, seconds] : cases) EXPECT_EQ(decoderTimeoutSeconds(bytes), seconds) << bytes;
    for (const auto& [set, seconds] : {std::pair<const char*, long>{"3", 3}, {"0", 20}, {"-4", 20}, {"5s", 20}}) {
        EnvOverride limit("ORVALINE_DWG_TIMEOUT_S", std::string(set));
        EXPECT_EQ(decoderTimeoutSeconds(5 * 1024), seconds) << set;
    }
}

TEST(DwgBridgeRun, ArgumentVectorAndSingleWorkerRetry) {
    TempDir dir("orv-bridge-run");
    const fs::path argsLog = dir / "args";
    // Records its arguments; fails with a logged reason until it is asked for one worker.
    const fs::path bridge = script(dir, "Orvaline.DwgBridge",
                                   "echo \"$*\" >> '" + argsLog.string() +
                                       "'\n"
                                       "while [ $# -gt 0 ]; do case $1 in --output) out=$2;; --error-log) log=$2;; "
                                       "--workers) w=$2;; esac; shift; done\n"
                                       "if [ \"$w\" = 1 ]; then echo staged > \"$out\"; exit 0; fi\n"
                                       "echo 'out of memory' > \"$log\"; exit 3");
    const fs::path out = dir / "document.ovdwg";
    std::vector<DwgImportProgress> progress;
    DwgImportOptions options;
    options.progress = [&](const DwgImportProgress& p) { progress.push_back(p); };
    std::string error;
    ASSERT_TRUE(
        bridgeToStaging(bridge, dir / "in put.dwg", out, 12345678901234567890ull, 8, true, 4096, &options, &error))
        << error;
    const std::string common = "--input " + (dir / "in put.dwg").string() + " --output " + out.string() +
                               " --request 12345678901234567890 --heartbeat " + out.string() +
                               ".heartbeat --error-log " + out.string() + ".bridge-error.txt";
    EXPECT_EQ(linesOf(argsLog),
              (std::vector<std::string>{common + " --workers 8 --bounded-memory --batch-entities 4096",
                                        common + " --workers 1 --bounded-memory --batch-entities 4096"}));
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress[0].message, "Linux DWG bridge (LibreDWG in node): native semantic import");
    EXPECT_EQ(progress[0].workers, 8u);
    EXPECT_EQ(progress[1].message, "DWG bridge: retry single-worker safe mode");

    // Both runs failing: both reasons, joined.
    const fs::path failing = script(dir, "failing",
                                    "while [ $# -gt 0 ]; do case $1 in --error-log) log=$2;; esac; shift; done\n"
                                    "echo 'out of memory' > \"$log\"; exit 3");
    EXPECT_FALSE(bridgeToStaging(failing, dir / "x.dwg", out, 1, 8, false, 0, nullptr, &error));
    EXPECT_EQ(error,
              "Linux DWG decoder failed (exit=3); out of memory; single-worker retry: Linux DWG decoder failed "
              "(exit=3); out of memory");
    // A drawing the bridge refuses (status 1), or a command line it does not serve (2), is refused again by a
    // second run over the same bytes: it runs once.
    for (const int status : {1, 2}) {
        fs::remove(argsLog);
        const fs::path refusing = script(dir, "refusing",
                                         "echo run >> '" + argsLog.string() +
                                             "'\nwhile [ $# -gt 0 ]; do case $1 in --error-log) log=$2;; esac; shift; "
                                             "done\necho 'LibreDWG could not read the DWG' > \"$log\"; exit " +
                                             std::to_string(status));
        EXPECT_FALSE(bridgeToStaging(refusing, dir / "x.dwg", out, 1, 8, false, 0, nullptr, &error));
        EXPECT_EQ(error,
                  "Linux DWG decoder failed (exit=" + std::to_string(status) + "); LibreDWG could not read the DWG");
        EXPECT_EQ(linesOf(argsLog), std::vector<std::string>{"run"});
    }
    // Workers 0: no --workers argument, and the progress shows one worker.
    fs::remove(argsLog);
    progress.clear();
    const fs::path silent = script(dir, "silent", "echo \"$*\" >> '" + argsLog.string() + "'; exit 0");
    EXPECT_FALSE(bridgeToStaging(silent, dir / "x.dwg", out, 7, 0, false, 0, &options, &error));
    EXPECT_EQ(error,
              "DWG bridge completed without staging output; single-worker retry: DWG bridge completed "
              "without staging output");
    EXPECT_EQ(linesOf(argsLog).front().find("--workers"), std::string::npos);
    EXPECT_EQ(progress.front().workers, 1u);

    EXPECT_FALSE(bridgeToStaging({}, dir / "x.dwg", out, 1, 1, false, 0, nullptr, &error));
    EXPECT_EQ(error, "Self-contained Orvaline.DwgBridge missing; reinstall Orvaline or set ORVALINE_DWG_BRIDGE");
    EnvOverride dotnet("ORVALINE_DWG_DOTNET", (dir / "no-dotnet").string());
    EXPECT_FALSE(bridgeToStaging(dir / "b.dll", dir / "x.dwg", out, 1, 1, false, 0, nullptr, &error));
    EXPECT_EQ(error, "dotnet runtime not found for portable DWG bridge");
}

// The argument vector as the kernel sees it in execve, recorded by strace around a run of this test.
TEST(DwgBridgeRun, ExecveArgumentsSeenByStrace) {
    if (std::getenv("ORV_BRIDGE_UNDER_STRACE")) {
        const fs::path dir = std::getenv("ORV_BRIDGE_UNDER_STRACE");
        std::string error;
        bridgeToStaging(dir / "Orvaline.DwgBridge", dir / "a b.dwg", dir / "document.ovdwg", 99, 1, false, 0, nullptr,
                        &error);
        return;
    }
    const auto strace = testing::findOnPath("strace");
    ASSERT_TRUE(strace) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir("orv-strace");
    script(dir, "Orvaline.DwgBridge", "exit 0");
    auto env = testing::programEnvironment(dir.path());
    env["ORV_BRIDGE_UNDER_STRACE"] = dir.path().string();
    // The leak checker refuses to run under a tracer.
    env["ASAN_OPTIONS"] = (env.count("ASAN_OPTIONS") ? env["ASAN_OPTIONS"] + ":" : std::string()) + "detect_leaks=0";
    const fs::path log = dir / "trace";
    int status = -1;
    testing::runTool(
        {*strace, "-f", "-qq", "-s", "4096", "-e", "trace=execve", "-o", log.string(),
         fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=DwgBridgeRun.ExecveArgumentsSeenByStrace"},
        env, &status);
    ASSERT_EQ(status, 0);
    const fs::path d = dir.path();
    const std::string expected = "execve(\"" + (d / "Orvaline.DwgBridge").string() + "\", [\"" +
                                 (d / "Orvaline.DwgBridge").string() + "\", \"--input\", \"" +
                                 (d / "a b.dwg").string() + "\", \"--output\", \"" + (d / "document.ovdwg").string() +
                                 "\", \"--request\", \"99\", \"--heartbeat\", \"" + (d / "document.ovdwg").string() +
                                 ".heartbeat\", \"--error-log\", \"" + (d / "document.ovdwg").string() +
                                 ".bridge-error.txt\", \"--workers\", \"1\"]";
    EXPECT_NE(testing::readWhole(log).find(expected), std::string::npos) << testing::readWhole(log);
}

// The serving bridge processes this test started (children of ours running with --serve).
std::vector<pid_t> servingBridges() {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = testing::readWhole(e.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        std::string cmdline = testing::readWhole(e.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (parent == ::getpid() && state != "Z" && cmdline.find(" --serve") != std::string::npos)
            out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

// The walk above reads the /proc files of every process, some of which end while it reads: a read that
// fails (as on a process gone since its file was opened, or on a folder) gives what was read, never throws.
TEST(DwgBridgeServer, TheProcessWalkOutlivesAFileItCannotRead) {
    TempDir dir("orv-walk");
    EXPECT_EQ(testing::readWhole(dir.path()), "");
    EXPECT_EQ(testing::readWhole(dir.file("a", std::string(70000, 'x'))), std::string(70000, 'x'));
    EXPECT_TRUE(servingBridges().empty());  // this test started none
}

// The real bridge stays running between drawings and writes exactly what a run of its own writes, failures
// included; killed, it is started again; a stand-in bridge that does not say it serves is run once per drawing.
TEST(DwgBridgeServer, WritesWhatOneRunWritesAndOutlivesItsDeath) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    TempDir dir("orv-serve");
    const fs::path drawing = fs::path(ORV_DWG_SAMPLES_DIR) / "2000_TS1.dwg";
    const fs::path oneShot = dir / "once.ovdwg", warm = dir / "warm.ovdwg";
    std::string error;
    ASSERT_TRUE(linuxExec(ORV_DWG_BRIDGE,
                          {"--input", drawing.string(), "--output", oneShot.string(), "--request", "77", "--heartbeat",
                           (dir / "hb").string(), "--error-log", (dir / "log").string(), "--workers", "1"},
                          &error))
        << error;
    ASSERT_TRUE(bridgeToStaging(ORV_DWG_BRIDGE, drawing, warm, 77, 1, false, 0, nullptr, &error)) << error;
    EXPECT_EQ(testing::readWhole(warm), testing::readWhole(oneShot));
    EXPECT_EQ(testing::readWhole(warm.string() + ".coverage"), testing::readWhole(oneShot.string() + ".coverage"));
    const std::vector<pid_t> serving = servingBridges();
    ASSERT_EQ(serving.size(), 1u);

    // A second drawing goes to the same process; a refused one fails as a run of its own would.
    ASSERT_TRUE(bridgeToStaging(ORV_DWG_BRIDGE, fs::path(ORV_DWG_SAMPLES_DIR) / "2018_Line.dwg", warm, 78, 1, false, 0,
                                nullptr, &error))
        << error;
    EXPECT_EQ(servingBridges(), serving);
    EXPECT_FALSE(bridgeToStaging(ORV_DWG_BRIDGE, dir.file("notes.dwg", "not a drawing"), warm, 79, 1, false, 0, nullptr,
                                 &error));
    EXPECT_EQ(
        error,
        "Linux DWG decoder failed (exit=1); not a DWG file (no version signature of the releases read, 1.1 to 2018)");
    EXPECT_EQ(servingBridges(), serving);

    // Killed between drawings, it is started anew.
    ASSERT_EQ(::kill(serving[0], SIGKILL), 0);
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(serving[0]), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(bridgeToStaging(ORV_DWG_BRIDGE, drawing, warm, 77, 1, false, 0, nullptr, &error)) << error;
    EXPECT_EQ(testing::readWhole(warm), testing::readWhole(oneShot));
    EXPECT_EQ(servingBridges().size(), 1u);

    // A bridge without the mark is never asked to serve.
    const fs::path argsLog = dir / "args";
    const fs::path plain =
        script(dir, "plain/Orvaline.DwgBridge",
               "echo \"$*\" >> '" + argsLog.string() +
                   "'\nwhile [ $# -gt 0 ]; do case $1 in --output) out=$2;; esac; shift; done\necho x > \"$out\"");
    ASSERT_TRUE(bridgeToStaging(plain, drawing, dir / "plain.ovdwg", 1, 1, false, 0, nullptr, &error)) << error;
    ASSERT_TRUE(bridgeToStaging(plain, drawing, dir / "plain.ovdwg", 2, 1, false, 0, nullptr, &error)) << error;
    ASSERT_EQ(linesOf(argsLog).size(), 2u);
    EXPECT_EQ(linesOf(argsLog)[0].find("--serve"), std::string::npos);
}

// A serving bridge that stops answering is killed at the time limit; one that dies on a request leaves the
// drawing to a run of its own.
TEST(DwgBridgeServer, SilentBridgeIsKilledAndDeadOneFallsBack) {
    TempDir dir("orv-serve-fake");
    const std::string mark = "# orvaline-dwg-bridge-serves/1\n";
    const fs::path silent =
        script(dir, "silent/Orvaline.DwgBridge", mark + "if [ \"$1\" = --serve ]; then echo ready; exec sleep 600; fi");
    EnvOverride limit("ORVALINE_DWG_TIMEOUT_S", "1");
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(bridgeToStaging(silent, dir / "x.dwg", dir / "x.ovdwg", 1, 8, false, 0, nullptr, &error));
    EXPECT_EQ(error, "Linux DWG decoder timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(servingBridges().empty());

    const fs::path dying = script(dir, "dying/Orvaline.DwgBridge",
                                  mark +
                                      "if [ \"$1\" = --serve ]; then echo ready; read request; exit 9; fi\n"
                                      "while [ $# -gt 0 ]; do case $1 in --output) out=$2;; esac; shift; done\n"
                                      "echo staged > \"$out\"");
    ASSERT_TRUE(bridgeToStaging(dying, dir / "x.dwg", dir / "y.ovdwg", 1, 1, false, 0, nullptr, &error)) << error;
    EXPECT_EQ(testing::readWhole(dir / "y.ovdwg"), "staged\n");
}

// No process of this number any more, not even one ended and waiting to be reaped.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

pid_t pidIn(const fs::path& file) {
    pid_t pid = 0;
    EXPECT_TRUE(testing::eventually([&] {
        const std::string text = testing::readWhole(file);
        return !text.empty() && (pid = static_cast<pid_t>(std::stol(text))) > 0;
    }));
    return pid;
}

// A serving bridge that ends on its own (as after its idle time) is reaped at once, not left a zombie until
// the next drawing; a cancelled import ends a bridge stuck in its drawing, served or run once, and leaves.
TEST(DwgBridgeServer, AnEndedBridgeIsReapedAndACancelEndsAStuckOne) {
    TempDir dir("orv-serve-life");
    const fs::path serving = ORV_TEST_SOURCE_DIR "/fake_serving_bridge.py";
    const fs::path pidFile = dir / "pid";
    EnvOverride pid("ORV_FAKE_PID_FILE", pidFile.string());
    EnvOverride stage("ORV_FAKE_STAGE", dir.file("template.ovdwg", "staged").string());
    EnvOverride raw("ORV_FAKE_BRIDGE_MODE", "raw");
    EnvOverride limit("ORVALINE_DWG_TIMEOUT_S", "120");
    {
        EnvOverride once("ORV_FAKE_SERVE_MODE", "once");
        std::string error;
        ASSERT_TRUE(bridgeToStaging(serving, dir / "x.dwg", dir / "x.ovdwg", 1, 1, false, 0, nullptr, &error)) << error;
        EXPECT_EQ(testing::readWhole(dir / "x.ovdwg"), "staged");
        const pid_t bridge = pidIn(pidFile);
        EXPECT_TRUE(testing::eventually([&] { return gone(bridge); }, std::chrono::milliseconds(10)));
    }

    EnvOverride hang("ORV_FAKE_SERVE_MODE", "hang");
    const fs::path stuck = script(dir, "stuck", "echo $$ > '" + pidFile.string() + "'; exec sleep 600");
    for (const fs::path& program : {serving, stuck}) {
        SCOPED_TRACE(program.filename().string());
        fs::remove(pidFile);
        std::atomic<bool> cancel{false};
        DwgImportOptions options;
        options.cancel = &cancel;
        auto run = std::async(std::launch::async, [&] {
            std::string error;
            return bridgeToStaging(program, dir / "x.dwg", dir / "y.ovdwg", 2, 1, false, 0, &options, &error);
        });
        const pid_t bridge = pidIn(pidFile);
        cancel = true;
        ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_THROW(run.get(), ImportCancelled);
        EXPECT_TRUE(testing::eventually([&] { return gone(bridge); }, std::chrono::milliseconds(10)));
        EXPECT_FALSE(fs::exists(dir / "y.ovdwg"));
    }
}

TEST(DwgImportFolder, PrivateAndUnique) {
    const fs::path a = uniqueImportDir(), b = uniqueImportDir();
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.filename().string().rfind("OrvalineDwg-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::remove(a);
    fs::remove(b);
}

}  // namespace
}  // namespace ov
