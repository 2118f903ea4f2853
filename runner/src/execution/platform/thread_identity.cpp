// The system's names for threads: the identifier failure reports show, the name tools show.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "execution/platform/platform.hpp"

namespace quarrow::test::detail {

long current_thread_id() {
    return static_cast<long>(::syscall(SYS_gettid));
}

void set_os_thread_name(std::string_view name) {
    // The system keeps at most 15 bytes; reports use the whole name.
    char truncated[16] = {};
    std::memcpy(truncated, name.data(), std::min<std::size_t>(name.size(), 15));
    (void)::pthread_setname_np(::pthread_self(), truncated);
}

}  // namespace quarrow::test::detail
