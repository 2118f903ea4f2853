// Skipping a test at run time: `QUARROW_SKIP("needs a GPU");` or `QUARROW_SKIP() << "no " << x;`
// ends the test there, and it is reported as ignored with that reason.
#pragma once

#include <string>
#include <string_view>

#include "quarrow/test/check.hpp"
#include "quarrow/test/source_location.hpp"

namespace quarrow::test::detail {

// Skips once the streamed rest of the reason is known: `SkipReport(...) = Message() << ...`.
class SkipReport {
  public:
    explicit SkipReport(SourceLocation location, std::string_view reason = {})
        : location_(location), reason_(reason) {}
    [[noreturn]] void operator=(const Message& message) { skip(message.take_text()); }

  private:
    [[noreturn]] void skip(std::string_view streamed);
    SourceLocation location_;
    std::string reason_;
};

}  // namespace quarrow::test::detail

// Ends the test as ignored, with the reason given and/or streamed after it. On the test's own
// thread only (as a fatal check).
#define QUARROW_SKIP(...)                                                                     \
    ::quarrow::test::detail::SkipReport(QUARROW_MACRO_LOCATION("QUARROW_SKIP(", #__VA_ARGS__) \
                                            __VA_OPT__(, ) __VA_ARGS__) =                     \
        ::quarrow::test::detail::Message()
