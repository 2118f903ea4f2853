/*
 * Reads process variables through getenv, either as a raw pointer or as an owned string, and
 * builds on a caller-supplied lookup the rule that an empty value counts as unset.
 */
#include "model/environment.hpp"

#include <cstdlib>

namespace quarrow::test {

const char* process_variable(std::string_view name) {
    return std::getenv(name.data());
}

std::optional<std::string> process_environment(std::string_view name) {
    // The view may lack a terminator, so getenv gets a terminated copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> read_nonempty(const EnvironmentLookup& environment,
                                         std::string_view name) {
    std::optional<std::string> value = environment(name);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

ReportFilePaths read_report_file_paths(const EnvironmentLookup& environment) {
    return ReportFilePaths{read_nonempty(environment, env::junit_file),
                           read_nonempty(environment, env::json_file),
                           read_nonempty(environment, env::xml_output_file)};
}

const std::optional<std::string>& process_min_stack() {
    // Initialised once, even with concurrent first calls; later changes to the variable go unseen.
    static const std::optional<std::string> value = process_environment(env::min_stack);
    return value;
}

}  // namespace quarrow::test
