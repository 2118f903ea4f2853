// Byte output to the real standard streams, behind the process-wide locks that the abort flush
// takes, and the sinks over them. The status and sink interface are in io_status.hpp.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "internal/io_status.hpp"

namespace quarrow::test {

// Writes every byte to a file descriptor, retrying short writes and EINTR.
IoStatus write_fd(int fd, std::string_view bytes);

// The process's standard output and error. Every write of the runner to the real streams takes
// the stream's lock; the abort flush takes both locks and never releases them.
std::mutex& stdout_lock();
std::mutex& stderr_lock();

// The descriptor that the runner's report goes to: standard output (1), or, while stray output is
// diverted (stdout_diversion.hpp), a private duplicate of the original standard output. A plain
// atomic load: safe in a signal handler.
int report_descriptor();
void set_report_descriptor(int fd);

// Standard output as a sink: each write goes out at once under the stdout lock, to the report
// descriptor.
class StdoutSink final : public ByteSink {
  public:
    IoStatus write(std::string_view bytes) override;
    IoStatus flush() override { return {}; }
    bool is_terminal() const override;
};

// A sink shared by the process: the runner's standard output.
ByteSink& standard_output();

// Holding standard output's bytes, so that the result lines of completions handled back to back
// go out in one write. From hold_standard_output to release_standard_output (the run loop's
// thread, around such a burst, never across a wait or a test's start) the standard-output sink
// appends what it is given to a fixed buffer of 64 KiB instead of writing it; what does not fit
// makes it write the buffer out first. Output that tests left in stdio's buffer goes out between
// the held bytes and the next ones, where an unheld write would have put it. Releasing writes the
// held bytes and stops holding.
void hold_standard_output();
IoStatus release_standard_output();
// Writes the bytes held at this moment, for a path that ends the process (a crash, an exit inside
// a test, a fatal error): each held piece is whole, and only one writer ever gets them (the
// buffer is claimed for good). Async-signal-safe; takes no lock.
void write_held_standard_output();

// Writes to standard error under its lock; errors are ignored (there is nowhere to report them).
void write_stderr(std::string_view bytes);

}  // namespace quarrow::test
