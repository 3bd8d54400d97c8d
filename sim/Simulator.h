// The simulated scanners: one TCP listener per scanner, the command handling of
// each scanner, the line clock of the master with the trigger line to the other
// scanners, and the conveyor that moves the scene through the laser plane.
#pragma once

#include "sim/Renderer.h"
#include "sim/Scene.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvix::sim {

enum class FrameFormat { Legacy, Container };

struct SimOptions {
    std::string address = "127.0.0.1"; // first listener address
    int portBase = 32001;              // 0: every listener takes a free port
    bool distinctAddresses = false;    // scanner i on address + i, all on portBase
    FrameFormat format = FrameFormat::Legacy;
    std::optional<double> rate; // Hz; overrides the master's line time
    bool prerender = false;     // render one scene pass ahead and cycle it
    uint64_t noiseSeed = 1;
    // Faults, per connection; 0 = off.
    int corruptCrc = 0;         // every n-th profile frame gets a wrong CRC
    int drop = 0;               // every n-th profile frame is not sent
    int garbage = 0;            // every n-th profile frame is preceded by random bytes
    bool split = false;         // frames go out in random chunks down to 1 byte
    double disconnectAfter = 0; // seconds after which a connection is closed
    // The last scanner's connection is closed once, when the middle of the
    // object with this truth index passes the laser plane; -1 = never.
    int64_t disconnectInObject = -1;
    // Receives one JSON line per object that left the laser plane.
    std::function<void(const std::string&)> truth;
};

// Listen address and port of scanner i (port 0: a free port is taken).
std::optional<std::string> ScannerAddress(const SimOptions& options, size_t i);
int ScannerPort(const SimOptions& options, size_t i);

// What a scanner reports about itself, for tests and the log.
struct ScannerStatus {
    bool connected = false;
    bool acquiring = false;
    bool laserOn = true;
    int triggerSource = 0;
    int ea3Function = 0;
    int lineTimeUs = 0;
    int exposure = 0;
    int triggerDelay = 0;
    uint16_t counter = 0;
    uint16_t startZ = 0;
    uint16_t lines = 0;
    uint64_t framesSent = 0;
    uint64_t tablesSent = 0;
};

class Simulator {
public:
    Simulator(Scene scene, SimOptions options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds the listeners and starts the threads; false with a message on failure.
    bool Start(std::string& error);
    // Ends all threads and closes all sockets; safe to call twice.
    void Stop();

    size_t ScannerCount() const { return ports_.size(); }
    std::string Address(size_t i) const;
    uint16_t Port(size_t i) const;
    ScannerStatus Status(size_t i) const;
    const Scene& GetScene() const { return scene_; }

private:
    struct LineEvent {
        uint16_t counter;
        uint32_t encoder;
        double travel;
        uint64_t beltLine;
        bool laserOn;
        uint16_t startZ;
        uint16_t lines;
    };
    struct ScannerState {
        bool acquiring = false;
        int triggerSource = 0; // 0 internal line clock, 1 external trigger
        int ea3 = 0;           // 2: trigger output, 3: trigger input
        int ea4 = 0;
        int lineTimeUs = 2000;
        int exposure = 0;
        int delay = 0;
        int signalSelection = 0;
        int heartBeat = 0;
        bool laserOn = true;
        uint16_t counter = 0;
        int64_t encoderOffset = 0;
        uint8_t regs[256] = {};
        bool clockRunning = false;
        std::chrono::steady_clock::time_point nextLine;
        bool connected = false;
    };
    struct Listener;

    void ClockLoop();
    void PortLoop(size_t i);
    void HandleCommand(size_t i, const Command& c);
    void FireLine(size_t master, std::chrono::steady_clock::time_point now);
    void EmitTruth();
    double LineTimeUs(const ScannerState& s) const;
    void Wake(size_t i);
    uint16_t WindowStart(size_t i) const;
    uint16_t WindowLines(size_t i) const;

    Scene scene_;
    SimOptions options_;
    std::vector<std::unique_ptr<Listener>> ports_;
    std::vector<std::unique_ptr<ScannerRenderer>> renderers_;
    // Prerendered absolute rows: [scanner][line in the cycle][column].
    std::vector<std::vector<std::vector<uint16_t>>> prerendered_;

    mutable std::mutex mu_; // guards states_, the conveyor and the truth cursor
    std::condition_variable cv_;
    std::vector<ScannerState> states_;
    double travel_ = 0;
    uint64_t beltLine_ = 0;
    std::vector<size_t> endOrder_; // objects in the order they leave the plane
    size_t truthNext_ = 0;
    int64_t truthPass_ = 0;
    // Belt travel at which the disconnect in an object is due; < 0: none (any more).
    double disconnectAt_ = -1;
    uint64_t truthIndex_ = 0;

    std::atomic<bool> stop_{false};
    std::thread clock_;
    bool started_ = false;
};

} // namespace tarvix::sim
