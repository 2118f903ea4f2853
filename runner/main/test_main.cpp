// The ready-made entry of a test executable (the quarrow::test_main target): runs the tests
// registered in the executable with the process's arguments.
#include <quarrow/test.hpp>

int main(int argc, char** argv) {
    quarrow::test::run_registered_tests(quarrow::test::registered_tests(), argc, argv);
}
