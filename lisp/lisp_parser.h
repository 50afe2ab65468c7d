#pragma once
// The reader of LISP text, shared by parseOnly, parseOne and evaluate. Reading is recursive and bounded at
// 512 levels below the top-level datum. A failure names where reading stopped and what was expected there.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lisp/lisp_value.h"

namespace ov::lisp_detail {

inline constexpr unsigned kParserDepthLimit = 513;

class Parser {
public:
    explicit Parser(std::string_view source) : source_(source) {}

    // Skips white space (POSIX blanks and byte 26) and ';' comments.
    void ws();
    // One datum, or nothing with the error message set.
    std::optional<LispValue> form(unsigned depth);

    bool atEnd() const { return position_ >= source_.size(); }
    const std::string& error() const { return error_; }

private:
    // The failure text: the reader's message, where it stopped reading and what it expected there.
    std::optional<LispValue> failWith(const char* message, const std::string& expected, std::size_t at);
    // "line L, column C" of a byte offset; columns count UTF-8 characters from 1.
    std::string where(std::size_t offset) const;
    std::optional<LispValue> list(unsigned depth, std::size_t opened);
    std::optional<LispValue> string(std::size_t opened);
    LispValue atom();

    std::string_view source_;
    std::size_t position_ = 0;
    std::string error_;
};

// The reading loop: every top-level datum in order. Appends them to `forms` when given; false at the first
// failure with the reader's message. `count` receives the data read either way.
bool readForms(std::string_view source, std::vector<LispValue>* forms, std::size_t* count, std::string* error);

}  // namespace ov::lisp_detail
