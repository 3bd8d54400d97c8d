#pragma once
// The commands the scanners understand on their TCP connection: ASCII text
// commands ("Name" or "Name=value", ended by a carriage return, no zero) and
// 8-byte register writes (group, four zeros, register, zero, value). Also the
// small rules that turn settings into command arguments.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tarvix {

using ScannerRegisterCommand = std::array<uint8_t, 8>;

// Register write of group 0: register `reg` := `value`.
ScannerRegisterCommand RegisterCommand(uint8_t reg, uint8_t value);

inline constexpr ScannerRegisterCommand kGreetingCommand{0x02, 0, 0, 0x03, 0, 0, 0, 0x02};
inline constexpr ScannerRegisterCommand kLaserOnCommand{0x01, 0, 0, 0, 0, 0x04, 0, 0x01};
inline constexpr ScannerRegisterCommand kLaserOffCommand{0x01, 0, 0, 0, 0, 0x04, 0, 0x00};

namespace scanner_register {
constexpr uint8_t kLinesLow = 0x01;  // AmountOfLines, low byte
constexpr uint8_t kLinesHigh = 0x02; // AmountOfLines, high byte
constexpr uint8_t kStartZLow = 0x03;
constexpr uint8_t kStartZHigh = 0x04;
constexpr uint8_t kMaster91 = 0x91;
constexpr uint8_t kMaster92 = 0x92;
constexpr uint8_t kMaster93 = 0x93;
constexpr uint8_t kAfterStart95 = 0x95;
constexpr uint8_t kResetAll99 = 0x99;
constexpr uint8_t kCounter9A = 0x9A; // 2 after a confirmed stop, 1 = encoder reset
constexpr uint8_t kSensibility = 0xBD;
constexpr uint8_t kE6 = 0xE6;
constexpr uint8_t kE7 = 0xE7;
} // namespace scanner_register

// "Name\r" and "Name=value\r".
std::string TextCommand(const char* name);
std::string TextCommand(const char* name, long long value);

inline const char* const kHeartBeatOffText = "SetHeartBeat=0\r";
inline const char* const kAcquisitionStopText = "SetAcquisitionStop\r";
inline const char* const kAcquisitionStartText = "SetAcquisitionStart\r";
inline const char* const kExternalTriggerText = "SetTriggerSource=1\r";
inline const char* const kInternalTriggerText = "SetTriggerSource=0\r";
inline const char* const kMasterEA3Text = "SetEA3Function=2\r";
inline const char* const kSlaveEA3Text = "SetEA3Function=3\r";
inline const char* const kEA4Text = "SetEA4Function=1\r";

inline std::string ExposureText(long long shutterTime) {
    return TextCommand("SetExposureTime", shutterTime);
}
inline std::string TriggerDelayText(long long delay) {
    return TextCommand("SetTriggerDelay", delay);
}
inline std::string SignalSelectionText(long long doSortPics) {
    return TextCommand("SetSignalSelection", doSortPics);
}
inline std::string LineTimeText(long long lineTime) {
    return TextCommand("SetAcquisitionLineTime", lineTime);
}

// Line time in microseconds for a line frequency in Hz: 1000000 / Frequency
// truncated, 5617 for a frequency of 0. No value (nothing is sent) when the
// result is not a positive line time.
std::optional<long long> LineTimeFromFrequency(double frequency);

// Whether the internal trigger command goes out for this frequency: for 0, or
// when the line time truncates to a value other than 0.
bool SoftTriggerApplies(double frequency);

// Sensitivity register value: 256 or more (taken as unsigned, so negative values
// too) become 255.
int ClampSensibility(int sensibility);

// Exposure staggering: the trigger delay of every scanner (in the unit of the
// shutter time), so that no scanner exposes while another's laser is on.
// `masterPosition` is 1-based. With exactly four scanners the master and the
// scanners two positions away from it get 0 and the others the largest shutter
// time + 10; with any other count the delays add up scanner after scanner.
// Entries with no value are not sent.
struct TriggerDelays {
    std::array<std::optional<int>, 4> delay;
    bool fourScannerRule = false; // then only the scanner being updated is sent
    int maxShutterTime = 0;       // largest of the four, for the four-scanner rule
};
TriggerDelays ComputeTriggerDelays(int amountOfScanners, int masterPosition,
                                   const std::array<int, 4>& shutterTime);

} // namespace tarvix
