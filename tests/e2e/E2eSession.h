// Runs the three built programs together on loopback, as a plant would run
// them: tarvix_scanner_sim streams a scene with known objects, tarvix measures
// it and tarvix_client plays the PLC and prints every object record.
//
// Start order: tarvix first (its scanner links keep retrying until the
// scanners listen), then the client, which switches measuring on through the
// loop server, and only when the loop server answers, the simulator, whose
// belt starts when tarvix starts the scanners. So the first object of the
// scene already passes a measuring tarvix.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarvix::e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Polls `done` until it holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A built program run as a child with its standard output and error in files.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::filesystem::path& dir, const std::string& name)
        : out_(dir / (name + ".out")), err_(dir / (name + ".err")) {
        // A built program by name, any other by its absolute path.
        const std::string path =
            program.starts_with("/") ? program : std::string(TARVIX_BIN_DIR) + "/" + program;
        std::vector<std::string> all{path};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~Child() { Stop(SIGKILL, 5s); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Running() {
        Reap(false);
        return !exit_;
    }
    // Waits for the end; the exit code, or nothing when it still runs.
    std::optional<int> Wait(std::chrono::milliseconds timeout) {
        WaitUntil([&] { return !Running(); }, timeout);
        return exit_;
    }
    // Sends `sig` and waits for the end; kills after the timeout. The exit
    // code, or 128 + the signal that ended it.
    int Stop(int sig, std::chrono::milliseconds timeout) {
        if (pid_ <= 0)
            return -1;
        if (Running()) {
            ::kill(pid_, sig);
            if (!WaitUntil([&] { return !Running(); }, timeout)) {
                ::kill(pid_, SIGKILL);
                Reap(true);
            }
        }
        return *exit_;
    }
    std::string Out() const { return ReadFile(out_); }
    std::string Err() const { return ReadFile(err_); }

private:
    void Reap(bool block) {
        if (exit_ || pid_ <= 0)
            return;
        int status = 0;
        if (::waitpid(pid_, &status, block ? 0 : WNOHANG) == pid_)
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::filesystem::path out_, err_;
    pid_t pid_ = -1;
    std::optional<int> exit_;
};

// A free TCP port (or the first of `count` consecutive ones), found by
// binding; the programs bind it again a moment later.
inline int FreePortBlock(int count, const std::vector<int>& avoid = {}) {
    auto bindable = [](int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    };
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        const int base = ntohs(a.sin_port);
        bool ok = base + count <= 65536;
        for (int p = base; ok && p < base + count; ++p)
            ok = bindable(p) && std::find(avoid.begin(), avoid.end(), p) == avoid.end();
        if (ok)
            return base;
    }
    return 0;
}

// An object of the scene as the simulator reports it once it has left the
// laser plane.
struct Truth {
    int index = 0;
    std::string shape;
    double volume = 0; // what the scanners can see: from above on a belt
    double length = 0;
    double first = 0, last = 0; // encoder counts of its front and back
};

// An object record as the client prints it.
struct Record {
    int index = 0;
    int areas = 0;
    double volume = 0, length = 0, calcVolume = 0, calcLength = 0;
    double start = 0, end = 0; // encoder counts (unsigned 32-bit) of the first and last area
    bool incomplete = false;   // status bit 0 of the record
};

inline std::vector<Truth> ParseTruths(const std::string& text) {
    std::vector<Truth> out;
    for (const auto& line : Lines(text)) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object() || !j.contains("volume_mm3"))
            continue;
        out.push_back({j["index"], j["shape"], j.value("top_volume_mm3", j["volume_mm3"]),
                       j["length_mm"], j["encoder_first"], j["encoder_last"]});
    }
    return out;
}

inline std::vector<Record> ParseRecords(const std::string& text) {
    std::vector<Record> out;
    for (const auto& line : Lines(text)) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object() || j.value("type", "") != "record")
            continue;
        out.push_back({j["index"], j["areas"], j["volume"], j["length"], j["calc_volume"],
                       j["calc_length"], j["start"], j["end"], j.value("incomplete", false)});
    }
    return out;
}

// Share of the union of the record's and the object's encoder spans that
// both cover, 0..1.
inline double Overlap(const Record& r, const Truth& t) {
    auto wrap = [](double v) {
        return std::fmod(std::fmod(v, 4294967296.0) + 4294967296.0, 4294967296.0);
    };
    const double a0 = std::min(wrap(r.start), wrap(r.end)),
                 a1 = std::max(wrap(r.start), wrap(r.end));
    const double b0 = std::min(wrap(t.first), wrap(t.last)),
                 b1 = std::max(wrap(t.first), wrap(t.last));
    const double uni = std::max(a1, b1) - std::min(a0, b0);
    return uni > 0 ? std::max(0.0, std::min(a1, b1) - std::max(a0, b0)) / uni : 0.0;
}

inline double ErrorPct(double measured, double truth) {
    return 100.0 * (measured - truth) / truth;
}

// The three programs on one scene, in a fresh config dir.
class Session {
public:
    // `simArgs` go to the simulator both when it writes the config and when
    // it runs (scene, rate, speed, faults).
    explicit Session(std::vector<std::string> simArgs) : simArgs_(std::move(simArgs)) {
        dir_ = std::filesystem::temp_directory_path() /
               ("tarvix_e2e_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        scannerBase_ = FreePortBlock(4);
        loopPort_ =
            FreePortBlock(1, {scannerBase_, scannerBase_ + 1, scannerBase_ + 2, scannerBase_ + 3});
        resultPort_ = FreePortBlock(
            1, {scannerBase_, scannerBase_ + 1, scannerBase_ + 2, scannerBase_ + 3, loopPort_});
    }
    ~Session() {
        StopAll();
        if (!keep_)
            std::filesystem::remove_all(dir_);
    }

    // Writes the config, starts tarvix and the client and, once the loop
    // server answers, the simulator. False (with `why`) when a step fails.
    bool Start(std::string& why, const std::vector<std::string>& runOnlyArgs = {}) {
        if (!WriteConfig(why))
            return false;
        StartTarvix();
        StartClient({"--start", "--follow", "--json"});
        if (!WaitForLoopAnswer(why))
            return false;
        StartSim(runOnlyArgs);
        return true;
    }

    // The steps of Start, for runs that change the PLC's request or the scene
    // on the way.
    // Writes the config the simulator makes for the scene (with `extra`
    // arguments such as "--unaligned") into `into`, by default the config dir.
    bool WriteConfig(std::string& why, const std::vector<std::string>& extra = {},
                     const std::filesystem::path& into = {}) {
        std::vector<std::string> write = SimBase();
        write.insert(write.end(),
                     {"--write-config", (into.empty() ? dir_ : into).string(), "--loop-port",
                      std::to_string(loopPort_), "--result-port", std::to_string(resultPort_)});
        write.insert(write.end(), extra.begin(), extra.end());
        Child w("tarvix_scanner_sim", write, dir_, "write_config");
        if (w.Wait(30s) != 0) {
            why = "writing the config failed: " + w.Err();
            return false;
        }
        return true;
    }
    void StartTarvix() {
        tarvix_.emplace("tarvix",
                        std::vector<std::string>{"--headless", "--config-dir", dir_.string(),
                                                 "--instance", dir_.filename().string(),
                                                 "--log-level", "info", "--status-interval", "1"},
                        dir_, "tarvix");
    }
    // Starts the client with these request arguments (--start, --job N,
    // --follow, --json ...) in place of the one that runs.
    void StartClient(const std::vector<std::string>& args) {
        StopClient();
        std::vector<std::string> all{"--console", "--loop-port", std::to_string(loopPort_),
                                     "--result-port", std::to_string(resultPort_)};
        all.insert(all.end(), args.begin(), args.end());
        client_.emplace("tarvix_client", all, dir_, "client" + std::to_string(++clients_));
    }
    bool WaitForLoopAnswer(std::string& why) {
        if (!WaitUntil([&] { return ClientOut().find("\"type\":\"answer\"") != std::string::npos; },
                       60s)) {
            why = "the loop server never answered the client\n" + Logs();
            return false;
        }
        return true;
    }
    // Starts the simulator with these arguments besides the scene's in place
    // of the one that runs.
    void StartSim(const std::vector<std::string>& runOnlyArgs) {
        StopSim();
        std::vector<std::string> run = SimBase();
        run.insert(run.end(), runOnlyArgs.begin(), runOnlyArgs.end());
        sim_.emplace("tarvix_scanner_sim", run, dir_, "sim" + std::to_string(++sims_));
    }
    void StopClient() {
        if (client_)
            client_->Stop(SIGTERM, 10s);
        client_.reset();
    }
    void StopSim() {
        if (sim_)
            sim_->Stop(SIGINT, 10s);
        sim_.reset();
    }
    std::string ClientOut() const { return client_ ? client_->Out() : ""; }
    const std::filesystem::path& Dir() const { return dir_; }

    std::vector<Truth> Truths() const {
        return sim_ ? ParseTruths(sim_->Out()) : std::vector<Truth>{};
    }
    std::vector<Record> Records() const {
        return client_ ? ParseRecords(client_->Out()) : std::vector<Record>{};
    }
    // tarvix and the simulator run (runs without the result client).
    bool AllRunningButClient() { return tarvix_ && tarvix_->Running() && sim_ && sim_->Running(); }
    bool AllRunning() {
        return tarvix_ && tarvix_->Running() && client_ && client_->Running() && sim_ &&
               sim_->Running();
    }

    // Ends tarvix at once, as a power cut would.
    void KillTarvix() {
        if (tarvix_)
            tarvix_->Stop(SIGKILL, 10s);
    }

    // Stops client, tarvix and simulator; tarvix's exit code (-1: not started).
    int StopAll() {
        if (client_)
            client_->Stop(SIGTERM, 10s);
        const int code = tarvix_ ? tarvix_->Stop(SIGTERM, 20s) : -1;
        if (sim_)
            sim_->Stop(SIGINT, 10s);
        return code;
    }

    // Everything the programs printed, for a failure message; the config
    // dir is kept then.
    std::string Logs() {
        keep_ = true;
        std::string text = "config dir " + dir_.string() + "\n";
        const std::pair<const char*, std::optional<Child>*> children[] = {
            {"tarvix", &tarvix_}, {"tarvix_client", &client_}, {"tarvix_scanner_sim", &sim_}};
        for (const auto& [name, child] : children) {
            if (!*child)
                continue;
            std::string err = (*child)->Err();
            if (err.size() > 6000)
                err = "..." + err.substr(err.size() - 6000);
            text += std::string("--- ") + name + " stderr:\n" + err;
        }
        return text;
    }
    std::string TarvixLog() const { return tarvix_ ? tarvix_->Err() : ""; }
    std::string SimLog() const { return sim_ ? sim_->Err() : ""; }

private:
    std::vector<std::string> SimBase() const {
        std::vector<std::string> args{"--port-base", std::to_string(scannerBase_), "--log-level",
                                      "info"};
        args.insert(args.end(), simArgs_.begin(), simArgs_.end());
        return args;
    }

    static inline int counter_ = 0;
    std::vector<std::string> simArgs_;
    std::filesystem::path dir_;
    int scannerBase_ = 0, loopPort_ = 0, resultPort_ = 0;
    int clients_ = 0, sims_ = 0;
    bool keep_ = false;
    std::optional<Child> tarvix_, client_, sim_;
};

} // namespace tarvix::e2e
