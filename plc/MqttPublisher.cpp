/*
 * Publishes the station's results and status as JSON to an MQTT broker through libmosquitto. The
 * producers (ObjectMeasured, MeasurementMade, UpdateStatus) and libmosquitto's callbacks share the
 * queues and slots under lock_. Object results go straight into the bounded waiting_ queue, while
 * single measurements wait in one slot per way until TakeDueMeasurements turns them into messages.
 * Execute connects, then each pass publishes status and moves waiting messages into underWay_,
 * keyed by message id, until OnPublish sees the broker's acknowledgment. On connect or disconnect,
 * unacknowledged messages go back to the front of the queue, and a will and a final retained
 * status report offline.
 */
#include "plc/MqttPublisher.h"

#include "platform/Tick.h"

#include <mosquitto.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>

namespace tarvix {

namespace {
// Keep-alive in seconds, given to mosquitto_connect_async.
constexpr int kKeepAliveSeconds = 10;
// Cap on sent but unacknowledged messages; PublishWaiting stops there and the rest stay in
// waiting_.
constexpr size_t kMaxUnderWay = 50;
constexpr uint32_t kPassMs = 20;
// How long a clean end waits for the broker to acknowledge the offline status.
constexpr uint32_t kOfflineWaitMs = 1000;

// Maps the number method_() gives to the name in the payload; any other number, 0 included, gives
// "none".
const char* MethodName(int method) {
    switch (method) {
    case 1:
        return "calibration";
    case 2:
        return "volume linear closed";
    case 3:
        return "volume circular closed";
    case 4:
        return "virtual bottom teach-in";
    case 5:
        return "proof check";
    case 6:
        return "diameter";
    case 7:
        return "single measurements";
    default:
        return "none";
    }
}

// Now as ISO 8601 UTC with milliseconds.
std::string UtcNow() {
    // The seconds come from time_t through gmtime_r, the milliseconds from the remainder of the
    // epoch count: 1234567 ms since the epoch gives ".567".
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return fmt::format("{}.{:03d}Z", text, static_cast<int>(ms));
}

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}
} // namespace

// '/', '+' and '#' are MQTT's level separator and wildcards, so each becomes '_': "line/2+" gives
// "line_2_". An empty name gives "station".
std::string CMqttPublisher::TopicLevel(const std::string& name) {
    std::string level = name.empty() ? "station" : name;
    for (char& c : level)
        if (c == '/' || c == '+' || c == '#')
            c = '_';
    return level;
}

CMqttPublisher::CMqttPublisher(MqttSettings settings, std::function<int()> method)
    : settings_(std::move(settings)), method_(std::move(method)) {
    // The sanitised name replaces the setting, so the client id, the topics and the payloads all
    // carry the same text.
    const std::string level = TopicLevel(settings_.Station);
    if (level != settings_.Station)
        spdlog::warn("MQTT: station name \"{}\" is used as \"{}\" in the topics", settings_.Station,
                     level);
    settings_.Station = level;
    prefix_ = "tarvix/" + level + "/";
    // A limit of 0 is raised to 1 so that Enqueue always keeps at least the newest message.
    if (settings_.QueueLimit == 0)
        settings_.QueueLimit = 1;
}

CMqttPublisher::~CMqttPublisher() {
    if (mosq_)
        mosquitto_destroy(mosq_);
}

size_t CMqttPublisher::Waiting() const {
    std::lock_guard lock(lock_);
    // Counts both the queued messages and those sent but not yet acknowledged.
    return waiting_.size() + underWay_.size();
}

void CMqttPublisher::Enqueue(Message message) {
    std::lock_guard lock(lock_);
    // Only waiting_ counts toward QueueLimit. With a limit of 3 and 3 waiting, a fourth message
    // pushes out the oldest one. The warning goes through a rate-limited log.
    if (waiting_.size() >= settings_.QueueLimit) {
        waiting_.pop_front();
        const uint64_t dropped = ++Dropped;
        droppedLog_.Log(spdlog::level::warn,
                        "MQTT: {} messages wait for the broker; the oldest was dropped ({} "
                        "dropped so far)",
                        settings_.QueueLimit, dropped);
    }
    waiting_.push_back(std::move(message));
}

void CMqttPublisher::ObjectMeasured(const structObjectResult& r) {
    // The method is read through method_ when the result is enqueued, not when it is published.
    const nlohmann::json j = {
        {"station", settings_.Station},
        {"way", r.Way},
        {"index", r.Index},
        {"time", UtcNow()},
        {"method", MethodName(method_())},
        {"volume", r.Volume},
        {"length", r.Length},
        {"rasterCount", r.RasterCount},
        {"start", r.StartPosition},
        {"end", r.EndPosition},
        {"intensities",
         {r.MeanIntensity[0], r.MeanIntensity[1], r.MeanIntensity[2], r.MeanIntensity[3]}},
        {"empty", r.Empty},
        {"incomplete", r.Incomplete},
    };
    Enqueue({prefix_ + "way" + std::to_string(r.Way) + "/result", j.dump()});
}

void CMqttPublisher::MeasurementMade(int way, bool diameter, const structMeasurementRecord& record,
                                     int count) {
    // Ways outside 0..3 are ignored. Each call overwrites the way's slot, so only the latest
    // record is published, and Count is clamped to 0..24.
    if (way < 0 || way > 3)
        return;
    std::lock_guard lock(lock_);
    PendingMeasurement& m = measurements_[way];
    m.Fresh = true;
    m.Diameter = diameter;
    m.Count = std::clamp(count, 0, 24);
    m.Record = record;
}

void CMqttPublisher::TakeDueMeasurements(uint32_t now) {
    for (int way = 0; way < 4; ++way) {
        PendingMeasurement m;
        {
            std::lock_guard lock(lock_);
            PendingMeasurement& pending = measurements_[way];
            // Publishes a way's latest record at most once per kMeasurementIntervalMs. The
            // unsigned subtraction stays right across a tick wrap.
            if (!pending.Fresh || now - pending.LastSent < kMeasurementIntervalMs)
                continue;
            pending.Fresh = false;
            pending.LastSent = now;
            // Copies the slot under the lock so that the JSON is built without holding it.
            m = pending;
        }
        nlohmann::json j = {{"station", settings_.Station},
                            {"way", way},
                            {"time", UtcNow()},
                            {"method", m.Diameter ? "diameter" : "single measurements"}};
        nlohmann::json values = nlohmann::json::array(), tol = nlohmann::json::array(),
                       warn = nlohmann::json::array();
        for (int k = 0; k < m.Count; ++k) {
            values.push_back(m.Record.Values[k]);
            tol.push_back(m.Record.InTolerance[k] != 0);
            warn.push_back(m.Record.InWarning[k] != 0);
        }
        // A diameter record with at least four values names its first four; otherwise, diameter
        // records with fewer values included, the plain array goes out. Both tolerance arrays
        // always carry all Count entries.
        if (m.Diameter && m.Count >= 4)
            j["diameters"] = {{"max", values[0]},
                              {"min", values[1]},
                              {"average", values[2]},
                              {"ovality", values[3]}};
        else
            j["values"] = values;
        j["inTolerance"] = tol;
        j["inWarning"] = warn;
        Enqueue({prefix_ + "way" + std::to_string(way) + "/result", j.dump()});
    }
}

void CMqttPublisher::UpdateStatus(const StationStatus& status) {
    std::lock_guard lock(lock_);
    status_ = status;
}

std::string CMqttPublisher::StatusJson(bool online) const {
    // The offline payload serves both as the will and as the final status at a clean end.
    if (!online)
        return nlohmann::json{{"station", settings_.Station}, {"state", "offline"}}.dump();
    StationStatus s;
    size_t waiting = 0;
    {
        std::lock_guard lock(lock_);
        s = status_;
        waiting = waiting_.size() + underWay_.size();
    }
    nlohmann::json scanners = nlohmann::json::array(), measuring = nlohmann::json::array(),
                   errors = nlohmann::json::array();
    for (int i = 0; i < 4; ++i) {
        measuring.push_back(s.Measuring[i]);
        // Every way appears under measuring, but only the first s.Scanners ways appear under
        // scannersConnected and as connection errors.
        if (i >= s.Scanners)
            continue;
        scanners.push_back(s.ScannerConnected[i]);
        if (!s.ScannerConnected[i])
            errors.push_back(fmt::format("scanner {} not connected", i));
    }
    if (s.SystemError)
        errors.push_back("calibration failed");
    if (s.SyncFailures > 0)
        errors.push_back(fmt::format("{} scanner synchronisation failures", s.SyncFailures));
    if (Dropped > 0)
        errors.push_back(fmt::format("{} MQTT messages dropped", Dropped.load()));
    return nlohmann::json{{"station", settings_.Station},
                          {"state", "online"},
                          {"time", UtcNow()},
                          {"scannersConnected", scanners},
                          {"measuring", measuring},
                          {"snapshotsPerSecond", s.SnapshotsPerSecond},
                          {"errors", errors},
                          {"waiting", waiting},
                          {"dropped", Dropped.load()}}
        .dump();
}

void CMqttPublisher::OnConnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<CMqttPublisher*>(self);
    // A refused connection leaves Connected false, so nothing is published; libmosquitto retries
    // by itself.
    if (rc != 0) {
        spdlog::warn("MQTT: broker {}:{} refused the connection: {}", p->settings_.Host,
                     p->settings_.Port, mosquitto_connack_string(rc));
        return;
    }
    // What went out before and was never acknowledged goes again.
    p->RequeueUnacknowledged();
    p->Connected = true;
    spdlog::info("MQTT: connected to {}:{} as station \"{}\"", p->settings_.Host, p->settings_.Port,
                 p->settings_.Station);
}

void CMqttPublisher::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<CMqttPublisher*>(self);
    // exchange tells whether a connection was up, so only the loss of an established connection is
    // warned about; rc 0 is a requested disconnect.
    const bool was = p->Connected.exchange(false);
    p->RequeueUnacknowledged();
    if (rc != 0 && was)
        spdlog::warn("MQTT: connection to {}:{} lost; reconnecting ({} messages wait)",
                     p->settings_.Host, p->settings_.Port, p->Waiting());
}

void CMqttPublisher::OnPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<CMqttPublisher*>(self);
    std::lock_guard lock(p->lock_);
    // This is the QoS 1 acknowledgment. Status messages never enter underWay_, so only result
    // messages count toward Delivered.
    if (p->underWay_.erase(mid) > 0)
        ++p->Delivered;
    if (mid == p->offlineMid_)
        p->offlineDelivered_ = true;
}

void CMqttPublisher::RequeueUnacknowledged() {
    std::lock_guard lock(lock_);
    // Walks underWay_ backwards, pushing each message to the front, so the messages keep
    // underWay_'s order ahead of those already waiting.
    for (auto it = underWay_.rbegin(); it != underWay_.rend(); ++it)
        waiting_.push_front(std::move(it->second));
    underWay_.clear();
}

void CMqttPublisher::PublishWaiting() {
    std::lock_guard lock(lock_);
    // Publishes with QoS 1, not retained. A message moves to underWay_ only after libmosquitto
    // accepted it, so the message id it records is valid.
    while (Connected && !waiting_.empty() && underWay_.size() < kMaxUnderWay) {
        Message& m = waiting_.front();
        int mid = 0;
        const int rc =
            mosquitto_publish(mosq_, &mid, m.Topic.c_str(), static_cast<int>(m.Payload.size()),
                              m.Payload.data(), 1, false);
        if (rc != MOSQ_ERR_SUCCESS)
            return; // stays first in the queue
        underWay_.emplace(mid, std::move(m));
        waiting_.pop_front();
    }
}

void CMqttPublisher::PublishStatus(bool online) {
    const std::string payload = StatusJson(online);
    const std::string topic = prefix_ + "status";
    std::lock_guard lock(lock_);
    int mid = 0;
    // Published retained, so a client that subscribes later gets the last state at once. Status
    // messages are not requeued when unacknowledged; only the offline message's id is remembered.
    if (mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, true) == MOSQ_ERR_SUCCESS &&
        !online)
        offlineMid_ = mid;
}

void CMqttPublisher::Execute() {
    InitLibrary();
    const std::string clientId = "tarvix-" + settings_.Station;
    // Clean session; `this` becomes the userdata that the static callbacks cast back.
    mosq_ = mosquitto_new(clientId.c_str(), true, this);
    if (!mosq_) {
        spdlog::error("MQTT: libmosquitto could not be set up; no MQTT");
        return;
    }
    mosquitto_connect_callback_set(mosq_, OnConnect);
    mosquitto_disconnect_callback_set(mosq_, OnDisconnect);
    mosquitto_publish_callback_set(mosq_, OnPublish);
    // libmosquitto's reconnect delay starts at 1 s and grows exponentially to 10 s.
    mosquitto_reconnect_delay_set(mosq_, 1, 10, true);
    const std::string offline = StatusJson(false);
    // The broker publishes this retained offline status if the connection breaks.
    mosquitto_will_set(mosq_, (prefix_ + "status").c_str(), static_cast<int>(offline.size()),
                       offline.data(), 1, true);
    if (!settings_.User.empty())
        mosquitto_username_pw_set(mosq_, settings_.User.c_str(),
                                  settings_.Password.empty() ? nullptr
                                                             : settings_.Password.c_str());
    // TLS is set up only when a CA file is given; the certificate and key are optional.
    if (!settings_.CaFile.empty()) {
        const int rc = mosquitto_tls_set(
            mosq_, settings_.CaFile.c_str(), nullptr,
            settings_.CertFile.empty() ? nullptr : settings_.CertFile.c_str(),
            settings_.KeyFile.empty() ? nullptr : settings_.KeyFile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            spdlog::error("MQTT: TLS files (CA \"{}\", certificate \"{}\", key \"{}\"): {}; no "
                          "MQTT",
                          settings_.CaFile, settings_.CertFile, settings_.KeyFile,
                          mosquitto_strerror(rc));
            return;
        }
    }
    spdlog::info("MQTT: publishing to {}:{} under {}", settings_.Host, settings_.Port, prefix_);
    // libmosquitto reconnects by itself only after a first connection has
    // begun; until then this thread retries (results queue meanwhile).
    uint32_t retryMs = 1000;
    for (bool warned = false; !Terminated(); warned = true) {
        const int rc = mosquitto_connect_async(mosq_, settings_.Host.c_str(), settings_.Port,
                                               kKeepAliveSeconds);
        if (rc == MOSQ_ERR_SUCCESS)
            break;
        // Only the first failure is logged; later retries stay quiet.
        if (!warned)
            spdlog::warn("MQTT: broker {}:{} not reachable ({}); retrying", settings_.Host,
                         settings_.Port,
                         rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
        const uint32_t start = GetTickCount();
        while (!Terminated() && TicksSince(start) < retryMs) {
            // Measurements keep turning into queued messages while the broker is unreachable.
            TakeDueMeasurements(GetTickCount());
            SleepFor(kPassMs);
        }
        // The wait doubles from 1 s: 1, 2, 4, 8, then 10 s from then on.
        retryMs = std::min<uint32_t>(retryMs * 2, 10000);
    }
    if (Terminated()) {
        if (const size_t waiting = Waiting(); waiting > 0)
            spdlog::warn("MQTT: {} messages were not delivered to the broker", waiting);
        return;
    }
    if (mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) {
        spdlog::error("MQTT: libmosquitto's network thread did not start; no MQTT");
        return;
    }

    // Starts one interval back, although the !wasConnected test alone already sends status on each
    // new connection.
    uint32_t lastStatus = GetTickCount() - settings_.StatusIntervalMs;
    bool wasConnected = false;
    while (!Terminated()) {
        const uint32_t now = GetTickCount();
        TakeDueMeasurements(now);
        const bool connected = Connected;
        // Status goes out on every new or restored connection and then once per StatusIntervalMs.
        if (connected && (!wasConnected || now - lastStatus >= settings_.StatusIntervalMs)) {
            PublishStatus(true);
            lastStatus = now;
        }
        wasConnected = connected;
        PublishWaiting();
        SleepFor(kPassMs);
    }

    // A clean end says offline itself (the broker sends the will only when
    // the connection breaks).
    if (Connected) {
        PublishStatus(false);
        const uint32_t start = GetTickCount();
        // Waits at most kOfflineWaitMs for OnPublish to see the offline status acknowledged.
        while (!offlineDelivered_ && TicksSince(start) < kOfflineWaitMs)
            SleepFor(kPassMs);
    }
    if (const size_t waiting = Waiting(); waiting > 0)
        spdlog::warn("MQTT: {} messages were not delivered to the broker", waiting);
    // Disconnects before stopping the network thread; with force false, loop_stop waits for that
    // thread to finish.
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
}

} // namespace tarvix
