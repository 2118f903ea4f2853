// Files the tests read and name: whole contents, and paths in the temporary folder.
#pragma once

#include <string>

namespace quarrow::testing {

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

// A path in the temporary folder, unique to this process, ending in `name`.
std::string temp_path(const std::string& name);

}  // namespace quarrow::testing
