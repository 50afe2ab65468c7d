#pragma once
// Taking the result of a background task on the UI thread without waiting. A task that ended with an
// exception is not re-thrown into the event loop: the exception's text comes back as the failure, so the
// feature that started the task reports it and the loop and the open drawings go on.

#include <chrono>
#include <exception>
#include <future>
#include <string>

namespace ov::linux_ui {

enum class Harvest { Running, Value, Failed };

// Running: no task or not finished (the future is left alone). Value: *out holds the result. Failed: *error
// holds the exception's text. In both finished cases the future is consumed.
template <class T>
Harvest harvestFinished(std::future<T>& task, T* out, std::string* error) {
    if (!task.valid() || task.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return Harvest::Running;
    try {
        *out = task.get();
        return Harvest::Value;
    } catch (const std::exception& e) {
        *error = e.what();
    } catch (...) {
        *error = "unknown exception";
    }
    return Harvest::Failed;
}

}  // namespace ov::linux_ui
