// Write failures in the middle of a PDF file, as on a full disk: the writer runs in a child process whose files
// may not grow past a limit, so every write beyond it fails. Whatever the point of failure, the call reports
// it, the old target keeps its bytes and no staging file remains.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "export/pdf/native_pdf_writer.h"
#include "pdf_test_util.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ov::pdf::NativePdfWriter;
using ov::pdf::PdfRasterImage;
using ov::pdf::PdfWritePage;
using ov::pdf::testing::readFile;

TEST(PdfWriteFailure, FailedWritesAnywhereLeaveTheTargetAlone) {
    ov::testing::TempDir dir{"pdf-full"};
    // Content that does not compress much, so the file is large enough to fail in many places.
    std::mt19937 random(7);
    std::string ops;
    while (ops.size() < 400000) ops += std::to_string(random() % 100000) + " " + std::to_string(random()) + " m\n";
    const fs::path content = dir.file("c.ops", ops);
    std::string samples(300 * 200 * 3, '\0');
    for (char& c : samples) c = static_cast<char>(random());
    PdfRasterImage im;
    im.samplePath = dir.file("im.rgb", samples);
    im.alphaPath = dir.file("im.alpha", std::string(300 * 200, '\x40'));
    im.pixelWidth = 300;
    im.pixelHeight = 200;
    im.width = im.height = 100;
    PdfWritePage page;
    page.width = page.height = 500;
    page.contentPath = content;
    page.images = {im};
    const std::vector<PdfWritePage> pages = {page, page};

    // The complete file's size, with no limit.
    const fs::path full = dir / "full.pdf";
    ASSERT_TRUE(NativePdfWriter::writePages(pages, full));
    const std::uint64_t size = fs::file_size(full);
    ASSERT_GT(size, 500000u);

    const fs::path target = dir.file("plan.pdf", "the previous plot");
    const auto before = ov::pdf::testing::listFolder(dir.path());
    // Each names the reason, as the native save does.
    const std::set<std::string> writeFailures = {"PDF stream write failed: File too large",
                                                 "PDF output seek failed: File too large",
                                                 "native PDF output flush failed: File too large"};
    for (const std::uint64_t limit : {std::uint64_t(0), std::uint64_t(1), std::uint64_t(100), std::uint64_t(65536),
                                      std::uint64_t(262144), std::uint64_t(262145), size / 2, size - 1}) {
        const std::string result = ov::pdf::testing::withFileSizeLimit(limit, [&] {
            std::string error;
            return NativePdfWriter::writePages(pages, target, &error) ? std::string("written") : error;
        });
        EXPECT_TRUE(writeFailures.count(result)) << "limit " << limit << ": " << result;
        EXPECT_EQ(readFile(target), "the previous plot") << "limit " << limit;
        EXPECT_EQ(ov::pdf::testing::listFolder(dir.path()), before) << "limit " << limit;
    }
    // At the file's own size nothing fails.
    const std::string result = ov::pdf::testing::withFileSizeLimit(size, [&] {
        std::string error;
        return NativePdfWriter::writePages(pages, target, &error) ? std::string("written") : error;
    });
    EXPECT_EQ(result, "written");
    EXPECT_EQ(fs::file_size(target), size);
}

}  // namespace
