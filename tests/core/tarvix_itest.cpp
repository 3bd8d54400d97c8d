// Runs the real tarvix program.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The process environment, filtered for the spawned program.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// One run of tarvix with its output (stdout and stderr) in a file.
class TarvixProcess {
public:
    // The binary path is put first. argv points into the strings of `args`, which live until
    // posix_spawn has returned.
    TarvixProcess(std::vector<std::string> args, const std::string& outFile) : outFile_(outFile) {
        args.insert(args.begin(), TARVIX_BIN_DIR "/tarvix");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The file is opened as stdout and truncated, and stderr is duplicated onto it, so both go
        // into one file.
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // Without a display whatever the test runner has: a run that is not
        // headless must find none.
        std::vector<char*> env;
        // Display variables are dropped so that a run without --headless finds no window system.
        for (char** e = environ; *e; ++e) {
            const std::string_view var(*e);
            if (!var.starts_with("DISPLAY=") && !var.starts_with("WAYLAND_DISPLAY=") &&
                !var.starts_with("QT_QPA_PLATFORM="))
                env.push_back(*e);
        }
        env.push_back(nullptr);
        // On failure, pid_ stays -1 and Started reports false.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A process that was never reaped is killed and reaped, so no test leaves it running.
    ~TarvixProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Waits up to `limit` for the process to end; its exit code, or -1 if it
    // still runs, -2 if it ended by a signal.
    int WaitExit(std::chrono::milliseconds limit) {
        // Polls with WNOHANG every 5 ms. Once reaped, the process is marked exited so the
        // destructor leaves it alone.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    std::string Output() const {
        std::ifstream in(outFile_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Rereads the whole file every 10 ms until the text appears or the limit passes.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit = 10s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Output().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string outFile_;
};

class TarvixProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tarvix-itest-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // A counter across tests plus the pid keeps the instance names apart between tests and
        // between test processes.
        static int run = 0;
        instance_ = "itest-" + std::to_string(getpid()) + "-" + std::to_string(++run);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::vector<std::string> HeadlessArgs(const std::string& instance) const {
        return {"--headless", "--config-dir", dir_, "--instance", instance, "--log-level", "debug"};
    }

    std::string dir_;
    std::string instance_;
};

TEST_F(TarvixProgram, SecondInstanceExitsAtOnceSilentlyAndSigtermSavesAndExitsZero) {
    // "running headless" marks a started run; the manager's creation must also appear in its
    // output.
    TarvixProcess first(HeadlessArgs(instance_), dir_ + "/first.log");
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitForOutput("running headless")) << first.Output();
    EXPECT_EQ(first.Output().find("create MeasureManagerThread") != std::string::npos, true);

    // A second run with the same instance name ends with code 0 and prints nothing.
    TarvixProcess second(HeadlessArgs(instance_), dir_ + "/second.log");
    EXPECT_EQ(second.WaitExit(5s), 0);
    EXPECT_EQ(second.Output(), "");

    // Another instance name runs beside the first.
    TarvixProcess other(HeadlessArgs(instance_ + "-b"), dir_ + "/other.log");
    ASSERT_TRUE(other.WaitForOutput("running headless")) << other.Output();
    EXPECT_EQ(other.WaitExit(0ms), -1);
    // SIGINT ends the other instance with code 0.
    kill(other.Pid(), SIGINT);
    EXPECT_EQ(other.WaitExit(5s), 0) << other.Output();

    // The files are removed first, so their reappearance proves the SIGTERM shutdown writes them.
    std::filesystem::remove(dir_ + "/ProgramSettings.ini");
    std::filesystem::remove(dir_ + "/JobNr0.ini");
    kill(first.Pid(), SIGTERM);
    EXPECT_EQ(first.WaitExit(5s), 0) << first.Output();
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/ProgramSettings.ini"));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/JobNr0.ini"));
    const std::string out = first.Output();
    EXPECT_NE(out.find("stop MeasureManagerThread"), std::string::npos) << out;
    // The scanner control stops before the manager.
    EXPECT_LT(out.find("stop ScannerControlThread"), out.find("stop MeasureManagerThread")) << out;

    // The lock went with the process: the name is free again.
    TarvixProcess again(HeadlessArgs(instance_), dir_ + "/again.log");
    ASSERT_TRUE(again.WaitForOutput("running headless")) << again.Output();
    kill(again.Pid(), SIGTERM);
    EXPECT_EQ(again.WaitExit(5s), 0);
}

TEST_F(TarvixProgram, CommandLineMistakesAndTheMissingWindowExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string said;
    } cases[] = {
        {{"--config-dir", dir_}, 2, "window"},
        {{"--help"}, 0, "--headless"},
        {{"--headless", "--no-such-option"}, 2, "no-such-option"},
        {{"--headless", "--config-dir", dir_, "--instance", instance_, "--log-level", "loud"},
         2,
         "loud"},
        {{"--headless", "--config-dir", dir_ + "/missing", "--instance", instance_}, 2, "missing"},
        {{"--headless", "--config-dir", dir_, "--instance", "../escape"}, 2, "instance name"},
    };
    for (const Case& c : cases) {
        TarvixProcess p(c.args, dir_ + "/out.log");
        ASSERT_TRUE(p.Started());
        // The last argument identifies the failing case.
        EXPECT_EQ(p.WaitExit(5s), c.exitCode) << c.args.back() << ": " << p.Output();
        EXPECT_NE(p.Output().find(c.said), std::string::npos) << p.Output();
    }
}

} // namespace
