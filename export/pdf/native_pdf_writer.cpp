/*
 * Writes prepared pages as one PDF and puts the finished file at the target in a single step.
 * writeFile checks the pages first, then numbers the objects before any byte goes out, so that
 * pages can refer to fonts, images and lengths that follow later. While the objects are streamed,
 * their offsets are noted, and the cross-reference table is made from them. Failures travel as
 * exceptions up to writePages, which turns them into false and a message; writeOnePage goes
 * through it too. The pages' content files must exist until the call returns.
 */
#include "export/pdf/native_pdf_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/document/staged_file.h"
#include "pdf_metadata.h"
#include "pdf_output.h"
#include "pdf_page_resources.h"

namespace ov::pdf {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxPages = 1024;
// In PDF units of 1/72 inch this is 200 inches a side; exactly 14400 is still accepted.
constexpr double kMaxPageSide = 14400.0;

// What is settled for one page ahead of writing, plus the one value known only afterwards:
// contentLength stays 0 until the page's stream has gone out, and is then written as the object
// lengthObject.
struct PagePlan {
    std::vector<std::uint32_t> images;  // indices into the document's distinct images
    std::uint64_t contentLength = 0;
    std::uint32_t lengthObject = 0;
};

void writeFile(std::span<const PdfWritePage> pages, const fs::path& asked, PdfWriteStats* stats,
               const PdfDocumentInfo& info) {
    if (asked.empty() || pages.empty() || pages.size() > kMaxPages)
        throw std::runtime_error("PDF needs 1..1024 pages and a target file");
    // A symbolic link is followed to the file it names.
    fs::path target;
    if (const std::optional<std::string> refusal = writeTarget(asked, target)) throw std::runtime_error(*refusal);

    // The first page sets the fonts for the whole document; the loop below holds the other pages
    // to them.
    DocumentResources doc;
    validateFonts(doc, pages.front());

    PdfWriteStats s;
    std::vector<PagePlan> plan(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PdfWritePage& page = pages[i];
        if (!std::isfinite(page.width) || !std::isfinite(page.height) || !(page.width > 0) || !(page.height > 0) ||
            page.width > kMaxPageSide || page.height > kMaxPageSide)
            throw std::runtime_error("invalid PDF MediaBox");
        // The glyph list is compared by address and size, not by content, so a page with an equal
        // copy of it is refused. The font objects are written once and every page refers to the
        // same ones.
        if (page.unicodeFont != doc.unicodeFont || page.symbolFont != doc.symbolFont ||
            page.outlineGlyphs.data() != doc.outlineGlyphs.data() ||
            page.outlineGlyphs.size() != doc.outlineGlyphs.size())
            throw std::runtime_error("all pages must share the same prepared CID font resources");
        std::error_code ec;
        // Asking for the size here makes a missing content file fail before any staging file is
        // created.
        const std::uint64_t size = fs::file_size(page.contentPath, ec);
        if (ec) throw std::runtime_error("PDF graphics spool missing: " + ec.message());
        s.contentBytes += size;
        enterStates(doc, page.alphas);
        plan[i].images = enterImages(doc, page.images);
    }

    // The object plan: catalog 1, page tree 2, page i at 2i+3 with its content at 2i+4, Info at 2n+3, then the
    // resources, then the content length objects and the standard font (an object of its own: poppler looks a
    // font up by its object number, and one written in place has none).
    const std::uint32_t n = static_cast<std::uint32_t>(pages.size());
    // With 3 pages, the pages are objects 3, 5 and 7, their contents 4, 6 and 8, Info is 9 and the
    // resources start at 10.
    const std::uint32_t infoObject = 2 * n + 3;
    std::uint32_t next = numberResources(doc, 2 * n + 4);
    for (PagePlan& p : plan) p.lengthObject = next++;
    const std::uint32_t standardFont = next++;
    // next is one past the last number given out, and the standard font took that last number.
    const std::uint32_t highest = next - 1;
    ObjectOffsets offsets(highest);

    // Unnamed until it is published where the file system allows it, so a plot killed while writing leaves
    // nothing beside the target; the output writes through a descriptor of its own.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Optional so that it can be made inside the try block, where a system error gets its message,
    // and still live until publication below.
    std::optional<StagedFile> staged;
    try {
        // Only the file name is passed on, because the folder is given separately; it is the
        // target's own folder, so publishing stays within one file system.
        staged.emplace(folder, [&] { return NativePdfWriter::uniqueSibling(target, ".pdf.tmp").filename().string(); });
        // The replaced file keeps its permission bits; a new file gets the default ones.
        staged->keepModeOf(target);
    } catch (const std::system_error& e) {
        throw std::runtime_error(failureOf("cannot create native PDF staging file", e.code().value()));
    }
    // The duplicate lets the output close its descriptor before publication while the staged file
    // keeps its own.
    PdfOutput out(::fcntl(staged->fd(), F_DUPFD_CLOEXEC, 0));

    out << "%PDF-1.7\n%Wendrell Native PDF\n";
    // Each object is opened through start, which records where it begins; an object written
    // without it would be caught as missing when the table is built.
    offsets.start(out, 1);
    out << "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    offsets.start(out, 2);
    out << "<< /Type /Pages /Kids [";
    for (std::uint32_t i = 0; i < n; ++i) out << std::uint64_t(2 * i + 3) << " 0 R ";
    out << "] /Count " << std::uint64_t(n) << " >>\nendobj\n";

    // The font entries are the same for all pages, so the text is built once.
    const std::string fonts = fontEntries(doc);
    std::string prefix, suffix;
    for (std::uint32_t i = 0; i < n; ++i) {
        const PdfWritePage& page = pages[i];
        offsets.start(out, 2 * i + 3);
        out << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << fixed(page.width, 4) << " " << fixed(page.height, 4)
            << "] /Contents " << std::uint64_t(2 * i + 4) << " 0 R /Resources << /Font << /F1 "
            << std::uint64_t(standardFont) << " 0 R" << fonts << " >>"
            << xobjectAndStateEntries(doc, page, plan[i].images) << " >> >>\nendobj\n";

        offsets.start(out, 2 * i + 4);
        // The length is a reference to a later object because the compressed size is unknown until
        // the stream has been written; nothing has to be patched afterwards.
        out << "<< /Length " << std::uint64_t(plan[i].lengthObject) << " 0 R /Filter /FlateDecode >>\nstream\n";
        // Both strings are filled anew for each page before its content is streamed, since they
        // depend on that page's images.
        placementOperators(page, prefix, suffix);
        plan[i].contentLength = streamContent(out, page.contentPath, s.compressed, prefix, suffix);
        s.streamBytes += plan[i].contentLength;
        out << "\nendstream\nendobj\n";
    }

    offsets.start(out, infoObject);
    out << "<< /Producer (Wendrell Inc. Native PDF) /Creator (Orvaline Vantrelix)";
    const std::pair<const char*, const std::string*> fields[] = {{" /Title ", &info.title},
                                                                 {" /Author ", &info.author},
                                                                 {" /Subject ", &info.subject},
                                                                 {" /Keywords ", &info.keywords}};
    // Empty fields are left out altogether instead of being written as empty strings.
    for (const auto& [key, value] : fields)
        if (!value->empty()) out << key << pdfMetadataString(*value);
    out << " >>\nendobj\n";

    writeFontGroups(out, offsets, doc);
    writeStates(out, offsets, doc);
    s.streamBytes += writeImages(out, offsets, doc, s.compressed);
    // By now every page's stream has been written, so the real lengths are known.
    for (const PagePlan& p : plan) {
        offsets.start(out, p.lengthObject);
        out << p.contentLength << "\nendobj\n";
    }
    offsets.start(out, standardFont);
    out << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";

    // Taken before the keyword is written, because startxref must name the byte where "xref"
    // begins.
    const std::uint64_t xref = position(out);
    // The count includes object 0, the head of the free list: with 7 as the highest number the
    // line reads "0 8".
    out << "xref\n0 " << std::uint64_t(highest) + 1 << "\n0000000000 65535 f \n";
    for (std::uint32_t k = 1; k <= highest; ++k) {
        // Offset 0 can only mean that a planned object was not written, as the header stands
        // before the first one.
        if (offsets.at(k) == 0) throw std::runtime_error("missing PDF object");
        // A table entry must be exactly 20 bytes, since readers jump to entries by multiplication;
        // the 21st byte of the array is the terminating zero and is not written.
        char entry[21] = "0000000000 00000 n \n";
        // Digits are filled in from the right over the zeros, so offset 1234 becomes 0000001234.
        for (std::uint64_t v = offsets.at(k), d = 10; v > 0 && d > 0; v /= 10) entry[--d] = char('0' + v % 10);
        out << std::string_view(entry, 20);
    }
    out << "trailer\n<< /Size " << std::uint64_t(highest) + 1 << " /Root 1 0 R /Info " << std::uint64_t(infoObject)
        << " 0 R >>\nstartxref\n"
        << xref << "\n%%EOF\n";

    // The data must reach the disk before the file gets its name; otherwise a crash could leave an
    // incomplete PDF at the target.
    if (!out.flushAndSync()) throw std::runtime_error(out.failure("native PDF output flush failed"));
    if (!out.close()) throw std::runtime_error("native PDF output close failed");
    // Checked again: the target may have changed while the file was written.
    fs::path again;
    if (const std::optional<std::string> refusal = writeTarget(target, again)) throw std::runtime_error(*refusal);
    // The target was already resolved, so it must resolve to itself; a different result means that
    // a link has taken its place in the meantime.
    if (again != target) throw std::runtime_error(kNotARegularFile);
    try {
        staged->publish(target);
    } catch (const std::system_error& e) {
        throw std::runtime_error("atomic PDF publication failed: " + e.code().message());
    }
    // A folder that cannot be synced does not undo the publication.
    try {
        syncFolder(folder);
    } catch (const std::system_error&) {
    }

    s.objectCount = highest;
    s.pageCount = n;
    s.imageCount = static_cast<std::uint32_t>(doc.images.size());
    s.imageBytes = doc.imageBytes;
    // Set only after publication, so the caller's statistics stay untouched when anything fails.
    if (stats) *stats = s;
}

}  // namespace

// No standard exception leaves this function. The message is written only on failure, so an old
// one in the caller's string survives a success.
bool NativePdfWriter::writePages(std::span<const PdfWritePage> pages, const fs::path& target, std::string* error,
                                 PdfWriteStats* stats, const PdfDocumentInfo& info) {
    try {
        writeFile(pages, target, stats, info);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

bool NativePdfWriter::writeOnePage(const PdfWritePage& page, const fs::path& target, std::string* error,
                                   PdfWriteStats* stats) {
    PdfDocumentInfo info;
    info.author = "Wendrell Inc.";
    return writePages(std::span<const PdfWritePage>(&page, 1), target, error, stats, info);
}

// Appends a time stamp, a counter and the suffix to the full target name: plan.pdf with stamp
// 5000, counter 7 and suffix .pdf.tmp gives plan.pdf.5000.7.pdf.tmp. The counter keeps calls
// within one process apart even when their stamps are equal. The name is only checked, not
// reserved, so whoever creates the file must do so exclusively.
fs::path NativePdfWriter::uniqueSibling(const fs::path& target, std::string_view suffix) {
    static std::atomic<std::uint64_t> counter{0};
    const std::int64_t stamp =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const std::string head = "." + std::to_string(stamp) + ".";
    // The stamp stays fixed during the attempts; each one differs by a new counter value.
    for (int attempt = 0; attempt < 128; ++attempt) {
        fs::path candidate = target;
        candidate += head + std::to_string(counter.fetch_add(1)) + std::string(suffix);
        std::error_code ec;
        // A dangling link counts as taken: the name is not free to create.
        if (fs::symlink_status(candidate, ec).type() == fs::file_type::not_found) return candidate;
    }
    throw std::runtime_error("cannot allocate PDF stage file path");
}

}  // namespace ov::pdf
