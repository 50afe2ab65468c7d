#include "app/panels/https_transfer.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <type_traits>

#include "lisp/sigpipe_guard.h"

namespace ov::ui_common::https {
namespace {

// The library, opened at the first use instead of linked: it and the thirty libraries it needs took a third of
// the window's start before its first line ran, and the window uses it only after its first frame.
struct Library {
    CURLcode (*globalInit)(long) = nullptr;
    void (*globalCleanup)() = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    CURLM* (*multiInit)() = nullptr;
    CURLMcode (*multiCleanup)(CURLM*) = nullptr;
    CURLMcode (*multiAddHandle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multiRemoveHandle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multiPerform)(CURLM*, int*) = nullptr;
    CURLMcode (*multiPoll)(CURLM*, curl_waitfd[], unsigned, int, int*) = nullptr;
    CURLMsg* (*multiInfoRead)(CURLM*, int*) = nullptr;
    bool usable = false;

    Library() {
        // Never closed: its threads and handlers may outlive any caller.
        void* so = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!so) return;
        const auto take = [so](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(so, name));
            return fn != nullptr;
        };
        usable = take(globalInit, "curl_global_init") && take(globalCleanup, "curl_global_cleanup") &&
                 take(easyInit, "curl_easy_init") && take(easyCleanup, "curl_easy_cleanup") &&
                 take(easySetopt, "curl_easy_setopt") && take(easyGetinfo, "curl_easy_getinfo") &&
                 take(easyStrerror, "curl_easy_strerror") && take(multiInit, "curl_multi_init") &&
                 take(multiCleanup, "curl_multi_cleanup") && take(multiAddHandle, "curl_multi_add_handle") &&
                 take(multiRemoveHandle, "curl_multi_remove_handle") && take(multiPerform, "curl_multi_perform") &&
                 take(multiPoll, "curl_multi_poll") && take(multiInfoRead, "curl_multi_info_read");
    }
};

const Library& library() {
    static const Library opened;
    return opened;
}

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
    void operator()(CURL* handle) const { library().easyCleanup(handle); }
};

// Set by abortTransfers: every transfer in flight ends at its next look, none starts.
std::atomic<bool> aborting{false};

// The transfer on a multi handle of its own, so that an abort is seen within 50 ms instead of at the
// library's next progress call (up to a second of a stalled peer).
CURLcode perform(const Library& lib, CURL* easy) {
    CURLM* multi = lib.multiInit();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    CURLcode code = CURLE_FAILED_INIT;
    if (lib.multiAddHandle(multi, easy) == CURLM_OK) {
        for (;;) {
            if (aborting.load()) {
                code = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int running = 0;
            if (lib.multiPerform(multi, &running) != CURLM_OK) break;
            if (running == 0) {
                int left = 0;
                while (const CURLMsg* m = lib.multiInfoRead(multi, &left))
                    if (m->msg == CURLMSG_DONE) code = m->data.result;
                break;
            }
            if (lib.multiPoll(multi, nullptr, 0, 50, nullptr) != CURLM_OK) break;
        }
        lib.multiRemoveHandle(multi, easy);
    }
    lib.multiCleanup(multi);
    return code;
}

}  // namespace

void initGlobal() {
    aborting = false;
    if (library().usable) library().globalInit(CURL_GLOBAL_ALL);
}

void abortTransfers() { aborting = true; }

void releaseGlobal() {
    if (library().usable) library().globalCleanup();
}

Transfer get(const std::string& url, std::string_view userAgent, std::size_t maxBody, const std::string& caFile) {
    Transfer out;
    if (url.rfind("https://", 0) != 0) return out;
    const Library& lib = library();
    if (!lib.usable) {
        out.error = "HTTPS library (libcurl.so.4) unavailable";
        return out;
    }
    // The feeds fetch on two threads at once: the library must not flip the process's SIGPIPE disposition
    // around each transfer, so this thread blocks the signal itself and takes any that a closed peer raised,
    // up to the handle's cleanup.
    SigpipeGuard pipeGuard;
    pipeGuard.brokenPipe();
    std::unique_ptr<CURL, EasyDeleter> handle(lib.easyInit());
    if (!handle) return out;
    CURL* h = handle.get();
    const std::string agent(userAgent);
    Sink sink{&out.body, maxBody};
    lib.easySetopt(h, CURLOPT_URL, url.c_str());
    lib.easySetopt(h, CURLOPT_PROTOCOLS_STR, "https");
    lib.easySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    lib.easySetopt(h, CURLOPT_CONNECTTIMEOUT_MS, 2500L);
    lib.easySetopt(h, CURLOPT_TIMEOUT_MS, 4500L);
    // A name server that never answers would otherwise hold the transfer past its limit while the library
    // waits for its resolver thread (10 s with the C library's defaults); the thread is left to end alone.
    lib.easySetopt(h, CURLOPT_QUICK_EXIT, 1L);
    lib.easySetopt(h, CURLOPT_NOSIGNAL, 1L);
    lib.easySetopt(h, CURLOPT_USERAGENT, agent.c_str());
    lib.easySetopt(h, CURLOPT_WRITEFUNCTION, &collect);
    lib.easySetopt(h, CURLOPT_WRITEDATA, &sink);
    // Verification stays at the library's defaults (on); a test's own authority only replaces the store.
    if (!caFile.empty()) lib.easySetopt(h, CURLOPT_CAINFO, caFile.c_str());
    if (aborting.load()) return out;
    out.sent = true;
    const CURLcode code = perform(lib, h);
    out.completed = code == CURLE_OK;
    if (!out.completed) {
        out.error = lib.easyStrerror(code);
        out.body.clear();  // a cut transfer's part is no answer
    }
    long status = 0;
    if (lib.easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) out.status = status;
    return out;
}

}  // namespace ov::ui_common::https
