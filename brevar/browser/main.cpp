// brevar: the handbook browser.
#include "mainform.h"
#include "ui/ui.h"
#include "web/pageview.h"

int main(int argc, char** argv) {
  web::PrepareApplication();
  ui::Application app(argc, argv);
  ui::SetupFonts();
  TfrmMain frmMain;
  const QList<QWidget*> others = CreateSecondaryWindows(&frmMain);
  (void)others;
  frmMain.showMaximized();
  return app.exec();
}
