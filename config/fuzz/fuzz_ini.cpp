// Any bytes as an INI file: parsing never fails, and a value written into the
// parsed file reads back the same, before and after the text is parsed again.
#include "platform/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string Expected(std::string_view v) {
    std::string out(v);
    for (char& c : out) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v';
    };
    while (!out.empty() && blank(out.back())) {
        out.pop_back();
    }
    std::size_t first = 0;
    while (first < out.size() && blank(out[first])) {
        ++first;
    }
    return out.substr(first);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line (up to 64 bytes) is the value to write, the rest the file.
    const std::size_t split = std::min(input.find('\n'), std::min<std::size_t>(size, 64));
    const std::string_view value = input.substr(0, split);
    const std::string_view file = input.substr(split < size ? split + 1 : size);

    tarvix::IniDocument doc = tarvix::IniDocument::Parse(file);
    (void)doc.Get("SENSOR_0", "PortScanner");
    (void)tarvix::ParseIniInteger(value);
    (void)tarvix::ParseIniFloat(value);

    doc.Set("Fuzz", "Key", value);
    const std::string expected = Expected(value);
    if (doc.Get("fuzz", "KEY") != expected) {
        std::abort();
    }
    if (tarvix::IniDocument::Parse(doc.Text()).Get("Fuzz", "Key") != expected) {
        std::abort();
    }
    return 0;
}
