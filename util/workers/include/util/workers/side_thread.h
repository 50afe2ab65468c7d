#pragma once
// One thread for the tasks given to it, run one at a time in the order given: kept for a whole job (a load, a
// painting) that hands it many short tasks, where starting a thread for each would cost more than the task's
// wait. The thread ends once the tasks given before destruction have run.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ov {

class SideThread {
public:
    SideThread() = default;
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;
    ~SideThread();

    // The thread, before any task is given; std::system_error when none can be started.
    void start();
    bool started() const { return thread_.joinable(); }
    // Runs the task on the thread after those given before, starting the thread first if need be (then
    // std::system_error when none can be started, and the task is dropped). The task must not throw.
    void give(std::function<void()> task);
    // Until no more than `left` of the tasks given are still to run or running.
    void wait(std::size_t left = 0);
    // Whether every task given has run.
    bool idle();

private:
    void serve();

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;  // the first one is running
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace ov
