// The bytes a test printed, on their way from its capture buffer to the reports.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarrow::test {

// One block of bytes that grows with realloc: a large block, which the allocator maps on its own,
// then grows by moving its pages to a larger mapping, without copying them into fresh memory (a
// page fault each) as a std::string's growth does. It moves from the capture buffer to the run
// loop and the reports without a copy.
class OutputBytes {
  public:
    OutputBytes() = default;
    // A copy of `text`.
    OutputBytes(std::string_view text);
    OutputBytes(const std::string& text) : OutputBytes(std::string_view(text)) {}
    OutputBytes(const OutputBytes& other);
    OutputBytes& operator=(const OutputBytes& other);
    OutputBytes(OutputBytes&& other) noexcept;
    OutputBytes& operator=(OutputBytes&& other) noexcept;
    ~OutputBytes();

    std::string_view view() const { return {data_, size_}; }
    operator std::string_view() const { return view(); }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }

    // Empties it, keeping the memory.
    void clear() { size_ = 0; }
    // Keeps the first `size` bytes; no more than there are.
    void truncate(std::size_t size) {
        if (size < size_) {
            size_ = size;
        }
    }
    // Makes room for `capacity` bytes in all. False, with nothing changed, when there is no
    // memory for them.
    [[nodiscard]] bool reserve(std::size_t capacity) noexcept;
    // Appends, growing as needed (std::bad_alloc when there is no memory).
    void append(std::string_view bytes);
    OutputBytes& operator+=(std::string_view bytes) {
        append(bytes);
        return *this;
    }

    friend bool operator==(const OutputBytes& bytes, std::string_view text) {
        return bytes.view() == text;
    }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace quarrow::test
