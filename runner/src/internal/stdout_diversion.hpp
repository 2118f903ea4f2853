// Keeps output that bypasses the runner out of a machine-readable report on standard output.
#pragma once

#include "internal/io_status.hpp"

namespace quarrow::test {

// While started, the runner's standard-output sink writes to a private duplicate of the original
// standard output, and descriptor 1 itself is a copy of standard error (or of /dev/null when
// standard error is closed). What anything else writes to descriptor 1 - stdio's stdout, write(1,
// ...), child processes, which inherit descriptor 1 but not the duplicate - lands on standard error
// instead of inside the report. The end puts descriptor 1 back.
//
// stdio's stdout buffer is flushed at both ends, under the stdout lock: at the start so that what
// was printed before reaches the real standard output, at the end so that what tests printed goes
// to standard error and not after the report. A process that ends without the end (a failed run)
// flushes stdio while descriptor 1 still points at standard error.
//
// Nothing ends the diversion but end(): a run that fails ends the process soon after, and tests it
// abandoned may still be printing until then, to standard error.
class StdoutDiversion {
  public:
    StdoutDiversion() = default;
    ~StdoutDiversion() = default;
    StdoutDiversion(const StdoutDiversion&) = delete;
    StdoutDiversion& operator=(const StdoutDiversion&) = delete;

    // Called once, on the main thread, before any test runs; nothing changes on an error.
    IoStatus start();
    // Puts descriptor 1 back; does nothing unless started. Called once no test runs any more, when
    // the runner is about to return to its caller.
    void end();

  private:
    int saved_ = -1;
};

}  // namespace quarrow::test
