// calvex, the formula calculator. One copy runs at a time; all windows are
// created at start, the main window first.
#include <QString>
#include <exception>

#include "calvex/forms.h"
#include "platform/files/files.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"
#include "platform/web/pageview.h"

int main(int argc, char** argv) {
  // The page window shows pages in a browser engine, which must be
  // prepared before the application object exists.
  web::PrepareApplication();
  ui::Application app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Zentorix"));
  ui::SetupFonts();
  shell::SingleInstance guard(QStringLiteral("程序"));
  if (!guard.IsFirst()) {
    calvex::ShowAlreadyRunning();
    return 0;
  }
  try {
    calvex::ProgramWindows windows = calvex::ProgramWindows::Create(files::AppFolder());
    windows.jsForm1->show();
    return app.exec();
  } catch (const std::exception& e) {
    // Without its library, its default picture or its help picture the
    // calculator cannot work: say why and end.
    ui::ShowError(QString::fromUtf8(e.what()));
    return 1;
  }
}
