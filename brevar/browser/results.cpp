// The main window's data query and results: "数据查询" and "数据检索" on
// the shown data table, the double-click on the grid that extracts it into
// the result window, and "查询结果" that opens the result list. The rules
// are the query session's (brevar/query); here the windows are made,
// shown, and the grid read.
#include <QBoxLayout>

#include "brevar/query/extract.h"
#include "brevar/browser/mainform.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace {

void ShowNonModal(QWidget* w) {
  if (w->isVisible()) {
    w->raise();
    w->activateWindow();
    return;
  }
  w->show();
}

}  // namespace

void TfrmMain::BuildQueryWindows() {
  brevar::query::DataGrid grid{[this] { return session_.CDTable(); }, DBview, dstblView};
  frm_find = new brevar::query::Tfrm_find(this, query_, grid);
  frm_search = new brevar::query::Tfrm_search(this, query_, grid);
  frm_cxjg = new brevar::query::Tfrm_cxjg(this, query_, [this] { return session_.topic().TopicTitle; });
  frmcxls = new brevar::query::Tfrmcxls(this, query_);
  FindBar1 = new web::FindBar(WebBrowser, Pan_web);
  if (auto* box = qobject_cast<QBoxLayout*>(Pan_web->layout())) box->insertWidget(0, FindBar1);
  auto guarded = [this](auto handler) { return [this, handler] { ui::Guarded([this, handler] { (this->*handler)(); }); }; };
  connect(ToolButton6, &QToolButton::clicked, this, guarded(&TfrmMain::ToolButton6Click));
  connect(N15, &QAction::triggered, this, guarded(&TfrmMain::ToolButton6Click));
  connect(ToolButton7, &QToolButton::clicked, this, guarded(&TfrmMain::ToolButton7Click));
  connect(N16, &QAction::triggered, this, guarded(&TfrmMain::N16Click));
  connect(ToolButton8, &QToolButton::clicked, this, guarded(&TfrmMain::ToolButton8Click));
  connect(N6, &QAction::triggered, this, guarded(&TfrmMain::ToolButton8Click));
  connect(DBview, &QAbstractItemView::doubleClicked, this, guarded(&TfrmMain::DBviewDblClick));
}

void TfrmMain::ToolButton6Click() {
  if (session_.topic().DataTableShown) ShowNonModal(frm_find);
}

void TfrmMain::ToolButton7Click() {
  if (session_.topic().DataTableShown) ShowNonModal(frm_search);
  if (session_.topic().WebPageShown) FindBar1->Open();
}

void TfrmMain::N16Click() {
  if (session_.topic().DataTableShown) ShowNonModal(frm_search);
}

void TfrmMain::ToolButton8Click() {
  query_.SetAppFolder(session_.appFolder());
  ShowNonModal(frmcxls);
}

void TfrmMain::DBviewDblClick() {
  dataset::MemoryTable* table = session_.CDTable();
  if (!table || !dstblView) return;
  // The grid's visible columns in order, and the selected one among them.
  std::vector<brevar::query::GridColumn> columns;
  int selected = 0;
  const QModelIndex current = DBview->currentIndex();
  for (int c = 0; c < dstblView->columnCount(); ++c) {
    if (DBview->isColumnHidden(c)) continue;
    if (current.isValid() && current.column() == c) selected = static_cast<int>(columns.size());
    columns.push_back({c, text::FromQ(dstblView->title(c))});
  }
  const brevar::query::Extraction e = brevar::query::ExtractResult(
      *table, columns, selected, session_.topic().TopicKeyColumns, current.isValid() ? current.row() : -1);
  if (e.currentRow >= 0) DBview->setCurrentIndex(dstblView->index(e.currentRow, current.isValid() ? current.column() : 0));
  query_.SetAppFolder(session_.appFolder());
  query_.HandOverResult(e.text);
  ShowNonModal(frm_cxjg);
}
