// Machine-readable reports: the JSON event stream and the JUnit document.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/io.hpp"
#include "run_control/run_control.hpp"

namespace quarrow::test {

std::unique_ptr<ReportFormatter> make_json_reporter(ByteSink& sink);
std::unique_ptr<ReportFormatter> make_junit_reporter(ByteSink& sink);

// The JSON escape of each byte that needs one; every other byte is copied unchanged.
std::string json_escape(std::string_view text);

// Captured output as the text of a system-out element: CDATA sections and line feed references.
std::string cdata_wrap(std::string_view output);

}  // namespace quarrow::test
