#pragma once
// The station's link to the plant's MQTT broker: every finished object as one
// JSON message on tarvix/<station>/way<k>/result (QoS 1), the diameter and
// single measurements of a way at most once a second on the same topic, and a
// retained status message on tarvix/<station>/status every few seconds, whose
// last will says "offline".
//
// The measuring threads only hand their results in (a copy under a short
// lock); the broker is served by libmosquitto's network thread and this
// thread. While the broker is away, messages wait in a bounded queue; when it
// is full the oldest is dropped and counted in a log line. A message leaves
// the queue only when the broker has acknowledged it, so a connection lost
// while messages were under way sends them again after the reconnect (QoS 1:
// at least once, a message may come twice).
#include "measure/ResultFeed.h"
#include "platform/RateLimitedLog.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

struct mosquitto;
struct mosquitto_message;

namespace tarvix {

struct MqttSettings {
    std::string Host = "localhost";
    int Port = 1883;
    std::string Station = "station1";
    std::string User, Password;
    std::string CaFile, CertFile, KeyFile; // TLS when CaFile is set
    uint32_t StatusIntervalMs = 5000;
    size_t QueueLimit = 10000;
};

// What the status message tells about the station.
struct StationStatus {
    int Scanners = 4; // configured scanners
    bool ScannerConnected[4] = {};
    bool Measuring[4] = {};
    unsigned SnapshotsPerSecond = 0;
    bool SystemError = false;
    int SyncFailures = 0;
};

class CMqttPublisher : public CThread, public IResultFeed {
public:
    static constexpr uint32_t kMeasurementIntervalMs = 1000;

    // `method` names the current measuring method (its identifier).
    CMqttPublisher(MqttSettings settings, std::function<int()> method);
    ~CMqttPublisher() override;

    // IResultFeed: called by the measuring threads; return at once.
    void ObjectMeasured(const structObjectResult& result) override;
    void MeasurementMade(int way, bool diameter, const structMeasurementRecord& record,
                         int count) override;

    // The latest state of the station, for the next status message (main thread).
    void UpdateStatus(const StationStatus& status);

    const std::string& Station() const { return settings_.Station; }
    std::atomic<bool> Connected{false};
    std::atomic<uint64_t> Delivered{0}; // acknowledged by the broker
    std::atomic<uint64_t> Dropped{0};   // dropped from the full queue
    size_t Waiting() const;

    // The station name as a topic level: '/', '+', '#' become '_'.
    static std::string TopicLevel(const std::string& name);

protected:
    void Execute() override;

private:
    struct Message {
        std::string Topic;
        std::string Payload;
    };
    void Enqueue(Message message);
    void PublishWaiting();
    void PublishStatus(bool online);
    void TakeDueMeasurements(uint32_t now);
    std::string StatusJson(bool online) const;

    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    // Back to the front of the queue: what the broker has not acknowledged.
    void RequeueUnacknowledged();

    MqttSettings settings_;
    std::function<int()> method_;
    std::string prefix_; // tarvix/<station>/
    mosquitto* mosq_ = nullptr;

    mutable std::mutex lock_; // queue, messages under way, status, measurements
    std::deque<Message> waiting_;
    std::map<int, Message> underWay_; // by message id
    StationStatus status_;
    struct PendingMeasurement {
        bool Fresh = false;
        bool Diameter = false;
        int Count = 0;
        structMeasurementRecord Record{};
        uint32_t LastSent = 0;
    } measurements_[4];
    CRateLimitedLog droppedLog_;
    int offlineMid_ = -1;
    std::atomic<bool> offlineDelivered_{false};
};

} // namespace tarvix
