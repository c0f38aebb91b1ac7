// Runs the browser's core tests: catalogue, history and bookmark rules,
// topic display rules and the browser session, without windows.
#include <gtest/gtest.h>

#include "paradox/paradox.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Fixture tables need not survive a power cut.
  paradox::SetSyncWrites(false);
  return RUN_ALL_TESTS();
}
