// The MQTT publisher against a real mosquitto broker that the test starts on
// a free port: every object of a simulator run arrives as JSON on its way's
// topic with the volume the PLC gets, the status is retained and says offline
// when tarvix ends, and a broker killed during the run costs no measured
// object: the link comes back and delivers what waited.
#include "E2eSession.h"
#include "SceneChecks.h"

#include "platform/IniFile.h"

#include <gtest/gtest.h>
#include <mosquitto.h>

#include <map>
#include <mutex>

namespace tarvix::e2e {
namespace {

const char* const kBroker = "/usr/sbin/mosquitto";

// A mosquitto broker on `port` that keeps its sessions across a restart
// (saved every second), so that a subscriber misses nothing while it is gone.
class Broker {
public:
    Broker(const std::filesystem::path& dir, int port) : dir_(dir), port_(port) {
        // Started as root, mosquitto runs as its own user: the folder of its
        // database must be open to it.
        const auto db = dir / "mosquitto-db";
        std::filesystem::create_directories(db);
        std::filesystem::permissions(db, std::filesystem::perms::all);
        std::ofstream conf(dir / "mosquitto.conf");
        conf << "listener " << port << " 127.0.0.1\n"
             << "allow_anonymous true\n"
             << "persistence true\n"
             << "persistence_location " << db.string() << "/\n"
             << "autosave_interval 1\n";
    }
    void Start() {
        child_.emplace(kBroker, std::vector<std::string>{"-c", (dir_ / "mosquitto.conf").string()},
                       dir_, "mosquitto" + std::to_string(++runs_));
    }
    void Kill() {
        if (child_)
            child_->Stop(SIGKILL, 5s);
    }
    std::string Log() const { return child_ ? child_->Err() : ""; }

private:
    std::filesystem::path dir_;
    int port_;
    int runs_ = 0;
    std::optional<Child> child_;
};

struct Received {
    std::string topic;
    nlohmann::json body;
    bool retained;
};

// A subscriber on tarvix's topics with its own network thread; it
// reconnects by itself and keeps its session.
class Subscriber {
public:
    Subscriber(int port, const std::string& id, bool keepSession) {
        mosquitto_lib_init();
        m_ = mosquitto_new(id.c_str(), !keepSession, this);
        mosquitto_connect_callback_set(m_, [](mosquitto* m, void*, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "tarvix/#", 1);
        });
        mosquitto_message_callback_set(
            m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
                auto* s = static_cast<Subscriber*>(self);
                const std::string text(static_cast<const char*>(msg->payload),
                                       static_cast<size_t>(msg->payloadlen));
                std::lock_guard lock(s->lock_);
                s->received_.push_back(
                    {msg->topic, nlohmann::json::parse(text, nullptr, false), msg->retain});
            });
        mosquitto_reconnect_delay_set(m_, 1, 1, false);
        // libmosquitto retries by itself only once a first connect has begun.
        WaitUntil([&] { return mosquitto_connect_async(m_, "127.0.0.1", port, 5) == 0; }, 30s);
        mosquitto_loop_start(m_);
    }
    ~Subscriber() {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, true);
        mosquitto_destroy(m_);
    }
    std::vector<Received> Messages() {
        std::lock_guard lock(lock_);
        return received_;
    }
    std::vector<Received> On(const std::string& topic) {
        std::vector<Received> out;
        for (auto& m : Messages())
            if (m.topic == topic)
                out.push_back(m);
        return out;
    }

private:
    mosquitto* m_ = nullptr;
    std::mutex lock_;
    std::vector<Received> received_;
};

// The objects of the result messages, once each (QoS 1 may repeat one).
std::vector<Record> Objects(const std::vector<Received>& messages) {
    std::map<double, Record> byStart;
    for (const Received& m : messages) {
        const auto& j = m.body;
        if (!j.is_object() || !j.contains("volume"))
            continue;
        Record r;
        r.index = j["index"];
        r.areas = j["rasterCount"];
        r.volume = j["volume"];
        r.length = j["length"];
        r.calcVolume = r.volume;
        r.calcLength = r.length;
        r.start = j["start"];
        r.end = j["end"];
        r.incomplete = j["incomplete"];
        byStart[r.start] = r;
    }
    std::vector<Record> out;
    for (auto& [start, r] : byStart)
        out.push_back(r);
    return out;
}

void EnableMqtt(const Session& s, int port) {
    TMemIniFile ini(s.Dir() / "ProgramSettings.ini");
    ini.WriteString("TARVIX_MQTT", "MqttEnabled", "1");
    ini.WriteString("TARVIX_MQTT", "MqttHost", "127.0.0.1");
    ini.WriteString("TARVIX_MQTT", "MqttPort", std::to_string(port));
    ini.WriteString("TARVIX_MQTT", "MqttStation", "line7");
    ini.WriteString("TARVIX_MQTT", "MqttStatusIntervalMs", "500");
    ASSERT_TRUE(ini.UpdateFile());
}

const std::string kResult = "tarvix/line7/way0/result";
const std::string kStatus = "tarvix/line7/status";

class MqttRun : public ::testing::Test {
protected:
    void SetUp() override {
        // CI installs the broker with scripts/install-deps; without it these
        // tests must not pass silently.
        ASSERT_TRUE(std::filesystem::exists(kBroker))
            << kBroker << " is missing: run scripts/install-deps (Debian package mosquitto)";
    }
};

// The objects of one pass arrive once each on way 0's topic, with what the
// PLC's result server sends; the status is retained, and says offline when
// tarvix ends.
TEST_F(MqttRun, EveryObjectArrivesAsJsonAndTheStatusIsRetained) {
    Session session({"--scene", "ring4", "--rate", "250"});
    std::string why;
    ASSERT_TRUE(session.WriteConfig(why)) << why;
    const int port = FreePortBlock(1);
    Broker broker(session.Dir(), port);
    EnableMqtt(session, port);
    // tarvix starts before the broker and finds it later.
    session.StartTarvix();
    ASSERT_TRUE(WaitUntil(
        [&] { return session.TarvixLog().find("not reachable") != std::string::npos; }, 30s))
        << session.Logs();
    broker.Start();
    Subscriber sub(port, "plant-historian", false);
    session.StartClient({"--start", "--follow", "--json"});
    ASSERT_TRUE(session.WaitForLoopAnswer(why)) << why;
    ASSERT_TRUE(WaitUntil(
        [&] { return session.TarvixLog().find("MQTT: connected") != std::string::npos; }, 30s))
        << session.Logs() << broker.Log();
    session.StartSim({"--once"});
    const size_t objects = 6;
    const bool complete = WaitUntil(
        [&] {
            return !session.AllRunning() || (Objects(sub.On(kResult)).size() >= objects &&
                                             session.Records().size() >= objects);
        },
        180s);
    const auto truths = session.Truths();
    const auto published = Objects(sub.On(kResult));
    const std::string seen = Describe(published, truths);
    ASSERT_TRUE(complete) << seen << session.Logs() << broker.Log();

    ASSERT_EQ(published.size(), objects) << seen;
    const auto records = session.Records();
    for (const Record& r : published) {
        const Match m = MatchRecord(r, truths);
        ASSERT_TRUE(m.best) << seen;
        EXPECT_LE(std::abs(ErrorPct(r.volume, m.best->volume)), kVolumeTolPct) << seen;
        EXPECT_LE(std::abs(r.length - m.best->length), kLengthTolMm) << seen;
        // The same object as the result server's record (a float there).
        const auto same = std::find_if(records.begin(), records.end(),
                                       [&](const Record& c) { return c.start == r.start; });
        ASSERT_NE(same, records.end()) << seen;
        EXPECT_NEAR(same->volume, r.volume, 1e-6 * r.volume);
    }
    const auto first = sub.On(kResult).front().body;
    EXPECT_EQ(first["station"], "line7");
    EXPECT_EQ(first["way"], 0);
    EXPECT_EQ(first["method"], "volume linear closed");
    EXPECT_EQ(first["intensities"].size(), 4u);
    EXPECT_TRUE(first["time"].get<std::string>().ends_with("Z"));

    // A subscriber that comes later gets the station's status at once.
    {
        Subscriber late(port, "late-dashboard", false);
        std::vector<Received> status;
        ASSERT_TRUE(WaitUntil([&] { return !(status = late.On(kStatus)).empty(); }, 10s));
        EXPECT_TRUE(status.front().retained);
        EXPECT_EQ(status.front().body["state"], "online");
        EXPECT_EQ(status.front().body["scannersConnected"],
                  nlohmann::json({true, true, true, true}));
        EXPECT_EQ(status.front().body["measuring"][0], true);
        EXPECT_GT(status.front().body["snapshotsPerSecond"].get<int>(), 0);
    }

    EXPECT_EQ(session.StopAll(), 0) << session.Logs();
    Subscriber after(port, "after-stop", false);
    std::vector<Received> status;
    ASSERT_TRUE(WaitUntil([&] { return !(status = after.On(kStatus)).empty(); }, 10s));
    EXPECT_EQ(status.back().body["state"], "offline");
    broker.Kill();
}

// The broker dies while objects pass and comes back: every object measured
// meanwhile still arrives, the link says it was lost and reconnected, and
// when tarvix dies the broker tells its last will.
TEST_F(MqttRun, ABrokerThatDiesAndComesBackLosesNothingMeasured) {
    Session session({"--scene", "ring4", "--rate", "250"});
    std::string why;
    ASSERT_TRUE(session.WriteConfig(why)) << why;
    const int port = FreePortBlock(1);
    Broker broker(session.Dir(), port);
    broker.Start();
    EnableMqtt(session, port);
    Subscriber sub(port, "plant-historian", true);

    session.StartTarvix();
    session.StartClient({"--start", "--follow", "--json"});
    ASSERT_TRUE(session.WaitForLoopAnswer(why)) << why;
    ASSERT_TRUE(WaitUntil(
        [&] { return session.TarvixLog().find("MQTT: connected") != std::string::npos; }, 30s))
        << session.Logs() << broker.Log();
    // The subscriber's session is on the broker's disk before it dies.
    std::this_thread::sleep_for(1500ms);
    session.StartSim({"--once"});

    ASSERT_TRUE(WaitUntil([&] { return !Objects(sub.On(kResult)).empty(); }, 120s))
        << session.Logs() << broker.Log();
    broker.Kill();
    const size_t before = session.Records().size();
    // Objects are measured while the broker is away.
    ASSERT_TRUE(WaitUntil([&] { return session.Records().size() >= before + 2; }, 120s))
        << session.Logs();
    broker.Start();

    const size_t objects = 6;
    const bool complete = WaitUntil(
        [&] {
            return !session.AllRunning() || (Objects(sub.On(kResult)).size() >= objects &&
                                             session.Records().size() >= objects);
        },
        180s);
    const auto published = Objects(sub.On(kResult));
    const std::string seen = Describe(published, session.Truths());
    ASSERT_TRUE(complete) << seen << session.Logs() << broker.Log();
    EXPECT_EQ(published.size(), objects) << seen;
    for (const Record& c : session.Records())
        EXPECT_TRUE(std::any_of(published.begin(), published.end(),
                                [&](const Record& r) { return r.start == c.start; }))
            << "object at " << c.start << " never arrived\n"
            << seen;
    const std::string log = session.TarvixLog();
    EXPECT_NE(log.find("MQTT: connection to 127.0.0.1:" + std::to_string(port) + " lost"),
              std::string::npos)
        << log;

    // Killed, tarvix cannot say goodbye: the broker tells its will.
    session.KillTarvix();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto status = sub.On(kStatus);
            return !status.empty() && status.back().body["state"] == "offline";
        },
        30s))
        << broker.Log();
    session.StopAll();
    broker.Kill();
}

} // namespace
} // namespace tarvix::e2e
