// Which CPUs the process may use, and binding threads to them.
#include <pthread.h>
#include <sched.h>

#include "execution/platform/platform.hpp"

namespace quarrow::test::detail {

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

void widen_this_thread(const cpu_set_t& mask) {
    (void)::sched_setaffinity(0, sizeof mask, &mask);
}

}  // namespace quarrow::test::detail
