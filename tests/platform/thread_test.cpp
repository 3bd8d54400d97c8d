/*
 * Tests CThread, a worker whose subclass supplies Execute. A thread is created suspended, runs
 * after Start, pauses through Suspend and WaitWhileSuspended, and stops when Execute sees
 * Terminated. Synchronize hands a call to the main thread and blocks the worker until
 * MainThreadCalls::Instance().Drain or WaitFor has run it there, passing back any exception.
 * Thread names and the lowest priority are also checked.
 */
#include "platform/Thread.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace tarvix {
namespace {

using namespace std::chrono_literals;

using test_support::Eventually;

// Counts its loop cycles; pauses while suspended.
class CountingThread : public CThread {
public:
    // This counter is atomic because the worker increments it while the test thread reads it.
    std::atomic<int> cycles{0};

protected:
    void Execute() override {
        while (!Terminated()) {
            // The thread blocks here while suspended, so cycles stops growing during that time.
            WaitWhileSuspended();
            ++cycles;
            SleepFor(1);
        }
    }
};

TEST(CThread, RunsOnlyAfterStartAndEndsOnTerminate) {
    CountingThread t;
    EXPECT_TRUE(t.Suspended());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(t.cycles.load(), 0) << "a thread created suspended must not run";
    t.Start();
    EXPECT_TRUE(Eventually([&] { return t.cycles.load() > 0; }));
    t.Terminate();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
}

// Records the name the system gives it while it runs.
class NamedThread : public CThread {
public:
    explicit NamedThread(std::string name) : name_(std::move(name)) {}
    std::string seen;

protected:
    std::string ThreadName() const override { return name_; }
    void Execute() override {
        char buffer[64] = {};
        // The name is read from inside the running thread, so it is the one the system applied.
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        seen = buffer;
    }

private:
    std::string name_;
};

TEST(CThread, CarriesItsNameCutToWhatTheSystemKeeps) {
    char own[64] = {};
    pthread_getname_np(pthread_self(), own, sizeof own);
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"tarvix-w3.9", "tarvix-w3.9"},
        {"tarvix-a-very-long-name", "tarvix-a-very-l"},
        {"", own}, // no name: the process's
    };
    for (const auto& c : cases) {
        NamedThread t(c.name);
        t.Start();
        t.WaitFor();
        EXPECT_EQ(t.seen, c.expected) << c.name;
    }
}

TEST(CThread, NeverStartedThreadIsFinishedAtOnce) {
    CountingThread t;
    // Terminate and WaitFor on a thread that was never started must return without running
    // Execute, so the count stays 0.
    t.Terminate();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(t.cycles.load(), 0);
}

TEST(CThread, SuspendPausesAndTerminateReleasesASuspendedThread) {
    CountingThread t;
    t.Start();
    ASSERT_TRUE(Eventually([&] { return t.cycles.load() > 0; }));
    t.Suspend();
    // Once paused, the count stops moving.
    int before = -1;
    // The lambda samples the count twice, 20 ms apart, and treats the thread as paused only when
    // both samples match. The last sample becomes the baseline for the Resume check below.
    ASSERT_TRUE(Eventually([&] {
        const int now = t.cycles.load();
        std::this_thread::sleep_for(20ms);
        const bool stopped = now == t.cycles.load();
        before = now;
        return stopped;
    }));
    t.Resume();
    EXPECT_TRUE(Eventually([&] { return t.cycles.load() > before; }));

    t.Suspend();
    t.Terminate(); // must not need a Resume to finish
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
}

// Hands one call to the main thread and records where it ran.
class SyncThread : public CThread {
public:
    std::thread::id ranOn;
    std::atomic<bool> returned{false};
    std::atomic<bool> sawException{false};
    bool throwInCall = false;

protected:
    void Execute() override {
        try {
            // Synchronize rethrows in the worker whatever the call threw on the main thread.
            // Catching it here records that the exception got through.
            Synchronize([this] {
                ranOn = std::this_thread::get_id();
                if (throwInCall)
                    throw std::runtime_error("from the main thread");
            });
        } catch (const std::runtime_error&) {
            sawException = true;
        }
        returned = true;
        // After Synchronize returns, the worker idles until Terminate, so the test can inspect it
        // while it still runs.
        while (!Terminated())
            SleepFor(5);
    }
};

TEST(CThread, SynchronizeBlocksTheWorkerUntilTheMainThreadRanTheCall) {
    SyncThread t;
    t.Start();
    // Nothing drains main-thread calls yet, so after 30 ms the worker must still be blocked inside
    // Synchronize.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(t.returned.load()) << "the worker went on before the main thread ran its call";
    // Drain returns more than zero once it has run the pending call here, on the test's own
    // thread.
    ASSERT_TRUE(Eventually([] { return MainThreadCalls::Instance().Drain() > 0; }));
    EXPECT_TRUE(Eventually([&] { return t.returned.load(); }));
    EXPECT_EQ(t.ranOn, std::this_thread::get_id());
    t.Terminate();
    t.WaitFor();
}

TEST(CThread, WaitForOnTheMainThreadRunsAPendingSynchronizeInsteadOfDeadlocking) {
    SyncThread t;
    t.Start();
    t.Terminate();
    // The worker blocks in Synchronize; nobody drains except WaitFor itself.
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
    // ranOn matches the test thread's id, which shows that WaitFor itself ran the pending call.
    EXPECT_EQ(t.ranOn, std::this_thread::get_id());
}

TEST(CThread, AnExceptionOfTheSynchronisedCallReachesTheWorker) {
    SyncThread t;
    t.throwInCall = true;
    t.Start();
    t.Terminate();
    t.WaitFor();
    EXPECT_TRUE(t.sawException.load());
}

TEST(CThread, SynchronizeOutsideAWorkerRunsDirectly) {
    // The test thread is not a CThread worker, so Synchronize runs the call at once on the caller.
    EXPECT_FALSE(CThread::OnWorkerThread());
    std::thread::id ranOn;
    CThread::Synchronize([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

class PriorityThread : public CThread {
public:
    std::atomic<int> policy{-1};
    std::atomic<int> nice{0};

protected:
    void Execute() override {
        sched_param param{};
        int p = -1;
        pthread_getschedparam(pthread_self(), &p, &param);
        policy = p;
        // On Linux each thread has its own nice value, and getpriority with a thread id reads that
        // thread's value.
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    }
};

TEST(CThread, LowestPriorityIsIdleSchedulingOrTheHighestNiceValue) {
    PriorityThread t;
    t.SetLowestPriority();
    t.Start();
    t.WaitFor();
    // The lowest priority may show up either as the SCHED_IDLE policy or as nice 19, the highest
    // nice value, so both are accepted.
    EXPECT_TRUE(t.policy.load() == SCHED_IDLE || t.nice.load() == 19)
        << "policy " << t.policy.load() << ", nice " << t.nice.load();

    PriorityThread normal;
    normal.Start();
    normal.WaitFor();
    // A thread that never called SetLowestPriority keeps the normal SCHED_OTHER policy.
    EXPECT_EQ(normal.policy.load(), SCHED_OTHER);
}

} // namespace
} // namespace tarvix
