// Checks by the independent tools the machine provides: xmllint for XML and its schemas, jq for
// JSON. The paths are found at configure time.
#pragma once

#include <string>

#include "support/process.hpp"

namespace quarrow::testing {

// The schema that the Jenkins xUnit plugin checks JUnit reports against; empty when the
// checkout has no copy of it.
std::string junit_schema_path();

// xmllint's verdict on the document: well-formedness and, when `schema` is not empty, validity.
ProcessResult xmllint(const std::string& document, const std::string& schema = {});

// jq run with `filter` over the text (a stream of JSON values).
ProcessResult jq(const std::string& text, const std::string& filter, bool raw = false);

}  // namespace quarrow::testing
