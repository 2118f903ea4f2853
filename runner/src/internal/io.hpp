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

// Writes to standard error under its lock; errors are ignored (there is nowhere to report them).
void write_stderr(std::string_view bytes);

}  // namespace quarrow::test
