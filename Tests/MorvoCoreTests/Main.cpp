// The core tests' main: a home of their own first, then GoogleTest.
#include "Support/TestHome.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    morvo::test::isolateHome();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
