// Title-block fields of block instances and the loader of their field-list files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/drawing/block_manager.h"
#include "core/drawing/title_block_csv.h"
#include "core/geometry/ascii_text.h"

namespace ov {

namespace {

// Stores the message only when the caller passed a string for it, and yields false so that a
// failed check can report and return in one statement.
bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

}  // namespace

// Splits the text into lines and each line at its first comma; there is no quoting, so `NAME,Plan,
// north` gives the value `Plan, north`. Rows are gathered aside and replace `fields` only once the
// whole text has parsed. A key that occurs twice gives two rows, and an empty text succeeds with
// an empty list.
bool parseTitleBlockFieldsCsv(std::string_view text, std::vector<TitleBlockField>& fields, std::string* error) {
    std::vector<TitleBlockField> rows;
    bool first = true;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // A last line without a line feed takes the whole rest: `lf + 1` would wrap to 0 there,
        // remove nothing and keep the loop running forever.
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kTitleBlockCsvMaxLineBytes) return fail(error, "title block CSV line exceeds 64 KiB limit");
        if (line.empty()) continue;
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) return fail(error, "invalid title block CSV row");
        const std::string_view key = line.substr(0, comma);
        const std::string_view value = line.substr(comma + 1);
        // Only the first line that is not empty can be the heading; a later `FIELD,VALUE` is an
        // ordinary row.
        const bool header = first && equalsIgnoreAsciiCase(key, "FIELD") && equalsIgnoreAsciiCase(value, "VALUE");
        first = false;
        if (header) continue;
        if (key.empty()) return fail(error, "empty title block field");
        rows.push_back(TitleBlockField{std::string(key), std::string(value)});
    }
    fields = std::move(rows);
    return true;
}

// `text` is assigned after the last check, so a failed read leaves the caller's string as it was.
bool readTitleBlockCsvFile(const std::filesystem::path& path, std::string& text, std::string* error) {
    // Non-blocking so that opening a FIFO cannot hang; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(error, "cannot open title block CSV");
    // From here on the stream owns the descriptor and closes it on every return. When fdopen fails
    // there is no stream to do so, hence the explicit close below.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "rb"), &std::fclose);
    if (!file) {
        ::close(fd);
        return fail(error, "cannot open title block CSV");
    }
    struct stat st {};
    // Examines the open descriptor rather than the path, so the file checked is the very one that
    // is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(error, "cannot open title block CSV");
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kTitleBlockCsvMaxBytes)
        return fail(error, "title block CSV exceeds 1 MiB limit");
    // The bytes read are what counts: the file may have grown since it was examined.
    std::string out;
    char buf[16384];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, file.get())) > 0) {
        if (out.size() + n > kTitleBlockCsvMaxBytes) return fail(error, "title block CSV exceeds 1 MiB limit");
        out.append(buf, n);
    }
    // fread returns 0 both at the end and on an error; without this test a broken read would pass
    // as a shorter file.
    if (std::ferror(file.get())) return fail(error, "failed while reading title block CSV");
    text = std::move(out);
    return true;
}

// Updates the first field whose key matches without regard to ASCII case, or appends a new one. A
// matched field keeps the spelling of its key: setting `date` on a field `Date` changes the value
// alone.
bool BlockManager::setTitleBlockField(std::uint64_t instanceId, std::string key, std::string value) {
    BlockInstance* inst = mutableInstance(instanceId);
    const BlockDefinition* d = inst ? definition(inst->definitionId) : nullptr;
    if (!d || !d->titleBlock || key.empty()) return false;
    auto it = std::find_if(inst->titleFields.begin(), inst->titleFields.end(),
                           [&](const TitleBlockField& f) { return equalsIgnoreAsciiCase(f.key, key); });
    if (it != inst->titleFields.end())
        it->value = std::move(value);
    else
        inst->titleFields.push_back(TitleBlockField{std::move(key), std::move(value)});
    touch();
    return true;
}

std::optional<std::string> BlockManager::titleBlockField(std::uint64_t instanceId, std::string_view key) const {
    const BlockInstance* inst = instance(instanceId);
    const BlockDefinition* d = inst ? definition(inst->definitionId) : nullptr;
    if (!d || !d->titleBlock || key.empty()) return std::nullopt;
    // A loaded list may hold a key twice; the first row answers, which is also the one
    // setTitleBlockField changes.
    for (const TitleBlockField& f : inst->titleFields)
        if (equalsIgnoreAsciiCase(f.key, key)) return f.value;
    return std::nullopt;
}

// Replaces the whole field list instead of merging into it, so fields absent from the file are
// gone afterwards. If reading or parsing fails, the instance keeps its former fields.
bool BlockManager::loadTitleBlockFieldsCsv(std::uint64_t instanceId, const std::filesystem::path& path,
                                           std::string* error) {
    BlockInstance* inst = mutableInstance(instanceId);
    if (!inst) return fail(error, "block instance not found");
    const BlockDefinition* d = definition(inst->definitionId);
    if (!d || !d->titleBlock) return fail(error, "instance is not a title block");
    std::string text;
    std::vector<TitleBlockField> fields;
    if (!readTitleBlockCsvFile(path, text, error) || !parseTitleBlockFieldsCsv(text, fields, error)) return false;
    inst->titleFields = std::move(fields);
    touch();
    return true;
}

}  // namespace ov
