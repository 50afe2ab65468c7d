#pragma once
// The native drawing file (.ovbin) for whole documents: to and from disk and memory, plus two cheap
// comparisons built on the same records. Every operation returns false on failure and then, when `error`
// is not null, replaces its content with the message; on success `error` is left alone. Loading is all or
// nothing: a failed load leaves the target document exactly as it was.

#include <filesystem>
#include <string>
#include <vector>

#include "core/document/document.h"

namespace ov {

class BinaryFormat {
public:
    BinaryFormat() = delete;

    // The complete file image; `out` is replaced only on success.
    static bool encode(const Document& document, std::vector<unsigned char>& out, std::string* error = nullptr);
    static bool decode(Document& target, const std::vector<unsigned char>& bytes, std::string* error = nullptr);
    static bool load(Document& target, const std::filesystem::path& path, std::string* error = nullptr);
    // The file's header, that it holds all of its payload and the payload's CRC, without decoding it: a
    // caller that lets its drawing go before a load, so as not to hold two, asks this first.
    static bool check(const std::filesystem::path& path, std::string* error = nullptr);
    // Never writes the target in place: a fresh sibling is written, synced and renamed over it, so a failure
    // leaves the old file byte for byte as it was.
    static bool save(const Document& document, const std::filesystem::path& path, std::string* error = nullptr);

    // A compact key that changes whenever anything `encode` writes has changed (meaningful within one run:
    // it holds the stores' mutation stamps).
    static bool changeKey(const Document& document, std::vector<unsigned char>& key, std::string* error = nullptr);
    // True when every persistent entity of `a` is in `b` with the same record and both have the same
    // layers, blocks and scales; with `strict`, `b` must also have more entities than `a`.
    static bool persistentEntitySubset(const Document& a, const Document& b, bool strict, std::string* error = nullptr);
};

}  // namespace ov
