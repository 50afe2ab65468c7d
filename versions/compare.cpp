/*
 * Compares one drawing between two commits by extracting both snapshots into temporary folders and
 * loading a read-only document from each. prepareCompare does the work in order: resolve the two
 * commits, choose a path, extract, load, then fit one view to both sides. The resulting session
 * owns the temporary folders and removes them on destruction. AsyncCompareLoader runs the same
 * function on a worker thread; loader and worker share one mutex-guarded state with a single
 * pending slot and a single result slot. A generation number, raised by start and cancel, marks
 * running work as outdated.
 */
#include "versions/compare.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "core/document/binary_format.h"
#include "core/document/view_fitting.h"
#include "core/geometry/ascii_text.h"
#include "util/workers/answer.h"

namespace ov::orvagit {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCancelled = "MVIEW Compare cancelled";

// The result keeps its dot and is in lower case, so "plans/Floor.DWG" gives ".dwg", the form used
// in the tests below and as the key into the loader map.
std::string compareExtension(std::string_view path) { return lowerAscii(pathFromUtf8(path).extension().string()); }

// The drawing to compare when the command names none.
std::string choosePath(const Commit& first, const Commit& second, std::string_view activePath) {
    // The active drawing wins if it has a supported type and at least one commit holds it. Next
    // comes the first changed drawing, then any drawing of the second commit before one of the
    // first. The empty result for commits without drawings is turned down in prepareCompare by the
    // extension test.
    if (compareDrawingExtension(activePath) &&
        (commitContains(first, activePath) || commitContains(second, activePath)))
        return std::string(activePath);
    for (const FileDelta& delta : diffFiles(first, second))
        if (compareDrawingExtension(delta.path)) return delta.path;
    for (const Commit* commit : {&second, &first})
        for (const TrackedFile& file : commit->files)
            if (compareDrawingExtension(file.path)) return file.path;
    return {};
}

bool loadDrawing(Document& document, const fs::path& file, const std::string& extension, const CompareLoaders& loaders,
                 std::string& error) {
    if (extension == ".ovbin") return BinaryFormat::load(document, file, &error);
    const auto found = loaders.byExtension.find(extension);
    // An entry holding an empty function counts as no loader, because calling it would throw
    // std::bad_function_call.
    if (found == loaders.byExtension.end() || !found->second) {
        std::string kind;
        if (extension == ".dwg") kind = "DWG";
        if (extension == ".dxf") kind = "DXF";
        if (extension == ".3dm") kind = "3DM";
        if (!kind.empty()) error = kind + " import is not available in this build.";
        return false;
    }
    if (!found->second(document, file, &error)) return false;
    // An opened DWG or DXF drawing starts with its drafting aids off, as in an ordinary import.
    if (extension == ".dwg" || extension == ".dxf") {
        document.snapMaster = false;
        document.gridSnap = false;
        document.objectSnap = false;
    }
    return true;
}

}  // namespace

bool compareDrawingExtension(std::string_view path) {
    const std::string ext = compareExtension(path);
    return ext == ".ovbin" || ext == ".dwg" || ext == ".dxf" || ext == ".3dm";
}

std::optional<std::string> resolveCompareRef(const Repository& repository, std::string_view reference) {
    // This form is handled here because resolveSnapshot accepts only HEAD, a full ID or a prefix
    // of at least seven hex digits, and "HEAD~1" has six characters. A history of one commit gives
    // no result.
    if (reference == "HEAD~1" || reference == "head~1") {
        const std::vector<Commit> history = repository.history(2);
        if (history.size() < 2) return std::nullopt;
        return history[1].id;
    }
    return resolveSnapshot(repository, reference);
}

CompareSession::CompareSession(CompareSession&& other) noexcept
    : sides(std::move(other.sides)),
      drawingPath(std::move(other.drawingPath)),
      view(other.view),
      changes(std::move(other.changes)) {
    // A moved-from path may still hold its old text. Without this clearing, the destructor of the
    // old session could delete the folders that the new one now owns.
    for (CompareSide& side : other.sides) side.tempFolder.clear();
}

CompareSession::~CompareSession() {
    for (CompareSide& side : sides) {
        if (side.tempFolder.empty()) continue;
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor; a
        // folder that cannot be removed is left behind.
        fs::remove_all(side.tempFolder, ec);
    }
}

WorkflowReply prepareCompare(Repository& repository, const std::vector<std::string>& words, std::string_view activePath,
                             double width, double height, std::unique_ptr<CompareSession>& out,
                             const std::function<bool()>& cancelled, const CompareLoaders& loaders) {
    // An empty callback means that the work cannot be cancelled.
    const auto stop = [&] { return cancelled && cancelled(); };
    if (stop()) return workflowFail(kCancelled);
    if (words.empty() || words[0] != "GITCOMPARE") return {};

    std::string firstId;
    std::string secondId;
    const std::size_t n = words.size();
    // Without arguments the second entry of the history is the old side and the first entry the
    // new one. Two words fall through to the usage message, since one reference alone does not
    // name a pair.
    if (n == 1) {
        const std::vector<Commit> history = repository.history(2);
        if (history.size() < 2) return workflowFail("Create at least two Commits before MVIEW Compare");
        firstId = history[1].id;
        secondId = history[0].id;
    } else if (n == 3 || n == 4) {
        std::optional<std::string> a = resolveCompareRef(repository, words[1]);
        std::optional<std::string> b = a ? resolveCompareRef(repository, words[2]) : std::nullopt;
        if (!a || !b) return workflowFail("Cannot resolve requested Commit IDs");
        firstId = std::move(*a);
        secondId = std::move(*b);
    } else {
        return workflowFail("GITCOMPARE [<old> <new> [drawing path]]; e.g. GITCOMPARE HEAD~1 HEAD plans/floor.dwg");
    }

    const std::optional<Commit> first = repository.readCommit(firstId);
    const std::optional<Commit> second = repository.readCommit(secondId);
    if (!first || !second) return workflowFail("Commit missing or invalid");

    const std::string path = n == 4 ? words[3] : choosePath(*first, *second, activePath);
    if (!safeRelative(pathFromUtf8(path)) || !compareDrawingExtension(path))
        return workflowFail("MVIEW Compare requires a relative .dwg/.dxf/.ovbin/.3dm drawing path");
    // One commit is enough: a drawing added or deleted between the two is still compared, with one
    // side left empty.
    if (!commitContains(*first, path) && !commitContains(*second, path))
        return workflowFail("Drawing is not present in either Commit");

    // From here on every early return destroys the half-built session and with it its extraction folders.
    auto session = std::make_unique<CompareSession>();
    session->drawingPath = path;
    session->changes = diffFiles(*first, *second);
    session->sides[0].commit = firstId;
    session->sides[1].commit = secondId;
    const std::string extension = compareExtension(path);
    Aabb2 united;

    const Commit* commits[2] = {&*first, &*second};
    for (std::size_t index = 0; index < 2; ++index) {
        CompareSide& side = session->sides[index];
        if (stop()) return workflowFail(kCancelled);
        // The skipped side gets no folder and no document, and its present flag is not set.
        if (!commitContains(*commits[index], path)) continue;
        if (!repository.snapshotFile(side.commit, path))
            return workflowFail("Missing or corrupted compared drawing: " + path);
        std::error_code ec;
        const fs::path temp = fs::temp_directory_path(ec);
        if (ec || temp.empty()) return workflowFail("MVIEW cannot locate temporary snapshot storage");
        // The random name keeps the two sides, and other sessions, apart. exportSnapshot also
        // insists on a destination that does not exist yet.
        const fs::path folder = temp / ("orvaline-mview-" + randomId());
        // The whole snapshot is extracted, so tracked files that the drawing refers to by relative
        // path lie beside it.
        const Outcome exported = repository.exportSnapshot(side.commit, folder, cancelled);
        if (!exported.ok) return workflowFail("MVIEW snapshot extraction refused: " + exported.message);
        // The folder is recorded only after a successful export; from here the session's
        // destructor removes it, also when loading fails or is cancelled.
        side.tempFolder = folder;
        if (stop()) return workflowFail(kCancelled);

        auto document = std::make_unique<Document>();
        std::string error;
        const bool loaded = loadDrawing(*document, folder / pathFromUtf8(path), extension, loaders, error);
        if (stop()) return workflowFail(kCancelled);
        if (!loaded) return workflowFail("Read-only MVIEW import failed (" + std::to_string(index + 1) + "): " + error);
        // The boxes of both sides are merged so that one view shows both drawings at the same
        // place and scale. A side without visible geometry adds nothing.
        if (const std::optional<Aabb2> box = visibleGeometryBoundsImpl(*document, false)) united.expand(*box);
        side.document = std::move(document);
        side.present = true;
    }

    if (!united.empty()) {
        const ViewFit fit = fitView(united, width, height, 0.82);
        // If nothing is visible or the fit fails, the session keeps its initial view and the
        // compare still succeeds.
        if (fit.ok) session->view = {fit.center, fit.scale};
    }
    if (stop()) return workflowFail(kCancelled);

    const std::string message = "MVIEW Compare ready (read-only): " + path + " | " + firstId.substr(0, 9) + " vs " +
                                secondId.substr(0, 9) + " | " + std::to_string(session->changes.size()) +
                                " changed files";
    // The caller's pointer is assigned only here, so a failed or cancelled call leaves it as it
    // was.
    out = std::move(session);
    return workflowOk(message);
}

// The state is held by shared_ptr because the worker keeps its own reference and may outlive this
// object.
AsyncCompareLoader::AsyncCompareLoader(CompareLoaders loaders) : shared(std::make_shared<Shared>(std::move(loaders))) {}

// Destruction does not wait for the worker: the job sees the new generation at its next check, and
// its result is discarded.
AsyncCompareLoader::~AsyncCompareLoader() { cancel(); }

void AsyncCompareLoader::start(fs::path root, std::vector<std::string> args, std::string activePath, double width,
                               double height) {
    std::optional<Result> dropped;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        Request request{std::move(root), std::move(args), std::move(activePath), width, height, 0};
        // If request 1 is running when this makes the generation 2, request 1 reads as cancelled
        // from now on and its result can no longer be published.
        request.generation = ++shared->generation;
        dropped = std::move(shared->result);
        // Moving from an optional leaves it engaged, so the reset is needed to make the slot
        // empty.
        shared->result.reset();
        // A request still waiting in the slot is overwritten; only the latest one is run.
        shared->pending = std::move(request);
        shared->busy = true;
        // A running worker looks at the slot again after its current job, so a second thread is
        // not needed.
        if (!shared->running) {
            shared->running = true;
            if (!letGo([state = shared] { worker(state); })) {
                // No thread: the request fails at once rather than waiting for a worker that never comes.
                shared->running = false;
                shared->pending.reset();
                shared->busy = false;
                const std::string why = std::make_error_code(std::errc::resource_unavailable_try_again).message();
                shared->result = Result{workflowFail("MVIEW worker error: " + why), nullptr};
            }
        }
    }
    // The dropped session removes its folders outside the lock.
}

void AsyncCompareLoader::cancel() {
    const std::shared_ptr<Shared> keep = shared;
    std::optional<Result> dropped;
    {
        std::lock_guard<std::mutex> lock(keep->mutex);
        // Raising the generation both stops the running job at its next check and blocks its
        // result. The call returns without waiting for that.
        ++keep->generation;
        keep->pending.reset();
        dropped = std::move(keep->result);
        keep->result.reset();
        keep->busy = false;
    }
}

bool AsyncCompareLoader::busy() const {
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->busy;
}

std::optional<AsyncCompareLoader::Result> AsyncCompareLoader::take() {
    std::lock_guard<std::mutex> lock(shared->mutex);
    std::optional<Result> out = std::move(shared->result);
    // A result is handed out once. Without the reset the next call would return a moved-from shell
    // instead of nothing.
    shared->result.reset();
    return out;
}

void AsyncCompareLoader::waitIdle() const {
    const std::shared_ptr<Shared> keep = shared;
    std::unique_lock<std::mutex> lock(keep->mutex);
    // This waits for running, not busy: cancel clears busy at once, while the worker may still be
    // extracting files or removing them.
    keep->idle.wait(lock, [&] { return !keep->running; });
}

void AsyncCompareLoader::worker(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        std::optional<Request> request;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (!shared->pending) {
                // The empty slot is seen and running is cleared under one lock, so start cannot
                // place a request between the two and leave it with no worker.
                shared->running = false;
                shared->idle.notify_all();
                return;
            }
            request = std::move(shared->pending);
            shared->pending.reset();
        }
        const std::uint64_t generation = request->generation;
        std::optional<Result> done;
        {
            // The generation is read without the mutex, so the frequent checks during an export do
            // not contend with the calling thread.
            std::function<bool()> cancelled = [state = shared, generation] {
                return state->generation.load() != generation;
            };
            Result result;
            // Exceptions become failed replies. One that escaped this loop would leave running
            // set, and waitIdle would not return.
            try {
                Repository repository(request->root.lexically_normal());
                result.reply = prepareCompare(repository, request->args, request->activePath, request->width,
                                              request->height, result.session, cancelled, shared->loaders);
            } catch (const std::exception& e) {
                result.reply = workflowFail(std::string("MVIEW worker error: ") + e.what());
                result.session.reset();
            } catch (...) {
                result.reply = workflowFail("MVIEW worker error: unknown exception");
                result.session.reset();
            }
            if (!result.reply.ok) result.session.reset();
            std::optional<Result> older;
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                // The comparison shares the lock with the increments in start and cancel, so an
                // outdated result cannot slip in after them. When the generations differ, busy is
                // left alone because it may belong to a newer request.
                if (shared->generation.load() == generation) {
                    older = std::move(shared->result);
                    shared->result = std::move(result);
                    shared->busy = false;
                } else {
                    done = std::move(result);
                }
            }
        }
        // A superseded session (in done) and a replaced older result are destroyed here, outside the lock,
        // which removes their folders.
    }
}

}  // namespace ov::orvagit
