// Object record parsing, the recomputed volume and length, and the areas file.

#include "TestPlcServer.h"
#include "client/ClientWire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarvix::client {
namespace {

using testing::MakeRecord;

// Each field is placed by hand at its byte offset, so the accessors are checked against the layout
// rather than against MakeRecord: "STA" and the object index at 0, areas from 12, "END" at 9740.
TEST(ObjectRecordTest, ReadsLittleEndianFieldsAtTheirOffsets) {
    ObjectRecord record;
    auto put = [&](std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), record.Bytes.begin() + std::ptrdiff_t(offset));
    };
    put(0, {'S', 'T', 'A', 7});
    put(10, {0x02, 0x01});                     // 258 areas
    put(12, {0x00, 0x00, 0xC0, 0x3F});         // area 0 = 1.5f
    put(16, {0x00, 0x00, 0x20, 0xC1});         // area 1 = -10.0f
    put(9612, {0x00, 0x00, 0x00, 0x3F});       // distance 0.5f
    put(9616, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}); // encoder coefficient 1.0
    put(9624, {0x00, 0x00, 0x80, 0x40});       // volume 4.0f
    put(9628, {0x00, 0x00, 0x01, 0x43});       // length 129.0f
    // Four intensity bytes, four temperature bytes, then the median size byte.
    put(9632, {11, 12, 13, 14, 21, 22, 23, 24, 9});
    put(9648, {0, 0, 0, 0, 0, 0x88, 0x93, 0x40}); // start 1250.0
    put(9664, {0, 0, 0, 0, 0, 0x80, 0x59, 0xC0}); // end -102.0
    put(9740, {'E', 'N', 'D'});

    EXPECT_TRUE(record.HasMarks());
    EXPECT_EQ(record.ObjectIndex(), 7);
    EXPECT_EQ(record.AreaCount(), 258);
    EXPECT_EQ(record.Area(0), 1.5f);
    EXPECT_EQ(record.Area(1), -10.0f);
    EXPECT_EQ(record.Distance(), 0.5f);
    EXPECT_EQ(record.EncoderCoef(), 1.0);
    EXPECT_EQ(record.Volume(), 4.0f);
    EXPECT_EQ(record.Length(), 129.0f);
    EXPECT_EQ(record.Intensity(0), 11);
    EXPECT_EQ(record.Intensity(3), 14);
    EXPECT_EQ(record.Temperature(0), 21);
    EXPECT_EQ(record.Temperature(3), 24);
    EXPECT_EQ(record.MedianSize(), 9);
    EXPECT_EQ(record.StartPosition(), 1250.0);
    EXPECT_EQ(record.EndPosition(), -102.0);

    // Changing one byte of "END" is enough to make the marks fail.
    record.Bytes[9742] = 'X';
    EXPECT_FALSE(record.HasMarks());
}

// The area count is read as signed 16 bits: FFFF is -1 and 0x8000 is -32768, both usable as 0;
// 0x7530 = 30000 is cut to 2400, the most that fit, since 2400 x 4 bytes from offset 12 end at
// 9612, where the distance starts.
TEST(ObjectRecordTest, CorruptAreaCountStaysInsideTheRecord) {
    struct Case {
        std::uint8_t low, high;
        int sent, usable;
    };
    for (const Case c : {Case{0xFF, 0xFF, -1, 0}, Case{0x00, 0x80, -32768, 0},
                         Case{0x60, 0x09, 2400, 2400}, Case{0x30, 0x75, 30000, 2400}}) {
        ObjectRecord record;
        record.Bytes[10] = c.low;
        record.Bytes[11] = c.high;
        PutFloat(record, record_offset::Distance, 2.0f);
        EXPECT_EQ(record.AreaCount(), c.sent);
        EXPECT_EQ(record.UsableAreaCount(), c.usable);
        // The length is distance x usable count, 2 x 2400 for the large cases; the volume is 0
        // because all area bytes are zero.
        EXPECT_EQ(CalculatedLength(record), 2.0 * c.usable);
        EXPECT_EQ(CalculatedVolume(record), 0.0);
    }
}

// Between neighbours A and B the volume adds d / 3 x (A + B + sqrt(A x B)); each end adds d / 2 x
// its area. For {4, 9} and d = 3: 19 + 1.5 x 13 = 38.5.
TEST(CalculatedValuesTest, FrustumVolumeAndLength) {
    struct Case {
        std::vector<float> areas;
        float distance;
        double volume;
    };
    // Frustums between neighbouring areas, and half a distance of the first
    // and of the last area at the ends: each area stands for one distance d
    // of the object, as the length counts it.
    const Case cases[] = {
        {{5.0f}, 2.5f, 5.0 * 2.5},                         // one area: A x d, length d
        {{4.0f, 9.0f}, 1.0f, (4.0 + 9.0 + 6.0) / 3 + 6.5}, // one frustum
        {{4.0f, 9.0f}, 3.0f, 4.0 + 9.0 + 6.0 + 19.5},
        {{4.0f, 4.0f, 4.0f}, 2.0f, 4.0 * 6.0}, // a prism: area x length
        {{0.0f, 9.0f}, 1.0f, 3.0 + 4.5},       // a cone
        {{4.0f, -9.0f, 1.0f}, 1.0f, 2.5},      // opposite signs: only the ends
        {{-4.0f, -9.0f}, 1.0f, (-4.0 - 9.0 + 6.0) / 3 - 6.5},
        {{}, 1.0f, 0.0},
    };
    for (const Case& c : cases) {
        const ObjectRecord record = MakeRecord(0, c.areas, c.distance, 0.0f, 0.0f);
        EXPECT_NEAR(CalculatedVolume(record), c.volume, 1e-12) << c.areas.size() << " areas";
        // The length is only the area count times the distance, whatever the areas are.
        EXPECT_DOUBLE_EQ(CalculatedLength(record), c.areas.size() * double(c.distance));
    }
}

// An older, longer file exists first, so a write that only overwrote the start would leave its
// tail behind.
TEST(AreasFileTest, WritesTheFileByteForByte) {
    const ObjectRecord record =
        MakeRecord(2, {1.5f, 2.25f, -0.125f, 1234.5678f}, 0.5f, 12.3456f, 2.0f);
    const auto path = std::filesystem::temp_directory_path() /
                      ("tarvix_client_areas_" + std::to_string(::getpid()) + ".txt");
    { std::ofstream(path) << "an older, longer file that must be replaced completely\n"; }

    ASSERT_TRUE(WriteAreasFile(path.string(), record));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // 1234.5678f prints as 1234.567749 because the float cannot hold 1234.5678 exactly; the volume
    // 12.3456 is rounded to 12.346.
    EXPECT_EQ(text.str(), "Amount of areas: 4\n"
                          "Areas:\n"
                          "1.500000\n"
                          "2.250000\n"
                          "-0.125000\n"
                          "1234.567749\n"
                          "Volume: 12.346\n"
                          "Length: 2.000\n");
    std::filesystem::remove(path);
}

// An empty record still gives all four headings, and a file in a missing directory fails without
// creating that directory.
TEST(AreasFileTest, EmptyRecordAndUnwritablePath) {
    EXPECT_EQ(AreasFileText(ObjectRecord{}), "Amount of areas: 0\nAreas:\nVolume: 0.000\n"
                                             "Length: 0.000\n");
    const auto dir = std::filesystem::temp_directory_path() / "tarvix_client_no_such_dir";
    std::filesystem::remove_all(dir);
    EXPECT_FALSE(WriteAreasFile((dir / "areas.txt").string(), ObjectRecord{}));
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(LoopBlocksTest, InitialBlocks) {
    const RequestBlock request = InitialRequestBlock();
    // Request element 3 (record number) starts at 255 and element 4 (echo) at 33; answer element 2
    // starts at 1 and element 12 at 255, the values the window's labels show at start.
    EXPECT_EQ(request, (RequestBlock{0, 0, 0, 255, 33, 0, 0, 0, 0, 0, 0}));
    const AnswerBlock answer = InitialAnswerBlock();
    EXPECT_EQ(answer, (AnswerBlock{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0}));
    EXPECT_STREQ(AnswerElementNames()[LastMeasuredObj], "LastMeasuredObj");
    EXPECT_STREQ(AnswerElementNames()[GotSettingsOk], "GotSettingsOk");
}

} // namespace
} // namespace tarvix::client
