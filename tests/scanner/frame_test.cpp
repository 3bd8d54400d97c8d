/*
 * Tests the receive side for frames: the CRC and the whole-frame check, and the decoding of legacy
 * and container profile frames into _DECODEDSCAN with millimetre positions from a linearisation
 * table. It also tests CFrameStream, which cuts a chunked byte stream into frames, hands each
 * decoded profile to an IFrameSink, loads table frames and resynchronises after damage. The
 * helpers build frames from a ProfileSpec, so each expectation is written in raw positions,
 * offsets and table values. The stream fixture records every profile it is given, so a test can
 * compare the sequence of profile counters with the frames it fed.
 */
#include "scanner/Crc32.h"
#include "scanner/FrameDecode.h"
#include "scanner/FrameStream.h"
#include "tests/scanner/ScannerTestFrames.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace tarvix {
namespace {

using namespace tarvix::testing;

// Parses the standard test table for the given sensor width. A parse failure fails the calling
// test, but the table is still returned.
LinDat ParsedTable(int32_t sensorWidth = 2048) {
    LinDat t;
    const Bytes b = StandardTable(sensorWidth);
    EXPECT_EQ(ReadLinDatBuffer(b.data(), b.size(), t), 0);
    return t;
}

TEST(Crc, IsCrc32Mpeg2WithItsCountLimit) {
    // The nine ASCII digits are the usual CRC check input; 0x0376E6E7 is the check value of
    // CRC-32/MPEG-2.
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(CalculateCRC(kCrcStartValue, check, 9), 0x0376E6E7u);
    // With no bytes, the start value comes back unchanged.
    EXPECT_EQ(CalculateCRC(kCrcStartValue, check, 0), 0xFFFFFFFFu);
    // kCrcMaxCount bytes are still summed, but one byte more gives 0 instead of a CRC.
    std::vector<uint8_t> big(kCrcMaxCount + 1, 0xA5);
    EXPECT_NE(CalculateCRC(kCrcStartValue, big.data(), kCrcMaxCount), 0u);
    EXPECT_EQ(CalculateCRC(kCrcStartValue, big.data(), kCrcMaxCount + 1), 0u);
}

TEST(FrameCheck, AcceptsTheSealedFrameAndRefusesAnyFlippedBitOrImpossibleLength) {
    const Bytes f = LegacyProfileFrame(SimpleProfile(7, 1, {100, 200, 300}));
    EXPECT_EQ(FrameCheck(f.data(), f.size()), 0);
    // The flips land at the start, in the header, in the middle and near and at the end, each on
    // both the lowest and the highest bit.
    for (size_t at :
         {size_t(0), size_t(6), f.size() / 2, f.size() - 5, f.size() - 4, f.size() - 1}) {
        for (int bit : {0, 7}) {
            Bytes bad = f;
            bad[at] ^= uint8_t(1 << bit);
            EXPECT_EQ(FrameCheck(bad.data(), bad.size()), -1) << at << "/" << bit;
        }
    }
    // Lengths of 4 and 0, and one byte above kMaxFrameSize, are all refused.
    EXPECT_EQ(FrameCheck(f.data(), 4), -1);
    EXPECT_EQ(FrameCheck(f.data(), 0), -1);
    EXPECT_EQ(FrameCheck(f.data(), frame::kMaxFrameSize + 1), -1);
}

// Shared by the legacy and the container decode tests; every test gets a parsed table 2048 columns
// wide.
struct DecodeFixture : ::testing::Test {
    LinDat table = ParsedTable();
    std::unique_ptr<_DECODEDSCAN> scan = std::make_unique<_DECODEDSCAN>();
    FieldOfView fov;
};

using LegacyDecode = DecodeFixture;

TEST_F(LegacyDecode, HeaderPeaksAndMillimetres) {
    // Column 0 has position 0, meaning no peak. With 1/32 row per unit, 3200 is row 100 and 32 ×
    // 700 + 16 is row 700.5.
    ProfileSpec s = SimpleProfile(0x1ABC, 0xFFFFFF85u, {0, 3200, 32 * 700 + 16});
    s.axisAOffset = 10;  // columns (layout clear: axis A) start at sensor column 10
    s.axisBOffset = 100; // rows start at sensor row 100
    s.columns[1][0].intensity = 0x3FF;
    s.columns[1][0].width = 0x2A;
    s.columns[1][0].fourth = 0x4321;
    const Bytes f = LegacyProfileFrame(s);
    DecodeScan(f.data(), f.size(), *scan, table, fov);

    EXPECT_EQ(scan->Status, SCAN_COMPLETE);
    EXPECT_EQ(scan->ProfileCounter, 0x1ABCu);
    // The encoder word comes back as the same unsigned 32-bit value, with no sign applied.
    EXPECT_EQ(scan->EncoderValue, 0xFFFFFF85u);
    EXPECT_EQ(scan->HeaderWord1, 0xBEEFu);
    EXPECT_EQ(scan->HeaderWord2, 0x1234u);
    const uint8_t status[4] = {0xA1, 0x63, 0xA2, 0x62};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(scan->StatusBytes[k], status[k]) << k;
    EXPECT_EQ(scan->SensorWidth, 2048u);
    EXPECT_EQ(scan->PeakCount, 1u);
    EXPECT_TRUE(scan->PositionPresent && scan->IntensityPresent && scan->WidthPresent &&
                scan->FourthPresent);
    EXPECT_EQ(scan->Columns, 2048u);
    EXPECT_EQ(scan->Rows, 1024u);
    EXPECT_EQ(scan->ColumnOffset, 10u);
    EXPECT_EQ(scan->RowOffset, 100u);
    ASSERT_EQ(scan->ColumnCount, 3u);

    // The column without a peak is marked invalid and gets x and z of 0, not table values.
    const DecodedPeak none = DecodeColumn(*scan, 0, table).peak[0];
    EXPECT_EQ(none.valid, 0);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.z, 0);
    const DecodedPeak p1 = DecodeColumn(*scan, 1, table).peak[0];
    EXPECT_EQ(p1.valid, 1);
    EXPECT_EQ(p1.RawPosition, 3200u);
    EXPECT_DOUBLE_EQ(p1.Position, 100);
    EXPECT_EQ(p1.Intensity, 0x3FFu);
    EXPECT_EQ(p1.Width, 0x2Au);
    EXPECT_EQ(p1.Fourth, 0x4321u);
    // x uses the column index plus the column offset, 1 + 10 = 11; z uses the row position plus
    // the row offset, 100 + 100 = 200.
    EXPECT_NEAR(p1.x, kTableX(1 + 10), 1e-9);
    EXPECT_NEAR(p1.z, kTableZ(100 + 100), 1e-9);
    const DecodedPeak p2 = DecodeColumn(*scan, 2, table).peak[0];
    EXPECT_DOUBLE_EQ(p2.Position, 700.5);
    EXPECT_NEAR(p2.x, kTableX(2 + 10), 1e-9);
    // The half row is kept: z is taken at 700.5 + 100 = 800.5.
    EXPECT_NEAR(p2.z, kTableZ(700.5 + 100), 1e-9);
}

TEST_F(LegacyDecode, ColumnLayoutsFollowTheMasks) {
    struct Case {
        const char* what;
        bool layout;
        uint8_t peakMask;
        bool extra;
        uint8_t content;
        uint32_t peaksDecoded; // mask of peaks read from the data
    } cases[] = {
        {"four peaks", false, 0x0F, false, 0, 0x0F},
        {"peaks 1 and 3", false, 0x0A, false, 0, 0x0A},
        {"layout flag keeps peaks 0 and 1", true, 0x0F, false, 0, 0x03},
        {"40 extra bytes per column", false, 0x05, true, 0, 0x05},
        {"10 extra bytes per peak", true, 0x03, true, 0, 0x03},
        {"position and width only", false, 0x03, false, 0x05, 0x03},
        {"position only", false, 0x01, true, 0x01, 0x01},
    };
    for (const auto& c : cases) {
        ProfileSpec s;
        s.layoutFlag = c.layout;
        s.peakMask = c.peakMask;
        s.extra = c.extra;
        s.contentMask = c.content;
        for (int col = 0; col < 5; ++col) {
            std::array<Peak, 4> peaks{};
            for (int p = 0; p < 4; ++p)
                peaks[p] =
                    Peak{uint16_t(32 * (10 * col + p + 1)), uint16_t(100 + p), uint8_t(p), 0};
            s.columns.push_back(peaks);
        }
        const Bytes f = LegacyProfileFrame(s);
        DecodeScan(f.data(), f.size(), *scan, table, fov);
        ASSERT_EQ(scan->ColumnCount, 5u) << c.what;
        EXPECT_EQ(scan->LayoutFlag, c.layout) << c.what;
        for (int col = 0; col < 5; ++col) {
            for (int p = 0; p < 4; ++p) {
                const DecodedPeak got = DecodeColumn(*scan, col, table).peak[p];
                // Peaks outside the expected mask must read back with raw position 0.
                if (!(c.peaksDecoded & (1u << p))) {
                    EXPECT_EQ(got.RawPosition, 0u) << c.what;
                    continue;
                }
                EXPECT_EQ(got.RawPosition, uint32_t(32 * (10 * col + p + 1))) << c.what;
                // A content mask of 0 stands for all fields.
                const uint32_t content = c.content ? c.content : 0x0F;
                // Content value 2 carries the intensity without its two low bits, and value 4
                // carries those two bits. For p = 1 the intensity 101 reads as 100 with value 2
                // alone and as 1 with value 4 alone.
                const uint32_t intensity =
                    ((content & 2) ? (100 + p) & ~3u : 0) + ((content & 4) ? (100 + p) & 3u : 0);
                EXPECT_EQ(got.Intensity, intensity) << c.what;
                // The width is read only when the content mask holds 4.
                EXPECT_EQ(got.Width, (content & 4) ? uint32_t(p) : 0u) << c.what;
            }
        }
    }
}

TEST_F(LegacyDecode, AxesAreSwappedByTheLayoutFlagAndClamped) {
    ProfileSpec s;
    s.columns.resize(1);
    // Sizes are clamped to the sensor width, so 3000 becomes 2048.
    s.axisASize = 3000;
    s.axisAOffset = 2048; // beyond the sensor: 0
    s.axisAEnd = 2047;    // successor beyond the sensor: 0
    s.axisBSize = 0;      // 0 stands for the whole sensor
    s.axisBOffset = 7;
    s.axisBEnd = 2046;
    Bytes f = LegacyProfileFrame(s);
    DecodeScan(f.data(), f.size(), *scan, table, fov);
    EXPECT_EQ(scan->AxisASize, 2048u);
    EXPECT_EQ(scan->AxisBSize, 2048u);
    EXPECT_EQ(scan->ColumnOffset, 0u);
    EXPECT_EQ(scan->ColumnEnd, 0u);
    EXPECT_EQ(scan->RowOffset, 7u);
    EXPECT_EQ(scan->RowEnd, 2046u);

    // With the flag set, the columns come from axis B (size 300, offset 7) and the rows from axis
    // A, whose size and offset were already clamped to 2048 and 0.
    s.layoutFlag = true;
    s.axisBSize = 300;
    f = LegacyProfileFrame(s);
    DecodeScan(f.data(), f.size(), *scan, table, fov);
    EXPECT_EQ(scan->Columns, 300u);
    EXPECT_EQ(scan->ColumnOffset, 7u);
    EXPECT_EQ(scan->Rows, 2048u);
    EXPECT_EQ(scan->RowOffset, 0u);
}

TEST_F(LegacyDecode, AtMost2048ColumnsAndNothingFromTooShortFrames) {
    ProfileSpec s;
    // 2100 columns, each with peak 0 at row 2, which is more than the decoder keeps.
    s.columns.resize(2100);
    for (auto& c : s.columns)
        c[0].position = 64;
    const Bytes f = LegacyProfileFrame(s);
    DecodeScan(f.data(), f.size(), *scan, table, fov);
    EXPECT_EQ(scan->ColumnCount, 2048u);

    // A length one short of the minimum profile frame decodes nothing and leaves the scan in the
    // filling state.
    DecodeScan(f.data(), frame::legacy::kMinProfileFrame - 1, *scan, table, fov);
    EXPECT_EQ(scan->ColumnCount, 0u);
    EXPECT_EQ(scan->Status, SCAN_FILLING);
}

TEST_F(LegacyDecode, FieldOfViewIsTheTrapezoidBetweenNearestAndFarthestRow) {
    const Bytes f = LegacyProfileFrame(SimpleProfile(1, 0, {100}));
    DecodeScan(f.data(), f.size(), *scan, table, fov);
    ASSERT_TRUE(fov.valid);
    // Rows 0..1023: z from 100 to 151.15 mm; the field is 80 mm wide at 100 mm
    // and widens by 40 mm over its 100 mm depth.
    const double dFar = kTableZ(1023) - 100;
    // Each side moves out by 20 over the 100 of depth, 0.2 per unit, so the half-width at the far
    // row is 40 + 0.2 · dFar.
    const double hFar = 40 + 0.2 * dFar;
    EXPECT_NEAR(fov.corners[0].real(), -40, 1e-9);
    // The depth is stored negated in the imaginary part, so the near corners sit at -100.
    EXPECT_NEAR(fov.corners[0].imag(), -100, 1e-9);
    EXPECT_NEAR(fov.corners[1].real(), 40, 1e-9);
    EXPECT_NEAR(fov.corners[2].real(), -hFar, 1e-9);
    EXPECT_NEAR(fov.corners[3].real(), hFar, 1e-9);
    EXPECT_NEAR(fov.corners[3].imag(), -(dFar + 100), 1e-9);

    // An empty table leaves the field of view invalid and yields no millimetres.
    FieldOfView untouched;
    LinDat empty;
    DecodeScan(f.data(), f.size(), *scan, empty, untouched);
    EXPECT_FALSE(untouched.valid);
    EXPECT_EQ(DecodeColumn(*scan, 0, empty).peak[0].x, 0); // no table: no millimetres
}

using ContainerDecode = DecodeFixture;

TEST_F(ContainerDecode, ProfileHeaderAndAxes) {
    ProfileSpec s = SimpleProfile(0x0FFF, 123456, {3200, 0, 6400});
    s.axisBOffset = 20; // layout clear: columns along axis B
    s.axisBSize = 1500;
    s.axisAOffset = 30;
    s.axisASize = 600;
    s.columns[0][0].intensity = 0x155;
    s.columns[0][0].width = 0x3F;
    // The blocks come in a fixed order: header, a 52-byte status block, both axes, an empty
    // skipped block, a 200-byte register block and the profile.
    auto blocks =
        std::vector<Bytes>{HeaderBlock(s.counter, s.encoder),
                           ContainerBlock(frame::block::kStatus, Bytes(52, 0x5A)),
                           AxisBlock(frame::block::kAxisA, s.axisAOffset, s.axisASize, s.axisAEnd),
                           AxisBlock(frame::block::kAxisB, s.axisBOffset, s.axisBSize, s.axisBEnd),
                           ContainerBlock(frame::block::kSkipped0501, {}),
                           ContainerBlock(frame::block::kRegisters, Bytes(200, 0x77)),
                           ProfileBlock(s)};
    const Bytes c = Container(blocks);
    ContainerBlocks stored;
    ASSERT_EQ(QenScannerContainerDecode(c.data(), c.size(), *scan, stored, table, fov),
              ContainerResult::Profile);
    EXPECT_EQ(scan->ProfileCounter, 0x0FFFu);
    EXPECT_EQ(scan->EncoderValue, 123456u);
    // The status block's bytes fill both HeaderWord2 and the status bytes, so the fill 0x5A shows
    // as 0x5A5A in the 16-bit word.
    EXPECT_EQ(scan->HeaderWord2, 0x5A5Au);
    EXPECT_EQ(scan->StatusBytes[0], 0x5A);
    // The stored size is 208 for 200 bytes of content, so it counts 8 bytes beyond the content.
    EXPECT_EQ(stored.RegisterBlock.size, 208u);
    // With the layout flag clear, a container takes its columns from axis B (1500 at offset 20)
    // and its rows from axis A (600 at offset 30).
    EXPECT_EQ(scan->Columns, 1500u);
    EXPECT_EQ(scan->ColumnOffset, 20u);
    EXPECT_EQ(scan->Rows, 600u);
    EXPECT_EQ(scan->RowOffset, 30u);
    ASSERT_EQ(scan->ColumnCount, 3u);
    const DecodedPeak p0 = DecodeColumn(*scan, 0, table).peak[0];
    EXPECT_EQ(p0.Intensity, 0x155u);
    EXPECT_EQ(p0.Width, 0x3Fu);
    // x is taken at column 0 + 20; z at row 3200/32 = 100, plus 30.
    EXPECT_NEAR(p0.x, kTableX(0 + 20), 1e-9);
    EXPECT_NEAR(p0.z, kTableZ(100 + 30), 1e-9);
    EXPECT_EQ(DecodeColumn(*scan, 1, table).peak[0].valid, 0);
    EXPECT_NEAR(DecodeColumn(*scan, 2, table).peak[0].z, kTableZ(200 + 30), 1e-9);
    EXPECT_TRUE(fov.valid);
}

TEST_F(ContainerDecode, LayoutFlagTakesColumnsFromAxisAAndExtraBytesArePassedOver) {
    ProfileSpec s = SimpleProfile(5, 0, {320, 640});
    s.layoutFlag = true;
    // Mask 0x09 selects peaks 0 and 3, which must read back in those slots even though peaks 1 and
    // 2 between them are absent.
    s.peakMask = 0x09;
    s.columns[0][3].position = 960;
    s.columns[1][3].position = 1280;
    s.axisAOffset = 4;
    // The decoder has to step over 24 extra bytes.
    const Bytes c = ProfileContainer(s, 24);
    ContainerBlocks stored;
    ASSERT_EQ(QenScannerContainerDecode(c.data(), c.size(), *scan, stored, table, fov),
              ContainerResult::Profile);
    // With the flag set, the column offset comes from axis A.
    EXPECT_EQ(scan->ColumnOffset, 4u);
    ASSERT_EQ(scan->ColumnCount, 2u);
    EXPECT_EQ(DecodeColumn(*scan, 0, table).peak[0].RawPosition, 320u);
    EXPECT_EQ(DecodeColumn(*scan, 0, table).peak[3].RawPosition, 960u);
    EXPECT_EQ(DecodeColumn(*scan, 1, table).peak[0].RawPosition, 640u);
    EXPECT_EQ(DecodeColumn(*scan, 1, table).peak[3].RawPosition, 1280u);
    // Column 1 with the axis A offset of 4 gives kTableX(5).
    EXPECT_NEAR(DecodeColumn(*scan, 1, table).peak[3].x, kTableX(1 + 4), 1e-9);
}

TEST_F(ContainerDecode, BadBlocksDropTheContainer) {
    const ProfileSpec s = SimpleProfile(9, 9, {100});
    const Bytes good = ProfileContainer(s);
    Bytes unknown =
        Container({HeaderBlock(9, 9), ContainerBlock(0x021A0777, Bytes(4, 0)), ProfileBlock(s)});
    Bytes zeroLength = good;
    // Offset 12 is the length field of the first block; both 0 and 0x7FFFFFFF are impossible
    // there.
    PutLE(zeroLength, 12, 0, 4); // length of the first block
    Bytes overrun = good;
    PutLE(overrun, 12, 0x7FFFFFFF, 4);
    for (const Bytes* c : {&unknown, &zeroLength, &overrun}) {
        ContainerBlocks stored;
        // ColumnCount is preset to 77 to show that a dropped container leaves the scan as it was.
        scan->ColumnCount = 77;
        EXPECT_EQ(QenScannerContainerDecode(c->data(), c->size(), *scan, stored, table, fov),
                  ContainerResult::Dropped);
        EXPECT_EQ(stored.ContainerHeader.size, 0u);
        EXPECT_EQ(stored.Profile, nullptr);
        EXPECT_EQ(scan->ColumnCount, 77u);
    }
    // A container with only a header is not dropped but reports NoProfile, and it still leaves the
    // scan untouched.
    const Bytes statusOnly = Container({HeaderBlock(1, 2)});
    ContainerBlocks stored;
    EXPECT_EQ(
        QenScannerContainerDecode(statusOnly.data(), statusOnly.size(), *scan, stored, table, fov),
        ContainerResult::NoProfile);
    EXPECT_EQ(scan->ColumnCount, 77u);
}

// ---- reassembly ----

struct Recorder : IFrameSink {
    struct Profile {
        uint32_t counter;
        uint32_t encoder;
        uint32_t columns;
        double x0, z0;
    };
    std::vector<Profile> seen;
    // For each profile it keeps the counter, encoder, column count and the x and z of peak 0 in
    // column 0.
    void ProfileDecoded(const _DECODEDSCAN& s, const LinDat& table) override {
        const DecodedPeak first = DecodeColumn(s, 0, table).peak[0];
        seen.push_back({s.ProfileCounter, s.EncoderValue, s.ColumnCount, first.x, first.z});
    }
    std::vector<uint32_t> Counters() const {
        std::vector<uint32_t> c;
        for (const auto& p : seen)
            c.push_back(p.counter);
        return c;
    }
};

struct StreamFixture : ::testing::Test {
    Recorder sink;
    std::unique_ptr<CFrameStream> stream = std::make_unique<CFrameStream>(sink);
    void Feed(const Bytes& b) { stream->Feed(b.data(), b.size()); }
    void FeedInChunks(const Bytes& b, size_t chunk) {
        for (size_t at = 0; at < b.size(); at += chunk)
            stream->Feed(b.data() + at, std::min(chunk, b.size() - at));
    }
};

// Positions that put no 0x19 marker and no container magic into the data.
Bytes Profile(uint16_t counter, bool container = false) {
    // The encoder is ten times the counter, so either value tells the profiles apart.
    const ProfileSpec s = SimpleProfile(counter, counter * 10u, {100, 200, 300, 400});
    return container ? ProfileContainer(s) : LegacyProfileFrame(s);
}

using FrameStream = StreamFixture;

TEST_F(FrameStream, FramesSplitOverChunksOrSharingOneAreAllDecoded) {
    for (bool container : {false, true}) {
        const Bytes all = Concat({Profile(1, container), Profile(2, container),
                                  Profile(3, container), Profile(4, container)});
        for (size_t chunk :
             {size_t(1), size_t(5), size_t(64), size_t(777), size_t(11000), all.size()}) {
            sink.seen.clear();
            // LoseSync resets the stream between rounds, so leftovers from one round cannot join
            // the next.
            stream->LoseSync();
            FeedInChunks(all, chunk);
            EXPECT_EQ(sink.Counters(), (std::vector<uint32_t>{1, 2, 3, 4}))
                << "container " << container << " chunk " << chunk;
        }
        // The stream reports the format of the frames it last decoded.
        EXPECT_EQ(stream->IsContainerStream(), container);
        ASSERT_FALSE(sink.seen.empty());
        EXPECT_EQ(sink.seen[0].encoder, 10u);
        EXPECT_EQ(sink.seen[0].columns, 4u);
    }
}

TEST_F(FrameStream, AChunkStartingInsideAFrameIsSkippedToTheNextFrameStart) {
    for (bool container : {false, true}) {
        sink.seen.clear();
        stream->LoseSync();
        const Bytes a = Profile(1, container);
        // Dropping the first 9 bytes makes the chunk start inside frame 1; the stream has to skip
        // to frame 2 instead of decoding from the cut.
        Bytes tail(a.begin() + 9, a.end());
        Feed(Concat({tail, Profile(2, container)}));
        Feed(Profile(3, container));
        EXPECT_EQ(sink.Counters(), (std::vector<uint32_t>{2, 3})) << container;
    }
}

TEST_F(FrameStream, ABadCrcDropsOnlyThatFrameWhereverTheChunksAreCut) {
    for (bool container : {false, true}) {
        Bytes bad = Profile(2, container);
        // One flipped bit in the middle breaks frame 2's CRC.
        bad[bad.size() / 2] ^= 0x40;
        const Bytes all =
            Concat({Profile(1, container), bad, Profile(3, container), Profile(4, container)});
        for (size_t chunk : {size_t(7), size_t(777), size_t(11000), all.size()}) {
            sink.seen.clear();
            stream->LoseSync();
            FeedInChunks(all, chunk);
            EXPECT_EQ(sink.Counters(), (std::vector<uint32_t>{1, 3, 4}))
                << "container " << container << " chunk " << chunk;
            // Sync is kept across a single bad frame.
            EXPECT_TRUE(stream->IsSynced());
        }
    }
}

TEST_F(FrameStream, AChunkPaysForFewRefusedWholeFramesThenTheNextChunkIsSearched) {
    Bytes bad = Profile(2);
    bad[bad.size() / 2] ^= 0x40;
    // Three frames failing their check: the search goes on to the good one.
    Feed(Concat({bad, bad, bad, Profile(3)}));
    EXPECT_EQ(sink.Counters(), (std::vector<uint32_t>{3}));
    // Four: the rest of the chunk is let go, and the next chunk is searched.
    sink.seen.clear();
    // Four refused frames in one chunk go beyond the allowance, so frame 4 in that chunk is never
    // found and sync is lost.
    Feed(Concat({bad, bad, bad, bad, Profile(4)}));
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_FALSE(stream->IsSynced());
    Feed(Profile(5));
    EXPECT_EQ(sink.Counters(), (std::vector<uint32_t>{5}));
}

TEST_F(FrameStream, AuxiliaryFramesArePassedOverAndUnknownTypesAreSkipped) {
    // A type-4 frame has a fixed size and carries the 0x19 marker in byte 1.
    Bytes type4(frame::kAux4FrameSize, 0x00);
    type4[0] = 4;
    type4[1] = 0x19;
    PutLE(type4, 2, 1000, 4); // the length field of a type-4 frame is not used
    const Bytes type3 = LegacyFrame(3, Bytes(500, 0x33));
    const Bytes type8 = LegacyFrame(8, Bytes(20, 0x88));
    FeedInChunks(Concat({Profile(1), type4, Profile(2), type3, type8, Profile(3)}), 11000);
    EXPECT_EQ(sink.Counters(), (std::vector<uint32_t>{1, 2, 3}));

    sink.seen.clear();
    // Type 5 is passed over as well, without losing sync.
    const Bytes type5 = LegacyFrame(5, Bytes(500, 0));
    Feed(Concat({Profile(4), type5, Profile(5)}));
    EXPECT_EQ(sink.Counters(), (std::vector<uint32_t>{4, 5}));
    EXPECT_TRUE(stream->IsSynced());
}

TEST_F(FrameStream, TableFramesLoadTheLinearisationOrReportAnError) {
    // The type-7 frame loads a table for sensor width 1280 before profile 1 is decoded with it.
    Feed(Concat({LegacyFrame(7, StandardTable(1280)), Profile(1)}));
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_TRUE(stream->LinDataIsLoaded());
    EXPECT_EQ(stream->SensorWidth(), 1280);
    EXPECT_NEAR(sink.seen[0].x0, kTableX(0), 1e-9);
    // Raw position 100 is row 100/32 = 3.125.
    EXPECT_NEAR(sink.seen[0].z0, kTableZ(100 / 32.0), 1e-9);
    EXPECT_TRUE(stream->GetFieldOfView().valid);

    Bytes broken = StandardTable();
    // A spoiled first byte makes the table unreadable: the error count goes to 1 and the former
    // table is not kept.
    broken[0] = 'X';
    Feed(Concat({LegacyFrame(7, broken), Profile(2)}));
    EXPECT_FALSE(stream->LinDataIsLoaded());
    EXPECT_EQ(stream->LinearisationErrors.load(), 1u);
    ASSERT_EQ(sink.seen.size(), 2u);
    EXPECT_EQ(sink.seen[1].x0, 0); // no table kept
    EXPECT_EQ(sink.seen[1].z0, 0);

    // A table frame with a bad CRC changes nothing.
    Bytes badCrc = LegacyFrame(7, StandardTable());
    badCrc.back() ^= 1;
    // The flipped last bit breaks the frame's CRC, so the table inside is never parsed and the
    // error count stays at 1.
    Feed(badCrc);
    EXPECT_FALSE(stream->LinDataIsLoaded());
    EXPECT_EQ(stream->LinearisationErrors.load(), 1u);
}

TEST_F(FrameStream, UnknownContainerBlockDropsItAndSyncIsSearchedAgain) {
    const ProfileSpec s = SimpleProfile(2, 0, {100});
    const Bytes unknown =
        Container({HeaderBlock(2, 0), ContainerBlock(0x021A0999, Bytes(8, 0)), ProfileBlock(s)});
    // Frame 3 comes in the same chunk and still arrives, so the search starts again right after
    // the dropped container.
    Feed(Concat({Profile(1, true), unknown, Profile(3, true)}));
    Feed(Profile(4, true));
    EXPECT_EQ(sink.Counters(), (std::vector<uint32_t>{1, 3, 4}));
}

TEST_F(FrameStream, ImpossibleLengthFieldsNeitherCrashNorStall) {
    const auto withLength = [](Bytes f, size_t at, uint32_t v, size_t n) {
        PutLE(f, at, v, n);
        return f;
    };
    // Legacy length fields sit at offset 2, as four bytes (0, all ones, 383) or as three bytes.
    // Container length fields sit at offset 4 (0, all ones, 19).
    const Bytes cases[] = {
        withLength(Profile(9), 2, 0, 4),          withLength(Profile(9), 2, 0xFFFFFFFF, 4),
        withLength(Profile(9), 2, 0x00FFFFFF, 3), withLength(Profile(9), 2, 383, 4),
        withLength(Profile(9, true), 4, 0, 4),    withLength(Profile(9, true), 4, 0xFFFFFFFF, 4),
        withLength(Profile(9, true), 4, 19, 4),
    };
    uint32_t counter = 100;
    for (const Bytes& bad : cases) {
        // Container frames begin with 0xFF; legacy ones begin with their type byte.
        const bool container = bad[0] == 0xFF;
        sink.seen.clear();
        // Each bad frame is followed by a good one in the same chunk and then by another chunk,
        // and both good frames must arrive.
        Feed(Concat({bad, Profile(uint16_t(counter), container)}));
        Feed(Profile(uint16_t(counter + 1), container));
        EXPECT_EQ(sink.Counters(), (std::vector<uint32_t>{counter, counter + 1})) << counter;
        // Counters move on by two per case, so the profiles of different cases never share a
        // counter.
        counter += 2;
    }
}

TEST_F(FrameStream, AFrameCutAtEveryPositionIsReassembled) {
    for (bool container : {false, true}) {
        const Bytes a = Profile(1, container);
        const Bytes b = Profile(2, container);
        // Every cut is tried, from 1 byte up to one byte short of the whole frame.
        for (size_t cut = 1; cut < a.size(); ++cut) {
            sink.seen.clear();
            stream->LoseSync();
            stream->Feed(a.data(), cut);
            // The rest of frame 1 and all of frame 2 arrive as a single chunk.
            Feed(Concat({Bytes(a.begin() + long(cut), a.end()), b}));
            ASSERT_EQ(sink.Counters(), (std::vector<uint32_t>{1, 2}))
                << "container " << container << " cut " << cut;
        }
    }
}

TEST_F(FrameStream, AFalseFrameStartHoldsTheStreamForAtMostOneFrameLength) {
    Bytes start = Profile(1);
    // A length just below kMaxFrameSize keeps the stream synced while it waits for that much data.
    PutLE(start, 2, frame::kMaxFrameSize - 1, 4); // a frame start announcing ~4 MB
    Feed(start);
    EXPECT_TRUE(stream->IsSynced());
    const Bytes filler(11000, 0x00);
    // Filler goes out in 11000-byte pieces until at least kCollectBufferSize bytes have been sent,
    // enough for the stream to give up on the false frame.
    for (size_t sent = 0; sent < frame::kCollectBufferSize; sent += filler.size())
        Feed(filler);
    Feed(Profile(2));
    Feed(Profile(3));
    // Frames 2 and 3 decode afterwards, while frame 1 never does.
    EXPECT_EQ(sink.Counters(), (std::vector<uint32_t>{2, 3}));
}

TEST_F(FrameStream, RandomBytesAreSurvivedAndTheStreamResynchronises) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<size_t> chunk(1, 11000);
    for (int round = 0; round < 20; ++round) {
        // Noise lengths are multiples of 10, up to 110000 bytes.
        Bytes noise(chunk(rng) * 10);
        for (auto& v : noise)
            v = uint8_t(byte(rng));
        // Sprinkle plausible frame starts into the noise.
        for (size_t at = 0; at + 8 < noise.size(); at += 997) {
            // Every 997 bytes a type byte from 0 to 8 is written, followed by the 0x19 marker.
            noise[at] = uint8_t(at % 9);
            noise[at + 1] = 0x19;
        }
        FeedInChunks(noise, chunk(rng));
    }
    // At most one false start can hold the stream for up to 8 MB; good frames
    // after that are decoded again.
    sink.seen.clear();
    const Bytes good = Profile(42);
    size_t fed = 0;
    // Good frames are fed until one decodes, up to twice the collect buffer, so a stall ends the
    // loop and fails the next assertion.
    while (sink.seen.empty() && fed < 2 * frame::kCollectBufferSize) {
        Feed(good);
        fed += good.size();
    }
    ASSERT_FALSE(sink.seen.empty());
    EXPECT_EQ(sink.seen.back().counter, 42u);
}

} // namespace
} // namespace tarvix
