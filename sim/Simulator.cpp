/*
 * Runs one to four simulated line scanners over TCP, each with a listening socket and a port
 * thread, plus one clock thread that produces line triggers. The clock thread holds mu_ and
 * schedules lines for every acquiring scanner with trigger source 0; FireLine turns each trigger
 * into a LineEvent in the Listener queue of every triggered scanner and wakes that scanner's port
 * thread through its eventfd. Port threads accept one client at a time, pass parsed commands to
 * HandleCommand, which changes the shared ScannerState under mu_ and notifies the clock, and turn
 * queued events into rendered profile frames, with optional injected drops, bad bytes and splits.
 * Start must succeed before any thread runs; Stop sets stop_, wakes and joins every thread, then
 * closes the descriptors.
 */
#include "sim/Simulator.h"

#include "sim/Wire.h"

#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

namespace tarvix::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Cap on the queued line events of one port; once it is reached, FireLine counts further lines as
// lost instead of growing the queue.
constexpr size_t kMaxQueuedLines = 256;
constexpr auto kFirstLineDelay = std::chrono::milliseconds(100);
// How far the line clock may fall behind real time before FireLine skips the backlog instead of
// firing a burst of lines.
constexpr auto kMaxLag = std::chrono::milliseconds(100);
// Line time bounds in microseconds; 1e6 / 20 gives the 50000 Hz ceiling that Start checks for an
// explicit rate.
constexpr int kMinLineTimeUs = 20;
constexpr int kMaxLineTimeUs = 10'000'000;
// Binary command that, when received, makes the port thread queue the table frame instead of
// passing the command to HandleCommand.
constexpr uint8_t kGreeting[8] = {0x02, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02};

// Accepts only a present argument that parses entirely as a decimal int; "12x", "" or an
// out-of-range value give nullopt, because from_chars reports an error or stops before the end.
std::optional<int> ParseInt(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    int v = 0;
    const char* b = text->data();
    const char* e = b + text->size();
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e)
        return std::nullopt;
    return v;
}

std::optional<std::string> OffsetAddress(const std::string& base, size_t offset) {
    in_addr a{};
    if (inet_pton(AF_INET, base.c_str(), &a) != 1)
        return std::nullopt;
    const uint32_t host = ntohl(a.s_addr);
    if ((host & 0xFF) + offset > 254)
        return std::nullopt;
    a.s_addr = htonl(host + static_cast<uint32_t>(offset));
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, text, sizeof text);
    return std::string(text);
}

} // namespace

// With distinct addresses scanner i listens on base + i; otherwise every scanner shares the base
// address and is told apart by its port.
std::optional<std::string> ScannerAddress(const SimOptions& options, size_t i) {
    return OffsetAddress(options.address, options.distinctAddresses ? i : 0);
}

// Port base 0 gives every scanner port 0, so the system picks one and Start reads it back;
// distinct addresses share one port; otherwise base 5000 gives 5000 to 5003. The sum is
// range-checked in Start.
int ScannerPort(const SimOptions& options, size_t i) {
    if (options.portBase == 0 || options.distinctAddresses)
        return options.portBase;
    return options.portBase + static_cast<int>(i);
}

// Per-scanner network state: the clock thread fills queue and sets dropRequested, the port thread
// drains the queue and owns the sockets, and Status reads the atomics without taking queueMu.
struct Simulator::Listener {
    std::string address;
    uint16_t port = 0;
    int listenFd = -1;
    int wakeFd = -1;
    std::mutex queueMu; // guards queue
    std::deque<LineEvent> queue;
    std::thread thread;
    std::atomic<bool> connected{false};
    std::atomic<uint64_t> framesSent{0};
    std::atomic<uint64_t> tablesSent{0};
    std::atomic<uint64_t> linesLost{0};
    std::atomic<bool> dropRequested{false}; // close the connection at the next round
};

Simulator::Simulator(Scene scene, SimOptions options)
    : scene_(std::move(scene)), options_(std::move(options)) {}

// Joins all threads before the members they use are destroyed.
Simulator::~Simulator() {
    Stop();
}

// at() throws for an index with no listener, which includes any index before Start.
std::string Simulator::Address(size_t i) const {
    return ports_.at(i)->address;
}
uint16_t Simulator::Port(size_t i) const {
    return ports_.at(i)->port;
}

// An explicit rate overrides everything; in prerender mode the scene rate is used so lines match
// the prerendered spacing; otherwise the scanner's own line time applies. Rate 500 Hz gives 2000
// µs.
double Simulator::LineTimeUs(const ScannerState& s) const {
    if (options_.rate)
        return 1e6 / *options_.rate;
    if (options_.prerender)
        return 1e6 / scene_.rate;
    return s.lineTimeUs;
}

// Start row from register 3 (low byte) and register 4 (high byte), clamped to the last row: 0x10
// and 0x01 give 272, or rows - 1 if that is smaller.
uint16_t Simulator::WindowStart(size_t i) const {
    const ScannerState& s = states_[i];
    const int rows = scene_.scanners[i].type.rows;
    return static_cast<uint16_t>(std::min(s.regs[3] | (s.regs[4] << 8), rows - 1));
}

// Line count from registers 1 and 2, where 0 means all rows, clamped so the window ends at the
// last row: 1024 rows, start 1000 and 100 lines give 24.
uint16_t Simulator::WindowLines(size_t i) const {
    const ScannerState& s = states_[i];
    const int rows = scene_.scanners[i].type.rows;
    int lines = s.regs[1] | (s.regs[2] << 8);
    if (lines == 0)
        lines = rows;
    return static_cast<uint16_t>(std::min(lines, rows - WindowStart(i)));
}

// Reads ScannerState under mu_ so the values form one snapshot; connection and frame counters come
// from the listener atomics.
ScannerStatus Simulator::Status(size_t i) const {
    std::lock_guard lock(mu_);
    const ScannerState& s = states_.at(i);
    ScannerStatus st;
    st.connected = ports_[i]->connected.load();
    st.acquiring = s.acquiring;
    st.laserOn = s.laserOn;
    st.triggerSource = s.triggerSource;
    st.ea3Function = s.ea3;
    st.lineTimeUs = s.lineTimeUs;
    st.exposure = s.exposure;
    st.triggerDelay = s.delay;
    st.counter = s.counter;
    st.startZ = WindowStart(i);
    st.lines = WindowLines(i);
    st.framesSent = ports_[i]->framesSent.load();
    st.tablesSent = ports_[i]->tablesSent.load();
    return st;
}

// Validates, builds renderers, optionally prerenders, sets initial states, orders objects by end,
// sets the disconnect point, opens sockets and only then starts threads; on failure it returns
// false with error and leaves any listener already opened to be closed by Stop.
bool Simulator::Start(std::string& error) {
    if (started_) {
        error = "already started";
        return false;
    }
    const size_t n = scene_.scanners.size();
    if (n < 1 || n > 4) {
        error = "a scene needs 1 to 4 scanners";
        return false;
    }
    if (options_.rate && !(*options_.rate > 0 && *options_.rate <= 1e6 / kMinLineTimeUs)) {
        error = "the rate must be above 0 and at most 50000 Hz";
        return false;
    }
    for (size_t i = 0; i < n; ++i)
        renderers_.push_back(std::make_unique<ScannerRenderer>(scene_, i));

    if (options_.prerender) {
        // One scene pass is rendered ahead; the pass is stretched to a whole
        // number of lines so that the cycle repeats exactly.
        scene_.repeat = true;
        // Belt travel per line: 500 mm/s at 2000 µs per line gives 1 mm. The empty ScannerState is
        // harmless because in prerender mode LineTimeUs never reads it.
        const double spacing = scene_.speed * LineTimeUs(ScannerState{}) / 1e6;
        const double period = scene_.Period();
        // Period 2300.5 mm at 1 mm spacing gives 2301 lines, and gapAfter grows by 0.5 mm so the
        // stretched Period is exactly 2301 lines.
        const auto cycle = static_cast<uint64_t>(std::max(1.0, std::ceil(period / spacing)));
        scene_.gapAfter += cycle * spacing - period;
        // Two bytes per column per line per scanner; 4 scanners of 2048 columns need 16 KiB per
        // line, so about 65536 lines reach the limit.
        double bytes = 0;
        for (const ScannerPose& p : scene_.scanners)
            bytes += static_cast<double>(cycle) * p.type.columns * 2;
        if (bytes > 1024.0 * 1024 * 1024) {
            error = "prerendering one scene pass needs " + std::to_string(cycle) +
                    " lines per scanner (over 1 GiB); lower the rate or shorten the scene";
            return false;
        }
        // One generator shared by all scanners in a fixed order, so the prerendered noise depends
        // only on noiseSeed.
        std::mt19937_64 rng(options_.noiseSeed);
        prerendered_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            prerendered_[i].resize(cycle);
            for (uint64_t k = 0; k < cycle; ++k)
                renderers_[i]->RenderRows(static_cast<double>(k) * spacing, rng,
                                          prerendered_[i][k]);
        }
        spdlog::info("prerendered {} lines per scanner ({:.1f} MiB)", cycle, bytes / (1024 * 1024));
    }

    // Every scanner starts with the scene's line time and a window covering all rows, written as a
    // little-endian row count into registers 1 and 2.
    states_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        ScannerState& s = states_[i];
        s.lineTimeUs = static_cast<int>(std::lround(1e6 / scene_.rate));
        const int rows = scene_.scanners[i].type.rows;
        s.regs[1] = static_cast<uint8_t>(rows & 0xFF);
        s.regs[2] = static_cast<uint8_t>(rows >> 8);
    }
    // endOrder_ holds object indices sorted by where the object's back leaves the plane (at +
    // Length); stable_sort keeps scene order for ties. EmitTruth walks it in this order.
    for (size_t i = 0; i < scene_.objects.size(); ++i)
        endOrder_.push_back(i);
    std::stable_sort(endOrder_.begin(), endOrder_.end(), [&](size_t a, size_t b) {
        const SceneObject &oa = scene_.objects[a], &ob = scene_.objects[b];
        return oa.at + oa.Length() < ob.at + ob.Length();
    });

    // Value k selects the (k mod count)-th object to end, in pass k / count, and disconnects at
    // its middle: 3 objects and k = 7 give endOrder_[1] at 2 × Period + at + Length / 2.
    if (options_.disconnectInObject >= 0 && !endOrder_.empty()) {
        const auto count = static_cast<int64_t>(endOrder_.size());
        const SceneObject& o =
            scene_.objects[endOrder_[static_cast<size_t>(options_.disconnectInObject % count)]];
        disconnectAt_ = static_cast<double>(options_.disconnectInObject / count) * scene_.Period() +
                        o.at + o.Length() / 2;
    }

    for (size_t i = 0; i < n; ++i) {
        auto port = std::make_unique<Listener>();
        // The listener is stored before any check, so Stop closes whatever this loop opened if it
        // fails part way.
        ports_.push_back(std::move(port));
        Listener& p = *ports_.back();
        const auto address = ScannerAddress(options_, i);
        if (!address) {
            error = "cannot use address \"" + options_.address + "\"";
            return false;
        }
        p.address = *address;
        const int wanted = ScannerPort(options_, i);
        if (wanted < 0 || wanted > 65535) {
            error = "port " + std::to_string(wanted) + " is out of range";
            return false;
        }
        // Non-blocking, so accept4 in PortLoop returns at once when a pending connection has gone.
        p.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(p.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(wanted));
        inet_pton(AF_INET, p.address.c_str(), &sa.sin_addr);
        if (p.listenFd < 0 || bind(p.listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            listen(p.listenFd, 4) != 0) {
            error = "cannot listen on " + p.address + ":" + std::to_string(wanted) + ": " +
                    std::strerror(errno);
            return false;
        }
        // Reads back the bound port, which differs from the wanted one when that is 0.
        socklen_t len = sizeof sa;
        getsockname(p.listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
        p.port = ntohs(sa.sin_port);
        // The eventfd lets FireLine and Stop interrupt the port thread's poll at once instead of
        // after its timeout.
        p.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (p.wakeFd < 0) {
            error = std::string("eventfd: ") + std::strerror(errno);
            return false;
        }
    }
    // The logger registry is created here, before the threads that use it.
    spdlog::default_logger();
    // Set before the threads start, since a second Start must fail once any thread could run.
    started_ = true;
    for (size_t i = 0; i < n; ++i)
        ports_[i]->thread = std::thread(&Simulator::PortLoop, this, i);
    clock_ = std::thread(&Simulator::ClockLoop, this);
    return true;
}

// Notifying while holding mu_ means ClockLoop, which checks stop_ under that lock, cannot miss the
// wakeup between its check and its wait. A second call finds no joinable threads and descriptors
// already -1.
void Simulator::Stop() {
    stop_ = true;
    {
        std::lock_guard lock(mu_);
        cv_.notify_all();
    }
    for (size_t i = 0; i < ports_.size(); ++i)
        Wake(i);
    if (clock_.joinable())
        clock_.join();
    for (auto& p : ports_) {
        if (p->thread.joinable())
            p->thread.join();
        if (p->listenFd >= 0)
            close(p->listenFd);
        if (p->wakeFd >= 0)
            close(p->wakeFd);
        p->listenFd = p->wakeFd = -1;
    }
}

// Adds 1 to the eventfd counter, making it readable for the port thread's poll.
void Simulator::Wake(size_t i) {
    const uint64_t one = 1;
    if (ports_[i]->wakeFd >= 0 && write(ports_[i]->wakeFd, &one, sizeof one) < 0) {
        // The counter is already non-zero: the port thread wakes anyway.
    }
}

// Holds mu_ except while waiting. Each round resets the clock of every non-master, so a restarted
// master again gets the first-line delay, then picks the master due soonest; with no master it
// sleeps until a command notifies cv_, and an early or notified wakeup just recomputes the
// schedule.
void Simulator::ClockLoop() {
    std::unique_lock lock(mu_);
    while (!stop_) {
        const auto now = Clock::now();
        std::optional<size_t> due;
        for (size_t i = 0; i < states_.size(); ++i) {
            ScannerState& s = states_[i];
            const bool master = s.acquiring && s.triggerSource == 0;
            if (!master) {
                s.clockRunning = false;
                continue;
            }
            if (!s.clockRunning) {
                // The first line trigger comes one line time, at least 100 ms,
                // after the start, so that scanners started together by one
                // command burst all see it.
                s.clockRunning = true;
                const auto lt = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double, std::micro>(LineTimeUs(s)));
                // At 2000 µs per line the first trigger comes after 100 ms; at 2 s per line it
                // comes after 2 s.
                s.nextLine = now + std::max<Clock::duration>(lt, kFirstLineDelay);
            }
            if (!due || s.nextLine < states_[*due].nextLine)
                due = i;
        }
        if (!due) {
            cv_.wait(lock);
            continue;
        }
        if (states_[*due].nextLine > now) {
            cv_.wait_until(lock, states_[*due].nextLine);
            continue;
        }
        FireLine(*due, now);
    }
}

void Simulator::FireLine(size_t master, Clock::time_point now) {
    ScannerState& m = states_[master];
    // The belt follows the lowest-indexed running master only, so several masters do not move the
    // belt faster than speed.
    size_t beltMaster = master;
    for (size_t i = 0; i < states_.size(); ++i)
        if (states_[i].clockRunning) {
            beltMaster = i;
            break;
        }
    // Encoder count at the travel before this line advances it, so the line reports where the belt
    // was when it fired.
    const int64_t belt = EncoderAt(scene_, travel_);
    for (size_t j = 0; j < states_.size(); ++j) {
        ScannerState& s = states_[j];
        // A slave is triggered with a master only when the master's EA3 function is 2 and the
        // slave is acquiring with trigger source 1 and EA3 function 3.
        const bool triggered =
            j == master || (m.ea3 == 2 && s.acquiring && s.triggerSource == 1 && s.ea3 == 3);
        if (!triggered)
            continue;
        // The counter advances even when no client is connected; the encoder is taken relative to
        // the offset latched by register 0x9A and cut to 32 bits.
        const LineEvent ev{s.counter++,   static_cast<uint32_t>(belt - s.encoderOffset),
                           travel_,       beltLine_,
                           s.laserOn,     WindowStart(j),
                           WindowLines(j)};
        Listener& p = *ports_[j];
        if (!p.connected)
            continue;
        {
            std::lock_guard q(p.queueMu);
            if (p.queue.size() < kMaxQueuedLines)
                p.queue.push_back(ev);
            else
                ++p.linesLost;
        }
        Wake(j);
    }
    const double lt = LineTimeUs(m);
    if (master == beltMaster) {
        ++beltLine_;
        // In prerender mode travel is recomputed from the line number, so it stays an exact
        // multiple of the spacing and matches the prerendered line index; otherwise it accumulates
        // with the current line time, so a rate change takes effect at once.
        travel_ = options_.prerender ? static_cast<double>(beltLine_) * scene_.speed * lt / 1e6
                                     : travel_ + scene_.speed * lt / 1e6;
        EmitTruth();
        // One-shot: the request goes to the last scanner's port thread, which closes its client on
        // its next round.
        if (disconnectAt_ >= 0 && travel_ >= disconnectAt_) {
            disconnectAt_ = -1;
            ports_.back()->dropRequested = true;
            Wake(ports_.size() - 1);
        }
    }
    // Adding to the previous due time rather than to now keeps the line rate from drifting with
    // scheduling delays.
    m.nextLine +=
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(lt));
    if (m.nextLine < now - kMaxLag) {
        spdlog::warn("scanner {}: line clock fell behind by more than 100 ms, skipping lines",
                     master);
        m.nextLine = now;
    }
}

// Emits a truth record for each object whose back has passed the plane, in endOrder_ order across
// passes, numbered by truthIndex_; it stops at the first object not yet ended, and without repeat
// only pass 0 is reported. With period 2000 and an object at 300 of length 200, its pass 1 record
// appears once travel reaches 2500.
void Simulator::EmitTruth() {
    if (!options_.truth || endOrder_.empty())
        return;
    const double period = scene_.Period();
    while (scene_.repeat || truthPass_ == 0) {
        const SceneObject& o = scene_.objects[endOrder_[truthNext_]];
        const double end = static_cast<double>(truthPass_) * period + o.at + o.Length();
        if (travel_ < end)
            return;
        options_.truth(TruthRecord(scene_, endOrder_[truthNext_], truthPass_, truthIndex_).dump());
        ++truthIndex_;
        if (++truthNext_ == endOrder_.size()) {
            truthNext_ = 0;
            ++truthPass_;
        }
    }
}

void Simulator::HandleCommand(size_t i, const Command& c) {
    std::lock_guard lock(mu_);
    ScannerState& s = states_[i];
    // Binary commands: byte 0 value 1 with byte 5 value 4 switches the laser by byte 7; byte 0
    // value 0 writes byte 7 into register byte 5, where register 0x9A value 2 resets the line
    // counter and value 1 latches the current encoder count as offset.
    if (c.kind == Command::Kind::Binary) {
        const uint8_t* b = c.bytes;
        if (b[0] == 0x01 && b[5] == 0x04) {
            s.laserOn = b[7] != 0;
        } else if (b[0] == 0x00) {
            s.regs[b[5]] = b[7];
            if (b[5] == 0x9A && b[7] == 2)
                s.counter = 0;
            else if (b[5] == 0x9A && b[7] == 1)
                s.encoderOffset = EncoderAt(scene_, travel_);
        } else {
            spdlog::debug("scanner {}: unknown binary command {:02x} .. {:02x} {:02x}", i, b[0],
                          b[5], b[7]);
        }
        cv_.notify_all();
        return;
    }
    // Text commands take an integer argument; need logs and ignores a missing or out-of-range one,
    // leaving the state unchanged.
    const auto arg = ParseInt(c.arg);
    auto need = [&](int lo, int hi) {
        if (arg && *arg >= lo && *arg <= hi)
            return true;
        spdlog::warn("scanner {}: ignoring \"{}\" with argument \"{}\"", i, c.name,
                     c.arg.value_or(""));
        return false;
    };
    if (c.name == "SetAcquisitionStart") {
        s.acquiring = true;
    } else if (c.name == "SetAcquisitionStop") {
        // Clears queued lines so a later start sends no stale frames; mu_ is taken before queueMu
        // here as in FireLine, and the port thread never holds queueMu when calling in.
        s.acquiring = false;
        std::lock_guard q(ports_[i]->queueMu);
        ports_[i]->queue.clear();
    } else if (c.name == "SetTriggerSource") {
        if (need(0, 1))
            s.triggerSource = *arg;
    } else if (c.name == "SetEA3Function") {
        if (need(0, 255))
            s.ea3 = *arg;
    } else if (c.name == "SetEA4Function") {
        if (need(0, 255))
            s.ea4 = *arg;
    } else if (c.name == "SetAcquisitionLineTime") {
        if (need(kMinLineTimeUs, kMaxLineTimeUs))
            s.lineTimeUs = *arg;
    } else if (c.name == "SetExposureTime") {
        if (need(0, 1'000'000))
            s.exposure = *arg;
    } else if (c.name == "SetTriggerDelay") {
        if (need(0, 1'000'000))
            s.delay = *arg;
    } else if (c.name == "SetSignalSelection") {
        if (need(0, 255))
            s.signalSelection = *arg;
    } else if (c.name == "SetHeartBeat") {
        if (need(0, 1'000'000))
            s.heartBeat = *arg;
    } else {
        spdlog::debug("scanner {}: accepted unknown command \"{}\"", i, c.name);
    }
    // Wakes ClockLoop so it recomputes masters and timing after the change.
    cv_.notify_all();
}

void Simulator::PortLoop(size_t i) {
    Listener& p = *ports_[i];
    const ScannerRenderer& renderer = *renderers_[i];
    // Table frame built once per thread from the renderer's geometry, with an argument that
    // differs per scanner index.
    const std::vector<uint8_t> table =
        BuildTableFrame(renderer.Geometry().BuildTable(0x54565853494D0000ull + i));
    // Separate generators for rendering noise and injected faults, so enabling drops, garbage or
    // splits does not change the rendered noise.
    std::mt19937_64 noiseRng(options_.noiseSeed * 1000003u + i);
    std::mt19937_64 faultRng(options_.noiseSeed * 7919u + i);
    CommandParser parser;
    std::vector<Command> commands;
    std::vector<uint8_t> out, frame;
    std::vector<uint16_t> rows;
    std::vector<ColumnPeak> peaks;
    size_t outPos = 0;
    int client = -1;
    bool sendTable = false;
    uint64_t frameNo = 0;
    uint64_t lostTotal = 0;
    bool busy = false;
    Clock::time_point connectedAt, lastLostLog;

    // Drops any half-sent frame and the queued lines; clearing connected stops FireLine from
    // queuing for this port.
    auto closeClient = [&](const char* why) {
        spdlog::info("scanner {}: connection closed ({})", i, why);
        close(client);
        client = -1;
        out.clear();
        outPos = 0;
        sendTable = false;
        p.connected = false;
        std::lock_guard q(p.queueMu);
        p.queue.clear();
    };

    // Fills out with the next table or profile frame; false if there is none.
    auto nextFrame = [&]() {
        // The table frame goes before any profile; out can be replaced because nextFrame is only
        // called when out has been fully sent.
        if (sendTable) {
            sendTable = false;
            out = table;
            outPos = 0;
            ++p.tablesSent;
            return true;
        }
        while (true) {
            LineEvent ev{};
            {
                std::lock_guard q(p.queueMu);
                if (p.queue.empty())
                    return false;
                ev = p.queue.front();
                p.queue.pop_front();
            }
            ++frameNo;
            // Every Nth frame is consumed but not sent, leaving a gap in the counters; frameNo
            // restarts with each connection.
            if (options_.drop > 0 && frameNo % options_.drop == 0)
                continue;
            if (options_.prerender) {
                const auto& cycle = prerendered_[i];
                // beltLine_ counts lines of the belt master, so modulo the cycle it picks the
                // prerendered line for this travel: 4610 with 2301 lines per cycle gives 8.
                ScannerRenderer::ApplyWindow(cycle[ev.beltLine % cycle.size()], ev.startZ, ev.lines,
                                             ev.laserOn, peaks);
            } else {
                // With the laser off the rows are all zero and nothing is rendered.
                if (ev.laserOn)
                    renderer.RenderRows(ev.travel, noiseRng, rows);
                else
                    rows.assign(renderer.Columns(), 0);
                ScannerRenderer::ApplyWindow(rows, ev.startZ, ev.lines, ev.laserOn, peaks);
            }
            const ProfileInfo info{ev.counter, ev.encoder, 0, ev.lines, ev.startZ};
            if (options_.format == FrameFormat::Container)
                BuildContainerProfile(info, peaks, FrameLayout{}, frame);
            else
                BuildLegacyProfile(info, peaks, FrameLayout{}, frame);
            // Every Nth frame has its last byte flipped.
            if (options_.corruptCrc > 0 && frameNo % options_.corruptCrc == 0)
                frame.back() ^= 0xA5;
            out.clear();
            // Every Nth frame is preceded by 1 to 64 random bytes.
            if (options_.garbage > 0 && frameNo % options_.garbage == 0) {
                const size_t count = 1 + faultRng() % 64;
                for (size_t k = 0; k < count; ++k)
                    out.push_back(static_cast<uint8_t>(faultRng()));
            }
            out.insert(out.end(), frame.begin(), frame.end());
            outPos = 0;
            ++p.framesSent;
            return true;
        }
    };

    while (!stop_) {
        // The client slot is left out of poll while there is no client; POLLOUT is asked for only
        // while bytes of out remain unsent.
        pollfd fds[3] = {{p.listenFd, POLLIN, 0}, {p.wakeFd, POLLIN, 0}, {client, 0, 0}};
        if (client >= 0)
            fds[2].events = static_cast<short>(POLLIN | (outPos < out.size() ? POLLOUT : 0));
        // When frames are still waiting, poll does not block, so the next frame follows in the
        // next round.
        int timeout = busy ? 0 : 100;
        if (!busy && client >= 0 && options_.disconnectAfter > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                connectedAt + std::chrono::duration<double>(options_.disconnectAfter) -
                Clock::now());
            // With disconnectAfter set, the timeout is cut to the time left, so the disconnect
            // happens close to its deadline.
            timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 100));
        }
        if (poll(fds, client >= 0 ? 3 : 2, timeout) < 0 && errno != EINTR) {
            spdlog::error("scanner {}: poll failed: {}", i, std::strerror(errno));
            break;
        }
        // Draining the eventfd keeps it from making every later poll return at once.
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            if (read(p.wakeFd, &v, sizeof v) < 0) {
                // Nothing to drain.
            }
        }
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(p.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                // A new connection replaces the current client.
                if (client >= 0)
                    closeClient("replaced by a new connection");
                client = fd;
                const int one = 1;
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // A fresh parser keeps partial input of the previous client from mixing into new
                // commands; frameNo restarts the drop and corrupt periods.
                parser = CommandParser{};
                frameNo = 0;
                connectedAt = Clock::now();
                p.connected = true;
                spdlog::info("scanner {}: connected on {}:{}", i, p.address, p.port);
            }
        }
        if (client >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            uint8_t buf[4096];
            // Reads until the socket would block, since readiness is reported by level and all
            // pending commands should be handled before sending.
            while (client >= 0) {
                const ssize_t got = recv(client, buf, sizeof buf, 0);
                if (got == 0) {
                    closeClient("peer closed");
                    break;
                }
                if (got < 0) {
                    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                        closeClient(std::strerror(errno));
                    break;
                }
                commands.clear();
                parser.Feed(buf, static_cast<size_t>(got), commands);
                for (const Command& c : commands) {
                    if (c.kind == Command::Kind::Binary &&
                        std::memcmp(c.bytes, kGreeting, sizeof kGreeting) == 0) {
                        sendTable = true;
                        continue;
                    }
                    HandleCommand(i, c);
                }
            }
        }
        // At most one new frame per round, so that commands are read between
        // frames even when lines come faster than they can be sent.
        bool fresh = false;
        busy = false;
        while (client >= 0) {
            // Once the current frame is fully sent: if one frame was already started this round,
            // record whether more is waiting and stop; otherwise take the next frame.
            if (outPos == out.size()) {
                if (fresh) {
                    std::lock_guard q(p.queueMu);
                    busy = sendTable || !p.queue.empty();
                    break;
                }
                if (!nextFrame())
                    break;
                fresh = true;
            }
            size_t chunk = out.size() - outPos;
            if (options_.split)
                chunk = 1 + faultRng() % std::min<size_t>(chunk, 1500);
            const ssize_t sent = send(client, out.data() + outPos, chunk, MSG_NOSIGNAL);
            if (sent > 0) {
                outPos += static_cast<size_t>(sent);
                continue;
            }
            // A send that would block leaves the rest of out for the next POLLOUT.
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                break;
            closeClient(sent < 0 ? std::strerror(errno) : "send failed");
        }
        // Lost lines are summed and logged at most once per second as a running total.
        if (const uint64_t lost = p.linesLost.exchange(0)) {
            lostTotal += lost;
            if (Clock::now() - lastLostLog > std::chrono::seconds(1)) {
                spdlog::warn("scanner {}: {} lines lost so far: the client reads too slowly or "
                             "the rate is too high",
                             i, lostTotal);
                lastLostLog = Clock::now();
            }
        }
        // The request is consumed even with no client, so it never applies to a later connection.
        if (p.dropRequested.exchange(false) && client >= 0)
            closeClient("disconnect-in-object");
        // disconnectAfter is measured from the moment this client connected.
        if (client >= 0 && options_.disconnectAfter > 0 &&
            Clock::now() - connectedAt >= std::chrono::duration<double>(options_.disconnectAfter))
            closeClient("disconnect-after");
    }
    if (client >= 0)
        closeClient("simulator stopped");
}

} // namespace tarvix::sim
