// Following a measurement: which GetResultX the requests carry, and which
// records are taken.

#include "TestPlcServer.h"
#include "client/ConsoleClient.h"
#include "client/RecordFollower.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvix::client {
namespace {

using testing::MakeRecord;

// An answer block that differs from the initial one only in LastMeasuredObj, the one element these
// follower tests vary.
AnswerBlock WithLast(std::uint8_t last) {
    AnswerBlock answer = InitialAnswerBlock();
    answer[LastMeasuredObj] = last;
    return answer;
}

TEST(RecordFollowerTest, RequestsEachObjectThatFinishes) {
    RecordFollower follower;
    std::uint32_t now = 0;
    // OnAnswer returns the GetResultX for the next request; 255 asks for nothing while no object
    // has finished.
    EXPECT_EQ(follower.OnAnswer(WithLast(255), now += 10), 255);
    EXPECT_EQ(follower.OnAnswer(WithLast(0), now += 10), 0);
    // While record 0 is still outstanding, the request keeps 0.
    EXPECT_EQ(follower.OnAnswer(WithLast(0), now += 10), 0);
    EXPECT_EQ(follower.OnRecord(MakeRecord(0, {1}, 1, 1, 1), now), RecordFollower::Verdict::Wanted);
    // The same record again was not asked for.
    EXPECT_EQ(follower.OnRecord(MakeRecord(0, {1}, 1, 1, 1), now),
              RecordFollower::Verdict::Unrequested);
    EXPECT_EQ(follower.OnAnswer(WithLast(1), now += 10), 1);
    EXPECT_EQ(follower.OnRecord(MakeRecord(1, {1}, 1, 1, 1), now), RecordFollower::Verdict::Wanted);
    // No retry once the record is there.
    EXPECT_EQ(follower.OnAnswer(WithLast(1), now += 10000), 1);
    EXPECT_TRUE(follower.Abandoned().empty());
}

TEST(RecordFollowerTest, SameIndexAgainIsRequestedThroughAChange) {
    // After a reset the next object is 0 again; GetResultX already holds 0,
    // so the server would send nothing without a change to 255 first.
    RecordFollower follower;
    std::uint32_t now = 0;
    follower.OnAnswer(WithLast(0), now += 10);
    ASSERT_EQ(follower.OnRecord(MakeRecord(0, {1}, 1, 1, 1), now), RecordFollower::Verdict::Wanted);
    // LastMeasuredObj 255 does not clear GetResultX, which stays 0 from the last record.
    EXPECT_EQ(follower.OnAnswer(WithLast(255), now += 10), 0);
    std::vector<int> sent;
    sent.push_back(follower.OnAnswer(WithLast(0), now += 10));
    // This makes 1 + kHoldAnswers + 1 answers; the expected list has five entries, so it assumes
    // kHoldAnswers is 3 and 255 is held for three answers before 0 returns.
    for (int i = 0; i < RecordFollower::kHoldAnswers + 1; ++i) {
        sent.push_back(follower.OnAnswer(WithLast(0), now += 10));
    }
    const std::vector<int> expected = {255, 255, 255, 0, 0};
    EXPECT_EQ(sent, expected);
    // After the change back through 255, the new record 0 counts as Wanted again.
    EXPECT_EQ(follower.OnRecord(MakeRecord(0, {2}, 1, 1, 1), now), RecordFollower::Verdict::Wanted);
}

TEST(RecordFollowerTest, ObjectsFinishingWhileARecordIsOutstandingAreQueued) {
    RecordFollower follower;
    std::uint32_t now = 0;
    EXPECT_EQ(follower.OnAnswer(WithLast(3), now += 10), 3);
    // Objects 4 and 5 finish while 3 is outstanding, so they wait and GetResultX stays 3.
    EXPECT_EQ(follower.OnAnswer(WithLast(4), now += 10), 3);
    EXPECT_EQ(follower.OnAnswer(WithLast(5), now += 10), 3);
    EXPECT_EQ(follower.OnRecord(MakeRecord(3, {1}, 1, 1, 1), now), RecordFollower::Verdict::Wanted);
    // Each record that arrives moves the request on to the next waiting object, oldest first.
    EXPECT_EQ(follower.OnAnswer(WithLast(5), now += 10), 4);
    EXPECT_EQ(follower.OnRecord(MakeRecord(4, {1}, 1, 1, 1), now), RecordFollower::Verdict::Wanted);
    EXPECT_EQ(follower.OnAnswer(WithLast(5), now += 10), 5);
}

TEST(RecordFollowerTest, IncompleteOrMissingRecordsAreAskedForAgainThenGivenUp) {
    RecordFollower follower;
    std::uint32_t now = 1000;
    EXPECT_EQ(follower.OnAnswer(WithLast(6), now), 6);

    ObjectRecord halfBuilt = MakeRecord(6, {1}, 1, 1, 1);
    halfBuilt.Bytes[record_offset::EndMark] = 0;
    EXPECT_EQ(follower.OnRecord(halfBuilt, now), RecordFollower::Verdict::Incomplete);
    // Asked again through 255.
    EXPECT_EQ(follower.OnAnswer(WithLast(6), now += 10), 255);
    for (int i = 1; i < RecordFollower::kHoldAnswers; ++i) {
        follower.OnAnswer(WithLast(6), now += 10);
    }
    EXPECT_EQ(follower.Requested(), 6);

    // Nothing comes: one more try after the retry time, then it is given up.
    EXPECT_EQ(follower.OnAnswer(WithLast(6), now += RecordFollower::kRetryAfterMs - 1), 6);
    EXPECT_EQ(follower.OnAnswer(WithLast(6), now += 1), 255);
    for (int i = 0; i < RecordFollower::kHoldAnswers; ++i) {
        follower.OnAnswer(WithLast(6), now += 10);
    }
    EXPECT_TRUE(follower.Abandoned().empty());
    // After the retry's hold and another kRetryAfterMs without the record, 6 is abandoned, and a
    // late record 6 is then Unrequested.
    follower.OnAnswer(WithLast(6), now += RecordFollower::kRetryAfterMs);
    EXPECT_EQ(follower.Abandoned(), std::vector<std::uint8_t>{6});
    EXPECT_EQ(follower.OnRecord(MakeRecord(6, {1}, 1, 1, 1), now),
              RecordFollower::Verdict::Unrequested);
}

TEST(RecordFollowerTest, ResetForgetsOutstandingObjects) {
    RecordFollower follower;
    std::uint32_t now = 0;
    follower.OnAnswer(WithLast(2), now += 10);
    // LastMeasuredObj going back to 255 acts as a reset: object 2 is forgotten, so its record is
    // Unrequested and nothing is abandoned even 100 000 ms later.
    follower.OnAnswer(WithLast(255), now += 10);
    EXPECT_EQ(follower.OnRecord(MakeRecord(2, {1}, 1, 1, 1), now),
              RecordFollower::Verdict::Unrequested);
    follower.OnAnswer(WithLast(255), now += 100000);
    EXPECT_TRUE(follower.Abandoned().empty());
}

TEST(RecordFollowerTest, NewLoopConnectionAsksOnlyForWantedRecords) {
    RecordFollower follower;
    std::uint32_t now = 0;
    EXPECT_EQ(follower.OnAnswer(WithLast(3), now += 10), 3);
    // Still waiting for record 3: the reconnected server is asked again.
    EXPECT_EQ(follower.OnLoopConnected(), 3);
    ASSERT_EQ(follower.OnRecord(MakeRecord(3, {1}, 1, 1, 1), now), RecordFollower::Verdict::Wanted);
    // Record 3 is here: sending 3 again would make the server send it again.
    EXPECT_EQ(follower.OnLoopConnected(), 255);
    // Record 3 is already here, so another answer with LastMeasuredObj 3 asks for nothing, while 4
    // is new and gets requested.
    EXPECT_EQ(follower.OnAnswer(WithLast(3), now += 10), 255);
    EXPECT_EQ(follower.OnAnswer(WithLast(4), now += 10), 4);
}

TEST(ConsoleFormatTest, RequestBlockFromOptions) {
    ConsoleOptions options;
    // Default options give exactly the initial request block.
    EXPECT_EQ(RequestFromOptions(options), InitialRequestBlock());
    options.StartMeasure = true;
    options.Job = 42;
    options.LaserOff = true;
    options.Echo = 200;
    // StartMeasure sets element 0, Job element 1, Echo element 4 and LaserOff element 5, while
    // element 3, GetResultX, stays 255.
    EXPECT_EQ(RequestFromOptions(options), (RequestBlock{1, 42, 0, 255, 200, 1, 0, 0, 0, 0, 0}));
}

TEST(ConsoleFormatTest, RecordAndAnswerLines) {
    ObjectRecord record = MakeRecord(4, {4.0f, 9.0f}, 1.0f, 6.3f, 2.0f);
    const auto json = nlohmann::json::parse(FormatRecord(record, true));
    EXPECT_EQ(json["type"], "record");
    EXPECT_EQ(json["index"], 4);
    EXPECT_EQ(json["areas"], 2);
    EXPECT_EQ(json["volume"], 6.3);
    EXPECT_EQ(json["length"], 2.0);
    EXPECT_DOUBLE_EQ(json["calc_volume"].get<double>(), 19.0 / 3 + 6.5);
    EXPECT_EQ(json["calc_length"], 2.0);
    EXPECT_EQ(json["start"], 1250.5);
    EXPECT_EQ(json["end"], 1260.25);
    EXPECT_EQ(json["incomplete"], false);
    // The text form shows volume, length and the calculated values with three decimals and start
    // and end in short form, so 6.3 prints as 6.300 and 19/3 + 6.5 as 12.833.
    EXPECT_EQ(FormatRecord(record, false),
              "record index=4 areas=2 volume=6.300 length=2.000 calc_volume=12.833 "
              "calc_length=2.000 start=1250.5 end=1260.25 incomplete=0");
    // Bit 0 of the status byte after the object index; other bits mean nothing.
    for (const auto& [status, incomplete] :
         {std::pair<std::uint8_t, bool>{0x01, true}, {0x02, false}, {0xFF, true}}) {
        // 0x01 and 0xFF have bit 0 set, while 0x02 does not.
        record.Bytes[4] = status;
        EXPECT_EQ(nlohmann::json::parse(FormatRecord(record, true))["incomplete"], incomplete)
            << int(status);
        EXPECT_EQ(
            FormatRecord(record, false).ends_with(incomplete ? "incomplete=1" : "incomplete=0"),
            true)
            << int(status);
    }

    AnswerBlock answer = InitialAnswerBlock();
    answer[EchoResp] = 33;
    const auto answerJson = nlohmann::json::parse(FormatAnswer(answer, true));
    EXPECT_EQ(answerJson["type"], "answer");
    EXPECT_EQ(answerJson["EchoResp"], 33);
    EXPECT_EQ(answerJson["LastMeasuredObj"], 255);
    // The "type" key plus the 14 named elements of the answer block.
    EXPECT_EQ(answerJson.size(), 15u);
    // IsBusyAndMeasurementNotReady 1, GetResultX 0 and LastMeasuredObj 255 are the initial block's
    // values; only EchoResp was changed.
    EXPECT_EQ(FormatAnswer(answer, false),
              "answer SystemReady=0 IsInRealTime=0 IsBusyAndMeasurementNotReady=1 "
              "ScannerStatus0=0 ScannerStatus1=0 ScannerStatus2=0 ScannerStatus3=0 "
              "SystemError=0 SystemNustBeCalibrated=0 HeartbitSignal=0 EchoResp=33 "
              "GetResultX=0 LastMeasuredObj=255 GotSettingsOk=0");
}

} // namespace
} // namespace tarvix::client
