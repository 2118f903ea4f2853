#include "internal/kept_texts.hpp"

#include <deque>
#include <mutex>
#include <utility>

namespace quarrow::test::detail {

std::string_view keep_text(std::string text) {
    static std::mutex mutex;
    // Never destroyed: descriptors refer to these texts until the very end.
    static auto* const texts = new std::deque<std::string>;
    std::lock_guard guard(mutex);
    return texts->emplace_back(std::move(text));
}

}  // namespace quarrow::test::detail
