// The record that names one registered test, and the registry that collects them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarrow::test {

// What a test body gives back: success, or a failure carrying a message text.
class TestResult {
  public:
    static TestResult success() { return TestResult{}; }
    static TestResult failure(std::string message) { return TestResult{std::move(message)}; }

    // True if and only if the body succeeded.
    bool ok() const { return !failure_.has_value(); }
    // The failure text; empty on success.
    const std::string& message() const {
        static const std::string empty;
        return failure_ ? *failure_ : empty;
    }

  private:
    TestResult() = default;
    explicit TestResult(std::string message) : failure_(std::move(message)) {}
    std::optional<std::string> failure_;
};

// A body returning a status code: 0 is success, anything else a failure with the standard text.
TestResult termination_from_status(int code);

// A test body: a plain function that lives for the whole process.
using TestBody = TestResult (*)();

enum class TestType { Unit, Integration, Doc, Unknown };

// Whether a body is expected to fail, and with which text.
struct ShouldPanic {
    enum class Kind { No, Yes, YesWithMessage };
    Kind kind = Kind::No;
    std::string_view expected;  // only for YesWithMessage

    friend bool operator==(const ShouldPanic&, const ShouldPanic&) = default;
};

// One registered test. Every text is static: it lives for the whole process.
struct TestDescriptor {
    std::string_view name;
    bool ignore = false;
    std::optional<std::string_view> ignore_message;
    std::string_view source_path;
    std::size_t start_line = 0;
    std::size_t start_col = 0;
    std::size_t end_line = 0;
    std::size_t end_col = 0;
    ShouldPanic should_panic;
    bool compile_fail = false;
    bool no_run = false;
    TestType test_type = TestType::Integration;
    TestBody body = nullptr;
};

// The tests registered in this executable, in ascending byte order of name. Registration happens
// during static initialisation; call this from main. The list is the registry itself, sorted in
// place: it stays valid, and unchanged, until a later registration (which happens only if code
// registering tests is loaded after main started).
const std::vector<TestDescriptor>& registered_tests();

namespace detail {
// Adds a descriptor to the executable's registry; used by the registration macros.
void register_test(const TestDescriptor& descriptor);
}  // namespace detail

}  // namespace quarrow::test
