/*
 * Runs worker threads and the queue of calls they hand to the main thread. A worker's Call or Post
 * enqueues a Pending and wakes both the queued_ condition and an optional GUI hook. The main
 * thread takes the whole queue in Drain, runs each entry, and marks Call entries done under the
 * mutex so that the blocked worker returns. CThread keeps started, suspended, terminated and
 * finished flags, and its waits share one mutex and condition variable that Start and Terminate
 * notify. WaitFor on the main thread drains calls while it waits, and Run wakes that loop when
 * Execute returns.
 */
#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tarvix {

namespace {
// It is set only at the start of Run, so it marks the threads that run some CThread's Execute.
thread_local bool t_onWorker = false;
} // namespace

MainThreadCalls& MainThreadCalls::Instance() {
    static MainThreadCalls calls;
    return calls;
}

MainThreadCalls::~MainThreadCalls() {
    // Only posted entries belong to the queue; a Call entry lives on its caller's stack.
    for (Pending* p : queue_)
        if (p->posted)
            delete p;
}

void MainThreadCalls::Enqueue(Pending* pending) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(pending);
        // The hook is copied under the lock and called outside it, so it runs without mutex_ held.
        hook = wakeHook_;
    }
    queued_.notify_all();
    if (hook)
        hook();
}

void MainThreadCalls::Post(std::function<void()> fn) {
    Enqueue(new Pending{std::move(fn), nullptr, false, true});
}

void MainThreadCalls::Call(std::function<void()> fn) {
    // The entry lives on this stack; Drain sets done under the mutex, and the wait below returns
    // only after that.
    Pending pending{std::move(fn), nullptr, false, false};
    Enqueue(&pending);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return pending.done; });
    if (pending.error)
        std::rethrow_exception(pending.error);
}

int MainThreadCalls::Drain() {
    std::deque<Pending*> batch;
    {
        std::lock_guard lock(mutex_);
        // Swapping takes the whole queue at once so that the calls run without the lock held;
        // calls queued meanwhile wait for the next Drain.
        batch.swap(queue_);
    }
    for (Pending* p : batch) {
        if (p->posted) {
            try {
                p->fn();
            } catch (const std::exception& e) {
                spdlog::error("main thread: a posted call failed: {}", e.what());
            } catch (...) {
                spdlog::error("main thread: a posted call failed");
            }
            // Posted entries were allocated by Post and are freed here after running.
            delete p;
            continue;
        }
        try {
            p->fn();
        } catch (...) {
            p->error = std::current_exception();
        }
        // Mark done one by one: the worker's Pending lives on its stack and
        // may vanish as soon as it sees done.
        std::lock_guard lock(mutex_);
        p->done = true;
    }
    // One notify covers the whole batch, since each waiter checks its own done flag.
    if (!batch.empty())
        finished_.notify_all();
    return static_cast<int>(batch.size());
}

void MainThreadCalls::WaitAndDrain(uint64_t seenWakes, uint32_t timeoutMs) {
    {
        std::unique_lock lock(mutex_);
        // The wake count lets Wake, e.g. from a thread that finished, end the wait even when the
        // queue is empty.
        queued_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return !queue_.empty() || wakes_ != seenWakes; });
    }
    Drain();
}

uint64_t MainThreadCalls::WakeCount() const {
    std::lock_guard lock(mutex_);
    return wakes_;
}

void MainThreadCalls::Wake() {
    {
        std::lock_guard lock(mutex_);
        ++wakes_;
    }
    queued_.notify_all();
}

void MainThreadCalls::SetWakeHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    wakeHook_ = std::move(hook);
}

CThread::CThread() = default;

CThread::~CThread() {
    // Owners terminate and wait before deleting; this only guards against a
    // forgotten wait so that the process does not abort on a joinable thread.
    if (thread_.joinable()) {
        Terminate();
        WaitFor();
    }
}

void CThread::Start() {
    // The exchange lets only the first Start create the thread; later calls resume a suspended
    // one.
    if (!started_.exchange(true)) {
        suspended_ = false;
        // spdlog builds its logger registry on first use, behind a guard inside
        // its own shared library that ThreadSanitizer cannot see. Build it here,
        // before the thread exists, so the first log lines of two new threads
        // are not reported as a race.
        (void)spdlog::default_logger_raw();
        // The lambda captures this, so the object has to outlive the thread; WaitFor joins it.
        thread_ = std::thread([this] { Run(); });
        return;
    }
    {
        std::lock_guard lock(wakeMutex_);
        // The flag changes under wakeMutex_ so that a waiter cannot check it and then miss the
        // notify.
        suspended_ = false;
    }
    wake_.notify_all();
}

void CThread::Suspend() {
    std::lock_guard lock(wakeMutex_);
    suspended_ = true;
}

void CThread::Terminate() {
    {
        std::lock_guard lock(wakeMutex_);
        terminated_ = true;
    }
    wake_.notify_all();
}

void CThread::WaitFor() {
    if (!started_.load()) {
        // A thread that never started has nothing to wait for, so it is marked finished.
        finished_ = true;
        return;
    }
    // Only a non-worker thread drains calls; a worker waiting for another worker just joins.
    if (!t_onWorker) {
        MainThreadCalls& calls = MainThreadCalls::Instance();
        uint64_t seen = calls.WakeCount();
        while (!finished_.load()) {
            // The loop drains at least every 50 ms; reading the count again after each pass keeps
            // an earlier Wake from ending every later wait at once.
            calls.WaitAndDrain(seen, 50);
            seen = calls.WakeCount();
        }
    }
    // A thread calling WaitFor on itself skips the join, which would otherwise fail with a
    // deadlock error.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void CThread::Synchronize(const std::function<void()>& fn) {
    if (!t_onWorker) {
        fn();
        return;
    }
    MainThreadCalls::Instance().Call(fn);
}

void CThread::Post(std::function<void()> fn) {
    if (!t_onWorker) {
        fn();
        return;
    }
    MainThreadCalls::Instance().Post(std::move(fn));
}

bool CThread::OnWorkerThread() {
    return t_onWorker;
}

void CThread::WaitWhileSuspended() {
    std::unique_lock lock(wakeMutex_);
    wake_.wait(lock, [this] { return !suspended_.load() || terminated_.load(); });
}

bool CThread::SleepFor(uint32_t ms) {
    std::unique_lock lock(wakeMutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return terminated_.load(); });
    // It returns false when woken by Terminate, so a loop can test the result directly.
    return !terminated_.load();
}

bool CThread::SleepToNextMultipleOf(std::chrono::microseconds period) {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now().time_since_epoch();
    const auto step = std::chrono::duration_cast<Clock::duration>(period);
    // The clock is rounded up to the next multiple: with a 100 ms step at 1234 ms since the epoch,
    // next is 1300 ms.
    const Clock::time_point next((now / step + 1) * step);
    std::unique_lock lock(wakeMutex_);
    wake_.wait_until(lock, next, [this] { return terminated_.load(); });
    return !terminated_.load();
}

void CThread::Run() {
    t_onWorker = true;
    if (const std::string name = ThreadName(); !name.empty())
        pthread_setname_np(pthread_self(), name.substr(0, kMaxNameLength).c_str());
    if (lowestPriority_) {
        sched_param param{};
        // SCHED_IDLE is tried first; if it is refused, the thread's nice value is set to 19
        // instead, and a debug line is written only when both fail.
        if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) != 0 &&
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19) != 0)
            spdlog::debug("thread: could not lower the priority of a drawing thread");
    }
    try {
        // Exceptions are caught and logged here so they cannot escape the thread and terminate the
        // process.
        Execute();
    } catch (const std::exception& e) {
        spdlog::error("thread: Execute ended with an exception: {}", e.what());
    } catch (...) {
        spdlog::error("thread: Execute ended with an unknown exception");
    }
    // finished_ is set before Wake so that a WaitFor woken by it sees the thread done.
    finished_ = true;
    MainThreadCalls::Instance().Wake();
}

} // namespace tarvix
