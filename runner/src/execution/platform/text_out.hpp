// Text output that works inside a signal handler (FdOut) or builds a string (StringOut): what
// failure reports and stack traces are written to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarrow::test::detail {

class TextOut {
  public:
    virtual ~TextOut() = default;
    virtual void add(std::string_view text) = 0;
    // True when names may be demangled (which allocates).
    virtual bool may_allocate() const = 0;
    void add_decimal(std::uint64_t value);
    void add_hex(std::uint64_t value, int min_digits);
};

class StringOut final : public TextOut {
  public:
    void add(std::string_view text) override { text_.append(text); }
    bool may_allocate() const override { return true; }
    std::string& text() { return text_; }

  private:
    std::string text_;
};

// Buffers in a fixed array and writes to a descriptor with write(2) only.
class FdOut final : public TextOut {
  public:
    explicit FdOut(int fd) : fd_(fd) {}
    ~FdOut() override { flush(); }
    FdOut(const FdOut&) = delete;
    FdOut& operator=(const FdOut&) = delete;
    void add(std::string_view text) override;
    bool may_allocate() const override { return false; }
    void flush();

  private:
    int fd_;
    char buffer_[1024];
    std::size_t used_ = 0;
};

}  // namespace quarrow::test::detail
