#include "export/plot/drawing_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/document/binary_format.h"
#include "core/document/orvagit_files.h"
#include "drawing_save_detail.h"
#include "dxf_hierarchy.h"
#include "export/plot/plot_export.h"

namespace ov::drawing_save {

namespace {

bool refuse(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Reads exactly n bytes at offset; false when fewer could be read.
bool readAt(int fd, unsigned char* out, std::size_t n, off_t offset) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t k = ::pread(fd, out + done, n - done, offset + static_cast<off_t>(done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        done += static_cast<std::size_t>(k);
    }
    return true;
}

// The completeness checks of a written DXF or DWG; the message of the first one that fails, or nothing.
std::optional<std::string> checkOutput(int fd, Format format) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 32) return "CAD writer produced no complete output";
    unsigned char head[6];
    if (!readAt(fd, head, sizeof head, 0)) return "CAD output header unreadable";
    if (format == Format::Dwg) {
        if (std::memcmp(head, "AC10", 4) != 0) return "DWG conversion did not produce a DWG file";
        return std::nullopt;
    }
    if (std::memcmp(head, "0\nSECT", 6) != 0) return "DXF export header invalid";
    std::array<unsigned char, 16> tail{};  // a failed read leaves zeros
    readAt(fd, tail.data(), tail.size(), st.st_size - 16);
    static constexpr std::string_view kEof = "0\nEOF\n";
    const std::string_view last(reinterpret_cast<const char*>(tail.data()), tail.size());
    if (last.find(kEof) == std::string_view::npos) return "DXF export missing EOF record";
    return std::nullopt;
}

bool writeDxfInto(const Document& document, StagedFile& file, std::string* error) {
    FdOutputBuffer buffer(file.fd());
    if (exportDxfDocument(document, buffer, error)) return true;
    // A write the system refused says why, as the native save does.
    if (error && buffer.error() != 0) *error += ": " + std::generic_category().message(buffer.error());
    return false;
}

bool writeDwgInto(const Document& document, StagedFile& file, std::string* error) {
    return PlotExport::dwg(document, file.path(), error);
}

}  // namespace

Format formatFor(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".ovbin") return Format::Native;
    if (ext == ".dxf") return Format::Dxf;
    if (ext == ".dwg") return Format::Dwg;
    return Format::Unsupported;
}

bool write(const Document& document, const std::filesystem::path& path, std::string* error) {
    const Format format = formatFor(path);
    if (format == Format::Unsupported) return refuse(error, "Supported save formats: .ovbin / .dxf / .dwg");
    if (format == Format::Native) return BinaryFormat::save(document, path, error);
    if (!path.has_filename()) return refuse(error, "Missing CAD export filename");
    return detail::writeStaged(document, path, format, format == Format::Dxf ? writeDxfInto : writeDwgInto, error);
}

namespace detail {

bool writeStaged(const Document& document, const std::filesystem::path& target, Format format,
                 const StagedWriter& writer, std::string* error) {
    // The system ends a path at its first NUL byte, so such a path would name another file.
    if (target.native().find('\0') != std::string::npos) return refuse(error, "file path contains a NUL byte");
    // A symbolic link is followed to the file it names.
    std::filesystem::path path;
    if (const std::optional<std::string> refusal = writeTarget(target, path)) return refuse(error, *refusal);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string extension = path.extension().string();

    std::optional<StagedFile> file;
    try {
        // A DWG writer is handed a path, so its file is named from the start.
        file.emplace(
            folder, [&] { return ".orvaline-" + orvagit::randomId() + extension; }, format != Format::Dwg);
        file->keepModeOf(path);
    } catch (const std::system_error& e) {
        return refuse(error, failureOf(format == Format::Dxf ? "cannot create hierarchy-preserving DXF"
                                                             : "cannot create DWG output",
                                       e.code().value()));
    }

    if (!writer(document, *file, error)) return false;
    if (const std::optional<std::string> fault = checkOutput(file->fd(), format)) return refuse(error, *fault);

    // Checked again: the target may have changed while the drawing was written.
    std::filesystem::path again;
    if (const std::optional<std::string> refusal = writeTarget(path, again)) return refuse(error, *refusal);
    if (again != path) return refuse(error, kNotARegularFile);
    try {
        file->sync();
        file->publish(path);
        syncFolder(folder);
    } catch (const std::system_error& e) {
        return refuse(error, "Atomic CAD output publish failed: " + e.code().message());
    }
    return true;
}

}  // namespace detail

}  // namespace ov::drawing_save
