// The broker link's queue, without a broker: the measuring threads never
// wait, and a full queue drops its oldest messages with a counted log line.
#include "plc/MqttPublisher.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace tarvix {
namespace {

TEST(MqttPublisher, AFullQueueDropsTheOldestAndSaysHowMany) {
    test_support::LogCapture log;
    MqttSettings settings;
    settings.QueueLimit = 2;
    CMqttPublisher publisher(settings, [] { return 2; });
    for (int i = 0; i < 5; ++i) {
        structObjectResult r;
        r.Index = i;
        publisher.ObjectMeasured(r);
    }
    EXPECT_EQ(publisher.Waiting(), 2u);
    EXPECT_EQ(publisher.Dropped.load(), 3u);
    // The first drop is told at once, the next ones with their count later.
    EXPECT_EQ(log.Count(spdlog::level::warn, "the oldest was dropped (1 dropped so far)"), 1u);
}

TEST(MqttPublisher, TheStationNameIsOneTopicLevel) {
    EXPECT_EQ(CMqttPublisher::TopicLevel("line 7"), "line 7");
    EXPECT_EQ(CMqttPublisher::TopicLevel("hall/2+#"), "hall_2__");
    EXPECT_EQ(CMqttPublisher::TopicLevel(""), "station");
}

} // namespace
} // namespace tarvix
