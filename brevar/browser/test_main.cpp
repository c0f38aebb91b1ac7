// Runs the browser's tests inside one application object, offscreen.
#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "platform/web/pageview.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Windows are tested offscreen, also when the test list is read.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  web::PrepareApplication();
  ui::Application app(argc, argv);
  ui::SetupFonts();
  return RUN_ALL_TESTS();
}
