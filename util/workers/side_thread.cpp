/*
 * Runs queued tasks one at a time, in the order given, on one background thread that starts on
 * demand. Producers, waiters and that thread share one queue, one lock and one condition variable.
 * Destruction lets the thread finish everything still queued, then joins it.
 */
#include "util/workers/side_thread.h"

namespace ov {

SideThread::~SideThread() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SideThread::start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
}

void SideThread::give(std::function<void()> task) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        tasks_.push_back(std::move(task));
    }
    if (thread_.joinable()) {
        changed_.notify_all();
        return;
    }
    try {
        thread_ = std::thread([this] { serve(); });
    } catch (...) {
        // Not left to be waited for by a thread that never came.
        const std::lock_guard<std::mutex> hold(lock_);
        tasks_.pop_back();
        throw;
    }
}

void SideThread::wait(std::size_t left) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return tasks_.size() <= left; });
}

bool SideThread::idle() {
    const std::lock_guard<std::mutex> hold(lock_);
    return tasks_.empty();
}

void SideThread::serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return !tasks_.empty() || stop_; });
        if (tasks_.empty()) return;
        // The task stays at the front while it runs unlocked, so wait(0) and idle() count it as
        // unfinished until it returns.
        std::function<void()>& task = tasks_.front();
        hold.unlock();
        task();
        hold.lock();
        tasks_.pop_front();
        changed_.notify_all();
    }
}

}  // namespace ov
