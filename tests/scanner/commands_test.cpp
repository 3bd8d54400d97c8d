/*
 * Checks the scanner command builders against exact expected values. It covers the
 * carriage-return-terminated text commands, the eight-byte register commands, the line time and
 * soft-trigger rule derived from a frequency, the sensibility clamp, and the trigger delays for up
 * to four scanners. Each test compares whole values, so an extra or missing byte fails it.
 */
#include "scanner/ScannerCommands.h"

#include <gtest/gtest.h>

namespace tarvix {
namespace {

TEST(ScannerCommands, TextCommandsAreByteExact) {
    // Every text command ends in a single carriage return, and a numeric argument follows '=' in
    // decimal; the last case shows that a negative argument keeps its sign.
    const std::pair<std::string, std::string> cases[] = {
        {kHeartBeatOffText, "SetHeartBeat=0\r"},
        {kAcquisitionStopText, "SetAcquisitionStop\r"},
        {kAcquisitionStartText, "SetAcquisitionStart\r"},
        {kExternalTriggerText, "SetTriggerSource=1\r"},
        {kInternalTriggerText, "SetTriggerSource=0\r"},
        {kMasterEA3Text, "SetEA3Function=2\r"},
        {kSlaveEA3Text, "SetEA3Function=3\r"},
        {kEA4Text, "SetEA4Function=1\r"},
        {ExposureText(26), "SetExposureTime=26\r"},
        {TriggerDelayText(0), "SetTriggerDelay=0\r"},
        {TriggerDelayText(310), "SetTriggerDelay=310\r"},
        {SignalSelectionText(1), "SetSignalSelection=1\r"},
        {LineTimeText(5617), "SetAcquisitionLineTime=5617\r"},
        {TextCommand("Anything", -3), "Anything=-3\r"},
    };
    for (const auto& [got, want] : cases)
        EXPECT_EQ(got, want);
}

TEST(ScannerCommands, RegisterCommandsAreByteExact) {
    using R = ScannerRegisterCommand;
    EXPECT_EQ(kGreetingCommand, (R{0x02, 0, 0, 0x03, 0, 0, 0, 0x02}));
    EXPECT_EQ(kLaserOnCommand, (R{0x01, 0, 0, 0, 0, 0x04, 0, 0x01}));
    EXPECT_EQ(kLaserOffCommand, (R{0x01, 0, 0, 0, 0, 0x04, 0, 0x00}));
    // In each built register command the register lands in byte 5 and the value in byte 7. The
    // value takes one byte: 100 appears as 0x64 and 255 as 0xFF.
    EXPECT_EQ(RegisterCommand(0x9A, 2), (R{0, 0, 0, 0, 0, 0x9A, 0, 0x02}));
    EXPECT_EQ(RegisterCommand(0x91, 100), (R{0, 0, 0, 0, 0, 0x91, 0, 0x64}));
    EXPECT_EQ(RegisterCommand(0xBD, 255), (R{0, 0, 0, 0, 0, 0xBD, 0, 0xFF}));
}

TEST(ScannerCommands, FrequencyRules) {
    // A frequency of 0 gives the line time 5617. Otherwise the expected line time is 1000000
    // divided by the frequency, truncated: 500 gives 2000 and 3 gives 333333.
    EXPECT_EQ(LineTimeFromFrequency(0), 5617);
    EXPECT_EQ(LineTimeFromFrequency(500), 2000);
    EXPECT_EQ(LineTimeFromFrequency(3), 333333);
    EXPECT_EQ(LineTimeFromFrequency(2000001), std::nullopt); // truncates to 0: not sent
    EXPECT_EQ(LineTimeFromFrequency(-500), std::nullopt);
    EXPECT_TRUE(SoftTriggerApplies(0));
    EXPECT_TRUE(SoftTriggerApplies(500));
    EXPECT_FALSE(SoftTriggerApplies(2000001));
}

TEST(ScannerCommands, SensibilityAbove255OrNegativeBecomes255) {
    EXPECT_EQ(ClampSensibility(0), 0);
    EXPECT_EQ(ClampSensibility(255), 255);
    EXPECT_EQ(ClampSensibility(256), 255);
    EXPECT_EQ(ClampSensibility(300), 255);
    // A negative input is not raised to 0 but becomes 255, the same as values above the top.
    EXPECT_EQ(ClampSensibility(-1), 255);
}

TEST(ScannerCommands, TriggerDelaysStaggerTheExposures) {
    using D = std::array<std::optional<int>, 4>;
    // The expected delays for three scanners with the master at position 2 work out as follows.
    // The master gets 0. Scanner 1 gets 200 (the master's shutter) + 10 = 210. Scanner 3 gets 210
    // + 100 (scanner 1's shutter) + 10 = 320. Positions beyond the scanner count get no value.
    const std::array<int, 4> shutter{100, 200, 300, 50};
    // One scanner: it is the master.
    EXPECT_EQ(ComputeTriggerDelays(1, 1, shutter).delay, (D{0, {}, {}, {}}));
    // Three scanners, master at position 2.
    EXPECT_EQ(ComputeTriggerDelays(3, 2, shutter).delay, (D{210, 0, 320, {}}));
    // Two scanners, master at position 1: scanner 1 waits for the master.
    EXPECT_EQ(ComputeTriggerDelays(2, 1, shutter).delay, (D{0, 110, {}, {}}));
    // Four scanners: the master and the one two positions away expose together.
    TriggerDelays four = ComputeTriggerDelays(4, 1, shutter);
    EXPECT_TRUE(four.fourScannerRule);
    // The largest of the four shutter times is 300.
    EXPECT_EQ(four.maxShutterTime, 300);
    // Each scanner not paired with the master gets 300 + 10 = 310, while the master's partner two
    // positions away gets 0.
    EXPECT_EQ(four.delay, (D{0, 310, 0, 310}));
    EXPECT_EQ(ComputeTriggerDelays(4, 4, shutter).delay, (D{310, 0, 310, 0}));
    // Master position outside the scanners: nothing to send.
    EXPECT_EQ(ComputeTriggerDelays(4, 0, shutter).delay, (D{}));
    // Master positions of 0, or above the scanner count, leave all four delays empty.
    EXPECT_EQ(ComputeTriggerDelays(4, 5, shutter).delay, (D{}));
    EXPECT_EQ(ComputeTriggerDelays(2, 7, shutter).delay, (D{}));
}

} // namespace
} // namespace tarvix
