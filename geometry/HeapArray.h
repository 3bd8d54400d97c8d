#pragma once
// A zero-initialised working array from the heap whose allocation failure is a
// value to test (ok()), not an exception: the fits report it as a result code.
#include <cstddef>
#include <cstdlib>

namespace tarvix {

class HeapArray {
public:
    explicit HeapArray(size_t count)
        : data_(count == 0 ? nullptr : static_cast<double*>(std::calloc(count, sizeof(double)))),
          count_(count) {}
    ~HeapArray() { std::free(data_); }
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;

    bool ok() const { return count_ == 0 || data_ != nullptr; }
    double* data() { return data_; }
    double& operator[](size_t i) { return data_[i]; }

private:
    double* data_;
    size_t count_;
};

} // namespace tarvix
