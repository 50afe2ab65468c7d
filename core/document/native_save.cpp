/*
 * Saves a document through a temporary file in the target's own folder, published at the target
 * path only after its bytes are written and synced. Any step that fails throws and ends the save,
 * so the order of the calls matters.
 */
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/document/staged_file.h"
#include "native_file.h"

namespace ov {

namespace {

std::string randomName(const std::string& stem) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    // Both bounds are inclusive and sizeof counts the terminating NUL: 63 - 2 = 61, the index of
    // the last of 62 characters.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kAlphabet) - 2);
    std::string random(12, 'x');
    for (char& c : random) c = kAlphabet[pick(entropy)];
    return stem + random + ".tmp";
}

[[noreturn]] void fail(const char* prefix, const std::system_error& e) {
    throw std::runtime_error(prefix + e.code().message());
}

}  // namespace

void saveV6(const Document& document, const std::filesystem::path& target) {
    const std::string asked = target.filename().string();
    // A path ending in a slash, such as "out/", has an empty filename.
    if (asked.empty() || asked == "." || asked == "..") throw std::runtime_error("cannot open output");
    // A symbolic link is followed to the file it names.
    std::filesystem::path path;
    if (const std::optional<std::string> refusal = writeTarget(target, path)) throw std::runtime_error(*refusal);
    const std::string name = path.filename().string();
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

    // Room for the random part in 255 bytes.
    const std::string stem = "." + name.substr(0, 200) + ".";
    // Optional, so that construction can sit inside the try while the object outlives it.
    std::optional<StagedFile> temp;
    try {
        temp.emplace(folder, [&] { return randomName(stem); });
        // The replaced file keeps its permission bits; a new file gets the default ones.
        temp->keepModeOf(path);
    } catch (const std::system_error& e) {
        fail("cannot open output: ", e);
    }
    // Outside the try blocks, so the writer's own messages reach the caller unchanged.
    writeV6(document, temp->fd());
    try {
        temp->sync();
    } catch (const std::system_error& e) {
        fail("failed to sync OVBIN06 temp file: ", e);
    }
    try {
        temp->publish(path);
    } catch (const std::system_error& e) {
        fail("failed to promote OVBIN06 temp file: ", e);
    }
    // A failure here is reported although the new file is already published.
    try {
        syncFolder(folder);
    } catch (const std::system_error& e) {
        fail("failed to sync OVBIN06 folder: ", e);
    }
}

}  // namespace ov
