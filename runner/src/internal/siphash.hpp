// SipHash-1-3: one compression round per block, three finalisation rounds.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarrow::test {

// SipHash-1-3 of the bytes under the 128-bit key (k0, k1); the run order uses the all-zero key.
std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace quarrow::test
