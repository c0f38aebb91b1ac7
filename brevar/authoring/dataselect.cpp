/*
 * Builds and runs two modal authoring dialogs: one collects a data node's name, its source (an
 * .mht page or a spreadsheet shown in a grid), a note and a picture; the other asks for a class
 * name. Each dialog resets its widgets in FormShow on every non-spontaneous show, so one instance
 * can be shown again and again. The button handlers read the widgets, call the authoring core
 * (ConfirmDataSource, LoadWorkbook) and show any Say it returns. The caller reads Result() or
 * accepted() once the dialog has closed. A picked workbook is read on a worker thread while a
 * nested event loop keeps the window painting.
 */
#include "brevar/authoring/dataselect.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "platform/text/qtext.h"
#include "platform/ui/ui.h"
#include "platform/web/pageview.h"

namespace brevar::authoring {

namespace fs = std::filesystem;

namespace {

// Turns the UTF-8 literals of this file, such as the Chinese captions, into QString.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Sets the object name and returns the same pointer, so that each widget is created, named and
// stored in one expression.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// Converts through UTF-16, so that non-ASCII file names keep every character between Qt and
// std::filesystem.
fs::path PathOf(const QString& s) { return fs::path(s.toStdU16String()); }

QString QOf(const fs::path& p) { return QString::fromStdU16String(p.u16string()); }

// Routes a Say to a warning box or a notice box by its warning flag.
void Show(QWidget* parent, const Say& say) {
  if (say.warning) ui::Warning(parent, text::ToQ(say.text));
  else ui::Notice(parent, text::ToQ(say.text));
}

}  // namespace

// --- The grid's model -----------------------------------------------------------

void SheetGridModel::setRows(sheet::Rows rows) {
  // A full reset is needed because both the row count and the column count may change.
  beginResetModel();
  rows_ = std::move(rows);
  columns_ = 1;
  // The column count is the longest row's length, and never less than 1. For example, rows of 3, 5
  // and 2 cells give 5 columns.
  for (const auto& r : rows_) columns_ = std::max(columns_, static_cast<int>(r.size()));
  endResetModel();
}

int SheetGridModel::rowCount(const QModelIndex& parent) const {
  // A flat table, so a valid parent has no children; an empty sheet still reports one row, which
  // the view shows as a blank line.
  return parent.isValid() ? 0 : std::max(1, static_cast<int>(rows_.size()));
}

int SheetGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant SheetGridModel::data(const QModelIndex& index, int role) const {
  // Only the display role carries text. Cells past the end of a short row come back as empty
  // strings, so a 2-cell row in a 5-column grid shows 3 blank cells.
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const auto r = static_cast<std::size_t>(index.row()), c = static_cast<std::size_t>(index.column());
  if (r >= rows_.size() || c >= rows_[r].size()) return QString();
  return text::ToQ(rows_[r][c]);
}

// --- "选择数据源" ----------------------------------------------------------------------

TfrmDataSelect::TfrmDataSelect(QWidget* owner, std::function<fs::path()> appFolder)
    : QDialog(owner), appFolder_(std::move(appFolder)) {
  setObjectName("frmDataSelect");
  setProperty("formClass", "TfrmDataSelect");
  setWindowTitle(U("选择数据源"));
  setModal(true);
  resize(924, 714);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  Panel1 = Named(new QWidget(this), "Panel1");
  Panel1->setFixedHeight(57);
  auto* top = new QHBoxLayout(Panel1);
  Label1 = Named(new QLabel(U("选择数据类型:"), Panel1), "Label1");
  RadioButton1 = Named(new QRadioButton(U("网页文件"), Panel1), "RadioButton1");
  RadioButton2 = Named(new QRadioButton(U("数据表"), Panel1), "RadioButton2");
  Label2 = Named(new QLabel(U("节点名称:"), Panel1), "Label2");
  EName = Named(new QLineEdit(Panel1), "EName");
  BitBtn3 = Named(new QPushButton(U("确定"), Panel1), "BitBtn3");
  BitBtn4 = Named(new QPushButton(U("关闭"), Panel1), "BitBtn4");
  // Push buttons in a QDialog are auto-default, so Enter in a line edit would click one of them;
  // turning this off keeps Enter from confirming or closing the dialog.
  BitBtn3->setAutoDefault(false);
  BitBtn4->setAutoDefault(false);
  top->addWidget(Label1);
  top->addWidget(RadioButton1);
  top->addWidget(RadioButton2);
  top->addSpacing(24);
  top->addWidget(Label2);
  top->addWidget(EName, 1);
  top->addSpacing(24);
  top->addWidget(BitBtn3);
  top->addWidget(BitBtn4);
  outer->addWidget(Panel1);

  // The middle area: the page panel or the table panel, at most one visible.
  auto* middle = new QWidget(this);
  auto* mid = new QVBoxLayout(middle);
  mid->setContentsMargins(0, 0, 0, 0);
  // Page panel: a file picker and a view of the chosen page.
  Pword = Named(new QWidget(middle), "Pword");
  auto* pw = new QVBoxLayout(Pword);
  pw->setContentsMargins(0, 0, 0, 0);
  auto* pwBar = new QHBoxLayout;
  BitBtn1 = Named(new QPushButton(U("选择文档"), Pword), "BitBtn1");
  BitBtn1->setAutoDefault(false);
  EFile = Named(new QLineEdit(Pword), "EFile");
  pwBar->addWidget(BitBtn1);
  pwBar->addWidget(EFile, 1);
  pw->addLayout(pwBar);
  WebBrowser1 = Named(new web::PageView(Pword), "WebBrowser1");
  pw->addWidget(WebBrowser1, 1);
  mid->addWidget(Pword, 1);

  // Table panel: a workbook picker, a progress label and the read-only grid that holds the sheet
  // read.
  Pdb = Named(new QWidget(middle), "Pdb");
  auto* pd = new QVBoxLayout(Pdb);
  pd->setContentsMargins(0, 0, 0, 0);
  auto* pdBar = new QHBoxLayout;
  BitBtn5 = Named(new QPushButton(U("选择Excel文档"), Pdb), "BitBtn5");
  BitBtn5->setAutoDefault(false);
  EExcl = Named(new QLineEdit(Pdb), "EExcl");
  StatusText = Named(new QLabel(Pdb), "StatusText");
  pdBar->addWidget(BitBtn5);
  pdBar->addWidget(EExcl, 1);
  pdBar->addWidget(StatusText);
  pd->addLayout(pdBar);
  StringGrid1 = Named(new QTableView(Pdb), "StringGrid1");
  // The model is parented to the view, so it is deleted with it.
  gridModel = new SheetGridModel(StringGrid1);
  StringGrid1->setModel(gridModel);
  StringGrid1->horizontalHeader()->setVisible(false);
  StringGrid1->verticalHeader()->setVisible(false);
  StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  StringGrid1->setShowGrid(true);
  // A contiguous block of cells can be selected, but no cell can be edited, since the grid only
  // shows what the workbook gave.
  StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QFont song(U("宋体"));
  song.setPixelSize(13);
  StringGrid1->setFont(song);
  StringGrid1->verticalHeader()->setDefaultSectionSize(20);
  pd->addWidget(StringGrid1, 1);
  mid->addWidget(Pdb, 1);
  outer->addWidget(middle, 1);

  // Bottom panel: the note on the left and the picture with its picker on the right.
  Panel3 = Named(new QWidget(this), "Panel3");
  Panel3->setFixedHeight(153);
  auto* bottom = new QHBoxLayout(Panel3);
  auto* left = new QVBoxLayout;
  Label3 = Named(new QLabel(U("附注"), Panel3), "Label3");
  Memo1 = Named(new QPlainTextEdit(Panel3), "Memo1");
  left->addWidget(Label3);
  left->addWidget(Memo1, 1);
  bottom->addLayout(left, 1);
  auto* right = new QVBoxLayout;
  auto* picBar = new QHBoxLayout;
  BitBtn2 = Named(new QPushButton(U("添加附图"), Panel3), "BitBtn2");
  BitBtn2->setAutoDefault(false);
  Eimg = Named(new QLineEdit(Panel3), "Eimg");
  picBar->addWidget(BitBtn2);
  picBar->addWidget(Eimg, 1);
  right->addLayout(picBar);
  img = Named(new QLabel(Panel3), "img");
  img->setAlignment(Qt::AlignCenter);
  img->setMinimumSize(160, 100);
  right->addWidget(img, 1);
  bottom->addLayout(right, 1);
  outer->addWidget(Panel3);

  // Wraps a handler so that each button click runs it through ui::Guarded.
  auto guarded = [this](void (TfrmDataSelect::*fn)()) {
    return [this, fn] { ui::Guarded([this, fn] { (this->*fn)(); }); };
  };
  // toggled also fires when a button is unchecked, so only the newly checked button acts;
  // otherwise both handlers would run on each switch.
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton1Click();
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton2Click();
  });
  connect(BitBtn1, &QPushButton::clicked, this, guarded(&TfrmDataSelect::BitBtn1Click));
  connect(BitBtn2, &QPushButton::clicked, this, guarded(&TfrmDataSelect::BitBtn2Click));
  connect(BitBtn5, &QPushButton::clicked, this, guarded(&TfrmDataSelect::BitBtn5Click));
  connect(BitBtn3, &QPushButton::clicked, this, guarded(&TfrmDataSelect::BitBtn3Click));
  connect(BitBtn4, &QPushButton::clicked, this, guarded(&TfrmDataSelect::BitBtn4Click));

  // By default the dialog index is ignored and every picker opens on the samples folder; the
  // member can be replaced.
  PickFile = [this](int, const QString& filter) {
    return QFileDialog::getOpenFileName(this, QString(), StartFolder(), filter);
  };
  // No panel is shown until a data type is chosen.
  Pword->hide();
  Pdb->hide();
}

QString TfrmDataSelect::StartFolder() const {
  // appFolder_ is asked again on each call. A folder that is missing, or whose check fails, gives
  // an empty string, and the file dialog then falls back to its own start folder.
  const fs::path samples = appFolder_() / U("样例").toStdU16String();
  std::error_code ec;
  return fs::is_directory(samples, ec) ? QOf(samples) : QString();
}

void TfrmDataSelect::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for example when the window is restored;
  // only a show called by the program centres the dialog and resets it.
  if (!e->spontaneous()) {
    if (const QScreen* s = QGuiApplication::primaryScreen())
      move(s->availableGeometry().center() - rect().center());
    FormShow();
  }
}

void TfrmDataSelect::closeEvent(QCloseEvent* e) {
  // A workbook being read keeps the dialog open until it is read.
  if (loading_) return e->ignore();
  QDialog::closeEvent(e);
}

void TfrmDataSelect::FormShow() {
  // Hides both panels again, because FormShow also unchecks both radio buttons and no type is
  // chosen.
  Pword->hide();
  Pdb->hide();
  for (QRadioButton* b : {RadioButton1, RadioButton2}) {
    // Qt does not uncheck a checked auto-exclusive button, so exclusivity is turned off around
    // setChecked(false). The toggled(false) this emits is ignored by the handlers.
    b->setAutoExclusive(false);
    b->setChecked(false);
    b->setAutoExclusive(true);
  }
  EName->clear();
  EFile->clear();
  Eimg->clear();
  EExcl->clear();
  Memo1->clear();
  StatusText->clear();
  gridModel->setRows({});
  // The placeholder picture from the application folder; if that file is missing, the pixmap is
  // null and the label stays empty.
  img->setPixmap(QPixmap(QOf(appFolder_() / "111.bmp")));
  // A fresh show starts unconfirmed, so Result() reports a confirmation only from this showing.
  confirmed_ = false;
}

void TfrmDataSelect::RadioButton1Click() {
  Pdb->hide();
  Pword->show();
}

void TfrmDataSelect::RadioButton2Click() {
  Pword->hide();
  Pdb->show();
}

void TfrmDataSelect::BitBtn1Click() {
  // A cancelled picker returns an empty string and leaves every field as it was. For "C:/a/b.mht",
  // EFile gets the full path and EName gets "b.mht".
  const QString file = PickFile(1, U("*.mht"));
  if (file.isEmpty()) return;
  EFile->setText(file);
  EName->setText(QFileInfo(file).fileName());
  WebBrowser1->Navigate(file);
}

void TfrmDataSelect::BitBtn2Click() {
  // The picture is shown at once from the picked file; its path goes to Result() through Eimg.
  const QString file = PickFile(2, U("*.bmp"));
  if (file.isEmpty()) return;
  Eimg->setText(file);
  img->setPixmap(QPixmap(file));
}

void TfrmDataSelect::BitBtn5Click() {
  const QString file = PickFile(3, U("电子表格 (*.xls *.xlsx *.ods *.csv);;*.xls (*.xls);;*.xlsx (*.xlsx);;"
                                     "*.ods (*.ods);;*.csv (*.csv)"));
  // The path and node name are set before the read, so after a failed read they stay filled while
  // the grid is emptied.
  if (file.isEmpty()) return;
  EExcl->setText(file);
  EName->setText(QFileInfo(file).fileName());
  const Workbook w = LoadWorkbookFile(PathOf(file));
  if (w.say) {
    gridModel->setRows({});
    return Show(this, *w.say);
  }
  // LoadWorkbook fills either say or grid, so grid holds the rows here.
  gridModel->setRows(*w.grid);
  StringGrid1->resizeColumnsToContents();
}

// The locals captured by reference stay alive for the whole thread, because it is joined before
// the function returns.
Workbook TfrmDataSelect::LoadWorkbookFile(const fs::path& file) {
  // Read off the window's thread, so that a huge sheet does not freeze the
  // window; the dialog is disabled meanwhile and shows the rows read.
  std::atomic<std::size_t> rowsRead{0};
  // Both counters are atomics because the reader thread writes them while the timer slot on the
  // window's thread reads them.
  std::atomic<bool> done{false};
  Workbook result;
  // loading_ makes closeEvent refuse to close, and the disabled window takes no input until the
  // read ends.
  loading_ = true;
  setEnabled(false);
  std::thread reader([&] {
    // The progress callback records the row count and always returns true.
    result = LoadWorkbook(file, [&](std::size_t n) {
      rowsRead = n;
      return true;
    });
    done = true;
  });
  QEventLoop loop;
  QTimer poll;
  // Every 30 ms the slot either leaves the loop once the reader is done or shows the count, for
  // example 1200 rows read in the count text.
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done) return loop.quit();
    if (rowsRead > 0) StatusText->setText(U("已读取 %1 行").arg(static_cast<qulonglong>(rowsRead.load())));
  });
  poll.start(30);
  // Events are still processed, so painting and the timer run, but mouse and key input is held
  // back. If the reader has already finished, no loop is entered.
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  // After the join, result is fully written and the thread's captures are no longer used.
  reader.join();
  StatusText->clear();
  setEnabled(true);
  loading_ = false;
  return result;
}

void TfrmDataSelect::BitBtn3Click() {
  // The panel that is visible decides which source must be filled in; a blank name, or a visible
  // panel with no file, gives the Say shown here.
  const std::optional<Say> say = ConfirmDataSource(text::FromQ(EName->text()), Pdb->isVisible(),
                                                   text::FromQ(EExcl->text()), Pword->isVisible(),
                                                   text::FromQ(EFile->text()));
  if (say) return Show(this, *say);
  // confirmed_ is set before accept(), so Result() taken after exec() returns reports the
  // confirmation.
  confirmed_ = true;
  accept();
}

// Closing leaves confirmed_ false, so AddData treats the result as cancelled.
void TfrmDataSelect::BitBtn4Click() { reject(); }

// Read after the dialog closes: the widgets still hold the last values, and the grid is copied out
// of the model.
DataSource TfrmDataSelect::Result() const {
  DataSource d;
  d.confirmed = confirmed_;
  // Page or table is taken from the first radio button, so a dialog closed with neither button
  // checked reports a table source.
  d.webPage = RadioButton1->isChecked();
  d.nodeName = text::FromQ(EName->text());
  d.pageFile = PathOf(EFile->text());
  d.pictureFile = PathOf(Eimg->text());
  d.note = text::FromQ(Memo1->toPlainText());
  d.grid = gridModel->rows();
  return d;
}

// --- "子类名称" ----------------------------------------------------------------------------

TfrmAddNewClass::TfrmAddNewClass(QWidget* owner) : QDialog(owner) {
  setObjectName("frmAddNewClass");
  setProperty("formClass", "TfrmAddNewClass");
  setWindowTitle(U("子类名称"));
  setModal(true);
  resize(320, 120);
  auto* v = new QVBoxLayout(this);
  Label1 = Named(new QLabel(U("输入新的分类名称"), this), "Label1");
  Ename = Named(new QLineEdit(this), "Ename");
  auto* buttons = new QHBoxLayout;
  BitBtn1 = Named(new QPushButton(U("确定"), this), "BitBtn1");
  BitBtn2 = Named(new QPushButton(U("关闭"), this), "BitBtn2");
  BitBtn1->setAutoDefault(false);
  BitBtn2->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  v->addWidget(Label1);
  v->addWidget(Ename);
  v->addLayout(buttons);
  // Enter in the line edit confirms as the button does; the buttons themselves are not default
  // buttons.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(Ename, &QLineEdit::returnPressed, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

void TfrmAddNewClass::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // As in the data dialog, only a show called by the program resets the fields.
  if (!e->spontaneous()) FormShow();
}

// Clears the name and gives it the focus, so the user can type at once; accepted_ starts false on
// each showing.
void TfrmAddNewClass::FormShow() {
  Ename->clear();
  Ename->setFocus();
  accepted_ = false;
}

void TfrmAddNewClass::BitBtn1Click() {
  // accepted_ is set before accept(), so the caller sees it once exec() returns.
  accepted_ = true;
  accept();
}

void TfrmAddNewClass::BitBtn2Click() { reject(); }

}  // namespace brevar::authoring
