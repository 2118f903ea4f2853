/*
 * Moves a pending line to a larger heap block when it outgrows its space, and frees that block at
 * the end.
 */
#include "execution/pending_line.hpp"

#include <algorithm>
#include <new>

namespace quarrow::test::detail {

PendingLine::~PendingLine() {
    if (data_ != local_) {
        ::operator delete(data_);
    }
}

void PendingLine::append_growing(std::string_view bytes) {
    // With 200 of 240 bytes used, appending 100 gives 480; appending 600 gives 800.
    const std::size_t capacity = std::max(2 * capacity_, size_ + bytes.size());
    char* grown = static_cast<char*>(::operator new(capacity));
    std::memcpy(grown, data_, size_);
    std::memcpy(grown + size_, bytes.data(), bytes.size());
    if (data_ != local_) {
        ::operator delete(data_);
    }
    data_ = grown;
    size_ += bytes.size();
    capacity_ = capacity;
}

}  // namespace quarrow::test::detail
