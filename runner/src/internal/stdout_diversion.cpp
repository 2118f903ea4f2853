/*
 * Swaps descriptor 1 and the report descriptor together under the stdout lock. start() saves a
 * duplicate, redirects, and publishes the duplicate last, so a failed step leaves the report where
 * it was. end() undoes this, with `saved_` at -1 meaning not started.
 */
#include "internal/stdout_diversion.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "internal/io.hpp"

namespace quarrow::test {

namespace {

// Points descriptor 1 at standard error, or at /dev/null when standard error is not open.
IoStatus point_stdout_at_stderr() {
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) {
        return {};
    }
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        return IoError{errno};
    }
    const int result = ::dup2(null, STDOUT_FILENO);
    // Taken before close, which may overwrite errno.
    const int error = errno;
    ::close(null);
    if (result < 0) {
        return IoError{error};
    }
    return {};
}

}  // namespace

IoStatus StdoutDiversion::start() {
    std::lock_guard guard(stdout_lock());
    // Must precede the redirection, or text already buffered would follow descriptor 1 to its new
    // target.
    std::fflush(stdout);
    // Above the standard descriptors, and closed in child processes.
    const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (saved < 0) {
        return IoError{errno};
    }
    if (IoStatus pointed = point_stdout_at_stderr(); !pointed) {
        ::close(saved);
        return pointed;
    }
    saved_ = saved;
    set_report_descriptor(saved_);
    return {};
}

void StdoutDiversion::end() {
    if (saved_ < 0) {
        return;
    }
    std::lock_guard guard(stdout_lock());
    std::fflush(stdout);
    (void)::dup2(saved_, STDOUT_FILENO);
    // Descriptor 1 is restored by now, so the report can move back before the duplicate is closed.
    set_report_descriptor(STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
}

}  // namespace quarrow::test
