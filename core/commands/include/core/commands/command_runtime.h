#pragma once
// The command state machine of one document: one active command at a numbered step, fed typed lines,
// clicked points and picked objects, answering every call with a CommandReply. Hosts read and write the
// plain members directly; one thread drives a runtime at a time.
//
// Commands never throw to their host. An exception raised below a command (store limits, allocation) is
// turned into a failed reply: the runtime's own state goes back to what it was before the call, and the
// document loses the entities and block instances the call created and gets its selection and line anchor
// back. Command steps therefore make any other document change only after their last operation that can
// throw.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/commands/command_reply.h"
#include "core/commands/snapshot_vector.h"
#include "core/compute/compute_scheduler.h"
#include "core/compute/solar_context.h"
#include "core/document/document_state.h"
#include "core/geometry/dimension_graphics.h"
#include "core/geometry/entity.h"
#include "core/geometry/types.h"
#include "core/interaction/grid_snap.h"

namespace ov {

struct Document;
class CommandHandlerTable;
struct CommandHandler;

// The runtime's data, apart from its document and scheduler, so a call that ends in an exception can put it
// back with one assignment. The lists that grow with the input share storage with their snapshot, so taking
// one costs the same however long a drawing chain has grown. Members marked "reset" return to their initial value when
// a command ends.
struct CommandRuntimeState {
    compute::SolarContext sunContext;
    bool shadowsEnabled = false;
    bool solarMode = false;
    std::uint64_t solarRevision = 0;  // bumped on every successful sun or solar change

    int active = 0;                      // reset; 1 exactly while activeCommand is not empty
    std::string activeCommand;           // reset
    std::string lastStartedCommand;      // the Space key restarts it
    std::string previousStartedCommand;  // for the transition statistics
    std::string prompt = "Command:";     // reset
    SnapshotText detailedLine;           // reset; the command as entered, name and accepted tokens
    SnapshotText repeatLine;             // the last completed detailedLine, the command as entered
    int step = 0;                        // reset

    SnapshotVector<Vec2> points;                                      // reset
    SnapshotVector<std::uint64_t> createdIds;                         // reset
    SnapshotVector<PolylineVertex> polylineVertices;                  // reset
    SnapshotVector<std::optional<GridTopologyPoint>> pointGridSnaps;  // reset; parallel to points (LINE)
    bool leakUseAllWalls = false;                                     // reset
    SnapshotVector<DwgSemanticSelectionRef> semanticSelection;        // reset
    bool polylineArcMode = false;                                     // reset
    bool polylineWidthPending = false;                                // reset
    double polylineWidth = 0.0;                                       // reset
    Vec2 arcThroughPoint;                                             // meaningful while arcThroughSet
    bool arcThroughSet = false;                                       // reset
    SnapshotVector<std::uint64_t> selectedIds;                        // reset
    SnapshotVector<std::uint64_t> selectedInstances;                  // reset
    SnapshotVector<double> numbers;                                   // reset
    std::optional<Aabb2> stretchWindow;                               // reset
    std::optional<Vec2> stretchCorner;                                // reset
    std::uint64_t copyCount = 0;                                      // reset
    SnapshotVector<std::string> words;                                // reset
    std::string pendingText;                                          // reset
    std::optional<Vec2> lastPoint;                                    // base of "@" input and of direct distance entry
    std::optional<Vec2> cursorPoint;                                  // the snapped pointer, written by the GUI
    // Set by a GUI whose pointer point may still be unsnapped (its snap search gave way to waiting input):
    // called before a command reads the pointer, so that cursorNow() gives the snapped point.
    std::function<void()> settleCursor;
    std::optional<Vec2> pickPoint;                   // reset; only during entity()
    SnapshotVector<std::optional<Vec2>> pickPoints;  // reset
    std::unordered_map<std::string, double> numericMemory{{"FILLET.radius", 1.0}};
    std::string pendingOption;      // reset
    std::uint64_t targetCount = 0;  // reset
    bool filletTrim = true;
    bool filletJoin = false;  // never true while filletTrim is false
    double displayDpi = 96.0;
    std::optional<GridTopologyPoint> clickGridSnap;    // reset; only during point()
    std::optional<GridTopologyPoint> chainGridAnchor;  // reset
    std::optional<GridTopologyPoint> lastGridSnap;     // reset

protected:
    // The tokens behind detailedLine, name first.
    SnapshotVector<std::string> detailedTokens_;
    // Set when a step read a point beyond the drawing's range; the refusal then says so.
    mutable bool pointOutOfRange_ = false;
};

class CommandRuntime : public CommandRuntimeState {
public:
    // Uses the command handlers of this build.
    explicit CommandRuntime(Document& document);
    // Uses the given handlers, which must outlive the runtime.
    CommandRuntime(Document& document, const CommandHandlerTable& handlers);
    CommandRuntime(const CommandRuntime&) = delete;
    CommandRuntime& operator=(const CommandRuntime&) = delete;

    Document& document;
    compute::ComputeScheduler computeScheduler{compute::PerformanceMode::AUTO};

    // Host entry points.
    CommandReply submit(const std::string& line);
    CommandReply point(Vec2 p, std::optional<GridTopologyPoint> snap = std::nullopt);
    CommandReply acceptLineCursorPoint();
    CommandReply entity(std::uint64_t id, std::optional<Vec2> at = std::nullopt);
    CommandReply block(std::uint64_t instanceId);
    CommandReply semantic(const DwgSemanticSelectionRef& ref);
    CommandReply spaceShortcut();
    CommandReply undoDrawingStep(bool recordUndo);
    CommandReply cancel();
    CommandReply start(std::string name);
    // One token for the active command's step, timed for the command statistics.
    CommandReply token(const std::string& text);

    // Ending a command.
    CommandReply finish(const std::string& message, bool changed);
    CommandReply fail(const std::string& message) const;
    // Ends a host-action command at once with its action code; the command is kept for repeat.
    CommandReply actionReply(CommandAction action, const std::string& message);
    // An immediate command whose work failed: the runtime goes idle first, then the failed reply.
    CommandReply failImmediate(const std::string& message);

    // Numeric memory of the current step.
    std::string numericMemoryKey() const;
    std::optional<double> previousNumeric() const;
    void rememberNumeric(double value);
    std::string previousNumericText() const;

    // What the current step wants, for hosts adapting their input.
    int inputRole() const;  // 0 command input, 1 a name, 2 free text
    std::optional<Vec2> previewAnchor() const;
    bool expectsEntitySelection() const;
    bool acceptsBlockSelection() const;
    // The current step takes the rest of a line, blanks included, as one answer.
    bool wantsFreeText() const;
    // The rubber band from the collected points to the cursor; empty when there is nothing to show.
    std::vector<Vec2> previewPath(Vec2 cursor, std::optional<GridTopologyPoint> cursorSnap) const;
    // The dimension DIM or DIMANGLE would place at the cursor, drawn as it will be; none before its objects
    // are chosen.
    std::optional<DimensionGraphics> previewDimension(Vec2 cursor) const;

    void recordDetailedToken(const std::string& token);
    void commitDetailedCommand();
    // The command as entered starts over at its name, for a step that drops everything gathered so far.
    void restartDetailedCommand();
    void setPrompt();

    // Readers for command steps. parsePoint adds direct distance entry to CommandParser::point; the finite
    // forms refuse infinities and NaN so that no such value reaches the drawing, and finitePoint refuses
    // points beyond orvaround::kCoordinateLimit.
    // cursorPoint as a command reads it, after settleCursor.
    std::optional<Vec2> cursorNow() const;
    std::optional<Vec2> parsePoint(const std::string& text) const;
    std::optional<Vec2> finitePoint(const std::string& text) const;
    static std::optional<double> finiteNumber(const std::string& text);

    // The selection step: makes the command hold at least one entity or block instance.
    bool ensureSelectionFromToken(const std::string& token);

private:
    struct TokenLine {
        std::vector<std::string> tokens;
        // The typed line and where each token begins in it; without them a token is its own free text.
        const std::string* typed = nullptr;
        std::vector<std::size_t> starts;
        // The line from token k on, as one free-text answer.
        std::string freeTextAt(std::size_t k) const;
    };

    CommandReply guarded(const std::function<CommandReply()>& body);
    void resetCommandState();
    void setRepeat(const SnapshotText& line);
    void cutDetailed(std::size_t lineLength, std::size_t tokenCount);
    CommandReply submitTokens(const TokenLine& line, const std::string& text);
    CommandReply feedTokens(const TokenLine& line, std::size_t from);
    CommandReply replayRepeat();
    std::optional<CommandReply> wholeLineForm(const TokenLine& line, const std::string& typed);
    CommandReply startChecked(std::string name);
    CommandReply openCommand(const std::string& name, const CommandHandler& handler);

    const CommandHandlerTable* handlers_;
    int callDepth_ = 0;
};

// Yes/no option words: 1 Y YES ON TRUE and 0 N NO OFF FALSE, any case; anything else is no answer.
std::optional<bool> yesNoOption(const std::string& text);

}  // namespace ov
