// Texts kept for the rest of the process: test descriptors and verdicts hold only texts that live
// that long (the names of suite members and instances, skip reasons).
#pragma once

#include <string>
#include <string_view>

namespace quarrow::test::detail {

// Keeps `text` until the process ends and returns a view of the kept copy. Safe from any thread,
// also during static initialisation.
std::string_view keep_text(std::string text);

}  // namespace quarrow::test::detail
