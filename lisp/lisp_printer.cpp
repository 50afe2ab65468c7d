#include <charconv>

#include "lisp/lisp_evaluator.h"
#include "lisp_parser.h"

namespace ov {

namespace {

// %.17g in the C locale whatever the process locale: "inf", "-inf", "nan" and "-nan" for the others.
void appendNumber(std::string& out, double v) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 17);
    out.append(buffer, ec == std::errc{} ? end : buffer);
}

// Backslash and double quote are escaped, the only two bytes the reader treats specially inside quotes, so
// every string reads back as itself (line breaks and other bytes stay raw).
void appendString(std::string& out, const std::string& text) {
    out.push_back('"');
    for (const char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

void appendValue(std::string& out, const LispValue& value) {
    switch (value.kind) {
        case LispValueKind::Nil: out += "nil"; return;
        case LispValueKind::Number: appendNumber(out, std::get<double>(value.data)); return;
        case LispValueKind::String: appendString(out, *value.text()); return;
        case LispValueKind::Symbol: out += *value.text(); return;
        case LispValueKind::List: {
            out.push_back('(');
            bool first = true;
            for (const LispValue& item : *value.listValue()) {
                if (!first) out.push_back(' ');
                first = false;
                appendValue(out, item);
            }
            out.push_back(')');
            return;
        }
    }
}

}  // namespace

bool LispEvaluator::parseOnly(std::string_view source, std::string* error, std::size_t* formCount) {
    return lisp_detail::readForms(source, nullptr, formCount, error);
}

std::optional<LispValue> LispEvaluator::parseOne(std::string_view source, std::string* error) {
    std::vector<LispValue> forms;
    if (!lisp_detail::readForms(source, &forms, nullptr, error)) return std::nullopt;
    if (forms.size() != 1) {
        if (error) *error = "expected exactly one form";
        return std::nullopt;
    }
    return std::move(forms.front());
}

std::string LispEvaluator::print(const LispValue& value) {
    std::string out;
    appendValue(out, value);
    return out;
}

}  // namespace ov
