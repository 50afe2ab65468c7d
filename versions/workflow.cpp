// GITBINDER command language and the dispatcher of GITBINDER / GITRESTORE words.

#include "versions/workflow.h"
#include "core/geometry/ascii_text.h"

namespace ov::orvagit {

namespace fs = std::filesystem;

namespace {

// Returned as a success when GITBINDER is entered alone. The word counts tested in runBinder must
// agree with this text, so change the two together.
constexpr const char* kSyntax =
    "GITBINDER ADD HEAD <relative-file> <sheet-number> <title> [layout] [scale] | ADDALL HEAD | SHOW | REMOVE "
    "<index> | MOVE <from> <to> | SEAL <revision> <title> | LIST | LOAD <id> | EXPORT <LATEST|id> "
    "[absolute-new-folder] | CLEAR";
// The answer to an unknown subcommand and to a known one with the wrong number of words.
constexpr const char* kInvalid = "Invalid GITBINDER arguments; enter GITBINDER for syntax";
constexpr const char* kExportReference = "Binder EXPORT needs LATEST or an ID prefix (8+ hex characters)";

// Takes upper-case digits too, unlike isLowerHexId. EXPORT applies it to prefixes only; a full
// 64-character ID must be lower case.
bool isHexDigitAnyCase(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Ids of the listed deliveries that begin with the prefix (exact bytes).
std::vector<std::string> matching(const std::vector<Delivery>& list, const std::string& prefix) {
    std::vector<std::string> out;
    // Matches keep the order of the list. An id shorter than the prefix cannot match, because
    // compare then sees a shorter string.
    for (const Delivery& d : list)
        if (d.id.compare(0, prefix.size(), prefix) == 0) out.push_back(d.id);
    return out;
}

// Reads words[2] to words[5] unchecked, so the caller must pass at least six words; runBinder lets
// through six to eight. Layout and scale keep the defaults of Sheet when they are not given.
WorkflowReply binderAdd(Repository& repository, Binder& binder, const std::vector<std::string>& words) {
    const std::optional<std::string> commit = resolveSnapshot(repository, words[2]);
    if (!commit) return workflowFail("Unknown Commit; use HEAD or a valid Commit ID");
    Sheet sheet;
    // The sheet keeps the commit that was resolved, not the word typed, so a sheet added with HEAD
    // does not depend on what HEAD means later.
    sheet.commit = *commit;
    sheet.path = words[3];
    sheet.number = words[4];
    sheet.title = words[5];
    if (words.size() > 6) sheet.layout = words[6];
    if (words.size() > 7) sheet.scale = words[7];
    const Outcome added = binder.add(std::move(sheet));
    if (!added.ok) return workflowFail(added.message);
    return workflowOk("Binder sheet pinned (" + std::to_string(binder.sheets.size()) + " total)");
}

WorkflowReply binderShow(const Binder& binder) {
    if (!binder.recoveryMessage.empty())
        return workflowFail("Binder draft requires recovery: " + binder.recoveryMessage + "; use GITBINDER CLEAR");
    std::string text = "Binder draft: " + std::to_string(binder.sheets.size()) + " sheet(s)";
    // Shows at most eight sheets, numbered from 1, while the total before them counts all: a draft
    // of 11 reports 11 and lists 1 to 8.
    for (std::size_t i = 0; i < binder.sheets.size() && i < 8; ++i)
        text += " | " + std::to_string(i + 1) + " " + binder.sheets[i].number + " " + binder.sheets[i].path;
    return workflowOk(std::move(text));
}

WorkflowReply binderSeal(Binder& binder, const std::vector<std::string>& words) {
    Delivery delivery;
    // The command gives the revision first and the title second, but seal takes the title first,
    // hence words[3] before words[2].
    const Outcome sealed = binder.seal(words[3], words[2], &delivery);
    if (!sealed.ok) return workflowFail(sealed.message);
    const std::string prefix = delivery.id.substr(0, 12);
    // The draft is cleared only once the delivery is sealed, so a failed seal leaves it alone. If
    // clearing fails, the reply is a failure although the delivery exists, which is why it still
    // names the ID.
    const Outcome cleared = binder.clear();
    if (!cleared.ok)
        return workflowFail("Delivery sealed " + prefix + " but draft could not be cleared: " + cleared.message);
    return workflowOk("Binder sealed " + prefix + " (" + std::to_string(delivery.sheets.size()) + " sheets)");
}

WorkflowReply binderList(const Binder& binder) {
    const std::vector<Delivery> list = binder.deliveries();
    std::string text = "Sealed Binder deliveries: " + std::to_string(list.size());
    // Lists the first five deliveries in the order deliveries() gives them. The 12 characters
    // shown are enough for LOAD and EXPORT, which take prefixes from 8 up, unless several
    // deliveries share them.
    for (std::size_t i = 0; i < list.size() && i < 5; ++i)
        text += " | " + list[i].id.substr(0, 12) + " " + list[i].revision + " " + list[i].title;
    return workflowOk(std::move(text));
}

WorkflowReply binderLoad(Binder& binder, const std::string& reference) {
    std::string id;
    // A full ID goes straight to load without a look at the list, so load has to report one that
    // does not exist. A 64-character word that is not lower-case hex fails both length tests and
    // ends in the last branch.
    if (reference.size() == 64 && isLowerHexId(reference)) {
        id = reference;
    } else if (reference.size() >= 8 && reference.size() <= 63) {
        const std::vector<std::string> found = matching(binder.deliveries(), reference);
        if (found.empty()) return workflowFail("Binder delivery not found");
        // A prefix must name exactly one delivery; guessing between several could replace the
        // draft with the wrong one.
        if (found.size() > 1) return workflowFail("Ambiguous Binder ID prefix");
        id = found.front();
    } else {
        return workflowFail("Use Binder ID (at least 8 hexadecimal characters)");
    }
    const Outcome loaded = binder.load(id);
    if (!loaded.ok) return workflowFail(loaded.message);
    return workflowOk("Sealed Binder loaded as editable draft; original remains immutable");
}

WorkflowReply binderExport(Repository& repository, Binder& binder, const std::vector<std::string>& words) {
    const std::string& reference = words[2];
    std::string id;
    // Only these two spellings count. "Latest" is taken for an ID prefix and refused, as its 6
    // characters are fewer than 8.
    if (reference == "LATEST" || reference == "latest") {
        const std::vector<Delivery> list = binder.deliveries();
        if (list.empty()) return workflowFail("Seal a Binder delivery before exporting");
        // LATEST means the first entry of deliveries(), so this choice rests on the order of that
        // list.
        id = list.front().id;
    } else if (reference.size() == 64) {
        if (!isLowerHexId(reference)) return workflowFail(kExportReference);
        id = reference;
    } else if (reference.size() < 8 || reference.size() > 64) {
        return workflowFail(kExportReference);
    } else {
        // Reached with 8 to 63 characters only. The check separates a malformed reference from a
        // well-formed prefix that matches nothing.
        for (char c : reference)
            if (!isHexDigitAnyCase(c)) return workflowFail(kExportReference);
        const std::vector<std::string> found = matching(binder.deliveries(), reference);
        if (found.empty()) return workflowFail("Binder delivery not found");
        if (found.size() > 1) return workflowFail("Ambiguous Binder delivery ID prefix");
        id = found.front();
    }
    fs::path destination;
    if (words.size() == 4) {
        destination = pathFromUtf8(words[3]);
    } else {
        const fs::path& root = repository.root();
        // A root ending in a separator has no file name: "/work/plant/" becomes "/work/plant"
        // here. Otherwise the name would be empty and the default destination would fall inside
        // the project.
        const fs::path project = root.has_filename() ? root : root.parent_path();
        // The default is a sibling of the project folder, such as /work/plant-binder-, 12
        // characters of the ID, a dash and 8 random characters. The random part gives repeated
        // exports of one delivery different names.
        destination = project.parent_path() /
                      (project.filename().native() + "-binder-" + id.substr(0, 12) + "-" + randomId().substr(0, 8));
    }
    const Outcome exported = binder.exportDelivery(id, destination);
    if (!exported.ok) return workflowFail("Binder export failed: " + exported.message);
    return workflowOk("Drawing Binder exported native CAD snapshot package: " + pathUtf8(destination));
}

}  // namespace

// Only the command word is upper-cased, and in a copy, so paths and titles keep their case. Words
// that are not for these two commands get a default reply instead of a workflowFail.
WorkflowReply runWorkflow(Repository& repository, Binder& binder, const std::vector<std::string>& words) {
    if (words.empty()) return {};
    std::vector<std::string> copy = words;
    copy[0] = upperAscii(copy[0]);
    if (copy[0] == "GITBINDER") return runBinder(repository, binder, copy);
    if (copy[0] == "GITRESTORE") return runRestore(repository, copy);
    return {};
}

// Expects words[0] in upper case already, as runWorkflow passes it. Each branch tests the word
// count before its handler indexes the words.
WorkflowReply runBinder(Repository& repository, Binder& binder, const std::vector<std::string>& words) {
    if (words.empty() || words[0] != "GITBINDER") return {};
    if (words.size() == 1) return workflowOk(kSyntax);
    const std::string sub = upperAscii(words[1]);
    const std::size_t n = words.size();
    if (sub == "ADD" && n >= 6 && n <= 8) return binderAdd(repository, binder, words);
    // The subcommand may be in any case, but the reference only "HEAD" or "head"; "Head" falls
    // through to the invalid-arguments reply.
    if (sub == "ADDALL" && n == 3 && (words[2] == "HEAD" || words[2] == "head"))
        return pinAllCommittedDrawings(repository, binder);
    if (sub == "SHOW" && n == 2) return binderShow(binder);
    if (sub == "REMOVE" && n == 3) {
        const std::optional<std::size_t> index = parseSheetIndex(words[2]);
        // An index that does not parse never reaches remove. A bad index and a failed save share
        // one reply, since remove gives only success or failure.
        if (index && binder.remove(*index)) return workflowOk("Binder sheet removed");
        return workflowFail("Binder REMOVE failed: invalid index or draft could not be saved");
    }
    if (sub == "MOVE" && n == 4) {
        const std::optional<std::size_t> from = parseSheetIndex(words[2]);
        const std::optional<std::size_t> to = parseSheetIndex(words[3]);
        // Both positions must parse before reorder is called, so a half-valid command leaves the
        // draft as it was.
        if (from && to && binder.reorder(*from, *to)) return workflowOk("Binder sheets reordered");
        return workflowFail("Binder MOVE failed: invalid indices or draft could not be saved");
    }
    if (sub == "SEAL" && n == 4) return binderSeal(binder, words);
    if (sub == "LIST" && n == 2) return binderList(binder);
    if (sub == "LOAD" && n == 3) return binderLoad(binder, words[2]);
    if (sub == "EXPORT" && (n == 3 || n == 4)) return binderExport(repository, binder, words);
    if (sub == "CLEAR" && n == 2) {
        // Also the way out that SHOW names when the draft requires recovery, so it is not held
        // back by recoveryMessage here.
        const Outcome cleared = binder.clear();
        if (!cleared.ok) return workflowFail(cleared.message);
        return workflowOk("Binder draft cleared; sealed deliveries unchanged");
    }
    return workflowFail(kInvalid);
}

}  // namespace ov::orvagit
