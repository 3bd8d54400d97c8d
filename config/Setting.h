#pragma once
// One settings value that worker threads read while the GUI thread (or a
// loader) may write it. Scalars are a relaxed std::atomic: each value is
// written whole and a reader sees either the old or the new one, which is all
// the settings promise. Strings keep their own small lock and are copied out.
#include <atomic>
#include <mutex>
#include <string>
#include <type_traits>

namespace tarvix {

template <class T> class Setting {
    static_assert(std::is_trivially_copyable_v<T>, "scalar settings only");

public:
    Setting(T value = T{}) : value_(value) {}
    Setting(const Setting& other) : value_(other.load()) {}
    Setting& operator=(const Setting& other) {
        store(other.load());
        return *this;
    }
    Setting& operator=(T value) {
        store(value);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return value_.load(std::memory_order_relaxed); }
    void store(T value) { value_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};

template <> class Setting<std::string> {
public:
    Setting(std::string value = {}) : value_(std::move(value)) {}
    Setting(const Setting& other) : value_(other.load()) {}
    Setting& operator=(const Setting& other) {
        store(other.load());
        return *this;
    }
    Setting& operator=(std::string value) {
        store(std::move(value));
        return *this;
    }
    operator std::string() const { return load(); }
    std::string load() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void store(std::string value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    std::string value_;
};

} // namespace tarvix
