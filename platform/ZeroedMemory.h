#pragma once
#include <cstddef>
#include <type_traits>

namespace tarvix {

// One block of zeroed memory that the kernel commits page by page on first
// touch (an anonymous mapping): a store of several hundred MB costs nothing
// until it is written. Zero() gives whole pages back to the kernel instead of
// writing them, so clearing does not commit the store either. Never grows.
class ZeroedBlock {
public:
    // Throws std::bad_alloc when the mapping cannot be made.
    explicit ZeroedBlock(size_t bytes);
    ~ZeroedBlock();
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;

    void* Data() const { return data_; }
    size_t Size() const { return size_; }

    // Sets bytes [offset, offset + length) to zero (clipped to the block).
    void Zero(size_t offset, size_t length);
    void ZeroAll() { Zero(0, size_); }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

// A fixed array of `count` records of a plain type in a ZeroedBlock. The
// records start as all-zero bytes, which must be a valid value of T.
template <typename T> class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "records in zeroed memory must be plain data");

public:
    explicit ZeroedArray(size_t count) : block_(count * sizeof(T)), count_(count) {}

    size_t Count() const { return count_; }
    T* Data() const { return static_cast<T*>(block_.Data()); }
    T& operator[](size_t i) const { return Data()[i]; }

    // Clears records [first, first + n).
    void Clear(size_t first, size_t n) { block_.Zero(first * sizeof(T), n * sizeof(T)); }
    void ClearAll() { block_.ZeroAll(); }

private:
    ZeroedBlock block_;
    size_t count_;
};

} // namespace tarvix
