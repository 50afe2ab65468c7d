#pragma once
// Read-only comparison of one drawing at two commits: both snapshots are extracted into private
// "orvaline-mview-" folders of the system temporary folder and the drawing of each is loaded into a document
// of its own under one fitted view. prepareCompare does the whole job on its caller's thread;
// AsyncCompareLoader runs it on one detached worker so the GUI keeps painting, and a newer start or a cancel
// supersedes a running load through a generation counter.
//
// Nothing of the compared project is written: only the extraction folders, which the session removes when it
// is destroyed.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/geometry/types.h"
#include "versions/commit_record.h"
#include "versions/repository.h"
#include "versions/store_primitives.h"

namespace ov::orvagit {

// Loads one extracted drawing into a fresh document; false with an error text on failure. The file lies
// inside the compare's own extraction folder and the loader must only read it: a DWG or DXF import runs with
// DwgImportOptions::snapshotSource = false (and no report path), so it records nothing into any version store
// and writes no file. Called on the loader's worker thread, never on two threads at once for one loader.
using CompareLoadFn = std::function<bool(Document& document, const std::filesystem::path& file, std::string* error)>;

// The loaders of the drawing types the version store cannot read itself, keyed by lower-case extension with
// its dot (".dwg", ".dxf", ".3dm"). ".ovbin" is always read by BinaryFormat::load and is not looked up here.
// A type without an entry fails its side with "<TYPE> import is not available in this build."
struct CompareLoaders {
    std::map<std::string, CompareLoadFn> byExtension;
};

// True for ".dwg", ".dxf", ".ovbin" and ".3dm" in any ASCII letter case.
bool compareDrawingExtension(std::string_view path);

// "HEAD~1" or "head~1" (the parent of the active head), otherwise resolveSnapshot.
std::optional<std::string> resolveCompareRef(const Repository& repository, std::string_view reference);

struct CompareSide {
    std::string commit;                  // full id
    std::unique_ptr<Document> document;  // empty when the commit does not hold the drawing
    std::filesystem::path tempFolder;    // empty when nothing was extracted
    bool present = false;
};

struct CompareView {
    Vec2 center{0.0, 0.0};
    double scale = 1.0;  // pixels per drawing unit
};

// Move-only; destruction removes the extraction folders before the documents are freed.
struct CompareSession {
    std::array<CompareSide, 2> sides;  // 0: "BEFORE", 1: "AFTER"
    std::string drawingPath;
    CompareView view;
    std::vector<FileDelta> changes;

    CompareSession() = default;
    CompareSession(const CompareSession&) = delete;
    CompareSession& operator=(const CompareSession&) = delete;
    // The moved-from session no longer owns the folders.
    CompareSession(CompareSession&& other) noexcept;
    CompareSession& operator=(CompareSession&&) = delete;
    ~CompareSession();
};

// GITCOMPARE [<old> <new> [drawing path]]. On success out receives the session (replacing one it held); on
// failure out is untouched. An empty cancelled never cancels. The reply's folder is always empty.
WorkflowReply prepareCompare(Repository& repository, const std::vector<std::string>& words, std::string_view activePath,
                             double width, double height, std::unique_ptr<CompareSession>& out,
                             const std::function<bool()>& cancelled, const CompareLoaders& loaders);

class AsyncCompareLoader {
public:
    struct Request {
        std::filesystem::path root;
        std::vector<std::string> args;
        std::string activePath;
        double width = 0.0;
        double height = 0.0;
        std::uint64_t generation = 0;
    };

    struct Result {
        WorkflowReply reply;
        std::unique_ptr<CompareSession> session;  // set only when the reply is ok
    };

    struct Shared {
        explicit Shared(CompareLoaders l) : loaders(std::move(l)) {}

        std::mutex mutex;
        std::atomic<std::uint64_t> generation{0};
        std::optional<Request> pending;
        std::optional<Result> result;
        bool running = false;
        bool busy = false;
        std::condition_variable idle;  // signalled when running turns false
        const CompareLoaders loaders;  // fixed at construction, read by the worker without the mutex
    };

    explicit AsyncCompareLoader(CompareLoaders loaders = {});
    AsyncCompareLoader(const AsyncCompareLoader&) = delete;
    AsyncCompareLoader& operator=(const AsyncCompareLoader&) = delete;
    // Cancels without waiting; a worker still inside a load keeps the shared state alive and ends after it.
    ~AsyncCompareLoader();

    void start(std::filesystem::path root, std::vector<std::string> args, std::string activePath, double width,
               double height);
    void cancel();
    bool busy() const;
    std::optional<Result> take();
    // Blocks until no worker thread runs (a cancelled load finishes its current import first). Program end
    // calls cancel() then waitIdle(), so no load runs while static state is torn down.
    void waitIdle() const;

    static void worker(const std::shared_ptr<Shared>& shared);

private:
    std::shared_ptr<Shared> shared;
};

}  // namespace ov::orvagit
