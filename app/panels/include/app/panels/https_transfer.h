#pragma once
// One HTTPS GET through libcurl, as the notice feed and the update check make it: https only, no redirect
// followed, 2.5 s to connect and 4.5 s in all, the peer's certificate and host name always verified, and a
// body cap that aborts the transfer when it would be passed.

#include <cstddef>
#include <string>
#include <string_view>

namespace ov::ui_common::https {

struct Transfer {
    bool sent = false;       // a transfer was attempted (a refused address is never sent)
    bool completed = false;  // the library reported success
    long status = 0;         // the HTTP response code, 0 when none arrived
    std::string body;        // at most the cap
    std::string error;       // the library's reason when not completed
};

// What the feeds take as an answer: a completed 200 with a body.
inline bool answered(const Transfer& t) { return t.completed && t.status == 200 && !t.body.empty(); }

// The process-wide library state: set up once before the first transfer, released once after the last one
// ended. Both are counted by the library, so a pair per user is safe.
void initGlobal();
void releaseGlobal();
// Ends every transfer in flight within 50 ms (not completed, the library's "aborted" reason) and refuses new
// ones unsent until the next initGlobal: a quit then never waits for a stalled peer.
void abortTransfers();

// The GET. caFile replaces the system's certificate store and is meant for tests with their own authority;
// the program passes none. A URL that does not start with "https://" is refused unsent.
Transfer get(const std::string& url, std::string_view userAgent, std::size_t maxBody, const std::string& caFile = {});

}  // namespace ov::ui_common::https
