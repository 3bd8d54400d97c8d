/*
 * Starts one program from TARVIX_BIN_DIR as a forked child, sends its standard output through a
 * pipe to the test, and sends its standard error to a temporary file for each instance. NextLine
 * reads that pipe into buffer_ and hands out whole lines before a deadline. LineWith builds on
 * NextLine to skip ahead to a matching line, keeping the skipped lines for Seen. WaitExit polls
 * the child without blocking and caches its exit code; Signal and the destructor check that cache,
 * so a child WaitExit has already reaped is not signalled again.
 */
#pragma once
// Runs a built program (tarvix_client unless told otherwise) as a child process and reads its
// standard output line by line with deadlines; standard error goes to a file.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tarvix::client::testing {

class ClientProcess {
public:
    explicit ClientProcess(const std::vector<std::string>& args,
                           const std::string& name = "tarvix_client") {
        // The process id plus counter_ keeps stderr file names apart, both between test processes
        // and between several clients in one test process.
        errPath_ = std::filesystem::temp_directory_path() /
                   ("tarvix_client_stderr_" + std::to_string(::getpid()) + "_" +
                    std::to_string(counter_++) + ".txt");
        int out[2];
        // If the pipe cannot be made, pid_ and outFd_ stay -1, so NextLine returns nothing at once
        // and the destructor only removes the stderr path.
        if (::pipe(out) != 0) {
            return;
        }
        pid_ = ::fork();
        // In the child, the pipe's write end becomes standard output and the stderr file is
        // truncated, so each run starts with an empty file.
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, STDERR_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            const std::string program = std::string(TARVIX_BIN_DIR) + "/" + name;
            std::vector<char*> argv;
            // argv[0] is the full program path, followed by args in order and the terminating null
            // that execv needs; the pointers point into strings that live until execv replaces the
            // process.
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            // If execv returns, the child leaves with 127 through _exit, so the forked copy of the
            // test process runs no destructors or atexit handlers.
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // Closing the parent's write end just above lets read report end of file once the child's
        // standard output closes; only the read end is kept.
        outFd_ = out[0];
    }
    ~ClientProcess() {
        // A child whose exit WaitExit already recorded has been reaped and is left alone; any
        // other child is killed and reaped here, and then the stderr file is removed.
        if (pid_ > 0 && !exitCode_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (outFd_ >= 0) {
            ::close(outFd_);
        }
        std::filesystem::remove(errPath_);
    }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // The next line of standard output, or nothing when none came in time.
    std::optional<std::string> NextLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Whole lines already buffered are returned before any new read, without their
            // newline.
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // When time is up, or the pipe reached end of file earlier, no more lines can come; a
            // partial line left in buffer_ is never returned but does show in Seen.
            if (left.count() <= 0 || outFd_ < 0) {
                return std::nullopt;
            }
            pollfd fd{outFd_, POLLIN, 0};
            // A poll timeout or error goes round the loop again, where the remaining time is
            // checked.
            if (::poll(&fd, 1, int(left.count())) <= 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = ::read(outFd_, chunk, sizeof chunk);
            // On end of file or a read error the pipe is closed, but the loop still hands out
            // lines already buffered before it reports nothing.
            if (got <= 0) {
                ::close(outFd_);
                outFd_ = -1;
                continue;
            }
            buffer_.append(chunk, std::size_t(got));
        }
    }

    // Reads lines until one contains `text`; nothing when the deadline passes.
    std::optional<std::string> LineWith(const std::string& text,
                                        std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            auto line = NextLine(left);
            if (!line) {
                return std::nullopt;
            }
            // Every line read here, matching or not, is kept in seen_; lines skipped past are no
            // longer available to later NextLine or LineWith calls.
            seen_ += *line + "\n";
            if (line->find(text) != std::string::npos) {
                return line;
            }
        }
        return std::nullopt;
    }

    void Terminate() { Signal(SIGTERM); }
    // Sends only while a child exists and WaitExit has not yet stored its exit code.
    void Signal(int signalNumber) {
        if (pid_ > 0 && !exitCode_) {
            ::kill(pid_, signalNumber);
        }
    }

    std::optional<int> WaitExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exitCode_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // WNOHANG with a 10 ms poll sleep makes this a polling wait; a child ended by a signal
            // reports 128 plus the signal number, for example 143 for SIGTERM (15).
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            ::poll(nullptr, 0, 10);
        }
        // On timeout the result is empty, unless an earlier call already stored a code.
        return exitCode_;
    }

    std::string Stderr() const {
        std::ifstream in(errPath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // What the process printed so far, for failure messages.
    std::string Seen() const { return seen_ + buffer_ + "\n--- stderr:\n" + Stderr(); }

private:
    // Shared by every instance and only ever incremented, so each ClientProcess in one test
    // process gets its own stderr file name.
    static inline int counter_ = 0;
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string buffer_;
    std::string seen_;
    std::optional<int> exitCode_;
    std::filesystem::path errPath_;
};

} // namespace tarvix::client::testing
