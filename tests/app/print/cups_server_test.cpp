// The CUPS layer against a real CUPS scheduler of the test's own with a cups-pdf queue: discovery (queues,
// the default, a removed queue, no default, a stopped scheduler) and a plotted A3 sheet submitted with lp,
// checked as the PDF cups-pdf writes and as the page log records it.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <regex>

#include "app/print/cups.h"
#include "core/document/document.h"
#include "export/plot/plot_export.h"
#include "private_cups.h"
#include "test_support/env_override.h"

namespace ov::app_test {
namespace {

namespace cups = ov::linux_ui::cups;
using ov::testing::runTool;

TEST(CupsServer, DiscoversQueuesAndPrintsAnA3Sheet) {
    PrivateCups::requireRootAndCups();
    PrivateCups server;
    ASSERT_TRUE(server.start()) << server.errorLog();
    ASSERT_TRUE(server.addQueue(true)) << server.errorLog();
    ov::testing::EnvOverride socket("CUPS_SERVER", server.socket());

    cups::Destinations found = cups::discover();
    EXPECT_EQ(found.error, "");
    EXPECT_EQ(found.queues, std::vector<std::string>{"OrvPDF"});
    EXPECT_EQ(found.defaultQueue, "OrvPDF");

    // A line and a marker text on an A3 sheet at 1:100, plotted as the print flow does.
    ov::Document doc;
    doc.geometry.addLine({0, 0}, {30000, 20000}, doc.currentEntityStyle());
    doc.geometry.addText({1000, 1000}, "ORVMARKER", 500, 0.0, doc.currentEntityStyle(), doc.textFont);
    ov::PlotSettings plot;
    plot.paper = 3;
    plot.landscape = true;
    plot.fitToPage = false;
    plot.scale = 0.01;
    plot.window = ov::Aabb2{-1000, -1000, 39000, 26700};
    plot.useWindow = true;
    char spool[] = "/tmp/orvaline-plot-XXXXXX.pdf";
    const int fd = ::mkstemps(spool, 4);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string error;
    ASSERT_TRUE(ov::PlotExport::pdf(doc, plot, spool, &error)) << error;
    const std::vector<std::string> args =
        cups::jobArgs(spool, cups::Settings{"", 1, 2}, ov::ui_common::PrintPaperSize::A3);
    const cups::CommandResult run = cups::execute(args, cups::kJobTimeoutMs);
    ::unlink(spool);
    ASSERT_TRUE(run.ok) << run.output;
    EXPECT_NE(run.output.find("request id is OrvPDF-"), std::string::npos) << run.output;
    ASSERT_TRUE(server.waitForJobs(1)) << server.errorLog();
    const std::filesystem::path pdf = server.outputs().front();
    int rc = -1;
    const std::string check = runTool({"qpdf", "--check", pdf.string()}, server.environment(), &rc);
    EXPECT_EQ(rc, 0) << check;
    const std::string info = runTool({"pdfinfo", pdf.string()}, server.environment());
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+1\n"))) << info;
    EXPECT_NE(info.find("(A3)"), std::string::npos) << info;
    EXPECT_NE(runTool({"pdftotext", pdf.string(), "-"}, server.environment()).find("ORVMARKER"), std::string::npos);
    const std::string pages = ov::testing::readWhole(server.pageLog());
    for (const char* field : {"OrvPDF", " total 2 ", "iso_a3_297x420mm", "two-sided-long-edge"})
        EXPECT_NE(pages.find(field), std::string::npos) << field << " in " << pages;

    // A queue that is not there: lp says so.
    const cups::CommandResult missing = cups::execute(
        cups::jobArgs("/etc/hostname", cups::Settings{"NoSuchQueue", 0, 1}, ov::ui_common::PrintPaperSize::A4),
        cups::kJobTimeoutMs);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.output.empty());
    // A queue added without making it the default; then none at all; then no scheduler.
    ASSERT_TRUE(server.removeQueue());
    ASSERT_TRUE(server.addQueue(false));
    found = cups::discover();
    EXPECT_EQ(found.queues, std::vector<std::string>{"OrvPDF"});
    EXPECT_EQ(found.defaultQueue, "");
    ASSERT_TRUE(server.removeQueue());
    EXPECT_EQ(cups::discover().error, "No CUPS printer queues found");
    server.stop();
    found = cups::discover();
    EXPECT_TRUE(found.queues.empty());
    EXPECT_EQ(found.error, "No CUPS printer queues found");
}

}  // namespace
}  // namespace ov::app_test
