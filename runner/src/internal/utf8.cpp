/*
 * UTF-8 scanning, counting, decoding and repair. utf8_sequence_length holds the validity rules,
 * and the validating, counting and repairing functions step through the text by its results.
 * Ill-formed input is consumed in maximal invalid pieces, each counted or replaced as one
 * character.
 */
#include "internal/utf8.hpp"

namespace quarrow::test {

// Needs at least one byte. Returns the length of a well-formed first sequence, or 0 with the size
// of the ill-formed piece in `maximal_invalid`, which is left alone on success. For E2 82 41 the
// third byte fails, so the piece is 2 bytes; a sequence cut off by the end of input is treated
// alike.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t* maximal_invalid) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second-byte ranges exclude overlong forms (after E0 and F0), surrogates
        // (after ED) and values above U+10FFFF (after F4).
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        *maximal_invalid = 1;
        return 0;
    }
    // The second byte has the narrowed range; later ones the plain continuation range.
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (i >= bytes.size() || byte(i) < lo || byte(i) > hi) {
            *maximal_invalid = i;
            return 0;
        }
    }
    return length;
}

std::size_t utf8_piece_end(std::string_view bytes, std::size_t limit) {
    if (bytes.size() <= limit) {
        return bytes.size();
    }
    // A sequence, well-formed or a maximal ill-formed one, never goes on past a byte that is not
    // a continuation byte: an end right before such a byte cuts no sequence.
    constexpr std::size_t kSearch = 16;
    // Tries up to 16 ends, from `limit` downwards, also refusing one that would leave ']' or '<'
    // as the piece's last byte. If a two-byte character straddles a limit of 100, end 100 is
    // refused and 99 is tried next. When none qualifies, `limit` itself is the end.
    for (std::size_t end = limit; end > limit - kSearch; --end) {
        const auto next = static_cast<unsigned char>(bytes[end]);
        const char last = bytes[end - 1];
        if ((next & 0xC0U) != 0x80U && last != ']' && last != '<') {
            return end;
        }
    }
    return limit;
}

std::size_t utf8_first_char_length(std::string_view bytes) {
    std::size_t invalid = 0;
    const std::size_t n = utf8_sequence_length(bytes, &invalid);
    // At least 1 for non-empty input, which is what lets utf8_char_count finish.
    return n != 0 ? n : invalid;
}

std::size_t utf8_char_count(std::string_view bytes) {
    std::size_t count = 0;
    while (!bytes.empty()) {
        bytes.remove_prefix(utf8_first_char_length(bytes));
        ++count;
    }
    return count;
}

// Checks nothing: `length` must be the non-zero result of utf8_sequence_length for these bytes. E2
// 82 AC gives 0x2000 + 0x80 + 0x2C = U+20AC.
char32_t utf8_decode(std::string_view bytes, std::size_t length) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    switch (length) {
        case 1:
            return b(0);
        case 2:
            return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default:
            return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
                   (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t invalid = 0;
        const std::size_t n = utf8_sequence_length(bytes, &invalid);
        if (n == 0) {
            return false;
        }
        bytes.remove_prefix(n);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t run_start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t invalid = 0;
        const std::size_t n = utf8_sequence_length(bytes.substr(i), &invalid);
        if (n != 0) {
            i += n;
            continue;
        }
        // Copies the valid run before the bad piece; the piece itself is dropped in favour of one
        // U+FFFD.
        out.append(bytes.substr(run_start, i - run_start));
        out.append("\xEF\xBF\xBD");
        i += invalid;
        run_start = i;
    }
    // A replacement always moves `run_start` past at least one byte, so 0 means the input was
    // valid throughout.
    if (run_start == 0) {
        return std::string(bytes);
    }
    out.append(bytes.substr(run_start));
    return out;
}

}  // namespace quarrow::test
