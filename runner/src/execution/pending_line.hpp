// The partial line a thread has printed through the standard streams and not yet handed on.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace quarrow::test::detail {

// Bytes kept in place up to a small size, on the heap beyond it. Appending is on the path of
// every `<<` to a standard stream, so the common case is one bounds check and one copy. The
// bytes are a plain pointer and size, which a signal handler on the owning thread may read while
// no change is under way.
class PendingLine {
  public:
    PendingLine() = default;
    ~PendingLine();
    PendingLine(const PendingLine&) = delete;
    PendingLine& operator=(const PendingLine&) = delete;

    std::string_view view() const { return {data_, size_}; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }

    void append(std::string_view bytes) {
        if (bytes.size() <= capacity_ - size_) {
            if (!bytes.empty()) {
                std::memcpy(data_ + size_, bytes.data(), bytes.size());
            }
            size_ += bytes.size();
            return;
        }
        append_growing(bytes);
    }

    void assign(std::string_view bytes) {
        clear();
        append(bytes);
    }

  private:
    void append_growing(std::string_view bytes);

    char* data_ = local_;
    std::size_t size_ = 0;
    std::size_t capacity_ = sizeof local_;
    char local_[240];
};

}  // namespace quarrow::test::detail
