/*
 * Builds the display tables of the two PLC blocks: the address texts are made once, on first use,
 * and kept in function-local statics, and the element names are looked up by index.
 */
#include "plc/PlcBlocks.h"

namespace tarvix {

namespace {
std::map<int, std::string> AddressMap(int count, bool skipTwelve) {
    std::map<int, std::string> map;
    for (int i = 0; i < count; ++i) {
        // Element i gets the text "i-(i+1)". With skipTwelve, elements from 12 on move up by one,
        // so 11 is "11-12", 12 is "13-14" and 13 is "14-15".
        const int from = (skipTwelve && i >= 12) ? i + 1 : i;
        map[i] = std::to_string(from) + "-" + std::to_string(from + 1);
    }
    return map;
}
} // namespace

const std::map<int, std::string>& SPS_TO_QEN_ADDR() {
    static const std::map<int, std::string> map = AddressMap(kInputBlockSize, false);
    return map;
}

const std::map<int, std::string>& QEN_TO_SPS_ADDR() {
    static const std::map<int, std::string> map = AddressMap(kOutputBlockSize, true);
    return map;
}

const char* InputElementName(int element) {
    static const char* const names[kInputBlockSize] = {
        "StartStopMeasure", "JobIndex",  "ResetBuffer", "GetResultX", "EchoReq",  "Laser Off",
        "Reserved1",        "Reserved2", "Reserved3",   "Reserved4",  "Reserved5"};
    // A negative or too large index gives an empty name instead of reading past the table.
    return element >= 0 && element < kInputBlockSize ? names[element] : "";
}

const char* OutputElementName(int element) {
    static const char* const names[kOutputBlockSize] = {
        "SystemReady",     "IsInRealTime",   "IsBusyAndMeasurementNotReady",
        "ScannerStatus0",  "ScannerStatus1", "ScannerStatus2",
        "ScannerStatus3",  "SystemError",    "SystemNustBeCalibrated",
        "HeartbitSignal",  "EchoResp",       "GetResultX",
        "LastMeasuredObj", "GotSettingsOk"};
    return element >= 0 && element < kOutputBlockSize ? names[element] : "";
}

} // namespace tarvix
