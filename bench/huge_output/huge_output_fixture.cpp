// One failing test that prints 300 MB through std::cout, in lines of 100 bytes, for measuring the
// runner's peak memory while it captures and reports the output (huge_output.sh).
#include <iostream>
#include <string>

#include "quarrow/test.hpp"

QUARROW_TEST(prints_300_mb) {
    const std::string line(99, 'x');
    for (int i = 0; i < 3'000'000; ++i) {
        std::cout << line << '\n';
    }
    QUARROW_ASSERT_EQ(1, 2);
}

int main(int argc, char** argv) {
    quarrow::test::run_registered_tests(quarrow::test::registered_tests(), argc, argv);
}
