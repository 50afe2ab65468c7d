#pragma once
// One libjpeg decompression with the caps every reader of user JPEG files keeps: the library's errors jump
// back to the reader with their text, its warnings stay quiet, a progressive file may have at most
// kMaxJpegScans scans and ask for at most kJpegMemoryLimit bytes. Header only: each reader links libjpeg.

// jpeglib.h needs size_t and FILE declared first.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace ov::jpeg {

// Scans of a progressive JPEG; real files have about ten, a hostile one thousands of near-empty ones.
inline constexpr int kMaxJpegScans = 500;
// Enough for a progressive file at the pixel limit (two bytes per coefficient, three full-size components);
// more is refused rather than paged to temporary files.
inline constexpr long kJpegMemoryLimit = 320L << 20;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's error exit: keep the library's text and jump back to the reader; it never returns to libjpeg.
inline void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (a short or slightly corrupt file) are not printed from inside a library.
inline void quiet(j_common_ptr) {}

inline void scanLimit(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxJpegScans) return;
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "more than %d progressive scans", kMaxJpegScans);
    std::longjmp(err->jump, 1);
}

// The file and the decompressor, released on every path. A reader calls handleErrors(), then
// `if (setjmp(session.err.jump))` in its own frame (which holds no object with a destructor), then start().
struct Session {
    std::FILE* file = nullptr;
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    jpeg_progress_mgr progress{};
    bool created = false;

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        if (created) jpeg_destroy_decompress(&cinfo);
        if (file) std::fclose(file);
    }

    void handleErrors() {
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = errorExit;
        err.pub.output_message = quiet;
    }
    // Creates the decompressor with the caps and reads from the open file; errors jump to the reader.
    void start() {
        jpeg_create_decompress(&cinfo);
        created = true;
        cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
        progress.progress_monitor = scanLimit;
        cinfo.progress = &progress;
        jpeg_stdio_src(&cinfo, file);
    }
};

}  // namespace ov::jpeg
