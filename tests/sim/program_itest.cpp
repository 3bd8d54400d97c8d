// The tarvix_scanner_sim program: command line, settings files, signals.
#include "SimTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The program under test, inside the build's binary directory.
const std::string kSim = std::string(TARVIX_BIN_DIR) + "/tarvix_scanner_sim";

// Runs the program with a shell command line; returns exit status and output.
std::pair<int, std::string> RunSim(const std::string& args) {
    // stderr is merged into the pipe, and output is read to end of file. The status is the exit
    // code after a normal exit, or −1 otherwise, for example after a signal.
    FILE* p = popen((kSim + " " + args + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

using tarvix::test_support::TempDir;

// A simulator process whose log goes into a pipe.
struct Process {
    // pid stays −1 until fork succeeds; `err` is the read end of the child's stderr pipe.
    pid_t pid = -1;
    int err = -1;
    std::string log;
    explicit Process(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        // The child sends stderr to the pipe and execs the simulator; if exec fails, it leaves
        // with 127. args is held by value, so the char pointers in argv stay valid until execv.
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 2);
            close(fds[0]);
            std::vector<char*> argv{const_cast<char*>(kSim.c_str())};
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(kSim.c_str(), argv.data());
            _exit(127);
        }
        // The parent closes the write end, so read returns 0 once the child's stderr closes.
        close(fds[1]);
        err = fds[0];
    }
    ~Process() {
        // A child that is still running, which waitpid with WNOHANG reports as 0, is killed and
        // reaped; then the pipe is closed.
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (err >= 0)
            close(err);
    }
    // Reads the log until scanner 0 reports its port; 0 after the deadline.
    uint16_t WaitForPort(std::chrono::milliseconds timeout) {
        // Looks for the listening text after scanner 0's marker and takes the digits that follow.
        // A non-digit must come after them, so a number cut off mid-read is never used. Otherwise
        // it reads more log in 100 ms polls; end of file or a read error gives 0.
        const std::string marker = "scanner 0 (";
        const std::string on = "listening on 127.0.0.1:";
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            const size_t a = log.find(marker);
            const size_t b = a == std::string::npos ? a : log.find(on, a);
            if (b != std::string::npos) {
                const size_t digits = b + on.size();
                const size_t stop = log.find_first_not_of("0123456789", digits);
                if (stop != std::string::npos && stop > digits)
                    return static_cast<uint16_t>(std::stoi(log.substr(digits, stop - digits)));
            }
            pollfd p{err, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                const ssize_t n = read(err, buf, sizeof buf);
                if (n <= 0)
                    return 0;
                log.append(buf, static_cast<size_t>(n));
            }
        }
        return 0;
    }
    // Exit status after the process ended, or -1 after the deadline.
    int Wait(std::chrono::milliseconds timeout) {
        // Polls every 10 ms. On exit, pid becomes −1 so the destructor leaves the process alone.
        // Death by a signal maps to 128 plus the signal number, as in the shell.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
};

} // namespace

TEST(SimProgram, HelpDocumentsScenesFaultsAndConfig) {
    const auto [status, out] = RunSim("--help");
    EXPECT_EQ(status, 0);
    // Each option and built-in scene name must appear somewhere in the help text.
    for (const char* word : {"--scene", "ring4", "belt1", "--port-base", "--distinct-addresses",
                             "--format", "--rate", "--prerender", "--truth", "--write-config",
                             "--loop-port", "--result-port", "--corrupt-crc", "--split", "--drop",
                             "--garbage", "--disconnect-after", "--random", "--seed"})
        EXPECT_NE(out.find(word), std::string::npos) << word;
}

TEST(SimProgram, BadInputEndsWithAMessage) {
    const TempDir tempDir("tarvix_sim");
    const std::string dir = tempDir.str();
    { std::ofstream(dir + "/bad.json") << "{\"scanners\": [{\"sensor\": \"999\"}]}"; }
    // Every case must end with exit status 2 and print a message that contains the given text.
    const std::pair<const char*, std::string> cases[] = {
        {"no built-in scene and no file named", "--scene nowhere"},
        {"unknown sensor type", "--scene " + dir + "/bad.json"},
        {"has only 1 scanners", "--scene belt1 --scanners 2"},
        {"fixed --port-base", "--port-base 0 --write-config " + dir},
    };
    for (const auto& [message, args] : cases) {
        const auto [status, out] = RunSim(args);
        EXPECT_EQ(status, 2) << args;
        EXPECT_NE(out.find(message), std::string::npos) << out;
    }
}

TEST(SimProgram, WritesSettingsForTheScene) {
    const TempDir tempDir("tarvix_sim");
    const std::string dir = tempDir.str();
    // Scanner ports count up from the base, so two scanners get 41000 and 41001; the loop and
    // result ports go to server 0.
    const auto [status, out] =
        RunSim("--scene ring4 --scanners 2 --port-base 41000 --loop-port 45100 --result-port "
               "46100 --write-config " +
               dir);
    ASSERT_EQ(status, 0) << out;
    std::ifstream in(dir + "/ProgramSettings.ini");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const char* line : {"AmountOfScanners=2", "PortScanner=41000", "PortScanner=41001",
                             "ServerLoopPort0=45100", "ServerResultPort0=46100",
                             "StartServerAutomaticaly0=1", "SensorAngle=1.5707963267948966"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_TRUE(std::filesystem::exists(dir + "/JobNr0.ini"));
}

TEST(SimProgram, SignalsEndItCleanly) {
    // A fresh process on a free port serves each signal. A profile is read first, so the signal
    // arrives while the scanner is streaming; exit status 0 is expected.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Process p({"--port-base", "0", "--scanners", "1"});
        ASSERT_GT(p.pid, 0);
        const uint16_t port = p.WaitForPort(10s);
        ASSERT_NE(port, 0) << p.log;
        simtest::FrameClient c(port);
        c.Greet();
        c.Send("SetAcquisitionStart\r");
        ASSERT_TRUE(c.NextProfile(5s));
        kill(p.pid, sig);
        EXPECT_EQ(p.Wait(10s), 0) << p.log;
    }
}

TEST(SimProgram, TruthLinesGoToTheTruthFile) {
    const TempDir tempDir("tarvix_sim");
    const std::string dir = tempDir.str();
    const std::string truth = dir + "/truth.jsonl";
    Process p({"--port-base", "0", "--scene", "belt1", "--speed", "50000", "--truth", truth});
    ASSERT_GT(p.pid, 0);
    const uint16_t port = p.WaitForPort(10s);
    ASSERT_NE(port, 0) << p.log;
    simtest::FrameClient c(port);
    c.Send("SetAcquisitionStart\r");
    std::string line;
    const auto end = std::chrono::steady_clock::now() + 20s;
    // The truth file is reopened each round until its first line is non-empty, or until 20 s have
    // passed.
    while (line.empty() && std::chrono::steady_clock::now() < end) {
        c.NextProfile(100ms); // keep reading so that the scanner keeps streaming
        std::ifstream in(truth);
        std::getline(in, line);
    }
    ASSERT_FALSE(line.empty());
    const auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["shape"], "box");
    // The top volume of belt1's first box: 400 × 200 × 600 = 48,000,000 mm³.
    EXPECT_DOUBLE_EQ(j["top_volume_mm3"].get<double>(), 400.0 * 200 * 600);
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.Wait(10s), 0);
}
