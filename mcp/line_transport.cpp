// Newline-delimited JSON-RPC over a byte stream: frames cut at line feeds under the frame limit by a reading
// thread, which also passes on cancellations at once, and served in order on the calling thread, each answered
// with one flushed line before the next is served; a long tool call writes its progress lines meanwhile.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <istream>
#include <mutex>
#include <ostream>
#include <streambuf>

#include "json_builders.h"
#include "mcp/wire_server.h"
#include "util/workers/side_thread.h"

namespace ov::mcp {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the string literal at `at` (its opening quote) up to its closing quote; `decoded`, when given,
// receives its characters, with every escape other than one of an ASCII letter or digit as byte 0x80 (a key
// holding one names no member looked up here).
void readString(std::string_view text, std::size_t& at, std::string* decoded) {
    ++at;
    while (at < text.size()) {
        const char c = text[at++];
        if (c == '"') return;
        if (c != '\\') {
            if (decoded) decoded->push_back(c);
            continue;
        }
        const char e = at < text.size() ? text[at++] : '\0';
        if (e != 'u') {
            if (decoded) decoded->push_back('\x80');
            continue;
        }
        unsigned code = 0;
        for (int k = 0; k < 4 && at < text.size(); ++k, ++at) {
            const char h = text[at];
            code = code * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        if (decoded)
            decoded->push_back(code < 0x80 && std::isalnum(static_cast<int>(code)) ? static_cast<char>(code) : '\x80');
    }
}

// The text of a top-level member's value exactly as the frame writes it, in a frame that parsed as one JSON
// object (so its keys are unique).
std::optional<std::string_view> memberText(std::string_view frame, std::string_view key) {
    std::size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < frame.size() && isBlank(frame[at])) ++at;
    };
    skipBlanks();
    if (at >= frame.size() || frame[at] != '{') return std::nullopt;
    ++at;
    for (;;) {
        skipBlanks();
        if (at >= frame.size() || frame[at] != '"') return std::nullopt;
        std::string name;
        readString(frame, at, &name);
        skipBlanks();
        ++at;  // the colon
        skipBlanks();
        const std::size_t start = at;
        if (at < frame.size() && frame[at] == '"') {
            readString(frame, at, nullptr);
        } else if (at < frame.size() && (frame[at] == '{' || frame[at] == '[')) {
            int depth = 0;
            do {
                const char c = frame[at];
                if (c == '"') {
                    readString(frame, at, nullptr);
                    continue;
                }
                if (c == '{' || c == '[') ++depth;
                if (c == '}' || c == ']') --depth;
                ++at;
            } while (depth > 0 && at < frame.size());
        } else {
            while (at < frame.size() && frame[at] != ',' && frame[at] != '}' && !isBlank(frame[at])) ++at;
        }
        if (name == key) return frame.substr(start, at - start);
        skipBlanks();
        if (at >= frame.size() || frame[at] != ',') return std::nullopt;
        ++at;
    }
}

// The reply's id as JSON text: a number exactly as the request wrote it (as a double, ids above 2^53 would
// come back altered and two requests could share a reply id), any other id as the writer writes it.
std::string idTextOf(std::string_view frame, const json::Value& id) {
    if (id.is<double>())
        if (const std::optional<std::string_view> text = memberText(frame, "id")) return std::string(*text);
    return json::stringify(id);
}

}  // namespace

std::optional<std::string> WireServer::handleLine(std::string_view frame) {
    std::string idText = "null";  // until the request's own id is known to be usable
    try {
        return dispatch(frame, idText);
    } catch (const std::exception& e) {
        // One request failing below the tools (memory, a store limit) must not end the server.
        return errorResponseWithIdText(idText, -32603, std::string("Internal error: ") + e.what());
    } catch (...) {
        return errorResponseWithIdText(idText, -32603, "Internal error: unknown exception");
    }
}

std::optional<std::string> WireServer::dispatch(std::string_view frame, std::string& replyId) {
    if (frame.size() > maxFrameBytes) return oversizedFrameError(maxFrameBytes);
    json::Value request;
    std::string parseError;
    if (!json::parse(frame, request, &parseError, json::ParseLimits{maxFrameBytes, kMaxFrameDepth, kMaxFrameNodes}))
        return errorResponse(nullptr, -32700, "Parse error: " + parseError);
    if (!request.is<json::Object>()) return errorResponse(nullptr, -32600, "Invalid Request");

    const std::optional<std::string_view> jsonrpc = json::stringMember(request, "jsonrpc");
    const std::optional<std::string_view> method = json::stringMember(request, "method");
    const json::Value* id = request.get("id");
    if (jsonrpc != "2.0" || !method) {
        if (id) return errorResponseWithIdText(idTextOf(frame, *id), -32600, "Invalid Request");
        return std::nullopt;
    }
    if (id && (id->is<bool>() || id->is<json::Array>() || id->is<json::Object>()))
        return errorResponse(nullptr, -32600, "Invalid Request id");
    const bool modern = isModernRequest(*method, request);

    if (*method == "notifications/initialized" || *method == "notifications/cancelled") return std::nullopt;
    if (!id) return std::nullopt;  // notifications are never answered, nor executed
    replyId = idTextOf(frame, *id);
    const std::string& idText = replyId;

    const json::Value* params = request.get("params");
    if (*method == "initialize") {
        std::string_view requested = "2025-11-25";
        if (params && params->is<json::Object>())
            if (const auto version = json::stringMember(*params, "protocolVersion")) requested = *version;
        return responseWithIdText(idText, initializeResult(requested));
    }
    if (*method == "ping")
        return responseWithIdText(idText,
                                  modern ? obj({{"resultType", "complete"}, {"_meta", modernMeta()}}) : obj({}));
    if (*method == "tools/list") return responseWithIdText(idText, toolsList(modern));
    if (*method == "tools/call") {
        if (!params || !params->is<json::Object>())
            return errorResponseWithIdText(idText, -32602, "tools/call requires params object");
        const std::optional<std::string_view> name = json::stringMember(*params, "name");
        if (!name) return errorResponseWithIdText(idText, -32602, "tools/call requires params.name");
        const json::Value* arguments = params->get("arguments");
        if (arguments && !arguments->is<json::Object>())
            return errorResponseWithIdText(idText, -32602, "tools/call arguments must be an object");
        return serveToolCall(*params, idText, modern);
    }
    if (*method == "server/discover") return responseWithIdText(idText, discoverResult());
    return errorResponseWithIdText(idText, -32601, "Method not found");
}

namespace {

// The progress notices of one tool call: one at each stage and, while a stage takes long, one again every
// interval with the stage's message, so that the client hears from the call all through it. Progress must rise
// with every notice: those within a stage lie between its number and the next stage's.
class ProgressNotices {
public:
    ProgressNotices(const std::function<void(const std::string&)>& send, std::string token,
                    const std::atomic<bool>& cancelled, std::chrono::milliseconds interval)
        : send_(send), token_(std::move(token)), cancelled_(cancelled), interval_(interval) {
        beat_.give([this] { beat(); });
    }
    ~ProgressNotices() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        wake_.notify_one();
        beat_.wait();
    }
    ProgressNotices(const ProgressNotices&) = delete;
    ProgressNotices& operator=(const ProgressNotices&) = delete;

    void stage(std::uint64_t done, std::uint64_t total, std::string_view next) {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ = done;
        total_ = total;
        next_ = std::string(next);
        beats_ = 0;
        write(static_cast<double>(done));
        wake_.notify_one();
    }

private:
    // Under the lock; a call the client gave up on tells it nothing more.
    void write(double progress) {
        if (cancelled_.load()) return;
        last_ = std::chrono::steady_clock::now();
        started_ = true;
        send_("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":{\"message\":" +
              json::escape(next_) + ",\"progress\":" + json::stringify(json::Value(progress)) +
              ",\"progressToken\":" + token_ + ",\"total\":" + std::to_string(total_) + "}}");
    }
    void beat() {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return ended_ || started_; });
        // Each wait ends an interval after the last notice, which a stage may have moved on meanwhile.
        while (!wake_.wait_until(lock, last_ + interval_, [this] { return ended_; }))
            if (std::chrono::steady_clock::now() >= last_ + interval_) {
                ++beats_;
                write(static_cast<double>(done_) + static_cast<double>(beats_) / static_cast<double>(beats_ + 1));
            }
    }

    const std::function<void(const std::string&)>& send_;
    const std::string token_;
    const std::atomic<bool>& cancelled_;
    const std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false, started_ = false;
    std::uint64_t done_ = 0, total_ = 0, beats_ = 0;
    std::string next_;
    std::chrono::steady_clock::time_point last_;
    SideThread beat_;  // last: it ends before the members the beat reads
};

}  // namespace

std::optional<std::string> WireServer::serveToolCall(const json::Value& params, const std::string& idText,
                                                     bool modern) {
    {
        const std::lock_guard<std::mutex> lock(callMutex_);
        // Its client gave it up while it waited: it is not run, and not answered.
        if (const auto it = std::find(cancelledWaiting_.begin(), cancelledWaiting_.end(), idText);
            it != cancelledWaiting_.end()) {
            cancelledWaiting_.erase(it);
            return std::nullopt;
        }
        runningCall_ = idText;
        cancelRunning_.store(false);
    }
    struct Served {
        WireServer& server;
        ~Served() {
            const std::lock_guard<std::mutex> lock(server.callMutex_);
            server.runningCall_.clear();
        }
    } served{*this};

    CallControl control;
    control.cancelled = &cancelRunning_;
    const json::Value* meta = params.get("_meta");
    const json::Value* token = meta ? meta->get("progressToken") : nullptr;
    std::optional<ProgressNotices> notices;
    if (token && notify && (token->is<std::string>() || token->is<double>())) {
        notices.emplace(notify, json::stringify(*token), cancelRunning_, progressInterval);
        control.progress = [&notices](std::uint64_t done, std::uint64_t total, std::string_view next) {
            notices->stage(done, total, next);
        };
    }
    const json::Value result = callTool(*json::stringMember(params, "name"), params.get("arguments"), modern, &control);
    // The client gave the call up and expects no answer to it.
    if (result.get("isError") && cancelRunning_.load()) {
        const json::Array* content = result.get("content")->as<json::Array>();
        if (content && !content->empty() && json::stringMember(content->front(), "text") == kCallCancelled)
            return std::nullopt;
    }
    return responseWithIdText(idText, result);
}

void WireServer::observeIncoming(std::string_view frame) {
    if (frame.size() > maxFrameBytes || frame.find("notifications/cancelled") == std::string_view::npos) return;
    json::Value notice;
    if (!json::parse(frame, notice, nullptr, json::ParseLimits{maxFrameBytes, kMaxFrameDepth, kMaxFrameNodes})) return;
    if (json::stringMember(notice, "method") != "notifications/cancelled") return;
    const json::Value* params = notice.get("params");
    const json::Value* id = params ? params->get("requestId") : nullptr;
    if (!id || !(id->is<std::string>() || id->is<double>())) return;
    const std::string idText = json::stringify(*id);
    const std::lock_guard<std::mutex> lock(callMutex_);
    if (!runningCall_.empty() && runningCall_ == idText) {
        cancelRunning_.store(true);
    } else if (std::find(cancelledWaiting_.begin(), cancelledWaiting_.end(), idText) == cancelledWaiting_.end()) {
        cancelledWaiting_.push_back(idText);
        if (cancelledWaiting_.size() > kMaxRememberedCancels) cancelledWaiting_.pop_front();
    }
}

namespace {

// Frames on their way from the reading thread to the serving one. The reader waits while what is queued
// passes the frame limit, so memory stays bounded however fast a client writes.
class FrameQueue {
public:
    explicit FrameQueue(std::size_t limit) : limit_(limit) {}

    // An oversized frame is queued as a marker without its bytes.
    void push(std::string frame, bool oversized) {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return frames_.empty() || bytes_ <= limit_; });
        bytes_ += frame.size();
        frames_.push_back({std::move(frame), oversized});
        ready_.notify_one();
    }
    void end() {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        ready_.notify_one();
    }
    // The next frame, or nothing once the input ended and every frame was taken.
    bool pop(std::string& frame, bool& oversized) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return !frames_.empty() || ended_; });
        if (frames_.empty()) return false;
        frame = std::move(frames_.front().text);
        oversized = frames_.front().oversized;
        frames_.pop_front();
        bytes_ -= frame.size();
        room_.notify_one();
        return true;
    }

private:
    struct Frame {
        std::string text;
        bool oversized = false;
    };
    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Frame> frames_;
    std::size_t bytes_ = 0;
    bool ended_ = false;
};

// Cuts the input into frames at line feeds: carriage returns dropped, a line longer than the limit replaced
// by an oversized marker, a last line without its line feed finished at the end of the input.
void readFrames(std::istream& input, WireServer& server, FrameQueue& queue) {
    std::string line;
    line.reserve(4096);
    bool overflow = false;
    const auto finishFrame = [&] {
        if (overflow) {
            queue.push({}, true);
        } else if (!line.empty()) {
            server.observeIncoming(line);
            queue.push(std::move(line), false);
            line = std::string();
            line.reserve(4096);
        }
        overflow = false;
    };
    std::streambuf* buffer = input.good() ? input.rdbuf() : nullptr;
    while (buffer) {
        int c;
        try {
            c = buffer->sbumpc();
        } catch (...) {
            // What istream::get does with a throwing buffer: the stream goes bad.
            input.setstate(std::ios::badbit);
            break;
        }
        if (c == std::char_traits<char>::eof()) {
            input.setstate(std::ios::eofbit);
            break;
        }
        if (c == '\r') continue;
        if (c == '\n') {
            finishFrame();
            continue;
        }
        if (overflow) continue;
        if (line.size() < server.maxFrameBytes) {
            line.push_back(static_cast<char>(c));
        } else {
            overflow = true;
            line.clear();
        }
    }
    if (overflow || !line.empty()) finishFrame();
    queue.end();
}

}  // namespace

int runLineTransport(std::istream& input, std::ostream& output, WireServer& server, std::ostream* diagnostics) {
    FrameQueue queue(server.maxFrameBytes);
    SideThread reader;
    reader.give([&] { readFrames(input, server, queue); });
    server.notify = [&output](const std::string& line) {
        output << line << '\n';
        output.flush();
    };
    std::string frame;
    bool oversized = false;
    while (queue.pop(frame, oversized)) {
        if (oversized) {
            output << WireServer::oversizedFrameError(server.maxFrameBytes) << '\n';
            output.flush();
            if (diagnostics) *diagnostics << "Orvaline MCP: rejected oversized frame\n";
        } else if (const std::optional<std::string> reply = server.handleLine(frame)) {
            output << *reply << '\n';
            output.flush();
        }
    }
    server.notify = nullptr;
    reader.wait();
    return input.bad() ? 2 : 0;
}

}  // namespace ov::mcp
