// UTF-8 validation and lossy decoding.
#pragma once

#include <string>
#include <string_view>

namespace quarrow::test {

// True if and only if the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes with each maximal ill-formed subsequence replaced by one U+FFFD (the Unicode
// recommended practice); valid input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// Where to end a piece of at most `limit` (> 16) bytes taken from the start of `bytes`, so that
// large texts can be decoded and escaped piece by piece with the same result as in one go: the
// end never falls inside a UTF-8 sequence, and never right after a ']' or a '<' (so that "]]>" and
// "<?" stay in one piece). The whole size when it is at most `limit`.
std::size_t utf8_piece_end(std::string_view bytes, std::size_t limit);

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it is ill-formed.
// Otherwise `*maximal` receives the length of the maximal ill-formed prefix (at least 1).
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t* maximal_invalid);

// Length of the first character of non-empty `bytes`: its well-formed sequence, or else its
// maximal ill-formed prefix, which counts as one character.
std::size_t utf8_first_char_length(std::string_view bytes);

// Number of characters in `bytes`, counted as utf8_first_char_length does.
std::size_t utf8_char_count(std::string_view bytes);

// The code point of the well-formed sequence of `length` bytes (1 to 4) at the start of `bytes`,
// as utf8_sequence_length measured it.
char32_t utf8_decode(std::string_view bytes, std::size_t length);

}  // namespace quarrow::test
