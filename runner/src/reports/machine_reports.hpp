// Machine-readable reports: the JSON event stream and the JUnit document.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/io_status.hpp"
#include "model/report_formatter.hpp"
#include "quarrow/test/descriptor.hpp"

namespace quarrow::test {

// The reporters borrow the sink: it must outlive them.
std::unique_ptr<ReportFormatter> make_json_reporter(ByteSink& sink);
std::unique_ptr<ReportFormatter> make_junit_reporter(ByteSink& sink);

// The JSON escape of each byte that needs one; every other byte is copied unchanged.
std::string json_escape(std::string_view text);

// Captured output as the text of a system-out element: CDATA sections and line feed references.
// The bytes are decoded as UTF-8 first (one U+FFFD per maximal ill-formed subsequence), and the
// characters that XML forbids even inside CDATA are written in the visible form "\u{1b}".
std::string cdata_wrap(std::string_view output);

// cdata_wrap piece by piece, appending to `out`: the pieces' ends chosen by utf8_piece_end give
// the same text as cdata_wrap of the whole. The first section opens on construction; finish()
// closes the last.
class CdataWriter {
  public:
    explicit CdataWriter(std::string& out);
    void add(std::string_view piece);
    void finish();

  private:
    std::string& out_;
    bool open_ = true;
};

// A text as the value of a double-quoted XML attribute: decoded as for cdata_wrap, with '&', '<'
// and '"' as entity references and tab, line feed and carriage return as character references.
std::string xml_attribute_escape(std::string_view text);

// The classname and name attributes of a JUnit testcase.
struct JunitNames {
    std::string classname;
    std::string name;
    friend bool operator==(const JunitNames&, const JunitNames&) = default;
};

// The classname of a unit test whose name has no "::" path: the executable's top-level module.
inline constexpr std::string_view kUnitTestRootClassname = "scheduler_tests";

// The JUnit names of a test, from its name and type. A doc test named "{class} - {name}" gives
// both parts trimmed of Unicode white space; any other doc name gives classname "doc" and the
// whole name.
JunitNames junit_names(std::string_view name, TestType type);

}  // namespace quarrow::test
