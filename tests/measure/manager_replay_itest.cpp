// `tarvix --headless --replay FILE --start-measuring`: the program indexes the
// recorded file at start, measures, and closes cleanly on SIGTERM; a missing
// file is reported and does not stop the program.
#include "measure/OfflineSnapshotFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so the program inherits this test's environment.
extern char** environ;

namespace tarvix {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary config dir and spawns the program into it, with stdout and
// stderr going to one log file that the test polls. TearDown kills and reaps any child still
// running, so a failing test leaves no process behind.
class HeadlessReplayTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path log;
    pid_t pid = -1;

    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so tmpl holds the created directory's
        // path afterwards.
        std::string tmpl = (fs::temp_directory_path() / "tarvix_replay_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        log = dir / "tarvix.log";
        std::ofstream ini(dir / "ProgramSettings.ini");
        // One scanner that is not started automatically, so scanning begins only when an argument
        // asks for it.
        ini << "[PROGRAM_SETTINGS]\nAmountOfScanners=1\nStartScannersAutomaticaly=0\n";
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(dir);
    }

    void Spawn(std::vector<std::string> args) {
        const std::string program = std::string(TARVIX_BIN_DIR) + "/tarvix";
        // The pid makes the instance name differ between concurrent runs of this test.
        const std::string instance = "manager_itest_" + std::to_string(getpid());
        // The fixed options go before the test's own arguments, with the program path first as
        // argv[0].
        args.insert(args.begin(), {program, "--headless", "--config-dir", dir.string(),
                                   "--instance", instance, "--log-level", "info"});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, fd 2 is opened on the log and truncated, then dup2 makes fd 1 a copy of
        // it, so both streams land in one file in the order they are written.
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Resetting pid keeps Stop and TearDown from signalling a value posix_spawn may have left
        // unset.
        if (rc != 0)
            pid = -1;
        ASSERT_EQ(rc, 0) << program;
    }

    std::string Log() const {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits up to 20 s for `text` to appear in the program's log.
    bool WaitForLog(const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // The whole log is reread on each poll, every 20 ms.
            if (Log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Sends SIGTERM and returns the exit code (-1 if it did not end within 20 s
    // or never started). Never with pid -1: that would signal every process.
    int Stop() {
        if (pid <= 0)
            return -1;
        kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // WNOHANG keeps waitpid from blocking, so the loop can keep its own 20 s deadline.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                // A child killed by a signal also gives -1, so a test expecting 0 fails on a
                // crash.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // pid stays set here, so TearDown sends SIGKILL to the program that ignored SIGTERM.
        return -1;
    }
};

TEST_F(HeadlessReplayTest, ReplaysTheRecordedFileAndMeasures) {
    const fs::path file = dir / "recorded.txt";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        auto m = std::make_unique<MergedProfile>();
        // Only every fourth point is set; for example, k = 4 gives x = 4 * 0.1 - 64 = -63.6 at z =
        // 30.
        for (int k = 0; k < kMergeScannerPoints; k += 4)
            m->Points[k] = {k * 0.1 - 64.0, 30.0};
        for (int n = 0; n < 3; ++n)
            WriteOfflineSnapshot(f, m->Points.data(), m->Intensities.data(), 1, n * 10);
        std::fclose(f);
    }
    ASSERT_NO_FATAL_FAILURE(Spawn({"--replay", file.string(), "--start-measuring"}));
    EXPECT_TRUE(WaitForLog("Reading is complete")) << Log();
    EXPECT_TRUE(WaitForLog("replay: 3 snapshots of 1 scanners")) << Log();
    EXPECT_TRUE(WaitForLog("measurement started")) << Log();
    // An exit code of 0 after SIGTERM shows that the program shut down cleanly while measuring.
    EXPECT_EQ(Stop(), 0) << Log();
}

TEST_F(HeadlessReplayTest, MissingReplayFileIsReportedAndTheProgramRuns) {
    ASSERT_NO_FATAL_FAILURE(Spawn({"--replay", (dir / "missing.txt").string()}));
    EXPECT_TRUE(WaitForLog("does not exist")) << Log();
    // This is checked only after "does not exist" has appeared, so no reading pass followed the
    // missing file.
    EXPECT_EQ(Log().find("Reading is complete"), std::string::npos);
    // The program is still alive to receive SIGTERM and exits with 0, so the missing file did not
    // stop it.
    EXPECT_EQ(Stop(), 0) << Log();
}

} // namespace
} // namespace tarvix
