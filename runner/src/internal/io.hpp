// Byte output with errors as values: the sink interface the reports write to, and the real
// standard streams behind the process-wide locks that the abort flush takes.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quarrow::test {

// An operating-system I/O error.
struct IoError {
    int code = 0;  // errno value
    // "Broken pipe (os error 32)".
    std::string describe() const;
};

// Success, or the first I/O error met.
class [[nodiscard]] IoStatus {
  public:
    IoStatus() = default;
    IoStatus(IoError error) : error_(error) {}  // NOLINT(google-explicit-constructor)
    static IoStatus success() { return {}; }

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const IoError& error() const { return *error_; }

  private:
    std::optional<IoError> error_;
};

// Ends the enclosing function with the error of `expr` if it failed.
#define QUARROW_TRY_IO(expr)                            \
    do {                                                \
        if (::quarrow::test::IoStatus s_ = (expr); !s_) \
            return s_;                                  \
    } while (false)

// Where report bytes go. Writes are whole: a sink either takes every byte or reports an error.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual IoStatus write(std::string_view bytes) = 0;
    virtual IoStatus flush() = 0;
    // True if and only if the sink is an interactive terminal.
    virtual bool is_terminal() const { return false; }
};

// Writes every byte to a file descriptor, retrying short writes and EINTR.
IoStatus write_fd(int fd, std::string_view bytes);

// The process's standard output and error. Every write of the runner to the real streams takes
// the stream's lock; the abort flush takes both locks and never releases them.
std::mutex& stdout_lock();
std::mutex& stderr_lock();

// Standard output as a sink: each write goes out at once under the stdout lock.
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

// A sink that keeps what it is given, for tests and for building text.
class StringSink final : public ByteSink {
  public:
    IoStatus write(std::string_view bytes) override {
        text.append(bytes);
        return {};
    }
    IoStatus flush() override { return {}; }
    std::string text;
};

}  // namespace quarrow::test
