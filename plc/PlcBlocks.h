#pragma once
// The two byte blocks of the PLC loop: the PLC sends the 11-byte input block
// and gets the 14-byte output block back, one byte per element, no header.
#include <map>
#include <string>

namespace tarvix {

inline constexpr int kInputBlockSize = 11;  // SPS_TO_QEN, PLC -> program
inline constexpr int kOutputBlockSize = 14; // QEN_TO_SPS, program -> PLC

// Input elements (SPS_TO_QEN).
enum SpsToQen : int {
    StartStopMeasure = 0,
    JobIndex = 1,
    ResetBuffer = 2,
    InGetResultX = 3,
    EchoReq = 4,
    LaserOff = 5,
    Reserved1 = 6, // 6..10 are not used
};

// Output elements (QEN_TO_SPS).
enum QenToSps : int {
    SystemReady = 0,
    IsInRealTime = 1,
    IsBusyAndMeasurementNotReady = 2,
    ScannerStatus0 = 3, // 3..6, one per scanner
    SystemError = 7,
    SystemNustBeCalibrated = 8,
    HeartbitSignal = 9,
    EchoResp = 10,
    OutGetResultX = 11,
    LastMeasuredObj = 12,
    GotSettingsOk = 13,
};

// GetResultX and LastMeasuredObj when no object is asked for / finished.
inline constexpr unsigned char kNoObject = 255;

// The element address texts of the communication view (display only; the
// output map skips the pair 12-13).
const std::map<int, std::string>& SPS_TO_QEN_ADDR();
const std::map<int, std::string>& QEN_TO_SPS_ADDR();
// Element names in block order, as the communication view lists them.
const char* InputElementName(int element);
const char* OutputElementName(int element);

} // namespace tarvix
