/*
 * Decides which script, if any, answers a command name that several loaded scripts or the CAD
 * itself define. refillCadCommands must run before rebuild, which derives the providers of each
 * name and the conflicts from the registry. Decisions live in choices, apart from the conflicts,
 * and are matched against them when asked, so a decision whose script is gone no longer counts.
 * save and loadChoices carry them through a text file. Script commands and looked-up names are
 * folded to ASCII upper case, as the lookups compare exactly.
 */
#include "lisp/lisp_conflicts.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/geometry/ascii_text.h"
#include "lisp_registry_internal.h"

namespace ov::lisp_conflicts {

namespace fs = std::filesystem;

namespace {

std::string hexId(std::uint64_t id) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Runs at least once, so 0 becomes "0". For 26 the low digit a is placed first and 1 is put
    // before it, giving "1a".
    do {
        out.insert(out.begin(), kDigits[id & 15]);
        id >>= 4;
    } while (id != 0);
    return out;
}

bool nameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// One line of at most `keep` bytes; a longer one comes back marked, so that no line costs more memory than
// a valid one could. False at the end of the stream with nothing read.
bool boundedLine(std::istream& in, std::string& line, bool& tooLong, std::size_t keep) {
    line.clear();
    tooLong = false;
    bool any = false;
    // get returns an int so that a byte of 0xFF is not mistaken for the end. Bytes past the limit
    // are still consumed up to the newline, so the next call starts on a new line.
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        any = true;
        if (c == '\n') return true;
        if (line.size() < keep)
            line.push_back(static_cast<char>(c));
        else
            tooLong = true;
    }
    return any;
}

void addUpper(std::set<std::string>& names, std::string_view piece) {
    if (!piece.empty()) names.insert(ov::upperAscii(std::string(piece)));
}

}  // namespace

std::optional<std::uint64_t> lispChoiceId(std::string_view choice) {
    if (!choice.starts_with("LISP:")) return std::nullopt;
    return lisp_registry::parseId(choice.substr(5));
}

void Policy::rebuild(const LispRegistry& registry) {
    providers.clear();
    conflicts.clear();
    for (const LispScriptInfo& script : registry.records()) {
        if (!script.loaded || !script.validSource || script.isProtected) continue;
        for (const std::string& command : script.commands) providers[ov::upperAscii(command)].push_back(script.id);
    }
    for (auto& [name, ids] : providers) {
        // Sorting puts equal ids side by side for unique, so a script that lists both FOO and foo
        // counts once: 7, 3, 7 becomes 3, 7.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        const bool cad = cadCommands.count(name) != 0;
        if (cad || ids.size() > 1) conflicts.push_back(Conflict{name, cad, ids});
    }
}

// A stored decision counts only while it still fits: CAD needs a built-in command of that name,
// and a script id must be among the present providers. Otherwise the conflict is open again.
bool Policy::resolved(const Conflict& conflict) const {
    const auto it = choices.find(conflict.name);
    if (it == choices.end()) return false;
    if (it->second == "CAD") return conflict.cadBuiltIn;
    const std::optional<std::uint64_t> id = lispChoiceId(it->second);
    return id && std::find(conflict.scriptIds.begin(), conflict.scriptIds.end(), *id) != conflict.scriptIds.end();
}

std::optional<Conflict> Policy::unresolved() const {
    for (const Conflict& c : conflicts)
        if (!resolved(c)) return c;
    return std::nullopt;
}

std::optional<Conflict> Policy::conflict(std::string name) const {
    name = ov::upperAscii(std::move(name));
    for (const Conflict& c : conflicts)
        if (c.name == name) return c;
    return std::nullopt;
}

std::optional<std::uint64_t> Policy::preferredScript(std::string name) const {
    name = ov::upperAscii(std::move(name));
    const auto entry = providers.find(name);
    if (entry == providers.end() || entry->second.empty()) return std::nullopt;
    const std::optional<Conflict> collision = conflict(name);
    // Without a conflict the name has exactly one provider after rebuild.
    if (!collision) return entry->second.front();
    // nullopt stands for an open conflict as well as for no provider or a choice of CAD; a caller
    // that must tell them apart has to ask conflict or unresolved.
    if (!resolved(*collision)) return std::nullopt;
    const std::string& choice = choices.at(name);
    if (choice == "CAD") return std::nullopt;
    return lispChoiceId(choice);
}

bool Policy::chooseLisp(const Conflict& conflict, std::uint64_t scriptId) {
    if (std::find(conflict.scriptIds.begin(), conflict.scriptIds.end(), scriptId) == conflict.scriptIds.end())
        return false;
    choices[conflict.name] = "LISP:" + hexId(scriptId);
    return true;
}

bool Policy::save(const fs::path& target) const {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) return false;
    const fs::path folder = target.parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec) return false;
    }
    // Placed beside the target, so the rename stays within one folder and can replace the file in
    // one step.
    fs::path temporary = target;
    temporary += ".tmp";
    // A leftover entry of that name (a link among them) is replaced, never written through.
    fs::remove(temporary, ec);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << kChoicesHeader << '\n';
        for (const auto& [name, value] : choices) out << name << '\t' << value << '\n';
        // Buffered output may fail as late as the flush, so the stream is tested after it, before
        // the rename can replace the earlier file.
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, ec);
            return false;
        }
    }
    // One rename: when it fails the previous decisions stay in the target untouched.
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

void Policy::readChoices(std::istream& in) {
    choices.clear();
    // A valid line is a name, a tab and a value; anything longer is kept only as "too long".
    constexpr std::size_t keep = kMaxChoiceNameBytes + 1 + kMaxChoiceValueBytes;
    std::string line;
    bool tooLong = false;
    // One byte more than the header is enough to see that a line is longer. A missing or different
    // header leaves choices empty.
    if (!boundedLine(in, line, tooLong, kChoicesHeader.size() + 1) || tooLong || line != kChoicesHeader) return;
    for (std::size_t read = 0; read < kMaxChoiceLines && boundedLine(in, line, tooLong, keep); ++read) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string name = ov::upperAscii(line.substr(0, tab));
        const std::string value = line.substr(tab + 1);
        if (tooLong || name.empty() || name.size() > kMaxChoiceNameBytes || value.size() > kMaxChoiceValueBytes ||
            !std::all_of(name.begin(), name.end(), nameByte))
            continue;
        // Just the prefix is tested; resolved judges the id later. When a name occurs twice, the
        // later valid line wins.
        if (value != "CAD" && value.compare(0, 5, "LISP:") != 0) continue;
        choices[name] = value;
    }
}

void Policy::loadChoices(const fs::path& path) {
    choices.clear();
    std::error_code ec;
    // Only a file is read: a FIFO or a device in its place would block or never end.
    if (!fs::is_regular_file(path, ec)) return;
    std::ifstream in(path, std::ios::binary);
    if (in) readChoices(in);
}

void readCadCommandNames(std::istream& in, std::set<std::string>& names) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t comma = line.find(',');
        if (line.empty() || comma == std::string::npos) continue;
        const std::string first = ov::upperAscii(line.substr(0, comma));
        if (!first.empty() && first != "COMMAND" && static_cast<unsigned char>(first[0]) != 0xEF) names.insert(first);
        const std::size_t next = line.find(',', comma + 1);
        const std::string_view aliases =
            std::string_view(line).substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
        // Older lists separate aliases with ';', the command index with '|': both count.
        std::size_t start = 0;
        // Runs one past the end so that the last alias is added too: LINE,L;LN,x adds LINE, L and
        // LN. Empty pieces are dropped by addUpper.
        for (std::size_t i = 0; i <= aliases.size(); ++i) {
            if (i == aliases.size() || aliases[i] == ';' || aliases[i] == '|') {
                addUpper(names, aliases.substr(start, i - start));
                start = i + 1;
            }
        }
    }
}

void Policy::refillCadCommands(const fs::path& commandIndexFile) {
    cadCommands.clear();
    // These names are present even when the index file is missing, as the early return below
    // leaves them in place. cadBuiltIn is computed in rebuild, so a change here shows in the
    // conflicts after the next rebuild.
    for (const std::string_view name : kBuiltInCadCommands) cadCommands.emplace(name);
    std::error_code ec;
    if (!fs::is_regular_file(commandIndexFile, ec)) return;
    std::ifstream in(commandIndexFile, std::ios::binary);
    if (in) readCadCommandNames(in, cadCommands);
}

}  // namespace ov::lisp_conflicts
