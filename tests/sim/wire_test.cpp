/*
 * Checks the wire-format helpers byte by byte. The CRC-32/MPEG-2 routine is compared with a known
 * check value and with a bitwise reference at many lengths and alignments, and SealFrame is shown
 * to write that CRC into a frame's last four bytes. The legacy profile, container profile and
 * table frame builders are checked at fixed offsets, and the container's chain of id/length blocks
 * is walked to its end block. CommandParser is fed one mixed text and binary stream in several
 * chunk sizes and must yield the same commands each time, and over-long text must be dropped
 * without losing the next command.
 */
#include "sim/Wire.h"

#include "SimTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvix::sim;
using simtest::U16;
using simtest::U32;

TEST(SimWire, CrcIsMpeg2AndSealedBigEndian) {
    const std::string check = "123456789";
    // 0x0376E6E7 is the standard check value of CRC-32/MPEG-2 for the ASCII digits "123456789".
    EXPECT_EQ(Crc32Mpeg2(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
              0x0376E6E7u);
    // With no bytes, the result is the initial register value, as MPEG-2 applies no final XOR.
    EXPECT_EQ(Crc32Mpeg2(nullptr, 0), 0xFFFFFFFFu);
    // Eight bytes a step: every length and alignment agrees with the bitwise CRC.
    std::vector<uint8_t> bytes(9000);
    // Mixing in i >> 5 keeps the pattern from repeating every 256 bytes, so a wrong table lookup
    // at any position shows up.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 5));
    // Offsets 0 to 7 give every alignment of an eight-byte step, and the lengths sit just below,
    // at and above 8, 64 and 128, plus odd tails.
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t n : {1, 7, 8, 9, 63, 64, 65, 100, 127, 128, 129, 8191})
            EXPECT_EQ(Crc32Mpeg2(bytes.data() + offset, n),
                      simtest::ReferenceCrc(bytes.data() + offset, n))
                << offset << " " << n;

    std::vector<uint8_t> frame = {1, 2, 3, 4, 5, 0, 0, 0, 0};
    // SealFrame writes the CRC of all bytes before the last four into those four, most significant
    // byte first: frame[5] gets crc >> 24 and frame[8] gets crc & 0xFF.
    SealFrame(frame);
    const uint32_t crc = simtest::ReferenceCrc(frame.data(), 5);
    EXPECT_EQ(frame[5], crc >> 24);
    EXPECT_EQ(frame[8], crc & 0xFF);
    EXPECT_TRUE(simtest::CrcOk(frame));
}

TEST(SimWire, LegacyProfileFieldsAtTheirOffsets) {
    const std::vector<ColumnPeak> cols = {{0x1234, 601, 10}, {0, 0, 0}, {65535, 1023, 63}};
    // Counter 0xBEEF, encoder 0xFFFFFFF6, column offset 7, 600 rows starting at row 100, as the
    // checks below read them back.
    const ProfileInfo info{0xBEEF, 0xFFFFFFF6u, 7, 600, 100};
    std::vector<uint8_t> f;
    BuildLegacyProfile(info, cols, FrameLayout{}, f);

    // A 320-byte header, 4 bytes per column (2 for position, 1 for intensity, 1 for intensity's
    // low bits plus width), and 64 bytes after the columns.
    ASSERT_EQ(f.size(), 320u + 3 * 4 + 64);
    EXPECT_EQ(f[0], 2);
    EXPECT_EQ(f[1], 0x19);
    EXPECT_EQ(U32(&f[2]), f.size());
    EXPECT_EQ(U16(&f[6]), 0xBEEF);
    EXPECT_EQ(U32(&f[12]), 0xFFFFFFF6u); // encoder -10
    EXPECT_EQ(U16(&f[65]), 3);           // axis A size = columns
    EXPECT_EQ(U16(&f[67]), 7);           // axis A offset
    // The end is inclusive: offset 7 + 3 columns - 1 = 9.
    EXPECT_EQ(U16(&f[99]), 9);           // axis A end
    EXPECT_EQ(f[192] & 0x10, 0);         // layout flag clear
    EXPECT_EQ(f[213], 0x01);             // peak 0, no extra data
    EXPECT_EQ(f[215], 0x07);             // position, intensity, width
    EXPECT_EQ(U16(&f[290]), 600);        // axis B size = rows
    EXPECT_EQ(U16(&f[292]), 100);
    // Also inclusive: 100 + 600 - 1 = 699.
    EXPECT_EQ(U16(&f[294]), 699);
    // Column 0: position, intensity >> 2, (intensity & 3) << 6 | width.
    EXPECT_EQ(U16(&f[320]), 0x1234);
    EXPECT_EQ(f[322], 601 >> 2);
    // 601 is 150 * 4 + 1, so byte 322 holds 150 and byte 323 holds 1 << 6 | 10 = 74.
    EXPECT_EQ(f[323], (1 << 6) | 10);
    EXPECT_EQ(U16(&f[324]), 0);
    EXPECT_EQ(U16(&f[328]), 65535);
    // Intensity 1023 gives 1023 >> 2 = 255, and 3 << 6 | 63 gives 0xFF, so both bytes saturate.
    EXPECT_EQ(f[330], 255);
    EXPECT_EQ(f[331], 0xFF);
    EXPECT_TRUE(simtest::CrcOk(f));
}

TEST(SimWire, AllFieldsAndSeveralPeaksWidenEveryColumn) {
    const std::vector<ColumnPeak> cols = {{100, 4, 1}, {200, 8, 2}};
    std::vector<uint8_t> f;
    // A field mask of 0x00 selects all fields, which makes each peak 6 bytes wide instead of 4.
    BuildLegacyProfile({}, cols, FrameLayout{0x05, 0x00}, f); // peaks 0 and 2, all fields
    // 2 columns times 2 selected peaks times 6 bytes, between the same 320-byte header and 64-byte
    // tail.
    ASSERT_EQ(f.size(), 320u + 2 * 2 * 6 + 64);
    EXPECT_EQ(f[213], 0x05);
    EXPECT_EQ(f[215], 0x00);
    // Column 1 starts after two peaks of 6 bytes; its peak 0 is the measured one.
    EXPECT_EQ(U16(&f[320 + 12]), 200);
    EXPECT_EQ(U16(&f[320 + 12 + 6]), 0); // peak 2 is empty
}

TEST(SimWire, ContainerBlocksAndEndBlockHoldingTheCrc) {
    const std::vector<ColumnPeak> cols = {{320, 600, 10}, {0, 0, 0}, {64, 600, 10}};
    std::vector<uint8_t> f;
    BuildContainerProfile({42, 123456, 0, 1024, 0}, cols, FrameLayout{}, f);

    ASSERT_GE(f.size(), 16u);
    EXPECT_EQ(U32(&f[0]), 0x021A01FFu);
    EXPECT_EQ(U32(&f[4]), f.size());
    std::vector<uint32_t> ids;
    size_t at = 8;
    const uint8_t* profile = nullptr;
    // Each block starts with a 4-byte id and a 4-byte length that includes those 8 bytes, so
    // adding len steps to the next block; the two asserts keep a bad length from looping or
    // reading past the frame.
    while (at < f.size()) {
        const uint32_t id = U32(&f[at]), len = U32(&f[at + 4]);
        ASSERT_GE(len, 8u);
        ASSERT_LE(at + len, f.size());
        ids.push_back(id);
        if (id == 0x021A0101) {
            // Header block: the counter sits right after the 8-byte block head and the encoder at
            // +14.
            EXPECT_EQ(U16(&f[at + 8]), 42);
            EXPECT_EQ(U32(&f[at + 14]), 123456u);
        }
        if (id == 0x021A0201) { // rows, as the layout flag is clear
            EXPECT_EQ(U16(&f[at + 12]), 1024);
            EXPECT_EQ(U16(&f[at + 10]), 0);
        }
        if (id == 0x021A0202) {
            EXPECT_EQ(U16(&f[at + 12]), 3);
        }
        if (id == 0x021A0601) {
            profile = &f[at];
            // 20 bytes of block head and descriptors, then 4 bytes per column for the three
            // columns.
            EXPECT_EQ(len, 20u + 3 * 4);
        }
        at += len;
    }
    EXPECT_EQ(at, f.size()); // the end block reaches the end: the CRC is its last 4 bytes
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), 0x021AFFFFu);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile[10], 0x01);
    EXPECT_EQ(profile[11] & 0x80, 0);
    EXPECT_EQ(profile[12], 0x07);
    EXPECT_EQ(profile[13], 16);
    EXPECT_EQ(profile[14], 8);
    EXPECT_EQ(profile[15], 8);
    // Column data starts at +20 with 4 bytes per column, so column 2's position is at +28; the
    // empty column between them stays zero.
    EXPECT_EQ(U16(profile + 20), 320);
    EXPECT_EQ(U16(profile + 28), 64);
    EXPECT_TRUE(simtest::CrcOk(f));
}

TEST(SimWire, TableFrameWrapsTheTable) {
    const std::vector<uint8_t> table = {'L', 'I', 'N', '1', 'D', 'D', 0, 0, 9};
    const auto f = BuildTableFrame(table);
    // A 6-byte head (type, 0x19, 4-byte total length) plus the table plus the 4-byte CRC.
    ASSERT_EQ(f.size(), table.size() + 10);
    EXPECT_EQ(f[0], 7);
    EXPECT_EQ(f[1], 0x19);
    EXPECT_EQ(U32(&f[2]), f.size());
    EXPECT_TRUE(std::equal(table.begin(), table.end(), f.begin() + 6));
    EXPECT_TRUE(simtest::CrcOk(f));
}

TEST(SimWire, CommandParserSplitsTextAndBinaryInAnyChunking) {
    // CR-terminated text, an 8-byte binary greeting, text ending in CRLF, an 8-byte register
    // write, and more text, in that order.
    std::string stream = "SetAcquisitionStop\r";
    const uint8_t greeting[8] = {2, 0, 0, 3, 0, 0, 0, 2};
    const uint8_t reg[8] = {0, 0, 0, 0, 0, 0x9A, 0, 2};
    stream.append(reinterpret_cast<const char*>(greeting), 8);
    stream += "SetAcquisitionLineTime=2000\r\n";
    stream.append(reinterpret_cast<const char*>(reg), 8);
    stream += "SetHeartBeat=0\r";

    // Chunks of 1, 3 and 7 bytes put boundaries inside words and inside the binary messages; the
    // whole-stream case is the baseline.
    for (size_t chunk : {stream.size(), size_t{1}, size_t{3}, size_t{7}}) {
        SCOPED_TRACE(chunk);
        CommandParser parser;
        std::vector<Command> got;
        for (size_t at = 0; at < stream.size(); at += chunk)
            parser.Feed(reinterpret_cast<const uint8_t*>(stream.data()) + at,
                        std::min(chunk, stream.size() - at), got);
        // Exactly five: the \n after the line-time command must not produce an extra command or
        // corrupt the following binary message.
        ASSERT_EQ(got.size(), 5u);
        EXPECT_EQ(got[0].name, "SetAcquisitionStop");
        EXPECT_FALSE(got[0].arg);
        EXPECT_EQ(got[1].kind, Command::Kind::Binary);
        EXPECT_EQ(std::memcmp(got[1].bytes, greeting, 8), 0);
        EXPECT_EQ(got[2].name, "SetAcquisitionLineTime");
        EXPECT_EQ(got[2].arg.value_or(""), "2000");
        EXPECT_EQ(got[3].bytes[5], 0x9A);
        EXPECT_EQ(got[3].bytes[7], 2);
        EXPECT_EQ(got[4].name, "SetHeartBeat");
    }
}

TEST(SimWire, CommandParserDropsOverlongText) {
    CommandParser parser;
    std::vector<Command> got;
    const std::string junk(1000, 'x');
    // 1000 bytes with no terminator exceed the text limit, so the parser discards instead of
    // buffering without bound.
    parser.Feed(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), got);
    EXPECT_GE(parser.DroppedBytes(), CommandParser::kMaxText);
    const std::string next = "\rSetAcquisitionStart\r";
    // The leading \r closes whatever is left of the junk, so the command after it must still
    // arrive whole.
    parser.Feed(reinterpret_cast<const uint8_t*>(next.data()), next.size(), got);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().name, "SetAcquisitionStart");
}
