#pragma once
// The group writer of text DXF: every group is two lines, the code and the value, each ended by one line
// feed. Numbers are formatted without the locale: integers in decimal, reals as the C library's %g with the
// writer's precision (to_chars gives exactly that), handles in upper-case hexadecimal. Output is gathered in
// a local buffer and handed to the stream buffer in large pieces; the first piece it refuses marks the
// writer failed and everything after it is dropped.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/geometry/utf8_text.h"

namespace ov {

// Upper-case hexadecimal without leading zeros ("0" for zero).
inline std::string dxfHandleText(std::uint64_t value) {
    char buf[17];
    char* end = buf + sizeof buf;
    char* p = end;
    do {
        *--p = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    return std::string(p, end);
}

class DxfStream {
public:
    // Six significant digits is the %g default the flat writer keeps.
    explicit DxfStream(std::streambuf* sink, int precision = 6) : sink_(sink), buf_(1 << 16) {
        setPrecision(precision);
    }
    DxfStream(const DxfStream&) = delete;
    DxfStream& operator=(const DxfStream&) = delete;

    int precision() const { return precision_; }
    void setPrecision(int digits) {
        precision_ = digits;
        integralLimit_ = std::min(std::pow(10.0, digits), 9007199254740992.0);  // and exact in a double
    }

    // The file is UTF-8 throughout; a value that is not (a name taken from a file name, bytes typed or read
    // from a legacy drawing) is written with U+FFFD in place of each ill-formed sequence.
    void text(int code, std::string_view value) {
        putCode(code);
        if (isWellFormedUtf8(value)) {
            put(value);
        } else {
            put(wellFormedUtf8(value));
        }
        put('\n');
    }
    void integer(int code, std::int64_t value) {
        putCode(code);
        reserve(24);
        used_ = static_cast<std::size_t>(std::to_chars(at(), at() + 24, value).ptr - buf_.data());
        put('\n');
    }
    void real(int code, double value) {
        putCode(code);
        reserve(40);
        char* end;
        if (value == std::trunc(value) && std::fabs(value) < integralLimit_ && value != 0.0) {
            // Whole numbers below 10^precision print as %g prints them, without the slower digit generation.
            end = std::to_chars(at(), at() + 40, static_cast<std::int64_t>(value)).ptr;
        } else {
            end = std::to_chars(at(), at() + 40, value, std::chars_format::general, precision_).ptr;
        }
        used_ = static_cast<std::size_t>(end - buf_.data());
        put('\n');
    }
    // Bytes already laid out as groups (the cached style text).
    void raw(std::string_view bytes) { put(bytes); }

    // Hands everything to the stream buffer and asks it to write through; false when any piece failed.
    bool flush() {
        drain();
        if (!failed_ && sink_->pubsync() != 0) failed_ = true;
        return !failed_;
    }
    bool failed() const { return failed_; }

private:
    char* at() { return buf_.data() + used_; }
    void reserve(std::size_t n) {
        if (buf_.size() - used_ < n) drain();
    }
    void putCode(int code) {
        reserve(16);
        used_ = static_cast<std::size_t>(std::to_chars(at(), at() + 16, code).ptr - buf_.data());
        buf_[used_++] = '\n';
    }
    void put(char c) {
        reserve(1);
        buf_[used_++] = c;
    }
    void put(std::string_view s) {
        if (buf_.size() - used_ < s.size()) {
            drain();
            if (s.size() > buf_.size()) {
                write(s.data(), s.size());
                return;
            }
        }
        std::memcpy(at(), s.data(), s.size());
        used_ += s.size();
    }
    void drain() {
        write(buf_.data(), used_);
        used_ = 0;
    }
    void write(const char* p, std::size_t n) {
        if (n == 0 || failed_) return;
        if (sink_->sputn(p, static_cast<std::streamsize>(n)) != static_cast<std::streamsize>(n)) failed_ = true;
    }

    std::streambuf* sink_;
    int precision_ = 6;
    double integralLimit_ = 1e6;
    std::vector<char> buf_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace ov
