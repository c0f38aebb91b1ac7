// The handbook's help: the help file opened by the program the desktop has
// for it; on a desktop without one, the help page shown in the content
// area's page view, as the maker's site is.
#include "brevar/browser/mainform.h"

void TfrmMain::ToolButton10Click() {
  const brevar::HelpOutcome help = session_.OpenHelp();
  if (help.openedByDesktop || help.page.empty()) return;  // no page: the desktop's failure, no message
  OwnPageLayout(QStringLiteral("帮助"));
  WebBrowser->Navigate(QString::fromStdString(help.page.string()));
}

void TfrmMain::OwnPageLayout(const QString& title) {
  session_.OwnPageShown();
  Pan_M->setVisible(false);
  DBview->hide();
  imgPic->hide();
  img_cover->hide();
  Pan_foot->hide();
  SetContentPanelHeight(0);
  P_title->setVisible(true);
  itemtitle->setText(title);
  Pan_web->setVisible(true);
  WebBrowser->setVisible(true);
}
