// Any bytes as the settings file and the job file: loading never crashes or
// hangs, keeps the counts that index tables in range, and a save of what was
// loaded reads back to the same values.
#include "config/ProgramSettings.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace {

std::filesystem::path Dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("tarvix_fuzz_settings_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

void Write(const std::filesystem::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), text.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find("\n####\n");
    tarvix::TDlgProgramSettings s(Dir());
    Write(s.SettingsFileName(), input.substr(0, split));
    Write(s.JobFileName(0), split == std::string_view::npos ? "" : input.substr(split + 6));
    std::filesystem::remove(s.JobFileName(1));
    s.LoadSettings();
    if (s.AmountOfScanners < 1 || s.AmountOfScanners > 4 || s.MAX_MEASURE_THREADS < 1 ||
        s.MAX_MEASURE_THREADS > 10 || s.EncoderCoef == 0.0) {
        std::abort();
    }

    // Saved and loaded again as job 1: the same regions and job values.
    const tarvix::TSettingsRegions before = s.GetRegions();
    if (!s.SaveJob(1) || !s.SelectJob(1)) {
        return 0; // job 0 was current only if the file named another job
    }
    if (!(s.GetRegions() == before)) {
        std::abort();
    }
    return 0;
}
