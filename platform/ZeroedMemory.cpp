/*
 * Maps an anonymous private region for ZeroedBlock and clears ranges of it, handing whole pages
 * back to the kernel with madvise and writing only the partial pages.
 */
#include "platform/ZeroedMemory.h"

#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace tarvix {

namespace {
size_t PageSize() {
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}
} // namespace

ZeroedBlock::ZeroedBlock(size_t bytes) : size_(bytes) {
    // A zero size maps nothing and leaves Data null.
    if (bytes == 0)
        return;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    data_ = p;
}

ZeroedBlock::~ZeroedBlock() {
    if (data_)
        ::munmap(data_, size_);
}

void ZeroedBlock::Zero(size_t offset, size_t length) {
    if (offset >= size_)
        return;
    if (length > size_ - offset)
        length = size_ - offset;
    char* const base = static_cast<char*>(data_);
    const size_t page = PageSize();
    const size_t end = offset + length;
    // Whole pages inside the range go back to the kernel and read as zero
    // afterwards; the partial pages at both ends are written.
    const size_t firstPage = (offset + page - 1) / page * page;
    const size_t lastPage = end / page * page;
    if (firstPage < lastPage &&
        ::madvise(base + firstPage, lastPage - firstPage, MADV_DONTNEED) == 0) {
        std::memset(base + offset, 0, firstPage - offset);
        std::memset(base + lastPage, 0, end - lastPage);
        return;
    }
    // When no whole page lies inside the range, or madvise fails, every byte is written.
    std::memset(base + offset, 0, length);
}

} // namespace tarvix
