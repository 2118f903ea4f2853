/*
 * Manages a single malloc-family block by hand. Growth goes through append, which picks the new
 * capacity, and reserve, which reallocates; copies reuse append, while moves hand over the pointer
 * and leave the source empty but usable. The size never exceeds the capacity.
 */
#include "model/output_bytes.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace quarrow::test {

OutputBytes::OutputBytes(std::string_view text) {
    append(text);
}

OutputBytes::OutputBytes(const OutputBytes& other) : OutputBytes(other.view()) {}

OutputBytes& OutputBytes::operator=(const OutputBytes& other) {
    if (this != &other) {
        clear();
        append(other.view());
    }
    return *this;
}

OutputBytes::OutputBytes(OutputBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

OutputBytes& OutputBytes::operator=(OutputBytes&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

OutputBytes::~OutputBytes() {
    std::free(data_);
}

bool OutputBytes::reserve(std::size_t capacity) noexcept {
    if (capacity <= capacity_) {
        return true;
    }
    void* grown = std::realloc(data_, capacity);
    // A failed realloc leaves the old block valid, so the members stay untouched.
    if (grown == nullptr) {
        return false;
    }
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    return true;
}

void OutputBytes::append(std::string_view bytes) {
    // Also keeps memcpy from being called with a null pointer while nothing is allocated.
    if (bytes.empty()) {
        return;
    }
    if (capacity_ - size_ < bytes.size()) {
        if (bytes.size() > static_cast<std::size_t>(PTRDIFF_MAX) - size_) {
            throw std::bad_alloc();
        }
        const std::size_t wanted = size_ + bytes.size();
        // Doubling keeps repeated appends cheap, unless the request needs more: capacity 100, size
        // 90 and 20 new bytes give 200, but 300 new bytes give 390.
        const std::size_t doubled =
            capacity_ <= static_cast<std::size_t>(PTRDIFF_MAX) / 2 ? 2 * capacity_ : wanted;
        if (!reserve(wanted > doubled ? wanted : doubled)) {
            throw std::bad_alloc();
        }
    }
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

}  // namespace quarrow::test
