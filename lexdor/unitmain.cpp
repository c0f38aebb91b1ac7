/*
 * Builds the dictionary's fixed-size Qt window and connects each control to one action of a
 * LookupSession. Every handler reads its control, calls the session and hands the returned Display
 * to ShowAnswer. ShowAnswer refills or empties the list, fills the memos, sets the query box and
 * shows or hides the entry area over the cover picture. Key releases on the query box and the list
 * reach the handlers through eventFilter. A four-second timer moves the focus back to the query
 * box, and closing the window frees the session's results.
 */
#include "lexdor/unitmain.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRadialGradient>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "platform/files/files.h"
#include "platform/text/qtext.h"
#include "platform/text/text.h"

namespace {

// Colours of the window's design.
const QColor kNavy(0, 0, 128);
const QColor kTeal(0, 128, 128);
const QColor kCream(255, 251, 240);
const QColor kActiveCaption(10, 36, 106);  // title bar colour of the classic desktop

// Literals in this file are UTF-8, while session text is GBK and passes through text::ToQ and
// text::FromQ.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// GBK text with CR LF line ends as a widget shows it.
QString ToDisplay(const std::string& gbk) {
  QString s = text::ToQ(gbk);
  // Session texts end lines with CR LF; this replace turns each CR LF into a single line break for
  // the widget.
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return s;
}

bool IsEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// A gear outline with n teeth around centre c.
QPainterPath GearPath(QPointF c, double rootR, double tipR, int n, double holeR) {
  QPainterPath path;
  const double pi = 3.14159265358979323846;
  const double step = 2 * pi / n;
  for (int i = 0; i < n; ++i) {
    double a = i * step;
    const double f[4] = {0.0, 0.18, 0.5, 0.68};  // root, flank up, tip, flank down
    const double r[4] = {rootR, tipR, tipR, rootR};
    for (int k = 0; k < 4; ++k) {
      QPointF p(c.x() + r[k] * std::cos(a + f[k] * step), c.y() + r[k] * std::sin(a + f[k] * step));
      if (i == 0 && k == 0)
        path.moveTo(p);
      else
        path.lineTo(p);
    }
  }
  path.closeSubpath();
  // The hole is a separate subpath; it stays unfilled only because the caller sets OddEvenFill at
  // 860.
  path.addEllipse(c, holeR, holeR);
  return path;
}

// The picture shown while no entry is shown: two meshing gears under the
// dictionary's title, 744 x 545.
QPixmap CoverPicture() {
  QPixmap pm(744, 545);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient bg(0, 0, 0, 545);
  bg.setColorAt(0, QColor(232, 240, 250));
  bg.setColorAt(1, QColor(160, 185, 215));
  p.fillRect(pm.rect(), bg);

  auto gear = [&](QPointF c, double root, double tip, int n, double hole) {
    QRadialGradient g(c, tip);
    g.setColorAt(0, QColor(225, 230, 238));
    g.setColorAt(1, QColor(120, 135, 160));
    p.setBrush(g);
    p.setPen(QPen(QColor(60, 70, 95), 2));
    QPainterPath path = GearPath(c, root, tip, n, hole);
    path.setFillRule(Qt::OddEvenFill);
    p.drawPath(path);
  };
  gear(QPointF(250, 330), 128, 148, 24, 34);
  // The small gear's centre (472, 290) lies about 225.6 from the large one. That is less than the
  // sum of the tip radii (242) and more than a root radius plus the other tip radius (222 either
  // way), so the teeth overlap without reaching the other gear's root circle.
  gear(QPointF(250 + 138 + 84, 330 - 40), 74, 94, 14, 22);

  QFont title = QApplication::font();
  title.setPixelSize(44);
  title.setBold(true);
  p.setFont(title);
  p.setPen(kNavy);
  p.drawText(QRect(0, 40, 744, 60), Qt::AlignCenter, U("英汉机械工程词汇"));
  QFont sub = QApplication::font();
  sub.setPixelSize(22);
  sub.setItalic(true);
  p.setFont(sub);
  p.setPen(QColor(40, 60, 110));
  p.drawText(QRect(0, 100, 744, 36), Qt::AlignCenter,
             QStringLiteral("English-Chinese Mechanical Engineering Terms"));
  p.end();
  return pm;
}

}  // namespace

// The controls must exist before FormCreate checks a radio button, clears the memos and hides
// Panel5.
TFrmMain::TFrmMain(QWidget* parent) : QWidget(parent) {
  BuildControls();
  FormCreate();
  BuildDataOut();
}

void TFrmMain::BuildControls() {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(QStringLiteral("Wordale"));
  // There is no maximise button, and setFixedSize keeps the window at 623 x 430.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(623, 430);
  QFont formFont(QStringLiteral("MS Sans Serif"));
  formFont.setPixelSize(11);
  setFont(formFont);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, kNavy);
  setPalette(pal);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Input area: controls at their design positions.
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(72);
  Label2 = new QLabel(U("输入查询词汇（英/汉）： "), Panel1);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(16, 13, 161, 16);
  Edit1 = new QLineEdit(Panel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(16, 34, 233, 21);
  // The filter sends this box's key releases to Edit1KeyUp.
  Edit1->installEventFilter(this);
  QPalette capPal = palette();
  capPal.setColor(QPalette::WindowText, kActiveCaption);
  capPal.setColor(QPalette::ButtonText, kActiveCaption);
  SpeedButton2 = new QToolButton(Panel1);
  SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
  SpeedButton2->setText(U("查询(&S)"));
  SpeedButton2->setAutoRaise(true);
  // Clicking the button leaves the focus in the query box.
  SpeedButton2->setFocusPolicy(Qt::NoFocus);
  SpeedButton2->setGeometry(280, 33, 105, 25);
  SpeedButton2->setPalette(capPal);
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  RadioGroup1 = new QGroupBox(Panel1);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1->setGeometry(416, 25, 203, 32);
  RadioGroup1->setPalette(capPal);
  auto* radioLayout = new QHBoxLayout(RadioGroup1);
  radioLayout->setContentsMargins(8, 2, 8, 2);
  radioButtons_ = new QButtonGroup(RadioGroup1);
  const char* items[2] = {"模糊查询", "精确查询"};
  for (int i = 0; i < 2; ++i) {
    auto* b = new QRadioButton(U(items[i]), RadioGroup1);
    b->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(i));
    // The button ids 0 and 1 are the item numbers ModeChosen maps to fuzzy and exact.
    radioButtons_->addButton(b, i);
    radioLayout->addWidget(b, 1);
  }
  // idClicked fires only on user clicks, so the setChecked call in FormCreate runs no ModeChosen;
  // the session starts in fuzzy mode on its own.
  connect(radioButtons_, &QButtonGroup::idClicked, this, [this](int id) { RadioGroup1Click(id); });
  outer->addWidget(Panel1);

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setFixedHeight(2);
  outer->addWidget(Bevel1);

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(4);
  Splitter1->setChildrenCollapsible(false);

  // The list of found terms.
  Panel2 = new QWidget(Splitter1);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  auto* listLayout = new QVBoxLayout(Panel2);
  listLayout->setContentsMargins(0, 0, 0, 0);
  ListView1 = new QTreeWidget(Panel2);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setColumnCount(1);
  ListView1->setRootIsDecorated(false);
  ListView1->setItemsExpandable(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setSortingEnabled(false);
  ListView1->header()->setStretchLastSection(true);
  ListView1->header()->setSectionsClickable(true);
  ListView1->header()->setSectionsMovable(false);
  ListView1->setHeaderLabels({U("英  文  词  汇")});
  ListView1->headerItem()->setTextAlignment(0, Qt::AlignCenter);
  QPalette listPal = ListView1->palette();
  listPal.setColor(QPalette::Base, listPal.color(QPalette::ToolTipBase));
  listPal.setColor(QPalette::Text, kTeal);
  ListView1->setPalette(listPal);
  ListView1->setToolTip(U("点击列表名称栏->中英文显示互换"));
  ListView1->installEventFilter(this);
  // Clicks and filtered key releases both end in ListView1Click, which reads the current
  // selection.
  connect(ListView1, &QTreeWidget::clicked, this, [this] { ListView1Click(); });
  connect(ListView1->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { ListView1ColumnClick(column); });
  listLayout->addWidget(ListView1);

  // The right pane: the picture, and over it the entry area.
  Panel4 = new QWidget(Splitter1);
  Panel4->setObjectName(QStringLiteral("Panel4"));
  auto* rightLayout = new QGridLayout(Panel4);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  Image1 = new QLabel(Panel4);
  Image1->setObjectName(QStringLiteral("Image1"));
  const QPixmap cover = CoverPicture();
  Image1->setPixmap(cover);
  // The large gear spans x 102 to 398 and y 182 to 478 (centre 250, 330, tip radius 148), so the
  // rect 100..400 by 180..480 holds it whole.
  setWindowIcon(QIcon(cover.copy(QRect(100, 180, 300, 300))));  // the large gear
  Image1->setScaledContents(true);
  // The Ignored policy keeps the 744 x 545 pixmap from sizing the pane; the picture is scaled to
  // whatever size the pane has.
  Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  rightLayout->addWidget(Image1, 0, 0);
  Panel5 = new QWidget(Panel4);
  Panel5->setObjectName(QStringLiteral("Panel5"));
  // The entry area shares the picture's grid cell and is raised above it, so hiding Panel5 reveals
  // the picture.
  rightLayout->addWidget(Panel5, 0, 0);
  Panel5->raise();
  auto* entryLayout = new QVBoxLayout(Panel5);
  entryLayout->setContentsMargins(0, 0, 0, 0);
  entryLayout->setSpacing(0);
  QPalette memoPal = palette();
  memoPal.setColor(QPalette::Base, kCream);
  Panel6 = new QFrame(Panel5);
  Panel6->setObjectName(QStringLiteral("Panel6"));
  Panel6->setFixedHeight(65);
  auto* p6 = new QVBoxLayout(Panel6);
  p6->setContentsMargins(0, 0, 0, 0);
  Memo1 = new QPlainTextEdit(Panel6);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setPalette(memoPal);
  p6->addWidget(Memo1);
  entryLayout->addWidget(Panel6);
  Panel7 = new QFrame(Panel5);
  Panel7->setObjectName(QStringLiteral("Panel7"));
  Panel7->setFrameShape(QFrame::Panel);
  Panel7->setFrameShadow(QFrame::Sunken);
  Panel7->setLineWidth(2);
  auto* p7 = new QVBoxLayout(Panel7);
  p7->setContentsMargins(2, 2, 2, 2);
  Memo2 = new QPlainTextEdit(Panel7);
  Memo2->setObjectName(QStringLiteral("Memo2"));
  Memo2->setFrameShape(QFrame::NoFrame);
  Memo2->setPalette(memoPal);
  p7->addWidget(Memo2);
  entryLayout->addWidget(Panel7, 1);

  Splitter1->addWidget(Panel2);
  Splitter1->addWidget(Panel4);
  Splitter1->setStretchFactor(1, 1);
  // The right pane gets 623 - 215 - 4 = 404, the window width less the list and the handle.
  Splitter1->setSizes({215, 623 - 215 - 4});
  outer->addWidget(Splitter1, 1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(4000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  // The timer runs for the window's whole life; it only moves the focus, as Timer1Timer decides.
  Timer1->start();

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    // The window is centred on the primary screen's available area; with no screen it stays where
    // it was placed.
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void TFrmMain::FormCreate() {
  // This replaces the default-constructed session with one on the application folder's word files.
  session_ = lexdor::LookupSession(files::AppFolder());
  radioButtons_->button(0)->setChecked(true);
  Memo1->clear();
  Memo2->clear();
  ListView1->headerItem()->setTextAlignment(0, Qt::AlignCenter);
  // The picture shows until an action returns Area::Shown.
  Panel5->hide();
}

int TFrmMain::RadioGroupItemIndex() const { return radioButtons_->checkedId(); }

void TFrmMain::FillWordList() {
  ListView1->clear();
  QFont f = ListView1->font();
  f.setPointSize(8);
  ListView1->setFont(f);
  const std::vector<std::string> captions = session_.ListCaptions();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(captions.size()));
  for (const std::string& caption : captions) items.append(new QTreeWidgetItem(QStringList{text::ToQ(caption)}));
  ListView1->addTopLevelItems(items);
}

void TFrmMain::ShowEntry(const lexdor::EntryView& entry) {
  QFont f = Memo1->font();
  f.setPointSize(12);
  Memo1->setFont(f);
  Memo2->setFont(f);
  QPalette p1 = Memo1->palette();
  // Memo1 is blue for a found entry and red for a failure. Memo2's colour is only changed when
  // there is text to show.
  p1.setColor(QPalette::Text, entry.found ? QColor(Qt::blue) : QColor(Qt::red));
  Memo1->setPalette(p1);
  Memo1->setPlainText(ToDisplay(entry.english));
  if (entry.found) {
    QPalette p2 = Memo2->palette();
    p2.setColor(QPalette::Text, QColor(Qt::blue));
    Memo2->setPalette(p2);
    Memo2->setPlainText(ToDisplay(entry.chinese));
  } else {
    Memo2->clear();
  }
}

void TFrmMain::ShowAnswer(const lexdor::Display& display) {
  using lexdor::Display;
  // The steps run in order: list, memos, query box, then area; each field left Unchanged is
  // skipped.
  if (display.list == Display::List::Emptied) ListView1->clear();
  if (display.list == Display::List::Filled) FillWordList();
  if (display.memos == Display::Memos::Emptied) {
    Memo1->clear();
    Memo2->clear();
  }
  if (display.memos == Display::Memos::Entry) ShowEntry(display.entry);
  // setText raises no key release, so setting the query box here starts no lookup.
  if (display.query) Edit1->setText(text::ToQ(*display.query));
  if (display.area == Display::Area::Shown) Panel5->show();
  if (display.area == Display::Area::Hidden) Panel5->hide();
}

void TFrmMain::Edit1KeyUp(int key) {
  ShowAnswer(session_.KeyReleased(text::FromQ(Edit1->text()), IsEnterKey(key)));
}

void TFrmMain::SpeedButton1Click() { ShowAnswer(session_.SearchClicked(text::FromQ(Edit1->text()))); }

void TFrmMain::RadioGroup1Click(int itemIndex) { session_.ModeChosen(itemIndex); }

void TFrmMain::ListView1Click() {
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  // With no selection the index is -1, and ItemChosen then returns a Display that changes nothing.
  const int index = selected.isEmpty() ? -1 : ListView1->indexOfTopLevelItem(selected.first());
  ShowAnswer(session_.ItemChosen(index, index < 0 ? std::string() : text::FromQ(selected.first()->text(0))));
}

// An arrow key has already moved the selection by its release, so the entry under the new
// selection is shown.
void TFrmMain::ListView1KeyUp(int key) { ListView1Click(); }

void TFrmMain::ListView1ColumnClick(int column) {
  const lexdor::Display display = session_.ColumnClicked();
  // The header text follows the side ColumnClicked has just switched to.
  ListView1->headerItem()->setText(0, session_.ListShowsChinese() ? U("中  文  词  汇") : U("英  文  词  汇"));
  ShowAnswer(display);
}

void TFrmMain::Timer1Timer() {
  QWidget* focus = QApplication::focusWidget();
  const lexdor::Focus where = focus == Memo1 || focus == Memo2 ? lexdor::Focus::Memo
                              : focus == Edit1                 ? lexdor::Focus::QueryBox
                                                               : lexdor::Focus::Other;
  if (lexdor::LookupSession::FocusReturnsToQuery(where)) Edit1->setFocus(Qt::OtherFocusReason);
}

void TFrmMain::FormClose() { session_.Close(); }

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Auto-repeat releases are skipped, so a held key counts once, at its real release.
    if (!key->isAutoRepeat()) {
      if (watched == Edit1) Edit1KeyUp(key->key());
      else if (watched == ListView1) ListView1KeyUp(key->key());
    }
  }
  // The filter never consumes an event; the watched widget still handles every key.
  return QWidget::eventFilter(watched, event);
}

void TFrmMain::closeEvent(QCloseEvent* event) {
  // The results are freed before the close is accepted.
  FormClose();
  event->accept();
}
