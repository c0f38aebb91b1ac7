// The calculator's window tests, run one class after the other in one
// program (the page window's browser engine is prepared first).
#include <QtTest>

#include "platform/ui/ui.h"
#include "platform/web/pageview.h"

int RunJsForm1Test(int argc, char** argv);
int RunBrowseTest(int argc, char** argv);
int RunKeypadTest(int argc, char** argv);
int RunRecordsWindowTest(int argc, char** argv);
int RunCustomFormulaTest(int argc, char** argv);
int RunCombinationWindowTest(int argc, char** argv);
int RunDataOutWindowTest(int argc, char** argv);

int main(int argc, char** argv) {
  web::PrepareApplication();
  ui::Application app(argc, argv);
  int failures = 0;
  failures += RunJsForm1Test(argc, argv);
  failures += RunBrowseTest(argc, argv);
  failures += RunKeypadTest(argc, argv);
  failures += RunRecordsWindowTest(argc, argv);
  failures += RunCustomFormulaTest(argc, argv);
  failures += RunCombinationWindowTest(argc, argv);
  failures += RunDataOutWindowTest(argc, argv);
  return failures;
}
