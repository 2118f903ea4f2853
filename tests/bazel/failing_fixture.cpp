// Run by Bazel in three shards: five tests, one of which fails; each shard runs some of them.
#include <quarrow/test.hpp>

#include <iostream>

QUARROW_TEST(fixture_first_passes) {}

QUARROW_TEST(fixture_second_passes) {
    QUARROW_ASSERT_EQ(2 + 2, 4);
}

QUARROW_TEST(fixture_third_fails) {
    std::cout << "output of the failing test\n";
    QUARROW_ASSERT_EQ(1 + 1, 3);
}

QUARROW_TEST(fixture_fourth_passes) {}

QUARROW_TEST(fixture_fifth_passes) {}

int main(int argc, char** argv) {
    quarrow::test::run_registered_tests(quarrow::test::registered_tests(), argc, argv);
}
