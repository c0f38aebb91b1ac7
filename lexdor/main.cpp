// lexdor, the English/Chinese dictionary of engineering terms: one window.
#include <QCoreApplication>

#include "platform/ui/ui.h"
#include "lexdor/unitmain.h"

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Wordavia"));
  ui::SetupFonts();
  TFrmMain form;
  form.show();
  return app.exec();
}
