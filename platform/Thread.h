#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tarvix {

// The calls that worker threads hand to the main thread. The main thread runs
// them from its event loop (the window) or from the headless loop, in the
// order they were handed over. A worker that hands over a call with Call()
// stays blocked until the main thread has run it; one that posts it with
// Post() goes on at once.
class MainThreadCalls {
public:
    static MainThreadCalls& Instance();
    ~MainThreadCalls();

    // Queues `fn` and blocks until the main thread ran it. An exception thrown
    // by `fn` is rethrown here, in the calling thread.
    void Call(std::function<void()> fn);

    // Queues `fn` and returns at once. An exception thrown by `fn` is logged.
    void Post(std::function<void()> fn);

    // Runs every queued call on the calling thread; returns how many ran.
    int Drain();

    // Waits up to `timeoutMs` until a call is queued or Wake() was called after
    // the caller read `seenWakes` from WakeCount(), then runs the queued calls.
    void WaitAndDrain(uint64_t seenWakes, uint32_t timeoutMs);
    uint64_t WakeCount() const;

    // Wakes WaitAndDrain (a thread ended, a signal arrived, ...).
    void Wake();

    // Called (from the queuing thread) whenever a call is queued, so that a
    // GUI event loop can schedule a Drain(). Set it before threads start.
    void SetWakeHook(std::function<void()> hook);

private:
    struct Pending {
        std::function<void()> fn;
        std::exception_ptr error;
        bool done = false;
        bool posted = false; // owned by the queue: nobody waits for it
    };

    void Enqueue(Pending* pending);

    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<Pending*> queue_;
    uint64_t wakes_ = 0;
    std::function<void()> wakeHook_;
};

// The base of every worker thread. A thread is created suspended; the creator
// sets its fields and calls Start(). At shutdown the creator calls Terminate(),
// WaitFor() and then deletes the object. Execute() runs on the new thread and
// returns when Terminated() becomes true.
class CThread {
public:
    CThread();
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts a thread created suspended, or resumes one paused by Suspend().
    void Start();
    void Resume() { Start(); }
    // Asks the thread to pause at its next WaitWhileSuspended().
    void Suspend();
    bool Suspended() const { return suspended_.load(); }

    // Sets the terminated flag; also releases a paused thread and a SleepFor().
    // A thread that waits on something else as well overrides it to end that
    // wait too, calling this first.
    virtual void Terminate();
    bool Terminated() const { return terminated_.load(); }

    // Blocks until Execute() has returned. Called from the main thread it keeps
    // running the calls handed to the main thread, so a worker blocked in
    // Synchronize() cannot deadlock the shutdown. A thread that was never
    // started is reported finished at once.
    void WaitFor();
    bool Finished() const { return finished_.load(); }

    // Runs the thread at the lowest scheduling priority (best effort; takes
    // effect when the thread starts). For the drawing threads.
    void SetLowestPriority() { lowestPriority_ = true; }

    // Runs `fn` on the main thread and blocks until it is done. Called from a
    // thread that is not a worker (the main thread itself), runs `fn` directly.
    static void Synchronize(const std::function<void()>& fn);
    // Has `fn` run on the main thread without waiting for it. Called from a
    // thread that is not a worker (the main thread itself), runs `fn` directly.
    // Whatever `fn` uses must live until the main thread has drained the calls.
    static void Post(std::function<void()> fn);

    // True on a thread that runs some CThread's Execute().
    static bool OnWorkerThread();

    // Longest thread name the system keeps (without the terminating zero).
    static constexpr size_t kMaxNameLength = 15;

protected:
    virtual void Execute() = 0;

    // The name the thread carries while it runs (top -H, profilers, /proc),
    // asked for just before Execute(), once the creator has set the fields;
    // cut to kMaxNameLength characters. Empty keeps the name of the process.
    virtual std::string ThreadName() const { return {}; }

    // Blocks while the thread is suspended; returns at once when terminated.
    void WaitWhileSuspended();

    // Sleeps `ms` milliseconds or until Terminate(); returns !Terminated().
    bool SleepFor(uint32_t ms);
    // Sleeps until the next whole multiple of `period` on the steady clock (the
    // same moments for every thread that does so) or until Terminate().
    bool SleepToNextMultipleOf(std::chrono::microseconds period);

private:
    void Run();

    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> suspended_{true};
    std::atomic<bool> finished_{false};
    bool lowestPriority_ = false;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
};

} // namespace tarvix
