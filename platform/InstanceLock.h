#pragma once
#include <optional>
#include <string>

namespace tarvix {

// Keeps one program instance per instance name: an exclusive flock on a lock
// file named after the instance. The lock is released when the object is
// destroyed or the process ends (also when it crashes).
class InstanceLock {
public:
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    ~InstanceLock();

    // Default instance name of the measuring program.
    static constexpr const char* kDefaultName = "Tarvix";

    // True for names usable in a file name: 1..64 of [A-Za-z0-9._-], not
    // starting with a dot.
    static bool ValidName(const std::string& name);

    // The folder for lock files: $XDG_RUNTIME_DIR if it is a folder, else /tmp.
    static std::string RuntimeDir();

    // Path of the lock file for `name` in `dir`.
    static std::string LockPath(const std::string& name, const std::string& dir);

    enum class Status { Acquired, HeldByOther, Failed };

    // Takes the lock. nullopt when another process holds it (status
    // HeldByOther) or when the name is not valid or the lock file cannot be
    // opened (status Failed, with a log line for the file).
    static std::optional<InstanceLock> Acquire(const std::string& name, const std::string& dir,
                                               Status* status = nullptr);

    const std::string& Path() const { return path_; }

private:
    InstanceLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
};

} // namespace tarvix
