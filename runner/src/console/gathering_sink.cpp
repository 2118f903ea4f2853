/*
 * Buffers the small writes of one report operation and passes large ones through, keeping the
 * order in which they came.
 */
#include "console/console_output.hpp"

namespace quarrow::test {

namespace {
// Pieces this large (a section's captured output) are not copied into the held bytes.
constexpr std::size_t kHoldLimit = std::size_t{64} * 1024;
}  // namespace

void GatheringSink::begin() {
    held_.clear();
    holding_ = true;
    wrote_ = false;
}

IoStatus GatheringSink::end() {
    holding_ = false;
    if (!wrote_) {
        return {};
    }
    // wrote_ is tested rather than held_, since a large piece may have left held_ empty with the
    // flush still due.
    QUARROW_TRY_IO(write_held());
    return out_->flush();
}

void GatheringSink::discard() {
    held_.clear();
    holding_ = false;
}

IoStatus GatheringSink::write(std::string_view bytes) {
    if (!holding_) {
        return out_->write(bytes);
    }
    wrote_ = true;
    if (held_.size() + bytes.size() < kHoldLimit) {
        held_.append(bytes);
        return {};
    }
    // With 60 KiB held, a 10 KiB piece sends the 60 first and is then held itself.
    QUARROW_TRY_IO(write_held());
    if (bytes.size() < kHoldLimit) {
        held_.append(bytes);
        return {};
    }
    return out_->write(bytes);
}

IoStatus GatheringSink::flush() {
    QUARROW_TRY_IO(write_held());
    return out_->flush();
}

IoStatus GatheringSink::write_held() {
    if (held_.empty()) {
        return {};
    }
    const IoStatus written = out_->write(held_);
    held_.clear();
    return written;
}

}  // namespace quarrow::test
