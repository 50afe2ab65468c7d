#pragma once
// Free helpers every part of the drawing version store rests on: hex fields, bounded metadata reads, the
// safety rules for store-relative paths and branch names, path text, tracked extensions and command replies.
// The hasher, random ids and atomic publication live lower (core/document), since other libraries use them.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/orvagit_files.h"

namespace ov::orvagit {

// Reply of every version-store command. Value-initialised means "not handled".
struct WorkflowReply {
    bool handled = false;
    bool ok = false;
    std::string message;
    std::filesystem::path folder;  // set only by a restore that created it
};

WorkflowReply workflowOk(std::string message);
WorkflowReply workflowFail(std::string message);

// Two lower-case digits per byte, high nibble first.
std::string hexEncode(std::string_view bytes);
// Only lower-case digits; no value for odd length or any other character.
std::optional<std::string> hexDecode(std::string_view text);
// Optional text field of the binder files: "-" is the empty text, anything else is hex.
std::optional<std::string> decodedField(std::string_view text);
// hexEncode, or "-" for the empty text.
std::string encodedField(std::string_view text);

// True for exactly 64 characters of "0123456789abcdef".
bool isLowerHexId(std::string_view text);

// Whole content of a regular file that is not a symbolic link and holds at most limit bytes, read through
// one descriptor opened without following links; no value otherwise.
std::optional<std::string> readText(const std::filesystem::path& path, std::size_t limit);

// Relative, non-empty, no ".", ".." or empty component, lexically normal.
bool safeRelative(const std::filesystem::path& p);
// The same rule on a path's UTF-8 text.
bool safeRelativeText(std::string_view p);
// 1 to 80 bytes of ASCII letters, digits, "-" and "_".
bool safeBranch(std::string_view name);

// The bytes as they are, no transcoding.
std::filesystem::path pathFromUtf8(std::string_view text);
// Components joined by "/", repeated separators collapsed, a trailing separator kept.
std::string pathUtf8(const std::filesystem::path& p);

// The drawing, plot style, template, linetype and pattern extensions the store tracks (any letter case).
bool trackedExtension(const std::filesystem::path& p);
// The same rule on a file name.
bool trackedFileName(std::string_view name);

}  // namespace ov::orvagit
