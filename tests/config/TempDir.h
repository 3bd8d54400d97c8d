/*
 * Gives each test its own empty directory under the system temporary directory, named by process
 * id and a counter, and deletes it with its contents when the object is destroyed. WriteText and
 * ReadText move whole files as raw bytes, so line endings stay as they are.
 */
#pragma once
// A fresh temporary directory per test, removed with everything in it.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace tarvix::test {

class TempDir {
public:
    TempDir() {
        // The atomic counter gives distinct names inside one process, even when tests construct
        // TempDir on several threads.
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("tarvix_config_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        // Clears whatever an earlier process with the same id left under this name.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Not copyable, so only one object removes the directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace tarvix::test
