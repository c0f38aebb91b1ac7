/*
 * Qt windows for designing, changing and running combination formulas, all reading and writing
 * their data through `main_->Session()` and redrawing from what it returns. `StepGridWindow` is
 * the shared step grid behind the designer (`Tfzhgssj`) and the change window (`Tf_xgb`). Its cell
 * clicks ask the session what to do and may open the per-step `StepPictureEditor` or
 * `StepRemarkEditor`, which write back through the session and call `grid->Reload`. `Tfzhgs` runs
 * a stored combination: one button per step, a parameter grid, a picture and a remark. The
 * designer resets itself on show when `prepareNext` is set, `Tf_xgb` expects `Start` before it is
 * shown, and `Tfzhgs` expects `Prepare`.
 */
#include "calvex/combination_forms.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QTextStream>

#include "platform/files/files.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace calvex {

namespace {

// Decodes the stored bytes in whatever image format `QImage` recognises from their header; empty
// or unreadable bytes give a null image, which the picture box shows as nothing.
QImage ImageOf(const std::string& bytes) {
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Moves the frame, title bar included, so its centre is the centre of the primary screen's
// available area. With no primary screen the window stays where it is.
void CentreOnScreen(QWidget* w) {
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    QRect frame = w->frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    w->move(frame.topLeft());
  }
}

// The button is parented to `parent`, so Qt deletes it with that widget; callers keep only the raw
// pointer.
QPushButton* Button(const QString& caption, const char* name, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  // Enter in a name or a grid cell presses no button of these windows.
  b->setAutoDefault(false);
  return b;
}

QCheckBox* Check(const QString& caption, const char* name, QWidget* parent, bool on) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setChecked(on);
  return c;
}

// "位图文件(*.bmp)|*.bmp" as a file dialog's name filters.
QStringList Filters(const QString& pipes) {
  // Takes the pipe string as description/pattern pairs, e.g. "文本文件(*.txt)|*.txt|所有文件(*.*)|*.*"
  // gives "文本文件(*.txt) (*.txt)" and "所有文件(*.*) (*.*)"; an odd trailing part has no pattern and is
  // dropped by the `i + 1 < size` test.
  const QStringList parts = pipes.split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
  return out;
}

// Save dialogs accept a name that does not yet exist, while open dialogs require an existing file;
// the Qt dialog is used instead of the platform's own.
QFileDialog* Dialog(QWidget* parent, const char* name, const QString& filter, bool save) {
  auto* d = new QFileDialog(parent);
  d->setObjectName(QString::fromLatin1(name));
  d->setNameFilters(Filters(filter));
  d->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  d->setOption(QFileDialog::DontUseNativeDialog);
  return d;
}

// An empty result means cancelled or nothing chosen, and every caller returns early on it.
QString ChooseIn(QFileDialog* dialog) {
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return QString();
  return dialog->selectedFiles().first();
}

}  // namespace

// ---------------------------------------------------------------- picture editors

StepPictureEditor::StepPictureEditor(const char* formName, TjsForm1* main)
    : FormShell(formName, QStringLiteral("图片编辑"), main), main_(main) {
  // Makes the editor a separate top-level window although it has a parent widget.
  setWindowFlag(Qt::Window);
  resize(460, 380);
  GroupBox1 = new QGroupBox(QStringLiteral("图片内容"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(8, 8, 330, 360);
  ScrollBox1 = new QScrollArea(GroupBox1);
  ScrollBox1->setGeometry(8, 20, 314, 300);
  // Created without a parent; `setWidget` hands it to the scroll area, which then owns it.
  DBImage1 = new PictureBox;
  DBImage1->setObjectName(QStringLiteral("DBImage1"));
  ScrollBox1->setWidget(DBImage1);
  ScrollBox1->setWidgetResizable(true);
  BitBtn1 = Button(QStringLiteral("载入"), "BitBtn1", GroupBox1);
  BitBtn2 = Button(QStringLiteral("另存为"), "BitBtn2", GroupBox1);
  BitBtn3 = Button(QStringLiteral("清除"), "BitBtn3", GroupBox1);
  BitBtn1->setGeometry(8, 326, 96, 26);
  BitBtn2->setGeometry(116, 326, 96, 26);
  BitBtn3->setGeometry(224, 326, 96, 26);
  GroupBox2 = new QGroupBox(QStringLiteral("显示控制"), this);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  GroupBox2->setGeometry(346, 8, 106, 90);
  CheckBox1 = Check(QStringLiteral("拉伸图片"), "CheckBox1", GroupBox2, false);
  CheckBox2 = Check(QStringLiteral("快速绘制"), "CheckBox2", GroupBox2, true);
  CheckBox1->setGeometry(8, 24, 94, 24);
  CheckBox2->setGeometry(8, 54, 94, 24);
  BitBtn4 = Button(QStringLiteral("确定"), "BitBtn4", this);
  BitBtn4->setGeometry(356, 340, 90, 28);
  OpenDialog1 = Dialog(this, "OpenDialog1", QStringLiteral("位图文件(*.bmp)|*.bmp"), false);
  SaveDialog1 = Dialog(this, "SaveDialog1", QStringLiteral("位图文件(*.bmp)|*.bmp"), true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(CheckBox2, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
}

// All file choices of this editor go through this method.
QString StepPictureEditor::Choose(QFileDialog* dialog) { return ChooseIn(dialog); }

// `Steps()` is read into a local copy each time. A row outside the list shows an empty picture but
// is still kept in `row_`, so later buttons act on it only after their own checks.
// `CheckBox1Click` reapplies the stretch setting to the new picture.
void StepPictureEditor::Bind(int row) {
  row_ = row;
  const std::vector<Step> steps = main_->Session().Steps();
  DBImage1->SetPicture(row >= 0 && row < static_cast<int>(steps.size()) ? ImageOf(steps[row].picture) : QImage());
  CheckBox1Click();
  CentreOnScreen(this);
}

// Only load, save-as and clear are switched; the OK button stays usable.
void StepPictureEditor::SetButtons(bool enabled) {
  for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3}) b->setEnabled(enabled);
}

// The session stores the file's bytes; `Bind` then shows the picture as the session now holds it,
// and the grid reload refreshes that row's "(图片)" column.
void StepPictureEditor::BitBtn1Click() {
  const QString file = Choose(OpenDialog1);
  if (file.isEmpty() || row_ < 0) return;
  main_->Session().LoadStepPicture(row_, files::ReadFile(file.toStdString()));
  Bind(row_);
  if (grid) grid->Reload(row_);
}

void StepPictureEditor::BitBtn2Click() {
  const QString file = Choose(SaveDialog1);
  if (file.isEmpty() || row_ < 0) return;
  const std::vector<Step> steps = main_->Session().Steps();
  if (row_ >= static_cast<int>(steps.size())) return;
  // ".bmp" is appended to whatever name was chosen, so choosing "a" writes "a.bmp" and choosing
  // "a.bmp" writes "a.bmp.bmp". The stored bytes are written unchanged.
  files::WriteFileAtomic((file + QStringLiteral(".bmp")).toStdString(), steps[row_].picture);
}

void StepPictureEditor::BitBtn3Click() {
  if (row_ < 0) return;
  // After clearing, the rebind shows an empty picture and the grid row loses its "(图片)" mark.
  main_->Session().ClearStepPicture(row_);
  Bind(row_);
  if (grid) grid->Reload(row_);
}

void StepPictureEditor::CheckBox1Click() {
  DBImage1->SetStretch(CheckBox1->isChecked());
  // Keeps the picture box sized to the scroll area after the stretch mode changes.
  ScrollBox1->setWidgetResizable(true);
}

// 快速绘制 draws the picture again with the 拉伸图片 setting; Qt draws
// without flicker either way, so it has no other effect.
void StepPictureEditor::CheckBox2Click() { CheckBox1Click(); }

void StepPictureEditor::BitBtn4Click() {
  // The session is told first, then the window closes; nothing here reads the session's answer.
  main_->Session().ConfirmPictureEditor();
  close();
}

// ---------------------------------------------------------------- remark editors

StepRemarkEditor::StepRemarkEditor(const char* formName, const QString& exportFilter, TjsForm1* main)
    : FormShell(formName, QStringLiteral("备注数据编辑"), main), main_(main) {
  setWindowFlag(Qt::Window);
  resize(480, 380);
  Button1 = Button(QStringLiteral("文件导入"), "Button1", this);
  Button2 = Button(QStringLiteral("导出文件"), "Button2", this);
  Button1->setGeometry(8, 8, 90, 26);
  Button2->setGeometry(104, 8, 90, 26);
  Label1 = new QLabel(QStringLiteral("从文本文件中读入备注或将备注转换成文本文件。"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(8, 40, 440, 20);
  GroupBox1 = new QGroupBox(QStringLiteral("备注内容"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(8, 64, 330, 306);
  DBMemo1 = new QPlainTextEdit(GroupBox1);
  DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
  DBMemo1->setGeometry(8, 20, 314, 278);
  DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  GroupBox2 = new QGroupBox(QStringLiteral("显示控制"), this);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  GroupBox2->setGeometry(346, 64, 126, 90);
  CheckBox1 = Check(QStringLiteral("允许加入TAB键"), "CheckBox1", GroupBox2, false);
  CheckBox2 = Check(QStringLiteral("允许自动换行"), "CheckBox2", GroupBox2, true);
  CheckBox1->setGeometry(6, 24, 116, 24);
  CheckBox2->setGeometry(6, 54, 116, 24);
  Button3 = Button(QStringLiteral("确定"), "Button3", this);
  Button3->setGeometry(372, 340, 90, 28);
  OpenDialog1 = Dialog(this, "OpenDialog1", QStringLiteral("文本文件(*.txt)|*.txt|所有文件(*.*)|*.*"), false);
  // The export filter comes from the caller, so each owner of a remark editor chooses the export
  // file type.
  SaveDialog1 = Dialog(this, "SaveDialog1", exportFilter, true);
  // Applies the initial check states to the memo before the signals are connected, so tab and wrap
  // behaviour match the boxes from the start.
  CheckBox1Click();
  CheckBox2Click();
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(CheckBox2, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
}

QString StepRemarkEditor::Choose(QFileDialog* dialog) { return ChooseIn(dialog); }

// Same row handling as the picture editor: an out-of-range row shows an empty memo. Focus goes to
// the memo so typing can start at once.
void StepRemarkEditor::Bind(int row) {
  row_ = row;
  const std::vector<Step> steps = main_->Session().Steps();
  DBMemo1->setPlainText(row >= 0 && row < static_cast<int>(steps.size()) ? text::ToQ(steps[row].remark)
                                                                         : QString());
  DBMemo1->setFocus();
  CentreOnScreen(this);
}

void StepRemarkEditor::Button1Click() {
  const QString file = Choose(OpenDialog1);
  // The memo's whole text is replaced and stored at once, converted back with `text::FromQ`, so an
  // import takes effect even if the window is then closed without OK.
  if (file.isEmpty() || row_ < 0) return;
  // The file's lines, as the system writes text (GBK).
  const std::string bytes = files::ReadFile(file.toStdString());
  DBMemo1->setPlainText(text::ToQ(bytes));
  main_->Session().SetStepRemark(row_, text::FromQ(DBMemo1->toPlainText()));
  if (grid) grid->Reload(row_);
}

// Export needs no row: it writes the memo as shown, unsaved edits included, with ".txt" appended
// to the chosen name.
void StepRemarkEditor::Button2Click() {
  const QString file = Choose(SaveDialog1);
  if (file.isEmpty()) return;
  files::WriteFileAtomic((file + QStringLiteral(".txt")).toStdString(), text::FromQ(DBMemo1->toPlainText()));
}

// Checked lets Tab insert a tab character; unchecked makes Tab move focus to the next control.
void StepRemarkEditor::CheckBox1Click() { DBMemo1->setTabChangesFocus(!CheckBox1->isChecked()); }

void StepRemarkEditor::CheckBox2Click() {
  DBMemo1->setLineWrapMode(CheckBox2->isChecked() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void StepRemarkEditor::Button3Click() {
  // With no bound row nothing is stored, but the grid is still reloaded, keeping its current row
  // since `Reload` treats a negative row that way.
  if (row_ >= 0) main_->Session().SetStepRemark(row_, text::FromQ(DBMemo1->toPlainText()));
  if (grid) grid->Reload(row_);
  close();
}

// ---------------------------------------------------------------- the step grid

StepGridWindow::StepGridWindow(const char* formName, const QString& caption, TjsForm1* main)
    : FormShell(formName, caption, main), main_(main) {
  resize(600, 420);
  Label1 = new QLabel(QStringLiteral("组合计算名称"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  // Four columns: name, formula, a "(图片)" mark when a picture exists, and the remark's first line.
  DBGrid1 = new QTableWidget(0, 4, this);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->setHorizontalHeaderLabels(
      {QStringLiteral("公式名"), QStringLiteral("公式"), QStringLiteral("附图"), QStringLiteral("备注")});
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  // No cell is typed into; names change through the combo boxes `Reload` places in column 0, and
  // other cells act through clicks.
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->horizontalHeader()->setStretchLastSection(true);
  // Each entry holds the address of a member pointer, so the loop below assigns the members
  // themselves.
  struct Nav {
    QToolButton** button;
    const char* name;
    QString caption, hint;
  };
  const Nav navs[] = {{&NavFirst, "NavFirst", QStringLiteral("|◀"), QStringLiteral("第一条记录")},
                      {&NavPrior, "NavPrior", QStringLiteral("◀"), QStringLiteral("上一条记录")},
                      {&NavNext, "NavNext", QStringLiteral("▶"), QStringLiteral("下一条记录")},
                      {&NavLast, "NavLast", QStringLiteral("▶|"), QStringLiteral("最后一条记录")}};
  for (const Nav& n : navs) {
    *n.button = new QToolButton(this);
    (*n.button)->setObjectName(QString::fromLatin1(n.name));
    (*n.button)->setText(n.caption);
    (*n.button)->setToolTip(n.hint);
  }
  struct Edit {
    QPushButton** button;
    const char* name;
    QString caption;
  };
  const Edit edits[] = {{&BitBtn1, "BitBtn1", QStringLiteral("插入记录")},
                        {&BitBtn2, "BitBtn2", QStringLiteral("添加记录")},
                        {&BitBtn3, "BitBtn3", QStringLiteral("删除记录")},
                        {&BitBtn4, "BitBtn4", QStringLiteral("公式上移")},
                        {&BitBtn5, "BitBtn5", QStringLiteral("公式下移")}};
  for (const Edit& e : edits) {
    *e.button = Button(e.caption, e.name, this);
    (*e.button)->setToolTip(e.caption);
  }
  Label2 = new QLabel(QStringLiteral("说明："), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label3 = new QLabel(QStringLiteral("    点击附图备注进行图片和备注的录入。"), this);
  Label3->setObjectName(QStringLiteral("Label3"));
  connect(NavFirst, &QToolButton::clicked, this, [this] { GoTo(0); });
  // With no current row, `CurrentRow()` is -1 and Prior goes to row 0.
  connect(NavPrior, &QToolButton::clicked, this, [this] { GoTo(std::max(0, CurrentRow() - 1)); });
  // On the last row Next stays put; with an empty grid the target is -1, which `GoTo` ignores.
  connect(NavNext, &QToolButton::clicked, this,
          [this] { GoTo(std::min(DBGrid1->rowCount() - 1, CurrentRow() + 1)); });
  connect(NavLast, &QToolButton::clicked, this, [this] { GoTo(DBGrid1->rowCount() - 1); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
  connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int r, int c) { DBGrid1CellClick(r, c); });
}

// Needs `NameField` set by the derived window before it runs. `frame.height() - client.height()`
// is the main window's title bar and frame height, so the box starts at `Panel4`'s position inside
// the main window's client area, minus 3 pixels.
void StepGridWindow::PlaceOverMain() {
  // Left and width of the main window's data area; from its top down to
  // the bottom of the main window's client area.
  const QRect frame = main_->frameGeometry();
  const QRect client = main_->geometry();
  const int left = frame.left() + main_->Panel4->x();
  const int top = frame.top() + main_->Panel4->y() + (frame.height() - client.height()) - 3;
  setGeometry(left, top, main_->Panel4->width(), client.height() - main_->Panel1->height());
  // The controls within.
  const int w = width(), h = height();
  Label1->setGeometry(8, 10, 90, 22);
  NameField->setGeometry(100, 8, std::max(120, w / 3), 24);
  // Example with `w` = 600: the navigation buttons sit at x 8, 38, 68, 98, then x becomes 136 and
  // the edit buttons sit at 136, 212, 288, 364, 440.
  int x = 8;
  for (QToolButton* b : {NavFirst, NavPrior, NavNext, NavLast}) {
    b->setGeometry(x, 40, 28, 26);
    x += 30;
  }
  x += 8;
  for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4, BitBtn5}) {
    b->setGeometry(x, 40, 72, 26);
    x += 76;
  }
  // The grid leaves 72 pixels above and 74 below for the notes, but is never lower than 60.
  DBGrid1->setGeometry(8, 72, w - 16, std::max(60, h - 72 - 74));
  Label2->setGeometry(8, h - 66, 50, 20);
  Label3->setGeometry(8, h - 46, w - 220, 20);
  // At `w` = 600 each of the first two columns gets (600 - 40) / 3 = 186; the picture column is 60
  // and the remark column takes the rest.
  DBGrid1->setColumnWidth(0, std::max(160, (w - 40) / 3));
  DBGrid1->setColumnWidth(1, std::max(120, (w - 40) / 3));
  DBGrid1->setColumnWidth(2, 60);
}

int StepGridWindow::CurrentRow() const { return DBGrid1->currentRow(); }

void StepGridWindow::Reload(int row) {
  // A negative `row` means keep whatever row is current.
  const int keep = row >= 0 ? row : CurrentRow();
  const std::vector<Step> steps = main_->Session().Steps();
  // Set while the grid is refilled so `NameChosen` ignores any name signal raised meanwhile.
  loading_ = true;
  DBGrid1->setRowCount(static_cast<int>(steps.size()));
  for (int r = 0; r < static_cast<int>(steps.size()); ++r) {
    // Combo boxes are created once per row and reused; their item lists come from `names_` only at
    // creation, which is why the designer and change window remove them before loading a new
    // `names_`.
    auto* combo = qobject_cast<QComboBox*>(DBGrid1->cellWidget(r, 0));
    if (!combo) {
      combo = new QComboBox;
      combo->setEditable(true);
      combo->setObjectName(QStringLiteral("StepName%1").arg(r));
      for (const std::string& n : names_) combo->addItem(text::ToQ(n));
      combo->view()->setMinimumWidth(320);
      DBGrid1->setCellWidget(r, 0, combo);
      // The row is looked up when the signal fires instead of capturing `r`, so the combo always
      // reports the row it sits in at that moment.
      connect(combo, &QComboBox::textActivated, this, [this, combo](const QString& t) {
        for (int i = 0; i < DBGrid1->rowCount(); ++i)
          if (DBGrid1->cellWidget(i, 0) == combo) NameChosen(i, t);
      });
    }
    combo->setCurrentText(text::ToQ(steps[r].name));
    const QString cells[] = {text::ToQ(steps[r].name), text::ToQ(steps[r].formula),
                             steps[r].picture.empty() ? QString() : QStringLiteral("(图片)"),
                             text::ToQ(steps[r].remark).section(QLatin1Char('\n'), 0, 0)};
    for (int c = 0; c < 4; ++c) {
      QTableWidgetItem* item = DBGrid1->item(r, c);
      if (!item) DBGrid1->setItem(r, c, item = new QTableWidgetItem);
      item->setText(cells[c]);
    }
  }
  loading_ = false;
  // Restores the kept row within the new size: keeping row 5 with 3 steps selects row 2, keeping
  // -1 selects row 0; an empty list selects nothing.
  if (!steps.empty()) GoTo(std::clamp(keep, 0, static_cast<int>(steps.size()) - 1));
}

void StepGridWindow::GoTo(int row, int column) {
  // Rows outside the grid, including -1 from an empty grid, are ignored.
  if (row < 0 || row >= DBGrid1->rowCount()) return;
  DBGrid1->setCurrentCell(row, column);
}

void StepGridWindow::NameChosen(int row, const QString& text) {
  if (loading_) return;
  // Stores the picked name, then treats it as a click on the name cell so the session can react as
  // it does to any click.
  main_->Session().SetStepField(row, kStepName, text::FromQ(text));
  DBGrid1CellClick(row, 0);
}

void StepGridWindow::DBGrid1CellClick(int row, int column) {
  // The editor buttons are enabled before `ClickStep` runs and set to the session's answer after
  // it. The grid is reloaded because the click may change the data, and the clicked cell is
  // reselected because `Reload` only restores the row.
  if (row < 0 || row >= DBGrid1->rowCount()) return;
  if (pictureEditor) pictureEditor->SetButtons(true);
  const StepClick c = main_->Session().ClickStep(row, static_cast<StepColumn>(column));
  Reload(row);
  GoTo(row, column);
  if (pictureEditor) {
    pictureEditor->SetButtons(c.editorButtons);
    if (pictureEditor->isVisible()) pictureEditor->Bind(row);
  }
  // The editors belong to the window that opened them, so that they take
  // input while it is shown modally.
  for (QWidget* editor : {static_cast<QWidget*>(pictureEditor), static_cast<QWidget*>(remarkEditor)})
    if (editor && editor->parentWidget() != this) editor->setParent(this, editor->windowFlags());
  if (c.opens == StepClick::kPictureEditor && pictureEditor) {
    pictureEditor->Bind(row);
    pictureEditor->show();
    pictureEditor->raise();
  }
  if (c.opens == StepClick::kRemarkEditor && remarkEditor) {
    remarkEditor->Bind(row);
    remarkEditor->show();
    remarkEditor->raise();
  }
}

void StepGridWindow::BitBtn1Click() {
  // Inserts at the current row, or at 0 when none is selected; the session returns the row to
  // select and `Reload` selects it.
  Reload(main_->Session().InsertStep(std::max(0, CurrentRow())));
  GoTo(CurrentRow(), 0);
}

void StepGridWindow::BitBtn2Click() {
  Reload(main_->Session().AppendStep());
  GoTo(CurrentRow(), 0);
}

void StepGridWindow::BitBtn3Click() {
  // -1 means no row is selected, so there is nothing to delete.
  const int row = CurrentRow();
  if (row < 0) return;
  if (ui::MessageBox(this, QStringLiteral("确认信息"), QStringLiteral("真的要删除当前记录吗?"), ui::Buttons::OkCancel,
                     ui::Icon::Question) != ui::Answer::Ok)
    return;
  main_->Session().DeleteStep(row);
  // Reloading at the deleted index selects the row that moved up into it, or the new last row:
  // deleting row 2 of 3 selects row 1.
  Reload(row);
  GoTo(CurrentRow(), 0);
}

void StepGridWindow::BitBtn4Click() {
  if (CurrentRow() < 0) return;
  // The session returns the step's new row, so the selection follows the moved step.
  Reload(main_->Session().MoveStepUp(CurrentRow()));
  GoTo(CurrentRow(), 0);
}

void StepGridWindow::BitBtn5Click() {
  if (CurrentRow() < 0) return;
  Reload(main_->Session().MoveStepDown(CurrentRow()));
  GoTo(CurrentRow(), 0);
}

// ---------------------------------------------------------------- the designer

Tfzhgssj::Tfzhgssj(TjsForm1* main) : StepGridWindow("fzhgssj", QStringLiteral("组合公式设计"), main) {
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  // `PlaceOverMain` positions `NameField`, so it must be set here before the first show.
  NameField = Edit1;
  btnbaocun = Button(QStringLiteral("保存"), "btnbaocun", this);
  btnfanhui = Button(QStringLiteral("取消"), "btnfanhui", this);
  connect(btnbaocun, &QPushButton::clicked, this, [this] { btnbaocunClick(); });
  connect(btnfanhui, &QPushButton::clicked, this, [this] { btnfanhuiClick(); });
}

void Tfzhgssj::showEvent(QShowEvent* e) {
  // Placement runs on every show because the main window may have moved or resized; the save and
  // cancel buttons are then put at the bottom right of the new size.
  PlaceOverMain();
  btnbaocun->setGeometry(width() - 200, height() - 40, 90, 28);
  btnfanhui->setGeometry(width() - 100, height() - 40, 90, 28);
  FormShell::showEvent(e);
  FormActivate();
}

void Tfzhgssj::FormActivate() {
  // The reset happens once per `prepareNext`; showing again without it keeps the grid as it was.
  if (!prepareNext) return;
  prepareNext = false;
  Edit1->setFocus();
  names_ = main_->Session().PrepareDesign();
  // Combos are removed before `names_` is used by `Reload`, so new ones are built with the new
  // name list.
  for (int r = DBGrid1->rowCount() - 1; r >= 0; --r) DBGrid1->removeCellWidget(r, 0);
  DBGrid1->setRowCount(0);
  Reload();
}

void Tfzhgssj::btnbaocunClick() {
  // `clearName` may empty the name field even when the save fails; any outcome but saved shows the
  // session's message and keeps the window open.
  const DesignSave a = main_->Session().SaveDesign(text::FromQ(Edit1->text()));
  if (a.clearName) Edit1->clear();
  if (a.outcome != DesignSave::kSaved) return ui::Notice(this, text::ToQ(a.message));
  // On success the main window adds a node at the place the session returned, then the designer
  // closes.
  main_->AddCombinationNode(a.place);
  close();
}

void Tfzhgssj::btnfanhuiClick() { close(); }

// Runs when the dialog finishes, so the name is cleared, the session is told, and both editors
// close with the designer.
void Tfzhgssj::done(int r) {
  Edit1->clear();
  main_->Session().CloseDesigner();
  if (pictureEditor) pictureEditor->close();
  if (remarkEditor) remarkEditor->close();
  FormShell::done(r);
}

// ---------------------------------------------------------------- the change window

Tf_xgb::Tf_xgb(TjsForm1* main) : StepGridWindow("f_xgb", QStringLiteral("修改组合公式"), main) {
  Editxg = new QLineEdit(this);
  Editxg->setObjectName(QStringLiteral("Editxg"));
  NameField = Editxg;
  bt_qd = Button(QStringLiteral("确定"), "bt_qd", this);
  bt_qx = Button(QStringLiteral("取消"), "bt_qx", this);
  connect(bt_qd, &QPushButton::clicked, this, [this] { bt_qdClick(); });
  connect(bt_qx, &QPushButton::clicked, this, [this] { bt_qxClick(); });
}

// Must run before the window is shown: it fills the name, swaps in the new name list, removes the
// old combos so `Reload` builds them with that list, clears the previous result and selects row 0.
void Tf_xgb::Start(const ChangeStart& start) {
  Editxg->setText(text::ToQ(start.name));
  names_ = start.names;
  for (int r = DBGrid1->rowCount() - 1; r >= 0; --r) DBGrid1->removeCellWidget(r, 0);
  DBGrid1->setRowCount(0);
  confirmed = {};
  Reload(0);
}

void Tf_xgb::showEvent(QShowEvent* e) {
  PlaceOverMain();
  bt_qd->setGeometry(width() - 200, height() - 40, 90, 28);
  bt_qx->setGeometry(width() - 100, height() - 40, 90, 28);
  FormShell::showEvent(e);
}

void Tf_xgb::bt_qdClick() {
  const ChangeConfirm a = main_->Session().ConfirmChange(text::FromQ(Editxg->text()));
  if (a.clearName) Editxg->clear();
  if (a.outcome != ChangeConfirm::kConfirmed) return ui::Notice(this, text::ToQ(a.message));
  // Kept so the code that opened this window can read the confirmed change after `accept`.
  confirmed = a;
  if (pictureEditor) pictureEditor->close();
  if (remarkEditor) remarkEditor->close();
  accept();
}

void Tf_xgb::bt_qxClick() {
  if (pictureEditor) pictureEditor->close();
  if (remarkEditor) remarkEditor->close();
  reject();
}

// ---------------------------------------------------------------- the combination-formula window

Tfzhgs::Tfzhgs(TjsForm1* main) : FormShell("fzhgs", QString(), main), main_(main) {
  // A title bar with no system buttons, so the window cannot be closed from its frame.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  resize(1180, 640);
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ButtonArea = new QWidget;
  ScrollBox1->setWidget(ButtonArea);
  Label1 = new QLabel(QStringLiteral("公式参数输入区"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  // Column 0 holds names and column 1 values; row 0 is the formula row, and rows from 1 take typed
  // values.
  sggongshi = new QTableWidget(kGridRows, 2, this);
  sggongshi->setObjectName(QStringLiteral("sggongshi"));
  sggongshi->horizontalHeader()->hide();
  sggongshi->verticalHeader()->hide();
  for (int r = 0; r < kGridRows; ++r) sggongshi->setRowHeight(r, 25);
  // 670 wide, column 1 600 of it: the names take what is left.
  sggongshi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sggongshi->horizontalHeader()->setStretchLastSection(true);
  sggongshi->setColumnWidth(0, 66);
  Button1 = Button(QStringLiteral("计算"), "Button1", this);
  Button4 = Button(QStringLiteral("保存"), "Button4", this);
  Button2 = Button(QStringLiteral("返回"), "Button2", this);
  ScrollBox2 = new QScrollArea(this);
  ScrollBox2->setObjectName(QStringLiteral("ScrollBox2"));
  DBImage1 = new PictureBox;
  DBImage1->setObjectName(QStringLiteral("DBImage1"));
  DBImage1->setToolTip(QStringLiteral("双击图片即可放大图片"));
  DBImage1->SetStretch(true);
  // Lets `eventFilter` see double-clicks on the picture.
  DBImage1->installEventFilter(this);
  ScrollBox2->setWidget(DBImage1);
  ScrollBox2->setWidgetResizable(true);
  DBMemo1 = new QPlainTextEdit(this);
  DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
  DBMemo1->setReadOnly(true);
  DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void Tfzhgs::LayoutWindow() {
  const int h = height();
  ScrollBox1->setGeometry(8, 8, 240, h - 16);
  Label1->setGeometry(260, 8, 300, 22);
  // Tall enough for all `kGridRows` rows at 25 pixels plus a small border, unless the window is
  // too short.
  sggongshi->setGeometry(260, 34, 670, std::min(h - 90, kGridRows * 25 + 4));
  // The names' column shows the caption "计算公式:" whole; the values take
  // the rest (600 at the design font).
  const int names = std::max(sggongshi->viewport()->width() - 600,
                             sggongshi->fontMetrics().horizontalAdvance(QStringLiteral("计算公式:")) + 12);
  sggongshi->setColumnWidth(0, names);
  Button1->setGeometry(260, h - 44, 90, 30);
  Button4->setGeometry(360, h - 44, 90, 30);
  Button2->setGeometry(460, h - 44, 90, 30);
  // At height 640 the picture box and the memo are each 308 high, the memo starting at y 324.
  // While enlarged, the picture keeps the geometry set by the double-click.
  const int memoLeft = 940, memoWidth = std::max(100, width() - memoLeft - 8);
  // The picture box over the memo, at the top of the window; the memo below.
  if (!enlarged_) ScrollBox2->setGeometry(memoLeft, 8, memoWidth, (h - 24) / 2);
  DBMemo1->setGeometry(memoLeft, 16 + (h - 24) / 2, memoWidth, (h - 24) / 2);
}

void Tfzhgs::resizeEvent(QResizeEvent* e) {
  FormShell::resizeEvent(e);
  LayoutWindow();
}

// There are no system buttons: Escape does not close the window either.
void Tfzhgs::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) return;
  FormShell::keyPressEvent(e);
}

bool Tfzhgs::Prepare() {
  // Deletes the previous combination's step buttons, so `Prepare` can run again on the same
  // window.
  for (QPushButton* b : stepButtons) delete b;
  stepButtons.clear();
  enlarged_ = false;
  sggongshi->clearContents();
  try {
    // May throw; the catch below then shows the session's current state instead.
    const CombinationView& v = main_->Session().OpenCombination();
    for (std::size_t i = 0; i < v.buttons.size(); ++i) {
      auto* b = new QPushButton(ButtonArea);
      b->setObjectName(QStringLiteral("buttonft%1").arg(i));
      // Captions wrap: a label inside the button.
      auto* caption = new QLabel(text::ToQ(v.buttons[i]), b);
      caption->setWordWrap(true);
      caption->setAlignment(Qt::AlignCenter);
      // Clicks pass through the caption label to the button beneath it.
      caption->setAttribute(Qt::WA_TransparentForMouseEvents);
      caption->setGeometry(4, 2, 192, 36);
      b->setAccessibleName(text::ToQ(v.buttons[i]));
      // Buttons stack 60 pixels apart from y 50: three buttons sit at 50, 110 and 170, and the
      // area below is 240 high.
      b->setGeometry(16, 60 * static_cast<int>(i) + 50, 200, 40);
      connect(b, &QPushButton::clicked, this, [this, i] { StepButtonClick(static_cast<int>(i)); });
      stepButtons.push_back(b);
    }
    ButtonArea->setMinimumSize(220, 60 * static_cast<int>(v.buttons.size()) + 60);
    ButtonArea->resize(220, 60 * static_cast<int>(v.buttons.size()) + 60);
    Show(v);
  } catch (const std::exception& e) {
    // The window opens without steps and says in its remark area why;
    // 返回 closes it.
    Show(main_->Session().Combination());
    DBMemo1->setPlainText(QStringLiteral("组合公式的步骤表不能打开：\n") + QString::fromStdString(e.what()));
    DBMemo1->show();
    LayoutWindow();
    // Returns false on failure, so the caller knows the window has no steps.
    return false;
  }
  LayoutWindow();
  return true;
}

void Tfzhgs::Show(const CombinationView& v) {
  // Only indices present in both lists are set; other buttons keep their previous state.
  for (std::size_t i = 0; i < stepButtons.size() && i < v.enabled.size(); ++i) stepButtons[i]->setEnabled(v.enabled[i]);
  for (int r = 0; r < kGridRows; ++r)
    for (int c = 0; c < 2; ++c) {
      QTableWidgetItem* item = sggongshi->item(r, c);
      if (!item) sggongshi->setItem(r, c, item = new QTableWidgetItem);
      // `grid` is indexed column first, then row.
      item->setText(text::ToQ(v.grid[c][r]));
      // Names and the formula row are read only; values are typed.
      const bool typed = c == 1 && r >= 1 && r <= v.variableCount;
      item->setFlags(typed ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                           : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
  Button1->setEnabled(v.calculateEnabled);
  DBMemo1->setPlainText(text::ToQ(v.remark));
  DBMemo1->setVisible(v.memoShown);
  DBImage1->SetPicture(ImageOf(v.picture));
  ScrollBox2->setVisible(v.pictureShown);
  if (v.variableCount > 0) {
    // Focus goes to the first value cell when there is something to type.
    sggongshi->setCurrentCell(1, 1);
    sggongshi->setFocus();
  }
}

void Tfzhgs::StepButtonClick(int index) { Show(main_->Session().ShowCombinationStep(index)); }

void Tfzhgs::Button1Click() {
  // A value being typed goes into its cell first.
  sggongshi->setCurrentIndex(QModelIndex());
  const CombinationView& v = main_->Session().Combination();
  std::vector<std::string> values;
  // Values are read in row order 1 to `variableCount`; a row without an item sends an empty
  // string.
  for (int r = 1; r <= v.variableCount; ++r) {
    const QTableWidgetItem* item = sggongshi->item(r, 1);
    values.push_back(item ? text::FromQ(item->text()) : std::string());
  }
  const CombinationCalculation c = main_->Session().CalculateCombinationStep(values);
  // A failure shows as an error; not done shows the session's message if it has one; only a
  // finished calculation redraws the window.
  if (c.failure) {
    ui::ShowError(QString::fromStdString(c.failure->what()));
    return;
  }
  if (!c.done) {
    if (!c.message.empty()) ui::Notice(this, text::ToQ(c.message));
    return;
  }
  Show(main_->Session().Combination());
}

void Tfzhgs::Button4Click() {
  // The message and the error are checked separately, so both can be shown for one save.
  const RecordSave r = main_->Session().SaveCombinationStep();
  if (!r.message.empty()) ui::MessageBox(this, text::ToQ(r.caption), text::ToQ(r.message), ui::Buttons::Ok);
  if (!r.error.empty()) ui::ShowError(QString::fromStdString(r.error));
}

void Tfzhgs::Button2Click() {
  // The only way out of the window: it drops the step buttons and the grid, tells the session and
  // the main window, then accepts.
  for (QPushButton* b : stepButtons) delete b;
  stepButtons.clear();
  sggongshi->clearContents();
  main_->Session().CloseCombination();
  main_->EndCombination();
  accept();
}

void Tfzhgs::DBImage1DblClick() {
  // The enlarged picture spans from the step list's left edge to the memo's right edge at the step
  // list's height; a second double-click restores it through `LayoutWindow`.
  enlarged_ = !enlarged_;
  if (enlarged_) {
    ScrollBox2->setGeometry(ScrollBox1->x(), ScrollBox1->y(), DBMemo1->x() + DBMemo1->width() - ScrollBox1->x(),
                            ScrollBox1->height());
    DBImage1->setToolTip(QStringLiteral("双击图片即可还原图片"));
  } else {
    LayoutWindow();
    DBImage1->setToolTip(QStringLiteral("双击图片即可放大图片"));
  }
  // Raised so the picture sits above the grid, buttons and memo it may cover.
  ScrollBox2->raise();
}

bool Tfzhgs::eventFilter(QObject* watched, QEvent* e) {
  // The double-click is consumed so the picture box does not handle it as well.
  if (watched == DBImage1 && e->type() == QEvent::MouseButtonDblClick) {
    DBImage1DblClick();
    return true;
  }
  return FormShell::eventFilter(watched, e);
}

}  // namespace calvex
