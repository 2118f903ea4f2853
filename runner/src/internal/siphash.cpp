/*
 * A keyed 64-bit hash over a four-word state. siphash13 seeds the state from the key, compresses
 * the input in 8-byte little-endian blocks, adds one closing block and folds the words together
 * after three more rounds.
 */
#include "internal/siphash.hpp"

#include <bit>

namespace quarrow::test {

namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void compress(std::uint64_t block) {
        v3 ^= block;
        round();
        v0 ^= block;
    }
};

std::uint64_t load_le(const char* p, std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Without the unsigned cast, a byte from 0x80 up could sign-extend and set all higher
        // bits.
        value |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    return value;
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
            k1 ^ 0x7465646279746573ULL};
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        s.compress(load_le(bytes.data() + i, 8));
    }
    // The closing block holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes
    // below. For 10 bytes, `whole` is 8 and two bytes remain; empty input still compresses this
    // block.
    const std::uint64_t last = (std::uint64_t(bytes.size() & 0xFF) << 56) |
                               load_le(bytes.data() + whole, bytes.size() - whole);
    s.compress(last);
    s.v2 ^= 0xFF;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace quarrow::test
