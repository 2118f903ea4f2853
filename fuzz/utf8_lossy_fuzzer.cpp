// Oracle: the lossy decoder always gives well-formed UTF-8, passes well-formed input through
// unchanged, and agrees with an independent byte-at-a-time decoder on every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/utf8.hpp"
#include "reference_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string out = quarrow::test::utf8_lossy(input);
    const bool valid = quarrow::fuzzing::well_formed(input);
    if (quarrow::test::is_valid_utf8(input) != valid) {
        std::abort();
    }
    if (!quarrow::test::is_valid_utf8(out) || !quarrow::fuzzing::well_formed(out)) {
        std::abort();
    }
    if (valid && out != input) {
        std::abort();
    }
    if (out != quarrow::fuzzing::encode_all(quarrow::fuzzing::decode_lossy(input))) {
        std::abort();
    }
    return 0;
}
