#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "measure/ResultBuffer.h"

namespace tarvix {
namespace {

struct Entry {
    double area;
    double position;
};

// Writes entries the way the workers do: index i holds snapshot sequence i + 1.
void Fill(structObjectAccumulator& obj, const std::vector<Entry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        obj.Entries[i].Area = entries[i].area;
        obj.Entries[i].Position = entries[i].position;
        obj.Entries[i].Sequence = i + 1;
        obj.Entries[i].PointCount = 100;
    }
}

std::vector<Entry> Ramp(int count, double area, double firstPos, double step) {
    std::vector<Entry> v;
    for (int i = 0; i < count; ++i)
        v.push_back({area, firstPos + i * step});
    return v;
}

std::vector<double> RasterAreas(const structObjectAccumulator& obj, int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(obj.Raster[i].Area);
    return v;
}

VolumeParameters Encoder(double coef, double resolution) {
    VolumeParameters p;
    p.RadioGroupEncoderOderTime = 0;
    p.EncoderCoef = coef;
    p.EncoderResolution = resolution;
    return p;
}

class ResultBufferTest : public ::testing::Test {
protected:
    std::unique_ptr<CResultBuffer> rb = std::make_unique<CResultBuffer>();
};

TEST_F(ResultBufferTest, RasterInterpolatesBetweenScaledPositionsBothDirections) {
    // Counts 100, 110, 120 with 0.5 mm per count: 50, 55, 60 mm, raster step 2 mm.
    Fill(rb->Objects[0], {{10, 100}, {20, 110}, {30, 120}});
    // Raster points at 50, 52, ... 60; the last one lies on the last entry.
    ASSERT_EQ(rb->CorrectRasterOfResultArray(0, 0, 2, Encoder(0.5, 2.0)), 6);
    EXPECT_EQ(RasterAreas(rb->Objects[0], 6), (std::vector<double>{10, 14, 18, 22, 26, 30}));
    EXPECT_EQ(rb->Objects[0].Raster[5].Position, 5.0);
    EXPECT_EQ(rb->Objects[0].Raster[6].Area, 0.0);

    // The object passing in falling positions gives the mirrored raster.
    Fill(rb->Objects[1], {{10, 120}, {20, 110}, {30, 100}});
    ASSERT_EQ(rb->CorrectRasterOfResultArray(1, 0, 2, Encoder(0.5, 2.0)), 6);
    EXPECT_EQ(RasterAreas(rb->Objects[1], 6), (std::vector<double>{10, 14, 18, 22, 26, 30}));

    // In time mode the positions are used unscaled.
    VolumeParameters time = Encoder(0.5, 5.0);
    time.RadioGroupEncoderOderTime = 1;
    ASSERT_EQ(rb->CorrectRasterOfResultArray(0, 0, 2, time), 5);
    EXPECT_EQ(RasterAreas(rb->Objects[0], 5), (std::vector<double>{10, 15, 20, 25, 30}));
}

TEST_F(ResultBufferTest, RasterCountDoesNotDependOnWhereTheObjectStarts) {
    // 30 cross-sections one raster step apart give 30 raster values wherever
    // the encoder stood when the object came and whichever way it ran, also
    // when the step (0.1 mm, 0.3 mm) has no exact binary value and the last
    // raster point is computed a hair beyond the last position.
    for (double step : {0.1, 0.3}) {
        for (int start = 0; start < 700; start += 7) {
            for (int direction : {1, -1}) {
                SCOPED_TRACE(testing::Message() << "step " << step << " start " << start
                                                << " direction " << direction);
                rb->ClearObject(0);
                Fill(rb->Objects[0], Ramp(30, 10.0, start, direction));
                ASSERT_EQ(rb->CalculateVolume(0, Encoder(step, step)), 30);
                EXPECT_DOUBLE_EQ(rb->Objects[0].Length, 30 * step);
                EXPECT_NEAR(rb->Objects[0].Volume, 10.0 * 30 * step, 1e-9);
            }
        }
    }
}

TEST_F(ResultBufferTest, RasterRejectsDegenerateInput) {
    Fill(rb->Objects[0], Ramp(30, 5.0, 0, 1));
    // A step of 0 or below would never move along the conveyor.
    EXPECT_EQ(rb->CorrectRasterOfResultArray(0, 0, 29, Encoder(1.0, 0.0)), 0);
    EXPECT_EQ(rb->CorrectRasterOfResultArray(0, 0, 29, Encoder(1.0, -1.0)), 0);
    // 2400 raster values or more: no raster, the array stays as it was.
    rb->Objects[0].Raster[0].Area = 77.0;
    EXPECT_EQ(rb->CorrectRasterOfResultArray(0, 0, 29, Encoder(1.0, 0.01)), 0);
    EXPECT_EQ(rb->Objects[0].Raster[0].Area, 77.0);
    // All positions equal (the belt stood still): one raster point, the last area.
    Fill(rb->Objects[1], Ramp(30, 5.0, 42, 0));
    EXPECT_EQ(rb->CorrectRasterOfResultArray(1, 0, 29, Encoder(1.0, 1.0)), 1);
    EXPECT_EQ(rb->Objects[1].Raster[0].Area, 5.0);
}

TEST_F(ResultBufferTest, VolumeNeedsMoreThanTwentyEntries) {
    auto& obj = rb->Objects[3];
    Fill(obj, Ramp(20, 50.0, 0, 1));
    obj.Intensities[0][0] = 9;
    EXPECT_EQ(rb->CalculateVolume(3, Encoder(1.0, 1.0)), 0);
    EXPECT_TRUE(obj.Empty);
    EXPECT_FALSE(obj.VolumeReady);
    EXPECT_EQ(obj.Entries[19].Sequence, 0u);
    EXPECT_EQ(obj.Intensities[0][0], 0u);

    rb->ClearObject(3);
    Fill(obj, Ramp(21, 50.0, 0, 1));
    EXPECT_EQ(rb->CalculateVolume(3, Encoder(1.0, 1.0)), 21);
    EXPECT_FALSE(obj.Empty);
    EXPECT_TRUE(obj.VolumeReady);
}

TEST_F(ResultBufferTest, ConstantAreaIsAPrismAndShuffledEntriesGiveTheSameResult) {
    // 101 entries 0.5 mm apart (1 count = 0.25 mm), area 1000 mm^2, raster 0.5 mm.
    const auto entries = Ramp(101, 1000.0, 0, 2);
    Fill(rb->Objects[0], entries);
    const int32_t n = rb->CalculateVolume(0, Encoder(0.25, 0.5));
    ASSERT_EQ(n, 101);
    // Each of the 101 raster areas stands for one step of the object: the
    // length counts them all, and so does the volume (area x length).
    EXPECT_DOUBLE_EQ(rb->Objects[0].Length, 50.5);
    EXPECT_DOUBLE_EQ(rb->Objects[0].Volume, 1000.0 * 50.5);
    EXPECT_EQ(rb->Objects[0].StartPosition, 0.0);
    EXPECT_EQ(rb->Objects[0].EndPosition, 200.0);

    // Several workers write entries out of order; the sequence numbers restore it.
    Fill(rb->Objects[1], entries);
    std::mt19937 rng(7);
    std::shuffle(rb->Objects[1].Entries, rb->Objects[1].Entries + 101, rng);
    EXPECT_EQ(rb->CalculateVolume(1, Encoder(0.25, 0.5)), 101);
    EXPECT_DOUBLE_EQ(rb->Objects[1].Volume, rb->Objects[0].Volume);
    EXPECT_EQ(rb->Objects[1].StartPosition, 0.0);
}

TEST_F(ResultBufferTest, VolumeUsesFrustumRuleAndSkipsPairsOfOppositeSign) {
    struct Case {
        const char* name;
        std::vector<double> areas; // one per entry, positions 0, 1, 2, ...
        double volume;             // raster step 1 mm, without the two end halves
    };
    const std::vector<Case> cases = {
        {"frustum", {100, 400}, (100 + 200 + 400) / 3.0},
        {"prism", {36, 36}, 36.0},
        {"sign change skipped", {4, 4, -1, -1}, 4.0 + (-1 + 1 - 1) / 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rb->ClearObject(0);
        // Pad with copies of the last area so the object has enough entries; the
        // padding pairs are prisms of the last area.
        std::vector<Entry> entries;
        for (size_t i = 0; i < c.areas.size(); ++i)
            entries.push_back({c.areas[i], double(i)});
        const double last = c.areas.back();
        while (entries.size() < 30)
            entries.push_back({last, double(entries.size())});
        Fill(rb->Objects[0], entries);
        ASSERT_EQ(rb->CalculateVolume(0, Encoder(1.0, 1.0)), 30);
        const size_t padPairs = 30 - c.areas.size();
        const double pad =
            last < 0 ? padPairs * (last + std::fabs(last) + last) / 3.0 : padPairs * last;
        // Half a step of the first and of the last area ends the object.
        const double ends = (c.areas.front() + last) / 2.0;
        EXPECT_NEAR(rb->Objects[0].Volume, c.volume + pad + ends, 1e-9);
    }
}

TEST_F(ResultBufferTest, EncoderWrapMovesEarlierPositionsDown) {
    // Counts 4294967286 .. 4294967295 then 0 .. 10: the counter passed 0.
    std::vector<Entry> entries;
    for (int i = 0; i < 10; ++i)
        entries.push_back({10.0, 4294967286.0 + i});
    for (int i = 0; i <= 10; ++i)
        entries.push_back({10.0, double(i)});
    Fill(rb->Objects[0], entries);
    EXPECT_EQ(rb->CalculateVolume(0, Encoder(1.0, 1.0)), 21);
    EXPECT_EQ(rb->Objects[0].StartPosition, -10.0);
    EXPECT_EQ(rb->Objects[0].EndPosition, 10.0);
    EXPECT_DOUBLE_EQ(rb->Objects[0].Volume, 10.0 * 21);

    // Falling counts that pass 0 the other way move the later ones down.
    rb->ClearObject(0);
    std::reverse(entries.begin(), entries.end());
    Fill(rb->Objects[0], entries);
    EXPECT_EQ(rb->CalculateVolume(0, Encoder(1.0, 1.0)), 21);
    EXPECT_EQ(rb->Objects[0].StartPosition, 10.0);
    EXPECT_EQ(rb->Objects[0].EndPosition, -10.0);
}

TEST_F(ResultBufferTest, MeanIntensityPerScannerOverFilledEntries) {
    auto& obj = rb->Objects[2];
    Fill(obj, Ramp(25, 10.0, 0, 1));
    for (int i = 0; i < 25; ++i) {
        obj.Intensities[0][i] = 100;
        obj.Intensities[1][i] = (i % 2) ? 2 : 1; // 12 twos, 13 ones: 37 / 25 = 1
    }
    rb->CalculateVolume(2, Encoder(1.0, 1.0));
    EXPECT_EQ(obj.MeanIntensity[0], 100);
    EXPECT_EQ(obj.MeanIntensity[1], 1);
    EXPECT_EQ(obj.MeanIntensity[2], 0);
}

TEST_F(ResultBufferTest, OutOfRangeIndexComputesNothing) {
    EXPECT_EQ(rb->CalculateVolume(10, Encoder(1.0, 1.0)), 0);
    EXPECT_EQ(rb->CorrectRasterOfResultArray(-1, 0, 5, Encoder(1.0, 1.0)), 0);
    EXPECT_EQ(rb->CorrectRasterOfResultArray(10, 0, 5, Encoder(1.0, 1.0)), 0);
}

TEST(ObjectRecordTest, RecordCarriesObjectResultsAtTheirOffsets) {
    auto rb = std::make_unique<CResultBuffer>();
    auto& obj = rb->Objects[4];
    Fill(obj, Ramp(31, 12.5, 1000, 4));
    for (int i = 0; i < 31; ++i)
        obj.Intensities[2][i] = 300; // low byte 44
    const VolumeParameters p = Encoder(0.25, 1.0);
    const int32_t n = rb->CalculateVolume(4, p);
    ASSERT_EQ(n, 31);

    auto rec = std::make_unique<structObjectRecord>();
    std::memset(static_cast<void*>(rec.get()), 0xAB, sizeof(*rec));
    const int32_t temps[4] = {0, 0x1234, 0, 0};
    std::tm now{};
    now.tm_hour = 23;
    now.tm_min = 5;
    now.tm_sec = 59;
    BuildObjectRecord(*rec, 4, obj, n, p, temps, 3, now);

    const auto* b = reinterpret_cast<const uint8_t*>(rec.get());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 3), "STA");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 9740), 3), "END");
    EXPECT_EQ(b[3], 4);
    EXPECT_EQ(b[7], 23);
    EXPECT_EQ(b[8], 5);
    EXPECT_EQ(b[9], 59);
    int16_t count;
    std::memcpy(&count, b + 10, 2);
    EXPECT_EQ(count, 31);
    float area0, area30, area31, distance, volume, length;
    std::memcpy(&area0, b + 12, 4);
    std::memcpy(&area30, b + 12 + 30 * 4, 4);
    std::memcpy(&area31, b + 12 + 31 * 4, 4);
    std::memcpy(&distance, b + 9612, 4);
    std::memcpy(&volume, b + 9624, 4);
    std::memcpy(&length, b + 9628, 4);
    EXPECT_EQ(area0, 12.5f);
    EXPECT_EQ(area30, 12.5f);
    EXPECT_EQ(area31, 0.0f);
    EXPECT_EQ(distance, 1.0f);
    EXPECT_EQ(volume, static_cast<float>(12.5 * 31));
    EXPECT_EQ(length, 31.0f);
    double scale, start, end;
    std::memcpy(&scale, b + 9616, 8);
    std::memcpy(&start, b + 9648, 8);
    std::memcpy(&end, b + 9664, 8);
    EXPECT_EQ(scale, 0.25);
    EXPECT_EQ(start, 1000.0);
    EXPECT_EQ(end, 1120.0);
    EXPECT_EQ(b[9632 + 2], 44);
    EXPECT_EQ(b[9636 + 1], 0x34);
    EXPECT_EQ(b[9640], 3);
    // Every byte that carries nothing is 0, whatever the slot held before.
    for (int off : {4, 5, 6, 9641, 9647, 9656, 9663, 9672, 9739, 9743})
        EXPECT_EQ(b[off], 0) << "offset " << off;
}

TEST(ObjectRecordTest, AnIncompleteObjectSaysSoInItsStatusByteEvenWhenRejected) {
    auto rb = std::make_unique<CResultBuffer>();
    const VolumeParameters p = Encoder(1.0, 1.0);
    const int32_t temps[4] = {};
    auto rec = std::make_unique<structObjectRecord>();
    for (const int entries : {31, 10}) { // measured, and too short to measure
        SCOPED_TRACE(entries);
        rb->ClearObject(0);
        Fill(rb->Objects[0], Ramp(entries, 50.0, 0, 1));
        rb->Objects[0].Incomplete = true;
        const int32_t n = rb->CalculateVolume(0, p);
        BuildObjectRecord(*rec, 0, rb->Objects[0], n, p, temps, 1, std::tm{});
        const auto* b = reinterpret_cast<const uint8_t*>(rec.get());
        EXPECT_EQ(b[4], kRecordIncomplete);
        EXPECT_EQ(b[5], 0);
        EXPECT_EQ(b[6], 0);
    }
    // A cleared record starts complete.
    rb->ClearObject(0);
    EXPECT_FALSE(rb->Objects[0].Incomplete);
}

TEST(ObjectRecordTest, RejectedObjectGivesEmptyRecord) {
    auto rb = std::make_unique<CResultBuffer>();
    Fill(rb->Objects[0], Ramp(10, 50.0, 0, 1));
    const VolumeParameters p = Encoder(1.0, 1.0);
    const int32_t n = rb->CalculateVolume(0, p);
    auto rec = std::make_unique<structObjectRecord>();
    const int32_t temps[4] = {};
    BuildObjectRecord(*rec, 0, rb->Objects[0], n, p, temps, 1, std::tm{});
    EXPECT_EQ(rec->AreaCount, 0);
    EXPECT_EQ(rec->Volume, 0.0f);
    EXPECT_EQ(rec->Length, 0.0f);
    EXPECT_TRUE(
        std::all_of(rec->Areas, rec->Areas + kRecordAreaCount, [](float a) { return a == 0.0f; }));
}

} // namespace
} // namespace tarvix
