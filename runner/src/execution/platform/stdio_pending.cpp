// The bytes that stdio holds for standard output, written out by the abort flush: a process that
// ends by a signal never flushes them, and fflush is no function for a signal handler.
#include <stdio.h>
#include <unistd.h>

#include "execution/platform/platform.hpp"
#include "internal/io.hpp"

namespace quarrow::test::detail {

void write_pending_stdout() {
    // glibc's FILE keeps the bytes not yet written between its write base and write pointer.
    FILE* const out = stdout;
    char* const base = out->_IO_write_base;
    char* const end = out->_IO_write_ptr;
    if (base == nullptr || end <= base) {
        return;
    }
    (void)write_fd(STDOUT_FILENO, std::string_view(base, static_cast<std::size_t>(end - base)));
    out->_IO_write_ptr = base;
}

}  // namespace quarrow::test::detail
