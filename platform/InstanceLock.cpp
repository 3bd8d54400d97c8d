/*
 * Allows one running instance per name by holding an exclusive, non-blocking flock on a per-user
 * lock file. Acquire checks the name, builds the path from folder, name and user id, opens or
 * creates the file and locks it, then gives the descriptor to an InstanceLock that owns it. Moves
 * transfer that ownership; closing the descriptor in the destructor releases the lock and leaves
 * the file.
 */
#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvix {

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    // -1 keeps the moved-from object's destructor from closing the descriptor now owned here.
    other.fd_ = -1;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        // Closing the currently held descriptor releases that lock before taking over the other
        // one.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    // The file stays: removing it would race with a process about to lock it.
    if (fd_ >= 0)
        ::close(fd_);
}

// The name becomes one path component: '/' is not allowed, and a leading dot is refused.
bool InstanceLock::ValidName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::string InstanceLock::RuntimeDir() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // stat makes a variable that names a missing folder fall back to /tmp.
    if (xdg && *xdg && ::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode))
        return xdg;
    return "/tmp";
}

std::string InstanceLock::LockPath(const std::string& name, const std::string& dir) {
    // /tmp is shared by all users: the user id keeps their instances apart.
    return dir + "/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

std::optional<InstanceLock> InstanceLock::Acquire(const std::string& name, const std::string& dir,
                                                  Status* status) {
    Status dummy;
    Status& result = status ? *status : dummy;
    result = Status::Failed;
    if (!ValidName(name))
        return std::nullopt;
    std::string path = LockPath(name, dir);
    // O_CLOEXEC keeps started child processes from inheriting the descriptor and so holding the
    // lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        spdlog::warn("instance lock: cannot open {}: {}", path, std::strerror(errno));
        return std::nullopt;
    }
    // LOCK_NB returns at once instead of waiting; EWOULDBLOCK means another open of the file holds
    // the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            result = Status::HeldByOther;
        } else {
            spdlog::warn("instance lock: cannot lock {}: {}", path, std::strerror(err));
        }
        return std::nullopt;
    }
    result = Status::Acquired;
    return InstanceLock(fd, std::move(path));
}

} // namespace tarvix
