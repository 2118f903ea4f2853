// Memory mappings of one size, kept for reuse: thread stacks and signal stacks.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <type_traits>

#include "execution/platform/platform.hpp"

namespace quarrow::test::detail {

// Unmapping memory, or giving it back with madvise, in a process whose threads run on other CPUs
// makes every one of those CPUs drop its address translations. With short tests that costs more
// than the test, so stacks that threads are done with are kept here for the next threads. Only
// the pages that were touched stay resident, for at most kMaxSpare mappings. Not for use inside
// signal handlers (it takes a lock).
class MappingPool {
  public:
    static constexpr std::size_t kMaxSpare = 64;

    // `guard` bytes at the low end are mapped without access (0 for none).
    MappingPool(std::size_t size, std::size_t guard) : size_(size), guard_(guard) {}
    MappingPool(const MappingPool&) = delete;
    MappingPool& operator=(const MappingPool&) = delete;

    // The start of a kept mapping, or of a new one; nullptr when none can be mapped.
    void* take();
    // Keeps the mapping for later, or unmaps it when enough are kept.
    void give_back(void* mapping);

    std::size_t size() const { return size_; }
    std::size_t guard() const { return guard_; }

  private:
    const std::size_t size_;
    const std::size_t guard_;
    std::mutex lock_;
    std::array<void*, kMaxSpare> spare_{};
    std::size_t count_ = 0;
};

// Threads give their stacks back up to the process's very end, after static objects may have been
// destroyed: a pool has nothing to destroy.
static_assert(std::is_trivially_destructible_v<MappingPool>);

}  // namespace quarrow::test::detail
