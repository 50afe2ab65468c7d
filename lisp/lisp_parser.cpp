#include "lisp_parser.h"

#include <cmath>
#include <limits>

#include "core/geometry/ascii_text.h"
#include "core/geometry/number_text.h"

namespace ov::lisp_detail {

namespace {

constexpr char kCtrlZ = 26;

bool isBlank(char c) { return isAsciiSpace(c) || c == kCtrlZ; }

bool endsAtom(char c) { return isAsciiSpace(c) || c == '"' || c == '\'' || c == '(' || c == ')' || c == ';'; }

}  // namespace

void Parser::ws() {
    while (position_ < source_.size()) {
        const char c = source_[position_];
        if (isBlank(c)) {
            ++position_;
        } else if (c == ';') {
            const std::size_t lineEnd = source_.find('\n', position_);
            position_ = lineEnd == std::string_view::npos ? source_.size() : lineEnd + 1;
        } else {
            return;
        }
    }
}

std::string Parser::where(std::size_t offset) const {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < source_.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(source_[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::optional<LispValue> Parser::failWith(const char* message, const std::string& expected, std::size_t at) {
    error_ = std::string(message) + " at " + where(at) + ": expected " + expected;
    return std::nullopt;
}

std::optional<LispValue> Parser::form(unsigned depth) {
    if (depth >= kParserDepthLimit)
        return failWith("parser nesting limit exceeded", "at most 512 lists or quotes inside one another", position_);
    ws();
    if (atEnd()) return failWith("unexpected end of input", "a form after the quote", position_);
    const char c = source_[position_];
    if (c == '(') {
        ++position_;
        return list(depth, position_ - 1);
    }
    if (c == ')') return failWith("unexpected ')'", "a form or the end of the file (no list is open here)", position_);
    if (c == '\'') {
        ++position_;
        std::optional<LispValue> quoted = form(depth + 1);
        if (!quoted) return std::nullopt;
        std::vector<LispValue> items;
        items.reserve(2);
        items.push_back(LispValue::symbol("QUOTE"));
        items.push_back(std::move(*quoted));
        return LispValue::list(std::move(items));
    }
    if (c == '"') {
        ++position_;
        return string(position_ - 1);
    }
    return atom();
}

std::optional<LispValue> Parser::list(unsigned depth, std::size_t opened) {
    std::vector<LispValue> items;
    for (;;) {
        ws();
        if (atEnd())
            return failWith("unterminated list", "')' to close the list opened at " + where(opened), position_);
        if (source_[position_] == ')') {
            ++position_;
            return LispValue::list(std::move(items));
        }
        std::optional<LispValue> item = form(depth + 1);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
    }
}

std::optional<LispValue> Parser::string(std::size_t opened) {
    std::string text;
    while (position_ < source_.size()) {
        char c = source_[position_++];
        if (c == '"') return LispValue::string(std::move(text));
        if (c == '\\' && position_ < source_.size()) {
            c = source_[position_++];
            if (c == 'n')
                c = '\n';
            else if (c == 't')
                c = '\t';
            else if (c == 'r')
                c = '\r';
        }
        text.push_back(c);
    }
    return failWith("unterminated string", "'\"' to close the string opened at " + where(opened), position_);
}

LispValue Parser::atom() {
    const std::size_t begin = position_;
    while (position_ < source_.size() && !endsAtom(source_[position_])) ++position_;
    std::string text(source_.substr(begin, position_ - begin));
    if (const std::optional<double> number = parseCadNumber(text);
        number && std::fabs(*number) <= std::numeric_limits<double>::max())
        return LispValue::number(*number);
    text = upperAscii(std::move(text));
    if (text == "NIL") return LispValue::nil();
    return LispValue::symbol(std::move(text));
}

bool readForms(std::string_view source, std::vector<LispValue>* forms, std::size_t* count, std::string* error) {
    Parser parser(source);
    std::size_t read = 0;
    for (;;) {
        parser.ws();
        if (parser.atEnd()) break;
        std::optional<LispValue> datum = parser.form(0);
        if (!datum) {
            if (count) *count = read;
            if (error) *error = parser.error();
            return false;
        }
        ++read;
        if (forms) forms->push_back(std::move(*datum));
    }
    if (count) *count = read;
    if (error) error->clear();
    return true;
}

}  // namespace ov::lisp_detail
