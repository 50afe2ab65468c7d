#include "app/panels/https_transfer.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>

#include "lisp/sigpipe_guard.h"

namespace ov::ui_common::https {
namespace {

struct Sink {
    std::string* body;
    std::size_t cap;
};

// Taking fewer bytes than offered makes the library abort the transfer with a write error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    if (size != 0 && count > sink.cap / size) return 0;
    const std::size_t n = size * count;
    if (n > sink.cap - sink.body->size()) return 0;
    sink.body->append(data, n);
    return n;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Set by abortTransfers: every transfer in flight ends at its next look, none starts.
std::atomic<bool> aborting{false};

// The transfer on a multi handle of its own, so that an abort is seen within 50 ms instead of at the
// library's next progress call (up to a second of a stalled peer).
CURLcode perform(CURL* easy) {
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    CURLcode code = CURLE_FAILED_INIT;
    if (curl_multi_add_handle(multi, easy) == CURLM_OK) {
        for (;;) {
            if (aborting.load()) {
                code = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            if (running == 0) {
                int left = 0;
                while (const CURLMsg* m = curl_multi_info_read(multi, &left))
                    if (m->msg == CURLMSG_DONE) code = m->data.result;
                break;
            }
            if (curl_multi_poll(multi, nullptr, 0, 50, nullptr) != CURLM_OK) break;
        }
        curl_multi_remove_handle(multi, easy);
    }
    curl_multi_cleanup(multi);
    return code;
}

}  // namespace

void initGlobal() {
    aborting = false;
    curl_global_init(CURL_GLOBAL_ALL);
}

void abortTransfers() { aborting = true; }

void releaseGlobal() { curl_global_cleanup(); }

Transfer get(const std::string& url, std::string_view userAgent, std::size_t maxBody, const std::string& caFile) {
    Transfer out;
    if (url.rfind("https://", 0) != 0) return out;
    // The feeds fetch on two threads at once: the library must not flip the process's SIGPIPE disposition
    // around each transfer, so this thread blocks the signal itself and takes any that a closed peer raised,
    // up to the handle's cleanup.
    SigpipeGuard pipeGuard;
    pipeGuard.brokenPipe();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return out;
    CURL* h = handle.get();
    const std::string agent(userAgent);
    Sink sink{&out.body, maxBody};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 2500L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 4500L);
    // A name server that never answers would otherwise hold the transfer past its limit while the library
    // waits for its resolver thread (10 s with the C library's defaults); the thread is left to end alone.
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // Verification stays at the library's defaults (on); a test's own authority only replaces the store.
    if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    if (aborting.load()) return out;
    out.sent = true;
    const CURLcode code = perform(h);
    out.completed = code == CURLE_OK;
    if (!out.completed) {
        out.error = curl_easy_strerror(code);
        out.body.clear();  // a cut transfer's part is no answer
    }
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) out.status = status;
    return out;
}

}  // namespace ov::ui_common::https
