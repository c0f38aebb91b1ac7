/*
 * Builds the program's secondary windows and wires them to the main window. There is a picture
 * window that closes on a double click, a read-only memo window, a window for attached pictures, a
 * picture window with printer set-up and print preview, the preview dialog itself, and a page
 * window that is placed over the main window's areas. Clicking 打印预览 in Tfrmshowbmp finds or makes
 * a Tfrmpreview under its owner, sets its source and runs it modally. Each time the preview is
 * laid out, it reads the source's picture and the printer's page, and it keeps the computed scale
 * for printing. Both print windows get their printer name from StartPrinterName, and TForm2 takes
 * its caption, placement and content from the session's PageWindow view.
 */
#include "calvex/forms.h"

#include <QEvent>
#include <QFrame>
#include <QPageLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPrinter>
#include <QResizeEvent>
#include <QTimer>
#include <QToolTip>
#include <cmath>

#include "calvex/core/printing.h"
#include "calvex/picture/wh_image.h"
#include "platform/files/files.h"
#include "platform/print/print.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace calvex {
namespace fs = std::filesystem;

namespace {

// Picture windows show white around a picture instead of the style's window colour; autofill is
// needed or the palette colour is never painted.
void MakeWhite(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, Qt::white);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

// The printer name the program started with: the one the main window
// remembered at start-up; a window made without the main window takes the
// system's when it is created, which is at start-up too.
std::function<QString()> StartPrinterName(QWidget* parent) {
  // The lambda keeps the main window's pointer and reads printerName on every call, so a printer
  // chosen in the main window later is seen here too.
  if (auto* main = dynamic_cast<TjsForm1*>(parent)) return [main] { return main->printerName; };
  // Read once, here; every later call returns this same name.
  const QString atStart = print::DefaultPrinterName();
  return [atStart] { return atStart; };
}

}  // namespace

// ---------------------------------------------------------------- Tftupian

Tftupian::Tftupian(QWidget* parent) : FormShell("ftupian", QStringLiteral("图片"), parent) {
  MakeWhite(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Image1 = new PictureBox(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setToolTip(QStringLiteral("双击图片即可还原图片"));
  Image1->installEventFilter(this);
  layout->addWidget(Image1);
  resize(640, 480);
}

void Tftupian::showEvent(QShowEvent* e) {
  FormShell::showEvent(e);
  // pictureFile is optional; when it is unset or returns an empty path, the picture already shown
  // is kept.
  if (!pictureFile) return;
  const fs::path file = pictureFile();
  // Loaded on every show, so a file changed between showings is picked up.
  if (!file.empty()) Image1->SetPicture(LoadWhPicture(file));
}

bool Tftupian::eventFilter(QObject* watched, QEvent* e) {
  // A double click closes the window once its button is released: closed
  // on the press, the release never reaches the picture, which then keeps
  // the mouse (and shows its hint over the main window) until the next
  // click there.
  if (watched == Image1 && e->type() == QEvent::MouseButtonDblClick) {
    closeOnRelease_ = true;
    // Swallowed, so the picture box never handles the double click itself.
    return true;
  }
  if (watched == Image1 && e->type() == QEvent::MouseButtonRelease && closeOnRelease_) {
    closeOnRelease_ = false;
    QToolTip::hideText();
    // Deferred to the event loop with this as context, so the release is finished first and the
    // call is dropped if the window is destroyed before it runs.
    QTimer::singleShot(0, this, [this] { close(); });
    return true;
  }
  // Every other event, and events of other watched objects, go to FormShell's filter.
  return FormShell::eventFilter(watched, e);
}

// ---------------------------------------------------------------- Tfrmmemo

Tfrmmemo::Tfrmmemo(QWidget* parent) : FormShell("frmmemo", QStringLiteral("备注"), parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  DBMemo1 = new QPlainTextEdit(this);
  DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
  DBMemo1->setReadOnly(true);
  // No wrapping and both scroll bars always on: long memo lines scroll sideways instead of
  // breaking.
  DBMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DBMemo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(DBMemo1);
  resize(400, 300);
}

// ---------------------------------------------------------------- Tfrmgraphic

Tfrmgraphic::Tfrmgraphic(QWidget* parent) : FormShell("frmgraphic", QStringLiteral("附图"), parent) {
  MakeWhite(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  DBImage1 = new PictureBox(this);
  DBImage1->setObjectName(QStringLiteral("DBImage1"));
  layout->addWidget(DBImage1);
  resize(480, 360);
}

// ---------------------------------------------------------------- Tfrmshowbmp

Tfrmshowbmp::Tfrmshowbmp(QWidget* parent) : FormShell("frmshowbmp", QStringLiteral("显示附图"), parent) {
  Imgbmp = new PictureBox(this);
  Imgbmp->setObjectName(QStringLiteral("Imgbmp"));
  Imgbmp->SetStretch(true);
  Bitbtn1 = new QPushButton(QStringLiteral("返  回"), this);
  Bitbtn1->setObjectName(QStringLiteral("Bitbtn1"));
  btnprintset = new QPushButton(QStringLiteral("打印机设置"), this);
  btnprintset->setObjectName(QStringLiteral("btnprintset"));
  Bitbtn2 = new QPushButton(QStringLiteral("打印预览"), this);
  Bitbtn2->setObjectName(QStringLiteral("Bitbtn2"));
  // Decides once, from the parent's type, whether the printer name follows the main window or
  // stays the start-up default.
  printerName = StartPrinterName(parent);
  connect(Bitbtn1, &QPushButton::clicked, this, [this] { close(); });
  connect(btnprintset, &QPushButton::clicked, this, [this] { btnprintsetClick(); });
  connect(Bitbtn2, &QPushButton::clicked, this, [this] { Bitbtn2Click(); });
  resize(600, 450);
  LayoutWindow();
}

void Tfrmshowbmp::btnprintsetClick() {
  const QString name = printerName();
  if (name.isEmpty()) {
    ui::MessageBox(this, QStringLiteral("图形打印预览"), QStringLiteral("没有安装打印机"));
    return;
  }
  print::SetupPrinter(this, print::ProgramPrinter(this, name));
}

void Tfrmshowbmp::Bitbtn2Click() {
  // The print window made at start-up beside this one.
  QWidget* owner = parentWidget() ? parentWidget() : this;
  // Only a direct child named frmpreview of the owner is reused; when none is found, a new one is
  // made under the owner.
  auto* preview = dynamic_cast<Tfrmpreview*>(
      owner->findChild<QDialog*>(QStringLiteral("frmpreview"), Qt::FindDirectChildrenOnly));
  if (!preview) preview = new Tfrmpreview(owner);
  // Set before exec, because the preview lays itself out on show from the source's picture and
  // width.
  preview->source = this;
  preview->exec();
}

void Tfrmshowbmp::LayoutWindow() {
  const int W = width(), H = height();
  // Hand layout for 600×450: the picture takes 360 rows, top = 1 + 360 + lround(86 / 5.0) = 378,
  // step = 75, so the buttons sit at x 75, 225 and 375 (k = 1, 3, 5), each at least 90 wide.
  const int imageHeight = static_cast<int>(std::lround(H * 8.0 / 10));
  // max(0, …) keeps the width from going negative in a window narrower than 4.
  Imgbmp->setGeometry(2, 1, std::max(0, W - 4), imageHeight);
  const int top = 1 + imageHeight + static_cast<int>(std::lround((H - imageHeight - 4) / 5.0));
  const int step = W / 8;
  int k = 1;
  for (QPushButton* b : {Bitbtn1, btnprintset, Bitbtn2}) {
    const QSize hint = b->sizeHint();
    b->setGeometry(step * k, top, std::max(hint.width(), 90), hint.height());
    k += 2;
  }
}

void Tfrmshowbmp::showEvent(QShowEvent* e) {
  FormShell::showEvent(e);
  // Geometry is set by hand, not by a layout, so it must be redone on show and on every resize.
  LayoutWindow();
}

void Tfrmshowbmp::resizeEvent(QResizeEvent* e) {
  FormShell::resizeEvent(e);
  LayoutWindow();
}

// ---------------------------------------------------------------- Tfrmpreview

PreviewArea::PreviewArea(QWidget* parent) : QWidget(parent) {}

void PreviewArea::Show(const QImage& picture, const print::Rect& page, const print::Rect& pictureRect) {
  picture_ = picture;
  page_ = page;
  pictureRect_ = pictureRect;
  update();
}

void PreviewArea::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  // With no printer there is no page, and the area is plain white.
  if (page_.empty()) {
    p.fillRect(e->rect(), Qt::white);
  } else {
    // The page on a grey desk, with its outline.
    p.fillRect(e->rect(), QColor(160, 160, 160));
    const QRect page(page_.left, page_.top, page_.width(), page_.height());
    p.fillRect(page, Qt::white);
    p.setPen(Qt::black);
    // Shrunk by one so the outline falls on the page's last column and row instead of just outside
    // it.
    p.drawRect(page.adjusted(0, 0, -1, -1));
  }
  // Drawn only when both the picture and its rectangle exist; smooth scaling because the picture
  // is shown at the preview's scale.
  if (!picture_.isNull() && !pictureRect_.empty()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(pictureRect_.left, pictureRect_.top, pictureRect_.width(), pictureRect_.height()), picture_);
  }
}

Tfrmpreview::Tfrmpreview(QWidget* parent) : FormShell("frmpreview", QStringLiteral("打印预览"), parent) {
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  btnprint = new QToolButton(ToolBar1);
  btnprint->setObjectName(QStringLiteral("btnprint"));
  btnprint->setText(QStringLiteral("打印"));
  btncancel = new QToolButton(ToolBar1);
  btncancel->setObjectName(QStringLiteral("btncancel"));
  btncancel->setText(QStringLiteral("返回"));
  ToolBar1->addWidget(btnprint);
  ToolBar1->addWidget(btncancel);
  imgpreview = new PreviewArea(this);
  imgpreview->setObjectName(QStringLiteral("imgpreview"));
  // Sent to the bottom of the stacking order, so the toolbar stays on top wherever the two
  // hand-placed widgets overlap.
  imgpreview->lower();
  printerName = StartPrinterName(parent);
  connect(btnprint, &QToolButton::clicked, this, [this] { btnprintClick(); });
  connect(btncancel, &QToolButton::clicked, this, [this] { btncancelClick(); });
  resize(640, 480);
}

void Tfrmpreview::LayoutWindow() {
  ToolBar1->setGeometry(0, 0, width(), ToolBar1->sizeHint().height());
  // An unset callback counts the same as an empty name, which means no printer.
  const QString name = printerName ? printerName() : QString();
  PreviewInput in;
  in.hasPrinter = !name.isEmpty();
  if (in.hasPrinter) {
    // The page of the current printer, in dots.
    const QPrinter& printer = print::ProgramPrinter(this, name);
    // The printable area in printer dots, at the printer's own resolution.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    in.pageWidth = page.width();
    in.pageHeight = page.height();
  }
  in.windowWidth = width();
  in.windowHeight = height();
  in.toolBarHeight = ToolBar1->height();
  // 0 when no picture window is attached.
  in.pictureWindowWidth = source ? source->width() : 0;
  const PreviewGeometry g = LayOutPreview(in);
  // Kept so btnprintClick prints at exactly the scale the preview showed.
  scale = g.scale;
  imgpreview->setGeometry(g.left, g.top, g.width, g.height);
  // What the area shows: the page and the picture as printed, at 1 / s.
  const QImage picture = source ? source->Imgbmp->Picture() : QImage();
  // The page and the picture's printed rectangle go from dots to preview coordinates through
  // PreviewOf at the same scale.
  const print::Rect page = in.hasPrinter ? PreviewOf({0, 0, in.pageWidth, in.pageHeight}, scale) : print::Rect{};
  const print::Rect onPage = picture.isNull() ? print::Rect{}
                                              : PreviewOf(PicturePrintRect(picture.width(), picture.height(), scale), scale);
  imgpreview->Show(picture, page, onPage);
}

void Tfrmpreview::btnprintClick() {
  const QString name = printerName ? printerName() : QString();
  if (name.isEmpty()) {
    ui::MessageBox(this, QStringLiteral("Zentorix"), QStringLiteral("没有打印机"));
    return;
  }
  const QImage picture = source ? source->Imgbmp->Picture() : QImage();
  // Uses the scale from the last layout, so the print matches what was previewed.
  const print::Rect dots = PicturePrintRect(picture.width(), picture.height(), scale);
  // A picture that CheckPicture rejects is reported as a warning, and nothing is printed.
  if (const print::Outcome bad = print::CheckPicture(picture, dots); !bad.ok()) {
    ui::MessageBox(this, QStringLiteral("Zentorix"), bad.message, ui::Buttons::Ok, ui::Icon::Warning);
    return;
  }
  QPrinter& printer = print::ProgramPrinter(this, name);
  int copies = 1;
  // A false return ends the click without printing; the dialog may change copies.
  if (!print::AskPrint(this, printer, copies)) return;
  // The document is named after the picture window when it has a title, or else after the preview.
  const QString docName = source && !source->windowTitle().isEmpty() ? source->windowTitle() : windowTitle();
  const print::Outcome printed = print::PrintPicture(printer, picture, dots, copies, docName);
  if (!printed.ok())
    ui::MessageBox(this, QStringLiteral("Zentorix"), printed.message, ui::Buttons::Ok, ui::Icon::Warning);
}

void Tfrmpreview::btncancelClick() { close(); }

void Tfrmpreview::showEvent(QShowEvent* e) {
  FormShell::showEvent(e);
  LayoutWindow();
}

void Tfrmpreview::resizeEvent(QResizeEvent* e) {
  FormShell::resizeEvent(e);
  LayoutWindow();
}

// ---------------------------------------------------------------- TForm2

TForm2::TForm2(TjsForm1* main) : FormShell("Form2", QString(), main), main_(main) {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  WebBrowser1 = new web::PageView(Panel1);
  WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
  WebBrowser1->hide();
  Panel2 = new QFrame(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Image1 = new PictureBox(Panel2);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Panel1->hide();
  Panel2->hide();
  resize(400, 300);
}

void TForm2::FormShow() {
  // The session decides the caption, the place, which panel is shown, the picture and the page.
  const PageWindowView view = main_->Session().PageWindow();
  setWindowTitle(text::ToQ(view.caption));
  // Over the data area (pages of their own) or over the left column, in
  // the main window's screen coordinates.
  const QPoint origin = main_->geometry().topLeft();
  // Over the data area the window spans Panel4 and Panel1 in height; otherwise it covers Panel5
  // and starts at Panel4's top.
  if (view.overDataArea) {
    setGeometry(origin.x() + main_->Panel4->x(), origin.y() + main_->Panel4->y(), main_->Panel4->width(),
                main_->Panel4->height() + main_->Panel1->height());
  } else {
    setGeometry(origin.x() + main_->Panel5->x(), origin.y() + main_->Panel4->y(), main_->Panel5->width(),
                main_->Panel5->height());
  }
  // The panels fill the window, and the browser and the image fill their panels; resizeEvent
  // repeats this step.
  Panel1->setGeometry(rect());
  Panel2->setGeometry(rect());
  WebBrowser1->setGeometry(Panel1->rect());
  Image1->setGeometry(Panel2->rect());
  if (view.picturePanel) {
    Panel1->hide();
    Panel2->show();
    // Cleared first, so a view with no picture never leaves the previous one showing.
    Image1->SetPicture(QImage());
    if (!view.picture.empty())
      Image1->SetPicture(LoadWhPicture(view.picture));
    else
      ui::MessageBox(main_, QStringLiteral("工程计算"), text::ToQ(view.message));
  } else {
    Panel2->hide();
    Panel1->show();
  }
  pagePath = view.page;
  // Hidden first and shown again only when the view names a page.
  WebBrowser1->hide();
  if (!pagePath.empty()) {
    WebBrowser1->Navigate(QString::fromStdString(pagePath.string()));
    WebBrowser1->show();
  }
  // Visible, above the main window.
  show();
  raise();
}

// Skips the session's view: it always opens over the data area, with the page panel, navigated to
// the given page.
void TForm2::ShowPage(const std::filesystem::path& page, const QString& caption) {
  setWindowTitle(caption);
  const QPoint origin = main_->geometry().topLeft();
  setGeometry(origin.x() + main_->Panel4->x(), origin.y() + main_->Panel4->y(), main_->Panel4->width(),
              main_->Panel4->height() + main_->Panel1->height());
  Panel2->hide();
  Panel1->show();
  pagePath = page;
  WebBrowser1->setGeometry(Panel1->rect());
  WebBrowser1->Navigate(QString::fromStdString(pagePath.string()));
  WebBrowser1->show();
  show();
  raise();
}

void TForm2::resizeEvent(QResizeEvent* e) {
  FormShell::resizeEvent(e);
  // Keeps both stacked panels and their content filling the window after a resize.
  Panel1->setGeometry(rect());
  Panel2->setGeometry(rect());
  WebBrowser1->setGeometry(Panel1->rect());
  Image1->setGeometry(Panel2->rect());
}

}  // namespace calvex
