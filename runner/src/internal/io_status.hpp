// Errors as values for byte output: the status every report operation and sink returns, and
// the sink interface the reports write to. Plain types, usable by every layer.
#pragma once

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
    // Implicit, so that a function returning IoStatus can `return IoError{errno};`.
    IoStatus(IoError error) : error_(error) {}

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
