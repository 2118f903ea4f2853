#include <gtest/gtest.h>

#include "execution/execution.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // As the runner does before a run: capture of the standard streams and inheritance.
    quarrow::test::install_capture_hooks();
    return RUN_ALL_TESTS();
}
