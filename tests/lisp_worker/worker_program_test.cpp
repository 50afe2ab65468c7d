// The built program driven by an independent frame writer (tests/lisp_worker/drive_worker.py, Python struct):
// every exit code and every reply status.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support/child_process.h"

namespace ov {
namespace {

TEST(LispWorkerProgram, IndependentFrameWriterReachesEveryExitAndStatus) {
    const char* path = std::getenv("PATH");
    int status = -1;
    const char* slow = std::getenv("ORV_SLOW_BUILD");
    const std::string out =
        testing::runTool({"python3", LISP_WORKER_DRIVER, ORVALINE_LISP_WORKER_PATH},
                         {{"PATH", path ? path : "/usr/bin:/bin"}, {"ORV_SLOW_BUILD", slow ? slow : ""}}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("every exit code and status checked"), std::string::npos) << out;
}

}  // namespace
}  // namespace ov
