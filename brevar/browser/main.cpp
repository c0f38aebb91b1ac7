// brevar: the handbook browser. One window per application folder: a second
// start on the same folder brings the running window to the front and ends
// (its start-up would empty the visit history under the first window);
// another folder (another user's, the other edition) runs side by side.
#include <QString>

#include "files/files.h"
#include "mainform.h"
#include "shell/shell.h"
#include "ui/ui.h"
#include "web/pageview.h"

int main(int argc, char** argv) {
  web::PrepareApplication();
  ui::Application app(argc, argv);
  shell::SingleInstance guard(shell::FolderInstanceName(QStringLiteral("brevar"), files::AppFolder()));
  if (!guard.IsFirst()) {
    // A holder that does not answer is still running the folder: end anyway.
    guard.SignalFirst();
    return 0;
  }
  ui::SetupFonts();
  TfrmMain frmMain;
  const QList<QWidget*> others = CreateSecondaryWindows(&frmMain);
  (void)others;
  guard.Listen([&frmMain] {
    frmMain.setWindowState((frmMain.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    frmMain.show();
    frmMain.raise();
    frmMain.activateWindow();
  });
  frmMain.showMaximized();
  return app.exec();
}
