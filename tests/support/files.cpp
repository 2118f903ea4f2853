/*
 * Reads whole files into strings and builds paths for scratch files, with the process id in each
 * name so that test programs running side by side don't collide.
 */
#include "support/files.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quarrow::testing {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("quarrow_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

}  // namespace quarrow::testing
