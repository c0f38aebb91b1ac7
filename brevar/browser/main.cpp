// brevar: the handbook browser. One window per application folder: a second
// start on the same folder brings the running window to the front and ends
// (its start-up would empty the visit history under the first window);
// another folder (another user's) runs side by side, and so does the other
// edition on the same folder.
//
// The second edition, brevar2, is this file built with
// BREVAR_SECOND_EDITION=1: no "常用公式计算" on the menu bar, display kind
// 95 starting the parts library, the result list read from result\.
#include <QString>

#include "platform/files/files.h"
#include "brevar/browser/mainform.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"
#include "platform/web/pageview.h"

#ifndef BREVAR_SECOND_EDITION
#define BREVAR_SECOND_EDITION 0
#endif

namespace {
constexpr bool kSecondEdition = BREVAR_SECOND_EDITION != 0;
}  // namespace

int main(int argc, char** argv) {
  web::PrepareApplication();
  ui::Application app(argc, argv);
  shell::SingleInstance guard(shell::FolderInstanceName(kSecondEdition ? QStringLiteral("brevar2") : QStringLiteral("brevar"),
                                                      files::AppFolder()));
  if (!guard.IsFirst()) {
    // A holder that does not answer is still running the folder: end anyway.
    guard.SignalFirst();
    return 0;
  }
  ui::SetupFonts();
  TfrmMain frmMain(nullptr, kSecondEdition);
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
