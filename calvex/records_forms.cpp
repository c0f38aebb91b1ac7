/*
 * Builds the three record windows in code and ties their buttons to the session's record book,
 * which holds the rules; each handler reads the grid or memo, calls the book and shows its answer
 * in a message box. The history window's grid mirrors the book row by row through ShowRows, which
 * runs at each showing and after a deletion. A double click either fills and opens the detail
 * window or, while the book's collecting flag is set, adds the record to the collection. The
 * detail and collection windows are not kept as members but looked up by object name among the
 * main window's children at each use.
 */
#include "calvex/records_forms.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <cmath>

#include "platform/print/print.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace calvex {
namespace fs = std::filesystem;

namespace {

// Rounds half away from zero, as std::lround does, so 400·4.1/5 (328.0) gives 328 and 2.5 gives 3.
int Round(double v) { return static_cast<int>(std::lround(v)); }

// The button is parented to the form at creation and gets an object name for lookups; the caption
// is read as UTF-8, the name as Latin-1.
QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// Memo for the detail and collection windows: no wrapping and both scroll bars always shown, so
// long calculation lines scroll sideways instead of breaking.
QPlainTextEdit* NewMemo(QWidget* parent, const char* name) {
  auto* m = new QPlainTextEdit(parent);
  m->setObjectName(QString::fromLatin1(name));
  m->setLineWrapMode(QPlainTextEdit::NoWrap);
  m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return m;
}

// Buttons side by side in equal shares of the width, at one height.
void PlaceButtons(const std::vector<QPushButton*>& buttons, int width, int top) {
  // Each button is centred in its share; its width is its size hint raised to at least 90, capped
  // at the share less 8, and never below 40. For 1100 pixels and five buttons the share is 220, so
  // a button hinting 100 gets width 100 at x = 220k + 60.
  const int share = width / static_cast<int>(buttons.size());
  for (std::size_t k = 0; k < buttons.size(); ++k) {
    const int w = std::max(40, std::min(share - 8, std::max(90, buttons[k]->sizeHint().width())));
    buttons[k]->setGeometry(share * static_cast<int>(k) + (share - w) / 2, top, w, buttons[k]->sizeHint().height());
  }
}

// Joins with newlines and adds none at the end, so an empty list gives an empty memo.
QString MemoText(const std::vector<std::string>& lines) {
  QStringList q;
  for (const std::string& l : lines) q << text::ToQ(l);
  return q.join(QLatin1Char('\n'));
}

// An empty memo gives no lines; otherwise the text is split at every newline, so text ending in a
// newline yields a last empty line.
std::vector<std::string> MemoLines(const QPlainTextEdit* memo) {
  std::vector<std::string> lines;
  const QString all = memo->toPlainText();
  if (all.isEmpty()) return lines;
  for (const QString& l : all.split(QLatin1Char('\n'))) lines.push_back(text::FromQ(l));
  return lines;
}

// Null when the parent is not the main window form.
TjsForm1* MainOf(QWidget* parent) { return dynamic_cast<TjsForm1*>(parent); }

}  // namespace

// ---------------------------------------------------------------- Tfrmhis

Tfrmhis::Tfrmhis(QWidget* parent) : FormShell("frmhis", QStringLiteral("历史查询"), parent), main_(MainOf(parent)) {
  // One title row plus kMaxHistoryRecords record rows, so grid row r shows the book's row r.
  StringGrid1 = new QTableWidget(kMaxHistoryRecords + 1, 5, this);
  StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
  StringGrid1->horizontalHeader()->hide();
  StringGrid1->verticalHeader()->hide();
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGrid1->setToolTip(QStringLiteral("在浏览状态下双击可以浏览记录内容"));
  StringGrid1->setColumnWidth(4, 64);
  // Every cell gets an item up front, so ShowRows can set text on any cell directly.
  for (int r = 0; r <= kMaxHistoryRecords; ++r)
    for (int c = 0; c < 5; ++c) StringGrid1->setItem(r, c, new QTableWidgetItem);
  // Row 0 holds the titles and cannot be chosen, as a fixed row.
  QFont bold = StringGrid1->font();
  bold.setBold(true);
  for (int c = 0; c < 5; ++c) {
    QTableWidgetItem* title = StringGrid1->item(0, c);
    title->setFlags(Qt::NoItemFlags);
    title->setBackground(palette().button());
    title->setForeground(palette().buttonText());
    title->setFont(bold);
  }
  // Mouse tracking makes the viewport report moves with no button pressed; the filter passes them
  // to StringGrid1MouseMove for the hand pointer.
  StringGrid1->viewport()->setMouseTracking(true);
  StringGrid1->viewport()->installEventFilter(this);

  Button1 = NewButton(this, "Button1", "清除选中的记录");
  Button3 = NewButton(this, "Button3", "浏览状态");
  Button5 = NewButton(this, "Button5", "打印汇集状态");
  Button4 = NewButton(this, "Button4", "打 印");
  Button2 = NewButton(this, "Button2", "返    回");
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  // The clicked cell is dropped; the handler uses the grid's current row, which the press before
  // the double click has already set.
  connect(StringGrid1, &QTableWidget::cellDoubleClicked, this, [this] { StringGrid1DblClick(); });
  resize(680, 440);
  // Lays out the widgets once for the initial size; later sizes go through resizeEvent.
  FormResize();
}

// Each call goes through the main window to the session's record book, so the form keeps no record
// state of its own.
RecordBook& Tfrmhis::Book() { return main_->Session().Records(); }

Tfrmdetail* Tfrmhis::DetailWindow() {
  // Looked up anew at each call; findChild searches all descendants of the main window, and the
  // cast gives null if that name belongs to another type.
  return dynamic_cast<Tfrmdetail*>(main_->findChild<QWidget*>(QStringLiteral("frmdetail")));
}

TPtForm* Tfrmhis::CollectionWindow() {
  return dynamic_cast<TPtForm*>(main_->findChild<QWidget*>(QStringLiteral("PtForm")));
}

void Tfrmhis::showEvent(QShowEvent* e) {
  FormShell::showEvent(e);
  FormShow();
}

void Tfrmhis::resizeEvent(QResizeEvent* e) {
  FormShell::resizeEvent(e);
  FormResize();
}

// Only reads viewport mouse moves and always hands the event on to the base filter, so the grid's
// own handling is unchanged.
bool Tfrmhis::eventFilter(QObject* watched, QEvent* e) {
  if (watched == StringGrid1->viewport() && e->type() == QEvent::MouseMove)
    StringGrid1MouseMove(static_cast<QMouseEvent*>(e)->position().toPoint().x());
  return FormShell::eventFilter(watched, e);
}

// The grid takes the width less 4 pixels and four fifths of the height,
// its columns 30, 200, 200 and 120 parts of 550; the buttons sit at 4.1
// fifths of the height.
void Tfrmhis::FormResize() {
  // For 1100×400 the grid is 1096 wide and 320 high, column 1 is 400 wide (1100·200/550) and the
  // buttons sit at y 328. Column 4 keeps the 64 set in the constructor.
  const int W = width(), H = height();
  StringGrid1->setGeometry(2, 0, std::max(0, W - 4), Round(H * 4 / 5.0));
  const int parts[] = {30, 200, 200, 120};
  for (int c = 0; c < 4; ++c) StringGrid1->setColumnWidth(c, Round(W * parts[c] / 550.0));
  PlaceButtons({Button1, Button3, Button5, Button4, Button2}, W, Round(H * 4.1 / 5));
}

void Tfrmhis::FormShow() {
  const char* titles[] = {"序号", "表名", "条件", "查询日期", ""};
  for (int c = 0; c < 5; ++c) StringGrid1->item(0, c)->setText(QString::fromUtf8(titles[c]));
  // The returned text names records the book could not read and is empty when there were none; the
  // rows are drawn after this call.
  const std::string skipped = Book().ShowHistory();
  ShowRows();
  // Each showing enables Button3 and disables Button5, the pair of the browse state; the book's
  // collecting flag is not set here.
  Button3->setEnabled(true);
  Button5->setEnabled(false);
  // Selects the first record row so the buttons act on row 1 before any click.
  StringGrid1->setCurrentCell(1, 0);
  // The warning is queued on a zero timer so it appears once showEvent has returned and the window
  // is on screen; the message is captured by value.
  if (!skipped.empty())
    QTimer::singleShot(0, this, [this, message = text::ToQ(skipped)] {
      ui::MessageBox(this, QStringLiteral("历史查询"), message, ui::Buttons::Ok, ui::Icon::Warning);
    });
}

void Tfrmhis::ShowRows() {
  // Every record row is rewritten, also those past the last record, so a deletion that shifts rows
  // up leaves no stale text below.
  for (int r = 1; r <= kMaxHistoryRecords; ++r) {
    const HistoryRow row = Book().Row(r);
    const std::string* cells[] = {&row.number, &row.name, &row.formula, &row.date};
    for (int c = 0; c < 4; ++c) StringGrid1->item(r, c)->setText(text::ToQ(*cells[c]));
    // The fifth column holds no text.
    StringGrid1->item(r, 4)->setText(QString());
  }
}

// No current row (-1) and the title row 0 both map to 1, the first record row.
int Tfrmhis::CurrentRow() const { return std::max(1, StringGrid1->currentRow()); }

// Takes the column before the row, the reverse of QTableWidget::item; a missing item reads as
// empty text.
QString Tfrmhis::Cell(int column, int row) const {
  const QTableWidgetItem* item = StringGrid1->item(row, column);
  return item ? item->text() : QString();
}

void Tfrmhis::Button1Click() {
  const int r = CurrentRow();
  // The question names the record from column 1; on an empty row the name is blank and the
  // question still appears.
  if (ui::MessageBox(this, QStringLiteral("记录删除"),
                     QStringLiteral("确实要清除指定的历史记录") + Cell(1, r) + QStringLiteral("？"),
                     ui::Buttons::OkCancel, ui::Icon::Question) != ui::Answer::Ok)
    return;
  // The book decides whether the row could be deleted; the grid is redrawn only when it was, which
  // moves later rows up one place.
  if (Book().DeleteRow(r)) ShowRows();
}

void Tfrmhis::Button2Click() { close(); }

void Tfrmhis::Button3Click() {
  // Collect state: double clicks now gather records into the collection instead of browsing, and
  // Button5 leads back.
  Book().collecting = true;
  Button3->setEnabled(false);
  Button5->setEnabled(true);
}

void Tfrmhis::Button5Click() {
  Book().collecting = false;
  Button5->setEnabled(false);
  Button3->setEnabled(true);
}

// The collection window opens beside this modal window and stays usable
// with it: it becomes a window of its own owned by this one.
void Tfrmhis::Button4Click() {
  // Nothing opens while the book has no collection file, and no message is shown.
  if (!Book().CollectionExists()) return;
  TPtForm* pt = CollectionWindow();
  if (!pt) return;
  // Reparenting happens once; setParent hides the widget, which is why show follows. Adding
  // Qt::Window to the kept flags makes it a top-level window owned by the history window.
  if (pt->parentWidget() != this) pt->setParent(this, pt->windowFlags() | Qt::Window);
  pt->show();
  pt->raise();
  pt->activateWindow();
}

void Tfrmhis::StringGrid1DblClick() {
  const int r = CurrentRow();
  if (!Book().collecting) {
    Tfrmdetail* detail = DetailWindow();
    // Cleared before the lookup, so a record without details leaves the memo empty rather than
    // showing the last record browsed.
    detail->Memo1->clear();
    const DetailView v = Book().BrowseRow(r);
    if (!v.found) {
      ui::MessageBox(this, QStringLiteral("历史查询"), text::ToQ(v.message));
      return;
    }
    detail->Memo1->setPlainText(MemoText(v.lines));
    detail->setWindowTitle(text::ToQ(v.caption));
    // Modal: the handler returns only after the detail window closes.
    detail->exec();
    return;
  }
  // kStop returns silently, kNotOpened shows the book's message, and kAsk falls through to ask
  // with the book's message before collecting.
  const CollectStart start = Book().StartCollect(r);
  switch (start.outcome) {
    case CollectStart::kStop:
      return;
    case CollectStart::kNotOpened:
      ui::MessageBox(this, QStringLiteral("打印汇集"), text::ToQ(start.message));
      return;
    case CollectStart::kAsk:
      break;
  }
  if (ui::MessageBox(this, QStringLiteral("打印汇集"), text::ToQ(start.message), ui::Buttons::OkCancel,
                     ui::Icon::Question) != ui::Answer::Ok)
    return;
  const std::string done = Book().Collect(r);
  // Collect returns the closing message for the user, empty when there is none to show.
  if (!done.empty()) ui::MessageBox(this, QStringLiteral("打印汇集"), text::ToQ(done));
}

// Over the right end of the grid the pointer is a hand.
void Tfrmhis::StringGrid1MouseMove(int x) {
  // Pointer positions right of the grid's right edge less the fifth column's width and 30 more
  // pixels get the hand; anything left of it gets the arrow back.
  const int edge = StringGrid1->x() + StringGrid1->width() - StringGrid1->columnWidth(4) - 30;
  StringGrid1->viewport()->setCursor(x > edge ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// ---------------------------------------------------------------- Tfrmdetail

Tfrmdetail::Tfrmdetail(QWidget* parent) : FormShell("frmdetail", QString(), parent) {
  Memo1 = NewMemo(this, "Memo1");
  bitbtn1 = NewButton(this, "bitbtn1", "另存为");
  bitbtn2 = NewButton(this, "bitbtn2", "返  回");
  connect(bitbtn1, &QPushButton::clicked, this, [this] { bitbtn1Click(); });
  connect(bitbtn2, &QPushButton::clicked, this, [this] { bitbtn2Click(); });
  // The dialog itself asks no overwrite question because the name may still gain ".txt";
  // bitbtn1Click asks about the final path instead.
  askSaveName = [this] {
    return QFileDialog::getSaveFileName(this, QStringLiteral("另存为"), QString(),
                                        QStringLiteral("文本文件(*.txt);;各种文件(*.*)"), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
  };
  resize(520, 420);
  FormResize();
}

void Tfrmdetail::resizeEvent(QResizeEvent* e) {
  FormShell::resizeEvent(e);
  FormResize();
}

// The memo takes eight tenths of the height; the buttons sit 4 pixels
// below it.
void Tfrmdetail::FormResize() {
  const int W = width(), H = height();
  // For 500×400 the memo is 320 high and the buttons sit at y 324.
  Memo1->setGeometry(0, 0, W, Round(H * 8 / 10.0));
  PlaceButtons({bitbtn1, bitbtn2}, W, Memo1->height() + 4);
}

// 另存为: the memo's lines into the file chosen, ".txt" appended to a name
// without a point; an existing file only after the question.
void Tfrmdetail::bitbtn1Click() {
  const QString chosen = askSaveName();
  if (chosen.isEmpty()) return;
  // Gives the final name: "结果" becomes "结果.txt", while "out.log" keeps its extension.
  const fs::path file = SaveAsPath(fs::path(chosen.toStdString()));
  // Checked on the final path, so a name that gains ".txt" still gets the question when that file
  // exists.
  if (fs::exists(file)) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("警告"), QStringLiteral("该文件已经存在，要覆盖吗?"),
                    QMessageBox::Ok | QMessageBox::No, this);
    // Escape answers No, so closing the question never overwrites.
    box.setEscapeButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Ok) return;
  }
  // Every memo line goes to the file, an empty last line included.
  WriteTextFile(file, MemoLines(Memo1));
}

// ---------------------------------------------------------------- TPtForm

TPtForm::TPtForm(QWidget* parent) : FormShell("PtForm", QString(), parent), main_(MainOf(parent)) {
  // Not modal, so the history window stays usable beside it.
  setModal(false);
  ptmem = NewMemo(this, "ptmem");
  // Read-only: printing reads the book's lines, not the memo, and the memo is reloaded at each
  // showing.
  ptmem->setReadOnly(true);
  Button1 = NewButton(this, "Button1", "确认打印");
  Button2 = NewButton(this, "Button2", "取消打印");
  Button3 = NewButton(this, "Button3", "删除打印汇集文件 ");
  Button4 = NewButton(this, "Button4", "返  回");
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  // The printer the program started with, else any the system has now;
  // the collection prints on the program's printer without a dialog.
  hasPrinter = [this] { return (main_ && !main_->printerName.isEmpty()) || print::HasPrinter(); };
  // Prints with the memo's font on the program's printer; a collection with nothing to print
  // counts as success, so the user sees no message.
  printLines = [this](const std::vector<std::string>& lines) {
    const QString name = main_ ? main_->printerName : QString();
    const print::Outcome o =
        print::PrintLines(print::ProgramPrinter(this, name), lines, ptmem->font(), QStringLiteral("汇集文件"));
    return o.ok() || o.status == print::Status::NothingToPrint ? QString() : o.message;
  };
  resize(600, 440);
  FormResize();
}

// Same lookup as the history window's Book, through the main window's session.
RecordBook& TPtForm::Book() { return main_->Session().Records(); }

void TPtForm::showEvent(QShowEvent* e) {
  FormShell::showEvent(e);
  FormShow();
}

void TPtForm::resizeEvent(QResizeEvent* e) {
  FormShell::resizeEvent(e);
  FormResize();
}

void TPtForm::FormShow() {
  setWindowTitle(QStringLiteral("汇集文件浏览  "));
  // Reloaded from the book at every showing, so records collected since the last showing appear.
  ptmem->setPlainText(MemoText(Book().CollectionLines()));
}

// The memo fills the width less 2 pixels on each side and four fifths of
// the height; the buttons sit at 4.2 fifths of the height.
void TPtForm::FormResize() {
  const int W = width(), H = height();
  // For 600×440 the memo is 596 wide and 352 high, and the buttons sit at y 370 (440·4.2/5 =
  // 369.6).
  ptmem->setGeometry(2, 0, std::max(0, W - 4), Round(H * 4 / 5.0));
  PlaceButtons({Button1, Button2, Button3, Button4}, W, Round(H * 4.2 / 5));
}

void TPtForm::Button1Click() {
  // The printer check comes first, so with no printer the message appears even when there is no
  // collection.
  if (!hasPrinter()) {
    ui::MessageBox(this, QStringLiteral("打印"), QStringLiteral("没有打印机"));
    return;
  }
  // An absent collection file ends the click without a message.
  if (!Book().CollectionExists()) return;
  // An empty return means printed; any other text is the reason for the user and is shown as it
  // is.
  const QString failure = printLines(Book().CollectionLines());
  if (!failure.isEmpty()) ui::MessageBox(this, QStringLiteral("打印"), failure);
}

void TPtForm::Button3Click() {
  if (ui::MessageBox(this, QStringLiteral("打印汇集"), QStringLiteral("确实要删除打印汇集文件吗？"),
                     ui::Buttons::OkCancel, ui::Icon::Question) != ui::Answer::Ok)
    return;
  // On success the memo is emptied so it no longer shows the deleted file; on failure it keeps its
  // text.
  if (Book().DeleteCollection())
    ptmem->clear();
  else
    ui::MessageBox(this, QStringLiteral("打印汇集"), QStringLiteral("不能删除"));
}

}  // namespace calvex
