// The main window's way of taking data out, and its keyboard: "复制" of the
// data grid and of the result list's grid (the clipboard gets the cells as
// tab-separated text with their titles), "导出数据表..." of the shown table
// to a .xlsx or .csv file, and the shortcuts of keys.h shown in the menus
// and tool tips. The rules (which cells, which rows, which titles, the
// files) are the session's (dataout.cpp) and platform/export's.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>

#include "brevar/browser/keys.h"
#include "brevar/browser/mainform.h"
#include "platform/export/table_out.h"
#include "platform/text/qtext.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui.h"

using brevar::KeyCommand;
using brevar::KeyOf;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

std::vector<exporting::CellRef> SelectedCells(const QAbstractItemView* view) {
  std::vector<exporting::CellRef> cells;
  if (const QItemSelectionModel* sel = view->selectionModel())
    for (const QModelIndex& i : sel->selectedIndexes()) cells.push_back({i.row(), i.column()});
  return cells;
}

}  // namespace

void TfrmMain::BuildDataOut() {
  const auto window = Qt::WindowShortcut;
  const auto widget = Qt::WidgetWithChildrenShortcut;

  // Cells, rows (by their header) and blocks of the data grid can be
  // selected for copying; the current cell stays what the extraction and
  // the search work on.
  DBview->setSelectionMode(QAbstractItemView::ExtendedSelection);

  // The data grid's menu: "复制" and "导出数据表...".
  PopupMenu_data = new QMenu(this);
  PopupMenu_data->setObjectName("PopupMenu_data");
  NCopy = ui::KeyAction(DBview, KeyOf(KeyCommand::Copy), widget, [this] { NCopyClick(); });
  NCopy->setObjectName("NCopy");
  NCopy->setText(U("复制"));
  PopupMenu_data->addAction(NCopy);
  NExport = PopupMenu_data->addAction(U("导出数据表..."));
  NExport->setObjectName("NExport");
  connect(NExport, &QAction::triggered, this, [this] { ui::Guarded([this] { NExportClick(); }); });
  DBview->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(DBview, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    NExport->setEnabled(session_.CanExport());
    PopupMenu_data->popup(DBview->viewport()->mapToGlobal(pos));
  });

  // "导出数据表..." in the menu "文件", before "退出".
  NExportFile = new QAction(U("导出数据表..."), this);
  NExportFile->setObjectName("NExportFile");
  NFile->insertAction(NExit, NExportFile);
  NFile->insertSeparator(NExit);
  connect(NExportFile, &QAction::triggered, this, [this] { ui::Guarded([this] { NExportClick(); }); });
  connect(NFile, &QMenu::aboutToShow, this, [this] { NExportFile->setEnabled(session_.CanExport()); });

  ExportDialog = new QFileDialog(this);
  ExportDialog->setObjectName("ExportDialog");
  ExportDialog->setWindowTitle(U("导出数据表"));
  ExportDialog->setOption(QFileDialog::DontUseNativeDialog);
  ExportDialog->setAcceptMode(QFileDialog::AcceptSave);
  ExportDialog->setFileMode(QFileDialog::AnyFile);
  const QStringList filters = {U("Excel 工作簿 (*.xlsx)"), U("CSV 文件 (*.csv)")};
  ExportDialog->setNameFilters(filters);
  ExportDialog->setDefaultSuffix("xlsx");
  connect(ExportDialog, &QFileDialog::filterSelected, ExportDialog, [this, filters](const QString& f) {
    ExportDialog->setDefaultSuffix(f == filters[1] ? "csv" : "xlsx");
  });
  ExportDialog->setDirectory(QDir::homePath());

  // The window's keys.
  ui::KeyAction(this, KeyOf(KeyCommand::Back), window, [this] {
    if (ToolButton1->isEnabled()) ToolButton1Click();
  })->setObjectName("KeyBack");
  ui::KeyAction(this, KeyOf(KeyCommand::Forward), window, [this] {
    if (ToolButton2->isEnabled()) ToolButton2Click();
  })->setObjectName("KeyForward");
  ui::KeyAction(this, KeyOf(KeyCommand::Search), window, [this] { ToolButton7Click(); })->setObjectName("KeySearch");
  ui::KeyAction(this, KeyOf(KeyCommand::IndexBox), window, [this] { IndexBoxKey(); })->setObjectName("KeyIndexBox");
  N38->setShortcut(QKeySequence(QString::fromUtf8(KeyOf(KeyCommand::Help).data()), QKeySequence::PortableText));
  N38->setShortcutContext(window);
  addAction(N38);

  // Shown in the tool tips; the menu item "数据检索" shows its key too.
  ToolButton1->setToolTip(ui::WithKey(U("后退"), KeyOf(KeyCommand::Back)));
  ToolButton2->setToolTip(ui::WithKey(U("前进"), KeyOf(KeyCommand::Forward)));
  ToolButton7->setToolTip(ui::WithKey(U("数据检索"), KeyOf(KeyCommand::Search)));
  ToolButton10->setToolTip(ui::WithKey(U("帮助"), KeyOf(KeyCommand::Help)));
  s_index->setToolTip(ui::WithKey(U("索引"), KeyOf(KeyCommand::IndexBox)));
  N16->setText(N16->text() + QLatin1Char('\t') +
               QKeySequence(QString::fromUtf8(KeyOf(KeyCommand::Search).data())).toString(QKeySequence::NativeText));

  // The small windows close on Esc.
  for (QWidget* w : std::initializer_list<QWidget*>{frm_find, frm_search, frm_cxjg, frmcxls, frmImage, frmMemo,
                                                    frmabout, frmDataSelect, frmAddNewClass})
    if (w) ui::CloseOnEscape(w);

  // The result list's grid copies as the data grid does.
  if (frmcxls) {
    QAction* copy = ui::KeyAction(frmcxls->DBGrid1, KeyOf(KeyCommand::Copy), widget, [this] { CopyResultList(); });
    copy->setObjectName("NCopyResults");
    copy->setText(U("复制"));
    frmcxls->DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
  }
}

void TfrmMain::NCopyClick() {
  const QModelIndex current = DBview->currentIndex();
  const std::string tsv = session_.CopyCells(SelectedCells(DBview), current.isValid() ? current.row() : -1);
  if (!tsv.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(tsv));
}

void TfrmMain::NExportClick() {
  if (!session_.CanExport()) return;
  const QString suffix = ExportDialog->defaultSuffix().isEmpty() ? QStringLiteral("xlsx") : ExportDialog->defaultSuffix();
  ExportDialog->selectFile(QString::fromStdString(session_.ExportFileName()) + QLatin1Char('.') + suffix);
  if (ExportDialog->exec() != QDialog::Accepted || ExportDialog->selectedFiles().isEmpty()) return;
  session_.ExportShownTable(std::filesystem::path(ExportDialog->selectedFiles().first().toStdString()));
}

void TfrmMain::IndexBoxKey() {
  if (!Panel1->isVisible()) SpeedButton1Click();  // the navigator comes back
  PageControl->setCurrentWidget(Ts_index);
  s_index->setFocus(Qt::ShortcutFocusReason);
  s_index->selectAll();
}

void TfrmMain::CopyResultList() {
  // The grid's titles and texts as it shows them; which of them go is the
  // rule of platform/export.
  QTableWidget* grid = frmcxls->DBGrid1;
  exporting::OutTable shown;
  for (int c = 0; c < grid->columnCount(); ++c) {
    const QTableWidgetItem* h = grid->horizontalHeaderItem(c);
    shown.titles.push_back(text::FromQ(h ? h->text() : QString()));
  }
  for (int r = 0; r < grid->rowCount(); ++r) {
    shown.rows.emplace_back();
    for (int c = 0; c < grid->columnCount(); ++c) {
      const QTableWidgetItem* item = grid->item(r, c);
      shown.rows.back().push_back({text::FromQ(item ? item->text() : QString()), false, 0});
    }
  }
  const QModelIndex current = grid->currentIndex();
  const exporting::OutTable picked = exporting::Pick(shown, SelectedCells(grid), current.isValid() ? current.row() : -1);
  if (!picked.titles.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(exporting::Tsv(picked)));
}
