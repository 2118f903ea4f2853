// Which CPUs the process may use, and binding threads to them.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "execution/platform/platform.hpp"

namespace quarrow::test::detail {

// Returns the CPU numbers in ascending order and leaves the same set in `mask`, in the form
// widen_this_thread takes. On failure the list is empty and the mask is zeroed.
std::vector<int> allowed_cpus(cpu_set_t& mask) {
    CPU_ZERO(&mask);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof mask, &mask) != 0) {
        CPU_ZERO(&mask);
        return cpus;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mask)) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

bool bind_this_thread(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) == 0;
}

int current_cpu() {
    return ::sched_getcpu();
}

// Gives the second field of the line, or -1 when the file cannot be opened, reads as empty or has
// no number there.
std::int64_t this_thread_wait_ns() {
    // "<time on the CPU> <time waiting for it> <time slices>", in nanoseconds.
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    std::array<char, 96> text{};
    const ssize_t got = ::read(fd, text.data(), text.size() - 1);
    ::close(fd);
    if (got <= 0) {
        return -1;
    }
    const char* const begin = text.data();
    const char* const end = begin + got;
    // For `5000 120 7` this finds the space after 5000, and parsing from the next character yields
    // 120. Without a space the parsed range is empty, so from_chars reports an error and the
    // result is -1.
    const char* const at = std::find(begin, end, ' ');
    std::int64_t waited = 0;
    const auto [rest, error] = std::from_chars(at == end ? end : at + 1, end, waited);
    return error == std::errc() && rest != at + 1 ? waited : -1;
}

void widen_this_thread(const cpu_set_t& mask) {
    (void)::sched_setaffinity(0, sizeof mask, &mask);
}

}  // namespace quarrow::test::detail
