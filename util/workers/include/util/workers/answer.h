#pragma once
// Single calls on threads of their own: one whose answer the caller takes when it is ready (between events,
// or after work of its own), and one let go, which nobody waits for.

#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace ov {

// Starts `call` on a thread of its own. The future gives its result, or rethrows what it threw; destroying a
// future whose call still runs waits for it. std::system_error when no thread can be started.
template <class Call>
std::future<std::invoke_result_t<std::decay_t<Call>>> answerBeside(Call&& call) {
    return std::async(std::launch::async, std::forward<Call>(call));
}

// Runs `task` on a thread nobody joins: closing a file, freeing a large structure, waiting for a child. False
// when no thread can be started; the task is then dropped unrun and the caller does what it needs. The task
// must not throw.
bool letGo(std::function<void()> task);

}  // namespace ov
