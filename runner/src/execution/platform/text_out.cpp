// The decimal and hexadecimal digits of failure reports, and the descriptor output that a signal
// handler may use.
#include "execution/platform/text_out.hpp"

#include <algorithm>
#include <cstring>

#include "internal/io.hpp"

namespace quarrow::test::detail {

void TextOut::add_decimal(std::uint64_t value) {
    // The largest 64-bit value has 20 decimal digits.
    char digits[20];
    std::size_t n = 0;
    // Digits come out lowest first, so the array fills from its end; the body runs once even for
    // 0, which gives "0".
    do {
        digits[sizeof digits - 1 - n] = static_cast<char>('0' + value % 10);
        value /= 10;
        ++n;
    } while (value != 0);
    add(std::string_view(digits + sizeof digits - n, n));
}

void TextOut::add_hex(std::uint64_t value, int min_digits) {
    char digits[16];
    std::size_t n = 0;
    do {
        digits[sizeof digits - 1 - n] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
        // Pads with leading zeros: 0x2a with min_digits 4 gives "002a". min_digits must lie
        // between 0 and 16, the array's size.
        ++n;
    } while (value != 0 || n < static_cast<std::size_t>(min_digits));
    add(std::string_view(digits + sizeof digits - n, n));
}

void FdOut::add(std::string_view text) {
    while (!text.empty()) {
        // A full buffer is written only when more text arrives, so text longer than the buffer
        // goes out in pieces.
        if (used_ == sizeof buffer_) {
            flush();
        }
        const std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
        std::memcpy(buffer_ + used_, text.data(), n);
        used_ += n;
        text.remove_prefix(n);
    }
}

void FdOut::flush() {
    (void)write_fd(fd_, std::string_view(buffer_, used_));
    used_ = 0;
}

}  // namespace quarrow::test::detail
