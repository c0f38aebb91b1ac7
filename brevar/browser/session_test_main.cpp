// Runs the browser's core tests: catalogue, history and bookmark rules,
// topic display rules and the browser session, without windows.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
