// Suites, fixtures, and the instances of parameterised and typed tests.
#include <cxxabi.h>

#include <exception>
#include <typeinfo>
#include <utility>

#include "execution/execution.hpp"
#include "execution/platform/platform.hpp"
#include "internal/kept_texts.hpp"
#include "quarrow/test.hpp"

namespace quarrow::test::detail {

// Joins "math" and "add" into "math::add". A descriptor's name is only a view, so the joined text
// is handed to keep_text instead of dying with this call.
std::string_view suite_test_name(std::string_view suite, std::string_view name) {
    std::string text(suite);
    text += "::";
    text += name;
    return keep_text(std::move(text));
}

// Only the name and the body are replaced; every other setting of the base descriptor carries over
// to the instance.
void register_instance(const TestDescriptor& base, std::string_view label, TestBody body) {
    TestDescriptor instance = base;
    instance.name = suite_test_name(base.name, label);
    instance.body = body;
    register_test(instance);
}

// Registers one test per label, all with the base's body. The position in names_ equals the index
// of the value, which current_index relies on, so each label must add exactly one name.
ParamFamily::ParamFamily(const TestDescriptor& base,
                         const std::vector<std::optional<std::string_view>>& labels) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::string index = std::to_string(i);
        TestDescriptor instance = base;
        // A value without a label is named by its index: the third value of "sum" becomes
        // "sum::2".
        instance.name = suite_test_name(base.name, labels[i] ? *labels[i] : index);
        names_.push_back(instance.name);
        register_test(instance);
    }
}

// The instances share one body, so the body learns which value to use from the name of the running
// test: under "sum::2" in the example above, this returns 2.
std::size_t ParamFamily::current_index() const {
    const std::string_view running = current_test_name();
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == running) {
            return i;
        }
    }
    // Outside a test the running name is empty, which matches no entry because each holds at least
    // "::".
    fail("a parameterised test's body ran outside the tests registered for its values",
         QUARROW_HERE());
}

namespace {

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the search would match at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

// The compiler's name of the type, with the standard texts under their usual names.
std::string_view type_label(const std::type_info& type) {
    std::string name = demangle(type.name());
    // Must come before the loop: the spellings built there start with plain "std::basic_string<"
    // and would not match while the inline namespace is still in the name.
    replace_all(name, "std::__cxx11::", "std::");
    for (const auto& [unit, alias] :
         {std::pair<std::string_view, std::string_view>{"char", "string"},
          {"wchar_t", "wstring"},
          {"char8_t", "u8string"},
          {"char16_t", "u16string"},
          {"char32_t", "u32string"}}) {
        // For "char" this builds "std::basic_string<char, std::char_traits<char>,
        // std::allocator<char> >", which becomes "std::string". The spacing has to match the
        // demangled name exactly, including the gap in "> >".
        std::string spelled = "std::basic_string<";
        spelled += unit;
        spelled += ", std::char_traits<";
        spelled += unit;
        spelled += ">, std::allocator<";
        spelled += unit;
        spelled += "> >";
        std::string named = "std::";
        named += alias;
        replace_all(name, spelled, named);
    }
    return keep_text(std::move(name));
}

namespace {

std::string exception_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? demangle(type->name()) : std::string("<unknown type>");
}

// What the exception being handled says about itself, after "threw ".
std::string thrown() {
    try {
        throw;
    } catch (const std::exception& error) {
        return "`" + exception_type_name() + "`: " + error.what();
    } catch (...) {
        return "`" + exception_type_name() + "`";
    }
}

}  // namespace

// Runs `make` on `state` and turns a failure into one that names the fixture.
void set_up_fixture(std::string_view fixture, SourceLocation where, void (*make)(void*),
                    void* state) {
    const std::string head = "fixture `" + std::string(fixture) + "` failed to set up";
    try {
        make(state);
    } catch (const TestSkipped&) {
        // A skip passes through unchanged, so the test still counts as skipped and not as a failed
        // set-up.
        throw;
    } catch (const TestFailure&) {
        // The check's own report is written already.
        fail(head, where);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // thrown() rethrows the active exception to read it, so the text must be built inside this
        // handler.
        fail(head + ": it threw " + thrown(), where);
    }
}

void tear_down_fixture(std::string_view fixture, SourceLocation where, void (*run)(void*),
                       void* state) {
    const std::string head = "fixture `" + std::string(fixture) + "` failed to tear down";
    // While the body's failure unwinds, a second one is only reported: the test fails anyway.
    const bool unwinding = std::uncaught_exceptions() > 0;
    try {
        run(state);
    } catch (const TestSkipped&) {
        // An exception that escapes a destructor during unwinding ends in std::terminate, so the
        // skip is dropped when the body is already failing.
        if (!unwinding) {
            throw;
        }
    } catch (const TestFailure&) {
        if (!unwinding) {
            throw;
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Recorded instead of rethrown, so a stray exception is treated the same whether or not
        // the body is already unwinding.
        record_failure(head + ": it threw " + thrown(), where);
    }
}

}  // namespace quarrow::test::detail
