// Formula browsing in the main window: the tree click, the tab change, the
// index and fuzzy lists, the data table's cells and the enlarged picture.
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeView>

#include "calvex/picture/wh_image.h"
#include "calvex/datagrid.h"
#include "calvex/combination_forms.h"
#include "calvex/forms.h"
#include "platform/text/qtext.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace calvex {
namespace fs = std::filesystem;

namespace {

// Turns the session's answers to browsing into widget changes in the main window, and copies the
// data table on display into a read-only model for DBGrid1. The tree click and the index and fuzzy
// list clicks each ask the session for a Choice and then follow the same path: reset the grid
// width, picture stretch and page window, show the input side, clear the data model, let
// ShowChoice fill the data area, and let EndChoice open whatever the session's CompleteChoice
// decides. A click on a data cell is passed to the session as a DataCell, and the CellAnswer picks
// which viewer window opens modally. Warnings all use one message box title.
void Warn(QWidget* parent, const std::string& gbkMessage) {
  ui::MessageBox(parent, QStringLiteral("Zentorix"), text::ToQ(gbkMessage));
}

}  // namespace

// ---------------------------------------------------------------- DataTableModel

void DataTableModel::Load(paradox::Cursor& table) {
  // The model is reset around the whole reload so views drop their old indexes; each record is
  // copied field by field into rows_.
  beginResetModel();
  fields_ = table.FieldDefs();
  rows_.clear();
  rows_.reserve(static_cast<std::size_t>(table.RecordCount()));
  for (table.First(); !table.Eof(); table.Next()) {
    std::vector<paradox::Value> row;
    row.reserve(fields_.size());
    for (int c = 0; c < static_cast<int>(fields_.size()); ++c) row.push_back(table.Fields(c).AsValue());
    rows_.push_back(std::move(row));
  }
  // Leaves the session's cursor back on its first record after the copy has walked it to Eof.
  table.First();
  endResetModel();
}

// After Clear both counts are zero, so DBGrid1CellClick ignores every cell.
void DataTableModel::Clear() {
  beginResetModel();
  fields_.clear();
  rows_.clear();
  endResetModel();
}

std::string DataTableModel::CellText(int row, int column) const {
  const paradox::Value& v = Value(row, column);
  // A null value reads as an empty string, never as the value's own text.
  return v.IsNull() ? std::string() : v.AsString();
}

int DataTableModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent has no child rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DataTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

QVariant DataTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const int c = index.column();
  const bool empty = Value(index.row(), c).IsNull();
  // Picture and memo columns show a placeholder instead of their content: upper case when the
  // value is present, lower case when it is null.
  if (IsPicture(c)) return empty ? QStringLiteral("(graphic)") : QStringLiteral("(GRAPHIC)");
  if (IsMemo(c)) return empty ? QStringLiteral("(memo)") : QStringLiteral("(MEMO)");
  return text::ToQ(CellText(index.row(), c));
}

QVariant DataTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row headers count from one: row 0 shows 1.
  if (orientation == Qt::Vertical) return section + 1;
  return text::ToQ(Field(section).name);
}

// ---------------------------------------------------------------- shared steps

void TjsForm1::ShowModalCentred(QDialog* d) {
  // A null dialog is ignored. Without a primary screen the dialog opens modally where it already
  // is.
  if (!d) return;
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    QRect frame = d->frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    d->move(frame.topLeft());
  }
  d->exec();
}

void TjsForm1::ClosePageWindow() {
  if (Form2) Form2->close();
}

void TjsForm1::ShowPageWindow() {
  if (Form2) Form2->FormShow();
}

void TjsForm1::SetPictureStretch(bool on) {
  Image1->SetStretch(on);
  // Keeps the enlarged picture window in step with Image1 when that window is a Tftupian.
  if (auto* f = dynamic_cast<Tftupian*>(ftupianWindow)) f->Image1->SetStretch(on);
}

void TjsForm1::ShowPicture(const PictureView& picture) {
  Image1->SetPicture(LoadWhPicture(picture.file));
  SetPictureStretch(picture.stretch);
  if (ftupianWindow) ftupianWindow->setWindowTitle(text::ToQ(picture.enlargedCaption));
}

void TjsForm1::ShowDataTable(const std::string& name) {
  const TableOpen t = session_.OpenDataTable(name);
  // On failure the session's message is shown and the grid keeps its previous content.
  if (!t.opened) return Warn(this, t.message);
  DataSource1->Load(session_.DataTable());
  DBGrid1->show();
  DBGrid1->raise();
}

void TjsForm1::ShowDataPicture(const std::string& name, const std::string& formulaName, bool defaultWhenMissing) {
  const PictureShow shown = session_.ShowDataPicture(name, formulaName);
  if (shown.picture) {
    ShowPicture(*shown.picture);
    DBGrid1->hide();
    Image1->show();
    return;
  }
  // With no picture the session's message is shown; only when defaultWhenMissing is set is the
  // default picture shown stretched instead.
  Warn(this, shown.message);
  if (defaultWhenMissing) {
    ShowDefaultPicture();
    SetPictureStretch(true);
    DBGrid1->hide();
  }
}

// What a choice shows in the data area and the page window.
void TjsForm1::ShowChoice(const Choice& choice) {
  const ChoiceDisplay& d = choice.display;
  Label7->setText(text::ToQ(d.caption));
  if (d.dataArea) {
    Panel4->show();
    Panel7->hide();
  }
  // The table is shown before the picture, so a choice with both ends with the grid hidden behind
  // the picture.
  if (!d.table.empty()) ShowDataTable(d.table);
  if (!d.picture.empty()) ShowDataPicture(d.picture, choice.name, d.defaultPictureWhenMissing);
  if (d.pageWindow) ShowPageWindow();
}

// What a choice opens once it is shown.
void TjsForm1::EndChoice(const ChoiceEnd& end) {
  // The caption is replaced before anything opens, even when nothing opens.
  if (end.dataAreaCaption) Label7->setText(text::ToQ(*end.dataAreaCaption));
  switch (end.opens) {
    case ChoiceOpens::kDesigner:
      // If fzhgssj is not a Tfzhgssj, nothing opens.
      if (auto* designer = dynamic_cast<Tfzhgssj*>(fzhgssj)) {
        designer->prepareNext = true;
        designer->exec();
      }
      break;
    case ChoiceOpens::kCombination:
      if (auto* window = dynamic_cast<Tfzhgs*>(fzhgs)) {
        window->setWindowTitle(text::ToQ(end.windowCaption));
        window->Prepare();
        ShowModalCentred(window);
      }
      break;
    case ChoiceOpens::kMissingCombination:
      ui::Notice(this, text::ToQ(end.message));
      break;
    case ChoiceOpens::kNothing:
      break;
  }
}

// ---------------------------------------------------------------- tree

int TjsForm1::AbsoluteIndex(QStandardItem* target) const {
  // Counts nodes in pre-order over all levels, so it matches treeItems. Example: roots A (children
  // A1, A2) and B give B the index 3. A node not in the tree gives -1.
  int index = 0;
  std::function<bool(QStandardItem*)> walk = [&](QStandardItem* parent) {
    for (int r = 0; r < parent->rowCount(); ++r) {
      QStandardItem* item = parent->child(r);
      if (item == target) return true;
      ++index;
      if (walk(item)) return true;
    }
    return false;
  };
  return walk(TreeModel->invisibleRootItem()) ? index : -1;
}

void TjsForm1::ApplyStateImages() {
  std::function<void(QStandardItem*)> walk = [&](QStandardItem* parent) {
    for (int r = 0; r < parent->rowCount(); ++r) {
      QStandardItem* item = parent->child(r);
      const bool children = item->rowCount() > 0;
      // Each node's icon comes from StateImage, given whether it has children and whether it is
      // expanded. A leaf always counts as not expanded.
      item->setIcon(ImageList1[StateImage(children, children && TreeView1->isExpanded(item->index()))]);
      walk(item);
    }
  };
  walk(TreeModel->invisibleRootItem());
}

void TjsForm1::TreeView1Collapsed(const QModelIndex& node) {
  // Walks up from the current node's parent. Only a collapse of one of its ancestors moves the
  // selection, and it moves to that ancestor.
  for (QModelIndex i = TreeView1->currentIndex().parent(); i.isValid(); i = i.parent()) {
    if (i == node) {
      TreeView1->setCurrentIndex(node);
      return;
    }
  }
}

void TjsForm1::TreeView1Click() {
  QStandardItem* item = TreeModel->itemFromIndex(TreeView1->currentIndex());
  // With no current item the session gets index -1 and an empty caption.
  const int index = item ? AbsoluteIndex(item) : -1;
  const Choice choice = session_.ChooseInTree(index, item ? text::FromQ(item->text()) : std::string(), screen);
  // These resets happen before the found check, so a click that finds nothing still clears the
  // page window and the stretch.
  SetVariableGridWidth(670);
  SetPictureStretch(false);
  ClosePageWindow();
  ShowInputSide(choice.side);
  ApplyStateImages();
  if (!choice.found) return;
  // The row picture is shown before the try block, so it stays even when showing the choice fails.
  if (choice.rowPicture) ShowPicture(*choice.rowPicture);
  // A choice that fails while it is shown ends silently with an empty
  // formula cell.
  try {
    DataSource1->Clear();
    ShowChoice(choice);
    EndChoice(session_.CompleteChoice(screen));
  } catch (const std::exception&) {
    screen.SetFormulaCell("");
  }
}

// ---------------------------------------------------------------- tabs and lists

void TjsForm1::ShowSearchList(QListWidget* box, const std::vector<std::string>& lines) {
  QStringList texts;
  texts.reserve(static_cast<int>(lines.size()));
  for (const std::string& l : lines) texts << text::ToQ(l);
  box->addItems(texts);
}

void TjsForm1::PageControl1Change() {
  QWidget* page = PageControl1->currentWidget();
  // The index tab fills its list at once. The fuzzy tab starts empty and is filled as the user
  // types. Each of the two goes back to the 公式 mode first.
  if (page == TabSheet2) {
    button15Click();
    syEdit1->clear();
    syListBox1->clear();
    syEdit1->setFocus();
    ShowSearchList(syListBox1, session_.BuildIndexList());
  } else if (page == TabSheet3) {
    button15Click();
    mhEdit1->clear();
    mhListBox1->clear();
    session_.ClearFuzzyList();
    mhEdit1->setFocus();
  } else if (page == TabSheet4) {
    // The data tab shows the default picture stretched, raised above the grid.
    Label7->setText(QStringLiteral("数  据  表  区"));
    ShowDefaultPicture();
    SetPictureStretch(true);
    Image1->raise();
  }
}

void TjsForm1::syEdit1Change() {
  const IndexLocation at = session_.LocateInIndex(text::FromQ(syEdit1->text()));
  // kNoSelection clears both the current row and the selection. kSelectionStays, or a line past
  // the list's end, leaves the list as it is.
  if (at.kind == IndexLocation::kNoSelection) {
    syListBox1->setCurrentRow(-1);
    syListBox1->clearSelection();
    return;
  }
  if (at.kind == IndexLocation::kSelectionStays || at.line >= syListBox1->count()) return;
  syListBox1->setCurrentRow(at.line);
  syListBox1->scrollToItem(syListBox1->item(at.line));
}

void TjsForm1::mhEdit1Change() {
  // The whole fuzzy list is rebuilt from the session on every change of the text.
  mhListBox1->clear();
  ShowSearchList(mhListBox1, session_.BuildFuzzyList(text::FromQ(mhEdit1->text())));
}

void TjsForm1::SetListScrollRange(QListWidget* box) {
  std::vector<int> widths;
  const QFontMetrics fm(box->font());
  // Widths are measured in the list's own font.
  for (int i = 0; i < box->count(); ++i) widths.push_back(fm.horizontalAdvance(box->item(i)->text()));
  const int range = ListScrollRange(widths);
  box->setProperty("scrollRange", range);
  // The full range is kept as a property, and the scroll bar covers only what exceeds the
  // viewport. Example: a range of 500 with a 300-pixel viewport scrolls over 0..200; a range of
  // 250 gives 0..0.
  box->horizontalScrollBar()->setRange(0, std::max(0, range - box->viewport()->width()));
}

void TjsForm1::syListBox1Enter() { SetListScrollRange(syListBox1); }
void TjsForm1::mhListBox1Enter() { SetListScrollRange(mhListBox1); }

void TjsForm1::ChooseFromList(const Choice& choice) {
  // Unlike the tree click, nothing is reset when nothing is found, only Image1 loses its stretch,
  // and exceptions are not caught here.
  if (!choice.found) return;
  Image1->SetStretch(false);
  SetVariableGridWidth(670);
  ClosePageWindow();
  ShowInputSide(choice.side);
  DataSource1->Clear();
  ShowChoice(choice);
  EndChoice(session_.CompleteChoice(screen));
}

void TjsForm1::syListBox1Click() { ChooseFromList(session_.ChooseInIndex(syListBox1->currentRow(), screen)); }
void TjsForm1::mhListBox1Click() { ChooseFromList(session_.ChooseInFuzzy(mhListBox1->currentRow(), screen)); }

// ---------------------------------------------------------------- data area

void TjsForm1::DBGrid1CellClick(const QModelIndex& cell) {
  // Clicks on invalid cells or past the model's columns are ignored.
  if (!cell.isValid() || cell.column() >= DataSource1->columnCount()) return;
  const int row = cell.row(), column = cell.column();
  DataCell clicked;
  clicked.kind = DataSource1->IsPicture(column) ? DataCell::kPicture
                 : DataSource1->IsMemo(column)  ? DataCell::kMemo
                                                : DataCell::kText;
  clicked.field = DataSource1->Field(column).name;
  // Picture cells send no text, only their kind and field name.
  if (clicked.kind != DataCell::kPicture) clicked.text = DataSource1->CellText(row, column);
  const CellAnswer answer = session_.ClickDataCell(clicked, LabelShown(), StringGrid1->currentRow(), screen);
  switch (answer.opens) {
    case CellAnswer::kPictureWindow: {
      const paradox::Value& v = DataSource1->Value(row, column);
      // A null picture value gives empty bytes and so an empty image. The window is bound only
      // while it is shown modally.
      const std::string bytes = v.IsNull() ? std::string() : v.AsBytes();
      frmgraphic->Bind(QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                        static_cast<int>(bytes.size())));
      ShowModalCentred(frmgraphic);
      frmgraphic->Unbind();
      break;
    }
    case CellAnswer::kMemoWindow:
      frmmemo->Bind(text::ToQ(clicked.text));
      ShowModalCentred(frmmemo);
      frmmemo->Unbind();
      break;
    case CellAnswer::kBitmapWindow: {
      QImage picture;
      // A bitmap that cannot be read as BMP is reported with the session's message and no window
      // opens.
      if (!picture.load(QString::fromStdString(answer.file.string()), "BMP")) return Warn(this, answer.message);
      frmshowbmp->setWindowTitle(text::ToQ(answer.caption));
      frmshowbmp->Imgbmp->SetPicture(picture);
      ShowModalCentred(frmshowbmp);
      break;
    }
    case CellAnswer::kMissingBitmap:
      Warn(this, answer.message);
      break;
    case CellAnswer::kNothing:
      break;
  }
}

void TjsForm1::Image1DblClick() {
  // Opens the enlarged picture only when ftupianWindow is a Tftupian.
  if (auto* f = dynamic_cast<Tftupian*>(ftupianWindow)) ShowModalCentred(f);
}

}  // namespace calvex
