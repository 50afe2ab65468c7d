#pragma once
// The JSON-RPC 2.0 side of the tool server: one request line in, at most one reply line out. The wire
// server holds only settings fixed at construction; what changes lives in the service behind it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/service.h"
#include "util/json/json.h"

namespace ov::mcp {

inline constexpr const char* kVersion = "1.5.46r";
inline constexpr std::size_t kMaxFrameBytes = 4194304;  // 4 MiB
inline constexpr std::uint64_t kMaxFrameDepth = 32;
inline constexpr std::uint64_t kMaxFrameNodes = 200000;
inline constexpr std::size_t kMaxCommandInputs = 256;

class WireServer {
public:
    WireServer(Service& service, bool allowCommit, std::size_t maxFrameBytes,
               std::function<bool(std::string*)> writeback = {}, std::filesystem::path documentFile = {})
        : service(service),
          allowCommit(allowCommit),
          maxFrameBytes(maxFrameBytes),
          writeback(std::move(writeback)),
          documentFile(std::move(documentFile)) {}
    WireServer(const WireServer&) = delete;
    WireServer& operator=(const WireServer&) = delete;

    // The reply to one frame, without its line end, or nothing when the frame is not to be answered.
    std::optional<std::string> handleLine(std::string_view frame);

    std::string response(const json::Value& id, const json::Value& result) const;
    std::string errorResponse(const json::Value& id, int code, std::string_view message) const;
    // The same with the "id" member given as its JSON text, so that an id is answered exactly as it came.
    std::string responseWithIdText(std::string_view idText, const json::Value& result) const;
    std::string errorResponseWithIdText(std::string_view idText, int code, std::string_view message) const;
    static std::string oversizedFrameError(std::size_t limit);
    json::Value initializeResult(std::string_view requestedVersion) const;
    json::Value discoverResult() const;
    json::Value toolsList(bool modern) const;

    json::Value callTool(std::string_view name, const json::Value* arguments, bool modern,
                         const CallControl* control = nullptr);
    bool parseReadArguments(std::string_view name, const json::Value* arguments, ReadArguments& out,
                            std::string* error) const;
    bool parseInvocationInputs(std::string_view name, const json::Value* arguments, std::vector<InvocationInput>& out,
                               std::string* error) const;
    // The answer to a successful commit: the preview, and whether and where the drawing was saved.
    std::string committedText(std::uint64_t previewId) const;

    Service& service;
    const bool allowCommit;
    const std::size_t maxFrameBytes;
    // Saves the drawing after a commit; empty when writeback is off.
    const std::function<bool(std::string*)> writeback;
    // The served file as the answer to a commit names it; empty for a new drawing.
    const std::filesystem::path documentFile;
    // Writes one notification line (progress of a long call) to the client while a request is served;
    // notifications are dropped while it is empty.
    std::function<void(const std::string&)> notify;
    // While one stage of a tool call takes longer, its progress notice comes again this often.
    std::chrono::milliseconds progressInterval{1000};

    // Told of every frame as it arrives, possibly on another thread and while a request is served: a
    // "notifications/cancelled" for the tool call in progress stops it at its next stage, and a tool call
    // still waiting in line for which one came is dropped unanswered when its turn comes.
    void observeIncoming(std::string_view frame);

private:
    std::optional<std::string> dispatch(std::string_view frame, std::string& idText);
    std::optional<std::string> serveToolCall(const json::Value& params, const std::string& idText, bool modern);

    std::mutex callMutex_;
    std::string runningCall_;  // id of the tool call being served; empty between calls
    std::atomic<bool> cancelRunning_{false};
    // Ids of requests cancelled while not being served, oldest first: those still waiting in line, and late
    // cancels of requests already answered, which clients never reuse.
    static constexpr std::size_t kMaxRememberedCancels = 4096;
    std::deque<std::string> cancelledWaiting_;
};

// Serves newline-delimited frames until the input ends. They are read on a thread of their own, so that a
// cancellation is seen while a request is served, and served in order, each reply flushed before the next
// frame is served. Returns 0 when the input ended, 2 when it failed with a read error. Diagnostics (may be
// null) get the transport's notices.
int runLineTransport(std::istream& input, std::ostream& output, WireServer& server, std::ostream* diagnostics);

}  // namespace ov::mcp
