#pragma once
// The reader of LISP text, shared by parseOnly, parseOne and evaluate. Reading is recursive and bounded at
// 512 levels below the top-level datum.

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
    std::optional<LispValue> failWith(const char* message);
    std::optional<LispValue> list(unsigned depth);
    std::optional<LispValue> string();
    LispValue atom();

    std::string_view source_;
    std::size_t position_ = 0;
    std::string error_;
};

// The reading loop: every top-level datum in order. Appends them to `forms` when given; false at the first
// failure with the reader's message. `count` receives the data read either way.
bool readForms(std::string_view source, std::vector<LispValue>* forms, std::size_t* count, std::string* error);

}  // namespace ov::lisp_detail
