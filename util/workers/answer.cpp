/*
 * Starts a detached thread for a task and reports a failed start as false.
 */
#include "util/workers/answer.h"

#include <system_error>
#include <thread>

namespace ov {

bool letGo(std::function<void()> task) {
    try {
        std::thread(std::move(task)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace ov
