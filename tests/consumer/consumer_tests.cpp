// A test executable of a project that uses the runner from outside.
#include <quarrow/test.hpp>

#include <iostream>
#include <string>

QUARROW_TEST(consumer_adds) {
    QUARROW_ASSERT_EQ(1 + 1, 2);
}

QUARROW_TEST(consumer_prints) {
    std::cout << "captured\n";
}

QUARROW_TEST(consumer_waits, quarrow::test::ignore("not today")) {}

int main(int argc, char** argv) {
    quarrow::test::run_registered_tests(quarrow::test::registered_tests(), argc, argv);
}
