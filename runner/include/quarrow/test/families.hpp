// Groups of tests: suites, fixtures, tests run once per value of a table or per type of a list.
// Included by quarrow/test.hpp, whose registration forms these build on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "quarrow/test.hpp"

namespace quarrow::test {

// One value of a parameter table with the label its test's name ends in (instead of its index):
//   static const std::vector<quarrow::test::Labelled<int>> sizes{{"empty", 0}, {"one", 1}};
template <typename T>
struct Labelled {
    std::string_view label;
    T value;
};

// The types a typed test runs with: `using Numbers = quarrow::test::Types<int, double>;`.
template <typename... T>
struct Types {};

namespace detail {

template <typename T>
struct TypeTag {};

template <typename T>
struct ParamValue {
    using type = T;
    static const T& value(const T& item) { return item; }
    static std::optional<std::string_view> label(const T&) { return std::nullopt; }
};
template <typename T>
struct ParamValue<Labelled<T>> {
    using type = T;
    static const T& value(const Labelled<T>& item) { return item.value; }
    static std::optional<std::string_view> label(const Labelled<T>& item) { return item.label; }
};

template <typename Table>
using TableItem = std::remove_cvref_t<decltype(*std::declval<const Table&>().begin())>;
template <typename Table>
using ParamType = typename ParamValue<TableItem<Table>>::type;

// The instances of one parameterised test: registered one per value, each named after its
// value's label or index.
class ParamFamily {
  public:
    // Registers one test per label, from the descriptor every instance shares.
    ParamFamily(const TestDescriptor& base,
                const std::vector<std::optional<std::string_view>>& labels);
    // The index of the instance the calling thread runs; stops the test outside one.
    std::size_t current_index() const;

  private:
    std::vector<std::string_view> names_;
};

template <typename Table>
std::vector<std::optional<std::string_view>> table_labels(const Table& table) {
    std::vector<std::optional<std::string_view>> labels;
    for (const auto& item : table) {
        labels.push_back(ParamValue<TableItem<Table>>::label(item));
    }
    return labels;
}

template <typename Table>
const ParamType<Table>& table_value(const Table& table, std::size_t index) {
    auto item = table.begin();
    for (std::size_t i = 0; i < index; ++i) {
        ++item;
    }
    return ParamValue<TableItem<Table>>::value(*item);
}

// The name a typed test's instance ends in: the type's name as the compiler writes it.
std::string_view type_label(const std::type_info& type);
void register_instance(const TestDescriptor& base, std::string_view label, TestBody body);

template <typename... T, typename Pick>
void register_typed(Types<T...>, const TestDescriptor& base, Pick pick) {
    (register_instance(base, type_label(typeid(T)), pick(TypeTag<T>{})), ...);
}

template <typename List>
struct TypedRegistrar {
    template <typename Pick>
    TypedRegistrar(const TestDescriptor& base, Pick pick) {
        register_typed(List{}, base, pick);
    }
};

// Builds the fixture on the calling thread; a fixture that fails to build (a check or an
// exception) stops the test with a report saying so. `make` is called with `state`.
void set_up_fixture(std::string_view fixture, SourceLocation where, void (*make)(void*),
                    void* state);
// The fixture's tear_down() after the body, also after a failure: a failure in it is reported.
void tear_down_fixture(std::string_view fixture, SourceLocation where, void (*run)(void*),
                       void* state);

template <typename F>
concept HasSetUp = requires(F& fixture) {
    fixture.set_up();
};
template <typename F>
concept HasTearDown = requires(F& fixture) {
    fixture.tear_down();
};

template <typename F>
struct FixtureTest {
    std::optional<F> fixture;

    static void make(void* self) {
        auto& test = *static_cast<FixtureTest*>(self);
        test.fixture.emplace();
        if constexpr (HasSetUp<F>) {
            test.fixture->set_up();
        }
    }
    static void tear_down(void* self) {
        if constexpr (HasTearDown<F>) {
            static_cast<FixtureTest*>(self)->fixture->tear_down();
        }
    }
};

// A fresh fixture on the test's thread, the body, then the fixture's end (also after a failure).
template <typename F>
TestResult run_fixture_test(std::string_view fixture, SourceLocation where) {
    FixtureTest<F> test;
    set_up_fixture(fixture, where, &FixtureTest<F>::make, &test);
    struct End {
        FixtureTest<F>& test;
        std::string_view fixture;
        SourceLocation where;
        ~End() noexcept(false) {
            tear_down_fixture(fixture, where, &FixtureTest<F>::tear_down, &test);
        }
    } end{test, fixture, where};
    test.fixture->quarrow_body();
    return TestResult::success();
}

}  // namespace detail
}  // namespace quarrow::test

// Declares the suite of the tests that follow in this scope (a namespace, or the file): their
// names become "{suite}::{name}" and they are unit tests unless marked otherwise.
//   namespace strings_tests {
//   QUARROW_SUITE(strings);
//   QUARROW_TEST(trims) { ... }   // strings::trims
//   }
#define QUARROW_SUITE(suite)                                                                   \
    [[maybe_unused]] static constexpr ::quarrow::test::detail::SuiteName quarrow_suite_(int) { \
        return {#suite};                                                                       \
    }                                                                                          \
    static_assert(true)

// Registers `body` under `name` in `suite` (which may be "" for none); the name's column is
// `head_length` past the start of the invocation.
#define QUARROW_REGISTER_IN_(suite_name, name, adapter, head, text, head_length, ...)           \
    static const ::quarrow::test::detail::Registrar QUARROW_TEST_CONCAT(                        \
        quarrow_registrar_, name){::quarrow::test::detail::make_descriptor(                     \
        suite_name, #name, adapter,                                                             \
        ::quarrow::test::detail::name_location(QUARROW_MACRO_LOCATION(head, text), head_length) \
            __VA_ARGS__)};

#define QUARROW_SUITE_TEST_IMPL_(suite, name, text, ...)                                   \
    static void QUARROW_TEST_CONCAT(quarrow_test_, QUARROW_TEST_CONCAT(suite##_, name))(); \
    static ::quarrow::test::TestResult QUARROW_TEST_CONCAT(                                \
        quarrow_adapter_, QUARROW_TEST_CONCAT(suite##_, name))() {                         \
        QUARROW_TEST_CONCAT(quarrow_test_, QUARROW_TEST_CONCAT(suite##_, name))();         \
        return ::quarrow::test::TestResult::success();                                     \
    }                                                                                      \
    static const ::quarrow::test::detail::Registrar QUARROW_TEST_CONCAT(                   \
        quarrow_registrar_,                                                                \
        QUARROW_TEST_CONCAT(suite##_, name)){::quarrow::test::detail::make_descriptor(     \
        ::quarrow::test::detail::SuiteName{#suite}, #name,                                 \
        &QUARROW_TEST_CONCAT(quarrow_adapter_, QUARROW_TEST_CONCAT(suite##_, name)),       \
        ::quarrow::test::detail::name_location(                                            \
            QUARROW_MACRO_LOCATION("QUARROW_SUITE_TEST(", text),                           \
            sizeof("QUARROW_SUITE_TEST(" #suite ", ") - 1) __VA_ARGS__)};                  \
    static void QUARROW_TEST_CONCAT(quarrow_test_, QUARROW_TEST_CONCAT(suite##_, name))()

// A test in the suite named by its first argument: QUARROW_SUITE_TEST(strings, trims) is
// "strings::trims", as if declared after QUARROW_SUITE(strings).
#define QUARROW_SUITE_TEST_EXPAND_(suite, name, text, ...) \
    QUARROW_SUITE_TEST_IMPL_(suite, name, text, __VA_ARGS__)
#define QUARROW_SUITE_TEST(suite, ...)                                                            \
    QUARROW_SUITE_TEST_EXPAND_(suite, QUARROW_TEST_FIRST_(__VA_ARGS__), #suite ", " #__VA_ARGS__, \
                               QUARROW_TEST_REST_(__VA_ARGS__))

#define QUARROW_FIXTURE_CLASS_(fixture, name) quarrow_fixture_##fixture##_##name

#define QUARROW_TEST_F_IMPL_(fixture, name, text, ...)                                           \
    namespace {                                                                                  \
    struct QUARROW_FIXTURE_CLASS_(fixture, name) : fixture {                                     \
        void quarrow_body();                                                                     \
    };                                                                                           \
    }                                                                                            \
    static ::quarrow::test::TestResult QUARROW_TEST_CONCAT(                                      \
        quarrow_adapter_, QUARROW_FIXTURE_CLASS_(fixture, name))() {                             \
        return ::quarrow::test::detail::run_fixture_test<QUARROW_FIXTURE_CLASS_(fixture, name)>( \
            #fixture, ::quarrow::test::detail::name_location(                                    \
                          QUARROW_MACRO_LOCATION("QUARROW_TEST_F(", text),                       \
                          sizeof("QUARROW_TEST_F(" #fixture ", ") - 1));                         \
    }                                                                                            \
    static const ::quarrow::test::detail::Registrar QUARROW_TEST_CONCAT(                         \
        quarrow_registrar_,                                                                      \
        QUARROW_FIXTURE_CLASS_(fixture, name)){::quarrow::test::detail::make_descriptor(         \
        ::quarrow::test::detail::SuiteName{#fixture}, #name,                                     \
        &QUARROW_TEST_CONCAT(quarrow_adapter_, QUARROW_FIXTURE_CLASS_(fixture, name)),           \
        ::quarrow::test::detail::name_location(QUARROW_MACRO_LOCATION("QUARROW_TEST_F(", text),  \
                                               sizeof("QUARROW_TEST_F(" #fixture ", ") - 1)      \
            __VA_ARGS__)};                                                                       \
    void QUARROW_FIXTURE_CLASS_(fixture, name)::quarrow_body()

// A test with a fixture: a fresh `fixture` (default-constructed, then its set_up() if it has
// one) is built on the test's thread before the body, and its tear_down() (if any) and
// destructor run after it, also after a failure. The body is a member of a class derived from
// the fixture, so it sees the fixture's public and protected members. Named "{fixture}::{name}".
#define QUARROW_TEST_F_EXPAND_(fixture, name, text, ...) \
    QUARROW_TEST_F_IMPL_(fixture, name, text, __VA_ARGS__)
#define QUARROW_TEST_F(fixture, ...)                                                              \
    QUARROW_TEST_F_EXPAND_(fixture, QUARROW_TEST_FIRST_(__VA_ARGS__), #fixture ", " #__VA_ARGS__, \
                           QUARROW_TEST_REST_(__VA_ARGS__))

#define QUARROW_TEST_P_IMPL_(name, table, text, ...)                                              \
    using QUARROW_TEST_CONCAT(quarrow_param_type_, name) =                                        \
        ::quarrow::test::detail::ParamType<decltype(table)>;                                      \
    static void QUARROW_TEST_CONCAT(                                                              \
        quarrow_test_, name)(const QUARROW_TEST_CONCAT(quarrow_param_type_, name) & param);       \
    static ::quarrow::test::TestResult QUARROW_TEST_CONCAT(quarrow_adapter_, name)();             \
    static const ::quarrow::test::detail::ParamFamily QUARROW_TEST_CONCAT(quarrow_family_, name){ \
        ::quarrow::test::detail::make_descriptor(                                                 \
            quarrow_suite_(0), #name, &QUARROW_TEST_CONCAT(quarrow_adapter_, name),               \
            ::quarrow::test::detail::name_location(                                               \
                QUARROW_MACRO_LOCATION("QUARROW_TEST_P(", text), sizeof("QUARROW_TEST_P(") - 1),  \
            ::quarrow::test::unit __VA_ARGS__),                                                   \
        ::quarrow::test::detail::table_labels(table)};                                            \
    static ::quarrow::test::TestResult QUARROW_TEST_CONCAT(quarrow_adapter_, name)() {            \
        QUARROW_TEST_CONCAT(quarrow_test_, name)                                                  \
        (::quarrow::test::detail::table_value(                                                    \
            table, QUARROW_TEST_CONCAT(quarrow_family_, name).current_index()));                  \
        return ::quarrow::test::TestResult::success();                                            \
    }                                                                                             \
    static void QUARROW_TEST_CONCAT(                                                              \
        quarrow_test_, name)(const QUARROW_TEST_CONCAT(quarrow_param_type_, name) & param)

// A test run once per value of `table` (a container, or a variable naming one, defined before;
// items may be quarrow::test::Labelled). Each value is a test of its own, "{name}::{index}" or
// "{name}::{label}", a unit test unless marked otherwise; the body sees its value as `param`.
//   static const std::vector<int> sizes{0, 1, 16};
//   QUARROW_TEST_P(grows, sizes) { QUARROW_EXPECT_GE(make(param).capacity(), param); }
#define QUARROW_TEST_P(name, table, ...)                                               \
    QUARROW_TEST_P_IMPL_(name, table, #name ", " #table __VA_OPT__(", " #__VA_ARGS__), \
                         __VA_OPT__(, ) __VA_ARGS__)

#define QUARROW_TYPED_TEST_IMPL_(name, types, text, ...)                                   \
    template <typename TypeParam>                                                          \
    static void QUARROW_TEST_CONCAT(quarrow_test_, name)();                                \
    template <typename TypeParam>                                                          \
    static ::quarrow::test::TestResult QUARROW_TEST_CONCAT(quarrow_adapter_, name)() {     \
        QUARROW_TEST_CONCAT(quarrow_test_, name)<TypeParam>();                             \
        return ::quarrow::test::TestResult::success();                                     \
    }                                                                                      \
    static const ::quarrow::test::detail::TypedRegistrar<types> QUARROW_TEST_CONCAT(       \
        quarrow_registrar_, name){                                                         \
        ::quarrow::test::detail::make_descriptor(                                          \
            quarrow_suite_(0), #name, nullptr,                                             \
            ::quarrow::test::detail::name_location(                                        \
                QUARROW_MACRO_LOCATION("QUARROW_TYPED_TEST(", text),                       \
                sizeof("QUARROW_TYPED_TEST(") - 1),                                        \
            ::quarrow::test::unit __VA_ARGS__),                                            \
        []<typename T>(::quarrow::test::detail::TypeTag<T>) -> ::quarrow::test::TestBody { \
            return &QUARROW_TEST_CONCAT(quarrow_adapter_, name)<T>;                        \
        }};                                                                                \
    template <typename TypeParam>                                                          \
    static void QUARROW_TEST_CONCAT(quarrow_test_, name)()

// A test run once per type of a Types list (named by an alias, defined before): "{name}::{type}",
// a unit test unless marked otherwise; the body sees its type as `TypeParam`.
//   using Numbers = quarrow::test::Types<int, double>;
//   QUARROW_TYPED_TEST(adds_zero, Numbers) { QUARROW_EXPECT_EQ(TypeParam{} + 0, TypeParam{}); }
#define QUARROW_TYPED_TEST(name, types, ...)                                               \
    QUARROW_TYPED_TEST_IMPL_(name, types, #name ", " #types __VA_OPT__(", " #__VA_ARGS__), \
                             __VA_OPT__(, ) __VA_ARGS__)
