// Runs the browser's tests inside one application object, offscreen.
#include <gtest/gtest.h>

#include "ui/ui.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ui::Application app(argc, argv);
  ui::SetupFonts();
  return RUN_ALL_TESTS();
}
