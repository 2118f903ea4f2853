// Normalising what varies between runs, so that whole outputs can be compared.
#pragma once

#include <string>
#include <vector>

namespace quarrow::testing {

// "finished in 0.01s" -> "finished in {time}", " <0.004s>" -> " <{time}>",
// "' (12345) panicked" -> "' ({tid}) panicked".
std::string normalize(std::string text);

// The lines of a text (without their line ends).
std::vector<std::string> lines_of(const std::string& text);

}  // namespace quarrow::testing
