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

#include "calvex/core/wh_image.h"
#include "calvex/datagrid.h"
#include "calvex/forms.h"
#include "files/files.h"
#include "text/qtext.h"
#include "text/text.h"
#include "ui/ui.h"

namespace calvex {
namespace fs = std::filesystem;

namespace {

const QString kDataAreaCaption = QStringLiteral("数  据  表  区 ");
const QString kResultLabel = QStringLiteral("计算结果:");

QString Missing(const std::string& gbkFullPath) {
  return text::ToQ(gbkFullPath) + QStringLiteral(" 不存在！");
}

}  // namespace

// ---------------------------------------------------------------- DataTableModel

void DataTableModel::Load(paradox::Cursor& table) {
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
  table.First();
  endResetModel();
}

void DataTableModel::Clear() {
  beginResetModel();
  fields_.clear();
  rows_.clear();
  endResetModel();
}

std::string DataTableModel::CellText(int row, int column) const {
  const paradox::Value& v = Value(row, column);
  return v.IsNull() ? std::string() : v.AsString();
}

int DataTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DataTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

QVariant DataTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const int c = index.column();
  const bool empty = Value(index.row(), c).IsNull();
  if (IsPicture(c)) return empty ? QStringLiteral("(graphic)") : QStringLiteral("(GRAPHIC)");
  if (IsMemo(c)) return empty ? QStringLiteral("(memo)") : QStringLiteral("(MEMO)");
  return text::ToQ(CellText(index.row(), c));
}

QVariant DataTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return text::ToQ(Field(section).name);
}

// ---------------------------------------------------------------- paths

std::string TjsForm1::FullPath(std::string_view gbkWindowsPath) const {
  return files::PathToGbk(appFolder) + std::string(gbkWindowsPath);
}

fs::path TjsForm1::FileOf(std::string_view gbkWindowsPath) const {
  return files::ResolveGbk(appFolder, gbkWindowsPath);
}

fs::path TjsForm1::FileOfFull(const std::string& full) const {
  const std::string base = files::PathToGbk(appFolder);
  if (full.compare(0, base.size(), base) == 0) return FileOf(std::string_view(full).substr(base.size()));
  return files::GbkToPath(full);
}

// ---------------------------------------------------------------- shared steps

void TjsForm1::ShowModalCentred(QDialog* d) {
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

void TjsForm1::SetPictureStretch(bool on) {
  Image1->SetStretch(on);
  if (auto* f = dynamic_cast<Tftupian*>(ftupianWindow)) f->Image1->SetStretch(on);
}

void TjsForm1::EmptyInputGrid() {
  screen.SetFormulaCell("");
  for (int r = 1; r < kGridRows; ++r) {
    screen.SetVariableCell(0, r, "");
    screen.SetVariableCell(1, r, "");
  }
}

void TjsForm1::ResetInputSide() {
  StringGrid1->resize(670, StringGrid1->height());
  ScrollBox1->widget()->resize(std::max(ScrollBox1->widget()->width(), StringGrid1->x() + 670),
                               ScrollBox1->widget()->height());
  SetPictureStretch(false);
  currentPicturePath = FullPath("\\DATA\\Bigsky.bmp");
  ClosePageWindow();
  button15->setChecked(true);
  button19->setChecked(false);
  Label6->setText(kResultLabel);
  Edit6->clear();
  Edit6->setReadOnly(true);
  for (int r = 0; r < kGridRows; ++r) {
    screen.SetVariableCell(0, r, "");
    screen.SetVariableCell(1, r, "");
  }
  screen.SetVariableCell(0, 0, text::G("计算公式:"));
  calculated = false;
}

bool TjsForm1::OpenDataTable(const std::string& name) {
  const std::string windowsPath = "\\data\\" + name;
  if (!files::IsSafeName(name) || !fs::exists(FileOf(windowsPath))) {
    ui::MessageBox(this, QStringLiteral("Zentorix"), Missing(FullPath(windowsPath)));
    return false;
  }
  if (Table2.Active()) Table2.Close();
  Table2.Open(FileOf("\\data"), name);
  DataSource1->Load(Table2);
  DBGrid1->show();
  DBGrid1->raise();
  return true;
}

bool TjsForm1::ShowDataPicture(const std::string& name, const std::string& formulaName) {
  const std::string windowsPath = "\\data\\" + name;
  const fs::path file = FileOf(windowsPath + ".wh");
  if (!files::IsSafeName(name) || !fs::exists(file)) {
    ui::MessageBox(this, QStringLiteral("Zentorix"), Missing(FullPath(windowsPath)));
    return false;
  }
  Image1->SetPicture(LoadWhPicture(file));
  SetPictureStretch(name == "Bigsky.bmp");
  DBGrid1->hide();
  Image1->show();
  currentPicturePath = FullPath(windowsPath);
  if (ftupianWindow) ftupianWindow->setWindowTitle(text::ToQ(formulaName));
  return true;
}

void TjsForm1::ShowPageWindow() {
  if (!Form2) return;
  Form2->state = displayState;
  Form2->file = attachedFile;
  Form2->second = secondName;
  Form2->FormShow();
}

// What a choice shows by its display state. The tree captions a table with
// its picture or page by column 4, the lists by column 5.
void TjsForm1::ShowChoice(const std::string& file, const std::string& fifth, const std::string& name,
                          bool fromTree) {
  displayState = DisplayState(file, fifth);
  attachedFile = file;
  secondName = fifth;
  auto showDataArea = [this] {
    Panel4->show();
    Panel7->hide();
  };
  switch (displayState) {
    case 1:
      showDataArea();
      Label7->setText(text::ToQ(fifth));
      OpenDataTable(file);
      break;
    case 2:
      showDataArea();
      Label7->setText(text::ToQ(name));
      if (!ShowDataPicture(file, name) && fromTree) {
        ShowDefaultPicture();
        SetPictureStretch(true);
        DBGrid1->hide();
      }
      break;
    case 3:
    case 4:
      ShowPageWindow();
      break;
    case 5:
    case 6:
      showDataArea();
      Label7->setText(text::ToQ(fromTree ? file : fifth));
      OpenDataTable(file);
      ShowPageWindow();
      break;
    default:
      Label7->setText(kDataAreaCaption);
  }
}

// ---------------------------------------------------------------- tree

int TjsForm1::AbsoluteIndex(QStandardItem* target) const {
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
      item->setIcon(ImageList1[StateImage(children, children && TreeView1->isExpanded(item->index()))]);
      walk(item);
    }
  };
  walk(TreeModel->invisibleRootItem());
}

void TjsForm1::TreeView1Click() {
  // 1. The input side starts afresh.
  ResetInputSide();
  // 2. Images by state.
  ApplyStateImages();
  // 3. The selected node's row: the same name at the same position.
  QStandardItem* item = TreeModel->itemFromIndex(TreeView1->currentIndex());
  int j = -1;
  std::string nodeText;
  if (item) {
    nodeText = text::FromQ(item->text());
    const int index = AbsoluteIndex(item);
    if (index >= 0 && index < Table1.RecordCount() && index < static_cast<int>(formulas.entries.size())) {
      Table1.SetRecNo(index + 1);
      if (Table1.Fields(1).AsString() == nodeText) j = index;
    }
  }
  if (j < 0) {
    button15->setChecked(true);
    button19->setChecked(false);
    return;
  }
  const std::string number = Table1.Fields(0).AsString();
  const std::string library = Table1.Fields(3).AsString();
  const std::string flag = Table1.FieldCount() > 5 ? Table1.Fields(5).AsString() : std::string();

  // 4. The row's own picture, when it has one.
  if (NamesBitmap(library) && files::IsSafeName(library)) {
    const fs::path file = FileOf("\\DATA\\" + library + ".wh");
    if (fs::exists(file)) {
      Image1->SetPicture(LoadWhPicture(file));
      SetPictureStretch(library == "Bigsky.bmp");
      currentPicturePath = FullPath("\\DATA\\" + library);
      if (ftupianWindow) ftupianWindow->setWindowTitle(item->text());
    }
  }

  // 5 to 7; any error ends the choice silently with an empty formula cell.
  try {
    if (Table2.Active()) Table2.Close();
    DataSource1->Clear();
    const jsnode& e = formulas.entries[static_cast<std::size_t>(j)];
    Label7->clear();
    ShowChoice(e.file, e.fifth, nodeText, true);
    evaluator.PrepareFormula(screen, e.formula);

    if (nodeText == text::G("新建组合公式")) {
      Label7->setText(kDataAreaCaption);
      ShowModalCentred(fzhgssj);
    } else if (IsCombinationNumber(number)) {
      const std::string name = e.name;
      if (files::IsSafeName(name) && fs::exists(FileOf("\\user\\" + name + ".db"))) {
        libraryChoice = true;
        currentCombinationName = nodeText;
        Label7->setText(kDataAreaCaption);
        if (fzhgs) fzhgs->setWindowTitle(text::ToQ(nodeText));
        ShowModalCentred(fzhgs);
      } else {
        ui::Notice(this, QStringLiteral("您所选的文件不存在！"));
      }
    } else if (flag == "T") {
      libraryChoice = true;
      currentCombinationName = nodeText;
      if (fzhgs) fzhgs->setWindowTitle(text::ToQ(nodeText));
      ShowModalCentred(fzhgs);
    }
  } catch (const std::exception&) {
    screen.SetFormulaCell("");
  }
}

// ---------------------------------------------------------------- tabs and lists

void TjsForm1::BuildSearchList(QListWidget* box, std::vector<synode>& list, const std::string& fuzzy) {
  Table1.SetEngine(LibraryEngine());
  if (Table1.Active()) Table1.Close();
  Table1.Open(Path("\\DATA\\"), LibraryTableName());
  list.clear();
  list.reserve(static_cast<std::size_t>(Table1.RecordCount()) + 100);
  const int columns = Table1.FieldCount();
  QStringList lines;
  for (Table1.First(); !Table1.Eof(); Table1.Next()) {
    synode e;
    std::string* cells[] = {&e.number, &e.name, &e.formula, &e.file, &e.fifth, &e.flag};
    for (int c = 0; c < 6 && c < columns; ++c) *cells[c] = Table1.Fields(c).AsString();
    if (!TakesPart(e)) continue;
    if (!fuzzy.empty() && !FuzzyMatch(e.name, fuzzy)) continue;
    lines << text::ToQ(e.name);
    list.push_back(std::move(e));
  }
  Table1.First();
  box->addItems(lines);
}

void TjsForm1::PageControl1Change() {
  QWidget* page = PageControl1->currentWidget();
  if (page == TabSheet2) {
    button15Click();
    syEdit1->clear();
    syListBox1->clear();
    syList.clear();
    syEdit1->setFocus();
    BuildSearchList(syListBox1, syList, std::string());
  } else if (page == TabSheet3) {
    button15Click();
    mhEdit1->clear();
    mhListBox1->clear();
    mhList.clear();
    mhEdit1->setFocus();
  } else if (page == TabSheet4) {
    Label7->setText(QStringLiteral("数  据  表  区"));
    ShowDefaultPicture();
    SetPictureStretch(true);
    Image1->raise();
  }
}

void TjsForm1::syEdit1Change() {
  const std::string typed = text::FromQ(syEdit1->text());
  if (typed.empty()) {
    syListBox1->setCurrentRow(-1);
    syListBox1->clearSelection();
    return;
  }
  std::vector<std::string> lines;
  lines.reserve(syList.size());
  for (const synode& e : syList) lines.push_back(e.name);
  const int line = IndexLocate(lines, typed);
  if (line < 0 || line >= syListBox1->count()) return;  // the selection stays
  syListBox1->setCurrentRow(line);
  syListBox1->scrollToItem(syListBox1->item(line));
}

void TjsForm1::mhEdit1Change() {
  mhListBox1->clear();
  mhList.clear();
  const std::string typed = text::FromQ(mhEdit1->text());
  if (typed.empty()) return;
  BuildSearchList(mhListBox1, mhList, typed);
}

void TjsForm1::SetListScrollRange(QListWidget* box) {
  std::vector<int> widths;
  const QFontMetrics fm(box->font());
  for (int i = 0; i < box->count(); ++i) widths.push_back(fm.horizontalAdvance(box->item(i)->text()));
  const int range = ListScrollRange(widths);
  box->setProperty("scrollRange", range);
  box->horizontalScrollBar()->setRange(0, std::max(0, range - box->viewport()->width()));
}

void TjsForm1::syListBox1Enter() { SetListScrollRange(syListBox1); }
void TjsForm1::mhListBox1Enter() { SetListScrollRange(mhListBox1); }

void TjsForm1::ChooseFromList(const std::vector<synode>& list, int line) {
  if (line < 0 || line >= static_cast<int>(list.size())) return;
  const synode e = list[static_cast<std::size_t>(line)];
  // 1. The input side starts afresh; this is a choice from the library.
  Image1->SetStretch(false);
  StringGrid1->resize(670, StringGrid1->height());
  ClosePageWindow();
  button15->setChecked(true);
  button19->setChecked(false);
  libraryChoice = true;
  Label6->setText(kResultLabel);
  Edit6->clear();
  Edit6->setReadOnly(true);
  EmptyInputGrid();
  calculated = false;
  if (Table2.Active()) Table2.Close();
  DataSource1->Clear();
  // 2, 3. What it shows, and its formula.
  Label7->clear();
  ShowChoice(e.file, e.fifth, e.name, false);
  evaluator.PrepareFormula(screen, e.formula);
  // 4. A combination formula opens its window.
  if (e.flag == "T" || e.number == "98.01.00.00") {
    libraryChoice = true;
    currentCombinationName = e.name;
    if (fzhgs) fzhgs->setWindowTitle(text::ToQ(e.name));
    ShowModalCentred(fzhgs);
  }
}

void TjsForm1::syListBox1Click() { ChooseFromList(syList, syListBox1->currentRow()); }
void TjsForm1::mhListBox1Click() { ChooseFromList(mhList, mhListBox1->currentRow()); }

// ---------------------------------------------------------------- data area

void TjsForm1::DBGrid1CellClick(const QModelIndex& cell) {
  if (!cell.isValid() || cell.column() >= DataSource1->columnCount()) return;
  const int row = cell.row(), column = cell.column();
  if (DataSource1->IsPicture(column)) {
    const std::string bytes = DataSource1->Value(row, column).IsNull()
                                  ? std::string()
                                  : DataSource1->Value(row, column).AsBytes();
    frmgraphic->Bind(QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                      static_cast<int>(bytes.size())));
    ShowModalCentred(frmgraphic);
    frmgraphic->Unbind();
    return;
  }
  if (DataSource1->IsMemo(column)) {
    frmmemo->Bind(text::ToQ(DataSource1->CellText(row, column)));
    ShowModalCentred(frmmemo);
    frmmemo->Unbind();
    return;
  }
  const std::string value = DataSource1->CellText(row, column);
  // 1. A loaded formula takes the value: the variable of the field's name,
  // else the variable row the user has selected. A row computed once reads
  // "name=", which still names the same variable.
  if (Label6->text() == kResultLabel) {
    const std::string& field = DataSource1->Field(column).name;
    bool matched = false;
    for (int r = 1; r <= evaluator.variableRowCount && r < kGridRows; ++r) {
      const std::string name = screen.VariableCell(0, r);
      if (name == field || name == field + "=") {
        screen.SetVariableCell(1, r, value);
        matched = true;
      }
    }
    const int current = StringGrid1->currentRow();
    if (!matched && current >= 1 && current < kGridRows &&
        current <= static_cast<int>(evaluator.tokens.size()))
      screen.SetVariableCell(1, current, value);
  }
  // 4. A bitmap named in the cell, from the application folder's picture
  // folder.
  if (NamesBitmap(value)) {
    const std::string windowsPath = "\\picture\\" + value;
    const fs::path file = FileOf(windowsPath);
    QImage picture;
    if (files::IsSafeName(value) && fs::exists(file) &&
        picture.load(QString::fromStdString(file.string()), "BMP")) {
      frmshowbmp->setWindowTitle(text::ToQ(FullPath(windowsPath)));
      frmshowbmp->Imgbmp->SetPicture(picture);
      ShowModalCentred(frmshowbmp);
    } else {
      ui::MessageBox(this, QStringLiteral("Zentorix"), Missing(FullPath(windowsPath)));
    }
  }
}

void TjsForm1::Image1DblClick() {
  if (auto* f = dynamic_cast<Tftupian*>(ftupianWindow)) ShowModalCentred(f);
}

}  // namespace calvex
