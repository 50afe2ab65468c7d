#pragma once
// Text conversions of the X clipboard: what a STRING (Latin-1) requestor receives of UTF-8 text, what a
// STRING owner's bytes become, how pasted text is cleaned for its field, and the size above which a reply
// goes incrementally.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ov::linux_ui::clipboard {

// Every UTF-8 sequence of two or more bytes becomes one "?"; single bytes pass.
std::string toStringTarget(std::string_view utf8);
// Latin-1 bytes to UTF-8.
std::string latin1ToUtf8(std::string_view latin1);
// The text to insert into a field, or nothing when the paste is dropped (invalid UTF-8, or a "/" or "\"
// for a field that refuses them). Single-line fields turn tab, line feed and carriage return into blanks;
// other control bytes below 32 except tab and line feed are removed.
std::optional<std::string> cleanPaste(std::string_view bytes, bool multiLine, bool refuseSlashes);
// Replies longer than this go incrementally: max(1024, 4 × maximum request size − 256) bytes.
std::uint64_t incrementalThreshold(long maxRequestSize);

}  // namespace ov::linux_ui::clipboard
