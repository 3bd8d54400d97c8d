// Cutting the result connection's bytes into whole records.

#include "TestPlcServer.h"
#include "client/RecordStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvix::client {
namespace {

using testing::MakeRecord;

std::vector<std::uint8_t> Bytes(std::initializer_list<ObjectRecord> records) {
    std::vector<std::uint8_t> bytes;
    for (const ObjectRecord& record : records) {
        bytes.insert(bytes.end(), record.Bytes.begin(), record.Bytes.end());
    }
    return bytes;
}

TEST(RecordStreamTest, RecordsArrivingInPiecesAndTogether) {
    RecordStream stream;
    const auto bytes = Bytes({MakeRecord(1, {1.0f}, 1, 1, 1), MakeRecord(2, {2.0f}, 1, 1, 1),
                              MakeRecord(3, {3.0f}, 1, 1, 1)});
    ObjectRecord record;

    // The first record in three pieces.
    stream.Append(bytes.data(), 100);
    EXPECT_FALSE(stream.TakeRecord(record));
    stream.Append(bytes.data() + 100, kObjectRecordSize - 101);
    EXPECT_FALSE(stream.TakeRecord(record));
    stream.Append(bytes.data() + kObjectRecordSize - 1, 1);
    ASSERT_TRUE(stream.TakeRecord(record));
    EXPECT_EQ(record.ObjectIndex(), 1);
    EXPECT_EQ(stream.Fill(), 0u);

    // Two records and a bit in one go: taken one at a time, the rest waits.
    stream.Append(bytes.data() + kObjectRecordSize, kObjectRecordSize * 2);
    ASSERT_TRUE(stream.TakeRecord(record));
    EXPECT_EQ(record.ObjectIndex(), 2);
    EXPECT_TRUE(record.HasMarks());
    ASSERT_TRUE(stream.TakeRecord(record));
    EXPECT_EQ(record.ObjectIndex(), 3);
    EXPECT_EQ(record.Area(0), 3.0f);
    EXPECT_FALSE(stream.TakeRecord(record));
}

TEST(RecordStreamTest, ShortRecordsAccumulateWithoutRegardToBoundaries) {
    // 336-byte measurement records are collected like any other bytes: the
    // 29th one completes a 9744-byte "record" made of 29 of them.
    RecordStream stream;
    std::vector<std::uint8_t> measurement(336);
    for (std::size_t i = 0; i < measurement.size(); ++i) {
        measurement[i] = std::uint8_t(i);
    }
    ObjectRecord record;
    for (int i = 0; i < 28; ++i) {
        stream.Append(measurement.data(), measurement.size());
        EXPECT_FALSE(stream.TakeRecord(record));
    }
    stream.Append(measurement.data(), measurement.size());
    ASSERT_TRUE(stream.TakeRecord(record));
    EXPECT_EQ(record.Bytes[335], 79);
    EXPECT_EQ(record.Bytes[336], 0);
    EXPECT_EQ(stream.Fill(), 0u);
}

TEST(RecordStreamTest, OverflowDropsTheBacklogAndResynchronisesOnTheNextStartMark) {
    // Room for two records and a half.
    RecordStream stream(kObjectRecordSize * 5 / 2);
    const auto first = Bytes({MakeRecord(1, {1.0f}, 1, 1, 1), MakeRecord(2, {2.0f}, 1, 1, 1)});
    EXPECT_EQ(stream.Append(first.data(), first.size()), 0u);

    // Half a record of noise ending in the first two letters of a mark does
    // not fit beside the backlog: backlog and noise go, "ST" is kept because
    // the next read may complete the mark.
    const auto next = Bytes({MakeRecord(7, {7.0f}, 1, 1, 1), MakeRecord(8, {8.0f}, 1, 1, 1)});
    std::vector<std::uint8_t> read1(kObjectRecordSize / 2 + 3, 'x');
    std::copy_n("SST", 3, read1.end() - 3);
    EXPECT_EQ(stream.Append(read1.data(), read1.size()), first.size() + kObjectRecordSize / 2 + 1);
    EXPECT_EQ(stream.Fill(), 2u); // "ST" may start a mark

    EXPECT_EQ(stream.Append(next.data() + 2, next.size() - 2), 0u);
    ObjectRecord record;
    ASSERT_TRUE(stream.TakeRecord(record));
    EXPECT_EQ(record.ObjectIndex(), 7);
    EXPECT_TRUE(record.HasMarks());
    ASSERT_TRUE(stream.TakeRecord(record));
    EXPECT_EQ(record.ObjectIndex(), 8);
    EXPECT_FALSE(stream.TakeRecord(record));
}

TEST(RecordStreamTest, OverflowWithoutStartMarkKeepsDroppingUntilOneComes) {
    RecordStream stream(kObjectRecordSize * 2);
    std::vector<std::uint8_t> noise(kObjectRecordSize * 3 / 2, 'x');
    EXPECT_EQ(stream.Append(noise.data(), noise.size()), 0u);
    EXPECT_EQ(stream.Append(noise.data(), noise.size()), 2 * noise.size());
    EXPECT_EQ(stream.Fill(), 0u);
    // Still looking: a whole record length of noise is not taken as a record.
    EXPECT_EQ(stream.Append(noise.data(), noise.size()), noise.size());

    const auto record = Bytes({MakeRecord(4, {4.0f}, 1, 1, 1)});
    EXPECT_EQ(stream.Append(record.data(), record.size()), 0u);
    ObjectRecord taken;
    ASSERT_TRUE(stream.TakeRecord(taken));
    EXPECT_EQ(taken.ObjectIndex(), 4);
}

} // namespace
} // namespace tarvix::client
