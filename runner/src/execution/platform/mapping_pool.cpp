/*
 * Hands out mappings of one size, reusing returned ones under the lock and calling the kernel
 * outside it when none is kept or no slot is free.
 */
#include "execution/platform/mapping_pool.hpp"

#include <sys/mman.h>

namespace quarrow::test::detail {

void* MappingPool::take() {
    {
        std::lock_guard guard(lock_);
        if (count_ > 0) {
            // The mapping returned last goes out first, and its old contents are not cleared.
            return spare_[--count_];
        }
    }
    void* mapping = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    // Stacks grow downwards, so an overflow reaches this low end and faults.
    if (guard_ > 0 && ::mprotect(mapping, guard_, PROT_NONE) != 0) {
        ::munmap(mapping, size_);
        return nullptr;
    }
    return mapping;
}

void MappingPool::give_back(void* mapping) {
    {
        std::lock_guard guard(lock_);
        if (count_ < spare_.size()) {
            spare_[count_++] = mapping;
            return;
        }
    }
    ::munmap(mapping, size_);
}

}  // namespace quarrow::test::detail
