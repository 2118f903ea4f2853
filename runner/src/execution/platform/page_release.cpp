// Giving the memory of bytes already copied elsewhere back to the system before the block that
// holds them is freed: a large capture buffer that grows then never holds its old and its new
// bytes in memory at the same time.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "execution/platform/platform.hpp"

namespace quarrow::test::detail {

void release_copied_pages(const char* begin, std::size_t size) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Whole pages strictly inside the range only: the allocator's own words around the block
    // stay as they are.
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const auto last = (reinterpret_cast<std::uintptr_t>(begin) + size) / page * page;
    if (last > first) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the page range of the caller's own block
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
}

}  // namespace quarrow::test::detail
