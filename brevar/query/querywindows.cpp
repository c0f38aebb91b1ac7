/*
 * Builds the four query windows by hand with fixed geometry and wires their buttons to handlers
 * that read the widgets, ask the shared QuerySession and show its answer through Say. The find and
 * search dialogs reach the main window's grid through a DataGrid: at each press they fetch the
 * table through its function, hand it to the session, then refresh the model and move the grid's
 * current cell. The result window takes the session's result text each time it is shown and saves
 * it with its title and today's date. The result list loads the session's saved records into a
 * table and keeps a copy in records_ to fill the lower text box; it also edits, stores, opens and
 * prints the list text in the middle box. Most clicks run inside ui::Guarded, and the show
 * handlers run only on non-spontaneous show events, so a window the system restores from minimised
 * is not reset.
 */
#include "brevar/query/querywindows.h"

#include <QCloseEvent>
#include <QPrinter>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QShowEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/print/print.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace brevar::query {

namespace {

// The Chinese captions in this source are UTF-8, so every literal shown to the user passes through
// here.
QString U(const char* s) { return QString::fromUtf8(s); }

// A height of zero or less leaves the face's default size, so SongFont() only names the face.
QFont SongFont(int pixelHeight = 0) {
  QFont f(U("宋体"));
  if (pixelHeight > 0) f.setPixelSize(pixelHeight);
  return f;
}

// The font of the boxes that show result texts: their columns are padded
// by byte counts, which line up only where a Chinese character is exactly
// two Latin ones wide, as in the fixed-pitch Song face.
QFont ResultFont(int pixelHeight) {
  QFont f(U("新宋体"));
  f.setPixelSize(pixelHeight);
  return f;
}

template <class W>
W* Named(W* w, const char* name) {
  // The object names repeat the member names, so the widgets can be found with findChild by the
  // same names.
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The parent takes ownership, so Qt deletes the button with its dialog.
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  return Named(new QPushButton(U(caption), parent), name);
}

// A box with the message's text and caption; nothing for None.
void Say(QWidget* parent, QueryMessage m) {
  // None is the answer for success, so handlers can pass any session answer here without checking
  // it; IsWarning chooses between a warning box and a notice.
  if (m == QueryMessage::None) return;
  if (IsWarning(m)) ui::Warning(parent, text::ToQ(MessageText(m)));
  else ui::Notice(parent, text::ToQ(MessageText(m)));
}

// Small dialogs: on top, closed only by their own buttons.
constexpr Qt::WindowFlags kToolDialog =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
// Result windows: on top, with the usual frame.
constexpr Qt::WindowFlags kResultWindow = Qt::Window | Qt::WindowStaysOnTopHint;

void Centre(QWidget* w) {
  // Places the window's centre on the centre of its screen's available area. For example, a
  // 686×590 window on an available area of 1920×1040 at the origin is moved to (959−342, 519−294)
  // = (617, 225). It needs the final size, so the constructors call it after resize.
  if (QScreen* s = w->screen()) w->move(s->availableGeometry().center() - w->rect().center());
}

}  // namespace

// There is no trailing line break, and an empty vector gives an empty string.
QString LinesToText(const std::vector<std::string>& lines) {
  QStringList out;
  for (const auto& l : lines) out << text::ToQ(l);
  return out.join('\n');
}

// ---------------------------------------------------------------------------
// 数据查询

Tfrm_find::Tfrm_find(QWidget* owner, QuerySession& session, DataGrid grid)
    : QDialog(owner, kToolDialog), session_(session), grid_(std::move(grid)) {
  setObjectName("frm_find");
  setProperty("formClass", "Tfrm_find");
  setWindowTitle(U("数据查询"));
  setFont(SongFont(12));
  // The dialog does not block, so the main window's grid stays usable while it is open.
  setModal(false);
  resize(450, 123);
  ComboBox1 = Named(new QComboBox(this), "ComboBox1");
  ComboBox1->setEditable(true);
  // Typed text is never added to the list, so the items stay the table's field names.
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComboBox1->setGeometry(24, 24, 201, 22);
  ComboBox2 = Named(new QComboBox(this), "ComboBox2");
  ComboBox2->setEditable(true);
  ComboBox2->setInsertPolicy(QComboBox::NoInsert);
  // The empty item lets the operator be left blank; the session judges what it means.
  ComboBox2->addItems({"=", ">=", "<=", ">", "<", ""});
  ComboBox2->setGeometry(240, 24, 57, 22);
  ComboBox2->setCurrentText("=");
  Edit1 = Named(new QLineEdit(this), "Edit1");
  Edit1->setGeometry(304, 24, 121, 22);
  BitBtn3 = Button(this, "BitBtn3", "查询");
  BitBtn4 = Button(this, "BitBtn4", "撤销查询");
  BitBtn5 = Button(this, "BitBtn5", "退出");
  BitBtn3->setGeometry(96, 72, 89, 28);
  BitBtn4->setGeometry(200, 72, 89, 28);
  BitBtn5->setGeometry(304, 72, 89, 28);
  setTabOrder(ComboBox1, ComboBox2);
  setTabOrder(ComboBox2, Edit1);
  setTabOrder(Edit1, BitBtn3);
  setTabOrder(BitBtn3, BitBtn4);
  setTabOrder(BitBtn4, BitBtn5);
  // The selected field index follows a choice from the list; typed text
  // that names no item makes it -1, while a typed name of an item leaves
  // the last choice (the quoting follows the field last chosen).
  connect(ComboBox1, &QComboBox::activated, this, [this](int i) { ComboBox1Change(i); });
  connect(ComboBox1, &QComboBox::editTextChanged, this, [this](const QString& t) {
    if (ComboBox1->findText(t, Qt::MatchExactly) < 0) ComboBox1Change(-1);
  });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { ui::Guarded([this] { BitBtn3Click(); }); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { ui::Guarded([this] { BitBtn4Click(); }); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
}

void Tfrm_find::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Each show made by the program rebuilds the field list from the table shown at that moment, so
  // the choices follow a topic loaded since the last opening.
  if (!e->spontaneous()) FormShow();
}

void Tfrm_find::closeEvent(QCloseEvent* e) {
  // Runs before the base handler, so any filter is lifted while the dialog is still closing,
  // whichever way it was closed.
  FormClose();
  QDialog::closeEvent(e);
}

void Tfrm_find::FormShow() {
  // Without the blocker, clearing the edit text would fire editTextChanged and call
  // ChooseField(-1) during the rebuild.
  const QSignalBlocker block(ComboBox1);
  ComboBox1->clear();
  ComboBox1->setEditText({});
  Edit1->clear();
  for (const auto& name : QuerySession::FieldNames(grid_.table ? grid_.table() : nullptr))
    ComboBox1->addItem(text::ToQ(name));
  // Adding the first item to an empty combo box makes it current and fills the edit text with its
  // name, so the text is cleared again after the loop.
  ComboBox1->setEditText({});
}

void Tfrm_find::ComboBox1Change(int index) { session_.ChooseField(index); }

// After the model is reloaded, the grid's current cell goes to row 0, in the first column that is
// not hidden.
void Tfrm_find::Refresh() {
  if (grid_.model) grid_.model->refresh();
  if (grid_.grid && grid_.model && grid_.model->rowCount() > 0) {
    int col = 0;
    while (col < grid_.model->columnCount() - 1 && grid_.grid->isColumnHidden(col)) ++col;
    grid_.grid->setCurrentIndex(grid_.model->index(0, col));
  }
}

void Tfrm_find::BitBtn3Click() {
  dataset::MemoryTable* table = grid_.table ? grid_.table() : nullptr;
  const QueryMessage m = session_.ApplyCondition(table, text::FromQ(ComboBox1->currentText()),
                                                 text::FromQ(ComboBox2->currentText()), text::FromQ(Edit1->text()));
  // The grid is refreshed only on success; on any other answer it keeps its rows and position
  // while the message is shown.
  if (m == QueryMessage::None) Refresh();
  Say(this, m);
}

void Tfrm_find::BitBtn4Click() {
  // The grid is refreshed even when no condition was in force.
  QuerySession::RemoveCondition(grid_.table ? grid_.table() : nullptr);
  Refresh();
}

void Tfrm_find::BitBtn5Click() { close(); }

void Tfrm_find::FormClose() {
  dataset::MemoryTable* table = grid_.table ? grid_.table() : nullptr;
  // Closing with no filter in force leaves the grid and its current cell as they were.
  if (table && table->filtered()) {
    QuerySession::RemoveCondition(table);
    Refresh();
  }
}

// ---------------------------------------------------------------------------
// 数据搜索

Tfrm_search::Tfrm_search(QWidget* owner, QuerySession& session, DataGrid grid)
    : QDialog(owner, kToolDialog), session_(session), grid_(std::move(grid)) {
  setObjectName("frm_search");
  setProperty("formClass", "Tfrm_search");
  setWindowTitle(U("数据搜索"));
  setFont(SongFont(16));
  setModal(false);
  resize(338, 155);
  Label2 = Named(new QLabel(U("请输入搜索字符"), this), "Label2");
  Label2->setGeometry(24, 16, 201, 22);
  Edit1 = Named(new QLineEdit(this), "Edit1");
  Edit1->setGeometry(24, 48, 201, 26);
  BitBtn1 = Button(this, "BitBtn1", "搜索");
  BitBtn2 = Button(this, "BitBtn2", "下一个");
  BitBtn3 = Button(this, "BitBtn3", "退出");
  BitBtn1->setGeometry(240, 16, 81, 30);
  BitBtn2->setGeometry(240, 56, 81, 30);
  BitBtn3->setGeometry(240, 108, 81, 30);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { ui::Guarded([this] { BitBtn1Click(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { ui::Guarded([this] { BitBtn2Click(); }); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
}

void Tfrm_search::ShowResult(const SearchResult& r) {
  // A negative row leaves the grid untouched.
  if (!grid_.grid || !grid_.model || r.row < 0) return;
  // When the text is not found, the current column is kept; with no current index, column −1
  // becomes 0.
  const int column = r.found() ? r.field : std::max(0, grid_.grid->currentIndex().column());
  grid_.grid->setCurrentIndex(grid_.model->index(r.row, column));
  // Focus moves to the grid only on a hit, so after a miss the dialog keeps the keyboard for a new
  // search text.
  if (r.found()) grid_.grid->setFocus();
}

void Tfrm_search::BitBtn1Click() {
  dataset::MemoryTable* table = grid_.table ? grid_.table() : nullptr;
  // With no table yet, the press does nothing and shows no message.
  if (!table) return;
  const SearchResult r = session_.Search(*table, text::FromQ(Edit1->text()));
  ShowResult(r);
  // The message comes after ShowResult, so any move of the grid is already visible behind the box.
  if (!r.found()) Say(this, QueryMessage::NothingFound);
}

void Tfrm_search::BitBtn2Click() {
  dataset::MemoryTable* table = grid_.table ? grid_.table() : nullptr;
  if (!table) return;
  const QModelIndex current = grid_.grid ? grid_.grid->currentIndex() : QModelIndex();
  // The search continues from the current row, or from row 0 when there is no valid current index.
  // Unlike "搜索", a miss here shows no message.
  const SearchResult r = session_.SearchNext(*table, text::FromQ(Edit1->text()), current.isValid() ? current.row() : 0);
  ShowResult(r);
}

void Tfrm_search::BitBtn3Click() { close(); }

// ---------------------------------------------------------------------------
// 查询结果: the result window

Tfrm_cxjg::Tfrm_cxjg(QWidget* owner, QuerySession& session, std::function<std::string()> title)
    : QDialog(owner, kResultWindow), session_(session), title_(std::move(title)) {
  setObjectName("frm_cxjg");
  setProperty("formClass", "Tfrm_cxjg");
  setWindowTitle(U("查询结果"));
  setModal(false);
  resize(686, 590);
  // The left column holds the 88-pixel header above the text box, which takes the rest of the
  // height; the right column is the 110-pixel button panel with its buttons placed at fixed
  // positions.
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  auto* left = new QWidget(this);
  auto* v = new QVBoxLayout(left);
  v->setContentsMargins(0, 0, 0, 0);
  Panel3 = Named(new QWidget(left), "Panel3");
  Panel3->setFixedHeight(88);
  Label1 = Named(new QLabel(U("查询结果"), Panel3), "Label1");
  Label1->setFont(SongFont(29));
  Label1->setStyleSheet("color: blue");
  Label1->setGeometry(16, 4, 200, 40);
  Label2 = Named(new QLabel(U("数据主题："), Panel3), "Label2");
  Label2->setGeometry(16, 56, 80, 22);
  E_zt = Named(new QLineEdit(Panel3), "E_zt");
  E_zt->setGeometry(96, 54, 450, 24);
  Memo1 = Named(new QPlainTextEdit(left), "Memo1");
  Memo1->setFont(ResultFont(16));
  // Lines are never wrapped, so each padded result row stays on one screen line and is reached
  // with the horizontal scroll bar.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  v->addWidget(Panel3);
  v->addWidget(Memo1, 1);
  Panel2 = Named(new QWidget(this), "Panel2");
  Panel2->setFixedWidth(110);
  BitBtn1 = Button(Panel2, "BitBtn1", "保存");
  BitBtn2 = Button(Panel2, "BitBtn2", "清除");
  BitBtn3 = Button(Panel2, "BitBtn3", "退出");
  BitBtn1->setGeometry(12, 100, 86, 30);
  BitBtn2->setGeometry(12, 150, 86, 30);
  BitBtn3->setGeometry(12, 200, 86, 30);
  h->addWidget(left, 1);
  h->addWidget(Panel2);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { ui::Guarded([this] { BitBtn1Click(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  Centre(this);
}

void Tfrm_cxjg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) FormShow();
}

void Tfrm_cxjg::FormShow() {
  // An empty title function gives an empty title box rather than a call on nothing.
  E_zt->setText(text::ToQ(title_ ? title_() : std::string()));
  // Each show replaces the box with the session's result, so text left from an earlier showing is
  // lost.
  Memo1->setPlainText(text::ToQ(session_.TakeResult()));
}

void Tfrm_cxjg::BitBtn1Click() {
  // Line breaks become "\r\n" before the text reaches the session, together with the edited title
  // and today's date.
  Say(this, session_.SaveResult(text::FromQ(E_zt->text()), text::FromQ(Memo1->toPlainText().replace('\n', "\r\n")),
                                paradox::DateTime::Today()));
}

void Tfrm_cxjg::BitBtn2Click() { Memo1->clear(); }

void Tfrm_cxjg::BitBtn3Click() { close(); }

// ---------------------------------------------------------------------------
// 查询结果: the result list

Tfrmcxls::Tfrmcxls(QWidget* owner, QuerySession& session) : QDialog(owner, kResultWindow), session_(session) {
  setObjectName("frmcxls");
  setProperty("formClass", "Tfrmcxls");
  setWindowTitle(U("查询结果"));
  setModal(false);
  resize(976, 618);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(4, 4, 4, 4);

  auto* left = new QWidget(this);
  auto* lv = new QVBoxLayout(left);
  lv->setContentsMargins(0, 0, 0, 0);
  // The grid starts with no rows and three read-only columns, and selects whole rows one at a
  // time; LoadRecords fills it.
  DBGrid1 = Named(new QTableWidget(0, 3, left), "DBGrid1");
  DBGrid1->setHorizontalHeaderLabels({U("查询主题"), U("查询条件"), U("查询日期")});
  DBGrid1->setColumnWidth(0, 125);
  DBGrid1->setColumnWidth(1, 191);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* bar = new QWidget(left);
  auto* bh = new QHBoxLayout(bar);
  bh->setContentsMargins(0, 0, 0, 0);
  BitBtn3 = Button(bar, "BitBtn3", "删除");
  BitBtn4 = Button(bar, "BitBtn4", "清空");
  bh->addWidget(BitBtn3);
  bh->addWidget(BitBtn4);
  bh->addStretch(1);
  DBMemo1 = Named(new QPlainTextEdit(left), "DBMemo1");
  DBMemo1->setReadOnly(true);
  DBMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  DBMemo1->setFont(ResultFont(12));
  lv->addWidget(DBGrid1, 1);
  lv->addWidget(bar);
  lv->addWidget(DBMemo1, 1);

  auto* middle = new QWidget(this);
  middle->setFixedWidth(392);
  auto* mh = new QHBoxLayout(middle);
  mh->setContentsMargins(0, 0, 0, 0);
  BitBtn2 = Button(middle, "BitBtn2", "导入");
  Memo1 = Named(new QPlainTextEdit(middle), "Memo1");
  Memo1->setFixedWidth(311);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setFont(ResultFont(12));
  mh->addWidget(BitBtn2, 0, Qt::AlignVCenter);
  mh->addWidget(Memo1);

  auto* right = new QWidget(this);
  right->setFixedWidth(96);
  auto* rv = new QVBoxLayout(right);
  BitBtn1 = Button(right, "BitBtn1", "打开");
  BitBtn9 = Button(right, "BitBtn9", "保存");
  BitBtn10 = Button(right, "BitBtn10", "另存为");
  BitBtn11 = Button(right, "BitBtn11", "清空");
  BitBtn12 = Button(right, "BitBtn12", "打印");
  BitBtn13 = Button(right, "BitBtn13", "退出");
  for (QPushButton* b : {BitBtn1, BitBtn9, BitBtn10, BitBtn11, BitBtn12}) rv->addWidget(b);
  rv->addStretch(1);
  rv->addWidget(BitBtn13);

  h->addWidget(left, 1);
  h->addWidget(middle);
  h->addWidget(right);

  // Both dialogs offer the same two filters, and "rst" is added to a typed name that has no
  // suffix.
  const QStringList filters = {"*.rst (*.rst)", "*.txt (*.txt)"};
  OpenDialog1 = Named(new QFileDialog(this), "OpenDialog1");
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setNameFilters(filters);
  OpenDialog1->setDefaultSuffix("rst");
  SaveDialog1 = Named(new QFileDialog(this), "SaveDialog1");
  SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setFileMode(QFileDialog::AnyFile);
  SaveDialog1->setNameFilters(filters);
  SaveDialog1->setDefaultSuffix("rst");  // the overwrite question is the dialog's own

  // Moving to another row shows that record's result text in the lower box.
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { ShowCurrentRecord(); });
  // Connects a button to a member handler run inside ui::Guarded; the member pointer is captured
  // by value for each button.
  auto guarded = [this](QPushButton* b, void (Tfrmcxls::*handler)()) {
    connect(b, &QPushButton::clicked, this, [this, handler] { ui::Guarded([this, handler] { (this->*handler)(); }); });
  };
  guarded(BitBtn2, &Tfrmcxls::BitBtn2Click);
  guarded(BitBtn1, &Tfrmcxls::BitBtn1Click);
  guarded(BitBtn9, &Tfrmcxls::BitBtn9Click);
  guarded(BitBtn10, &Tfrmcxls::BitBtn10Click);
  guarded(BitBtn11, &Tfrmcxls::BitBtn11Click);
  guarded(BitBtn12, &Tfrmcxls::BitBtn12Click);
  guarded(BitBtn3, &Tfrmcxls::BitBtn3Click);
  guarded(BitBtn4, &Tfrmcxls::BitBtn4Click);
  guarded(BitBtn13, &Tfrmcxls::BitBtn13Click);
  Centre(this);
}

void Tfrmcxls::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Unlike the other windows, the show handler here is guarded as well, since it reads files.
  if (!e->spontaneous()) ui::Guarded([this] { FormShow(); });
}

void Tfrmcxls::FormShow() {
  const QString start = QString::fromStdString(session_.appFolder().string());
  OpenDialog1->setDirectory(start);
  SaveDialog1->setDirectory(start);
  // The list text is read again from the list file on every show, so unsaved edits from the last
  // opening are dropped.
  Memo1->setPlainText(LinesToText(QuerySession::ReadLines(session_.ListFilePath())));
  LoadRecords(0);
}

void Tfrmcxls::LoadRecords(int current) {
  records_ = session_.ListResults();
  // The blocker keeps the row changes made while refilling from each calling ShowCurrentRecord,
  // which then runs once at the end.
  const QSignalBlocker block(DBGrid1->selectionModel());
  DBGrid1->setRowCount(static_cast<int>(records_.size()));
  for (int r = 0; r < static_cast<int>(records_.size()); ++r) {
    const ResultRecord& rec = records_[static_cast<size_t>(r)];
    DBGrid1->setItem(r, 0, new QTableWidgetItem(text::ToQ(rec.topic)));
    DBGrid1->setItem(r, 1, new QTableWidgetItem(text::ToQ(rec.condition)));
    DBGrid1->setItem(r, 2, new QTableWidgetItem(text::ToQ(rec.date)));
  }
  if (!records_.empty())
    DBGrid1->setCurrentCell(std::clamp(current, 0, static_cast<int>(records_.size()) - 1), 0);
  ShowCurrentRecord();
}

void Tfrmcxls::ShowCurrentRecord() {
  const int row = DBGrid1->currentRow();
  if (row >= 0 && row < static_cast<int>(records_.size()))
    DBMemo1->setPlainText(text::ToQ(records_[static_cast<size_t>(row)].result));
  else
    DBMemo1->clear();
}

QStringList Tfrmcxls::Lines() const {
  const QString t = Memo1->toPlainText();
  // Empty text gives no lines rather than one empty line.
  if (t.isEmpty()) return {};
  QStringList lines = t.split('\n');
  // Only one trailing empty line is dropped: "a\nb\n" gives a and b, while "a\n\n" gives a and an
  // empty line.
  if (lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Appends the session's import of the current record's result to the list text; with no current
// row it imports from an empty string.
void Tfrmcxls::BitBtn2Click() {
  QStringList lines = Lines();
  const int row = DBGrid1->currentRow();
  const std::string result =
      row >= 0 && row < static_cast<int>(records_.size()) ? records_[static_cast<size_t>(row)].result : std::string();
  for (const auto& l : QuerySession::ImportLines(result)) lines << text::ToQ(l);
  Memo1->setPlainText(lines.join('\n'));
}

void Tfrmcxls::BitBtn1Click() {
  // A cancelled dialog, or one with no file chosen, leaves the list text unchanged.
  if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) return;
  const std::filesystem::path file(OpenDialog1->selectedFiles().first().toStdString());
  Memo1->setPlainText(LinesToText(QuerySession::ReadLines(file)));
}

namespace {
std::vector<std::string> ToGbkLines(const QStringList& lines) {
  std::vector<std::string> out;
  for (const QString& l : lines) out.push_back(text::FromQ(l));
  return out;
}
}  // namespace

// Writes to the same list file that FormShow reads, so the saved text comes back at the next
// opening.
void Tfrmcxls::BitBtn9Click() { QuerySession::WriteLines(session_.ListFilePath(), ToGbkLines(Lines())); }

void Tfrmcxls::BitBtn10Click() {
  if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty()) return;
  const std::filesystem::path file(SaveDialog1->selectedFiles().first().toStdString());
  QuerySession::WriteLines(file, ToGbkLines(Lines()));
}

void Tfrmcxls::BitBtn11Click() { Memo1->clear(); }

void Tfrmcxls::BitBtn12Click() {
  // The program's printer (the system's default at first), the print
  // dialog with its copies, then the lines as plain text in the text box's
  // font, one printed line per line, in one job named after the window.
  QPrinter& printer = print::ProgramPrinter(this, QString());
  int copies = 1;
  // AskPrint may change the copy count; a false answer ends the press with no message and no job.
  if (!print::AskPrint(this, printer, copies)) return;
  const print::Outcome o = print::PrintLines(printer, ToGbkLines(Lines()), Memo1->font(), windowTitle(), copies);
  // An empty list is only a notice, while any other failure is a warning; a successful print shows
  // nothing.
  if (o.status == print::Status::NothingToPrint) ui::Notice(this, o.message);
  else if (!o.ok()) ui::Warning(this, o.message);
}

void Tfrmcxls::BitBtn3Click() {
  // With no records there is nothing to delete, so no question is asked.
  if (records_.empty()) return;
  if (!ui::Ask(this, U("确认"), text::ToQ(DeleteQuestion()))) return;
  // With no current row, the first record is the one deleted.
  const int row = std::max(0, DBGrid1->currentRow());
  const QueryMessage m = session_.DeleteResult(row);
  // The reload asks for the same row, which is clamped to the new last row. For example, deleting
  // row 4 of 5 leaves the cursor on row 3 of 4.
  LoadRecords(row);
  Say(this, m);
}

void Tfrmcxls::BitBtn4Click() {
  if (!ui::Ask(this, U("确认"), text::ToQ(ClearQuestion()))) return;
  const QueryMessage m = session_.ClearResults();
  // After clearing, the reload asks for row 0; with no records left it only empties the grid and
  // the lower box.
  LoadRecords(0);
  Say(this, m);
}

void Tfrmcxls::BitBtn13Click() { close(); }

}  // namespace brevar::query
