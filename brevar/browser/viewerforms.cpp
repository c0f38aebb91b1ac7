/*
 * Builds three Qt dialogs: a picture viewer, a read-only note window and an about box. Each one
 * fills its content in FormShow, and showEvent calls FormShow before the base handler, so every
 * showing reloads. The picture viewer keeps the current picture box (box_) and a DragRule. Its
 * tool buttons replace the box through the viewer's zoom functions and ApplyBox. Mouse events on
 * the transparent Label1 overlay go to the drag rule, which moves Img_show. The picture and the
 * note come from callbacks the owner sets, and the about box asks the session, keeping its
 * built-in picture and text when the session gives none.
 */
#include "brevar/browser/viewerforms.h"

#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace {

// Reads the literal as UTF-8, so the Chinese captions and texts below keep their characters
// whatever the local 8-bit encoding is.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A pixel size rather than a point size keeps the text height in screen pixels, whatever the
// display's DPI.
QFont SongFont(int pixelHeight) {
  QFont f(U("宋体"));
  f.setPixelSize(pixelHeight);
  return f;
}

void CentreOnScreen(QWidget* w) {
  // Moves the widget's own centre onto the centre of the primary screen's available area; with no
  // primary screen the widget stays where it is. Callers resize first, so the centring uses the
  // size just set.
  if (QScreen* s = QGuiApplication::primaryScreen()) w->move(s->availableGeometry().center() - w->rect().center());
}

// The viewer's tool bar images, drawn: a magnifier with a plus, an arrow
// back, a magnifier with a minus, a door.
QIcon ToolImage(int which) {
  QPixmap pm(24, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(30, 60, 120), 2));
  // Images 0 and 2 share the lens, handle and horizontal bar; only image 0 adds the vertical
  // stroke that turns the bar into a plus.
  if (which == 0 || which == 2) {
    p.drawEllipse(QPointF(10, 10), 7, 7);
    p.drawLine(15, 15, 22, 22);
    p.drawLine(6, 10, 14, 10);
    if (which == 0) p.drawLine(10, 6, 10, 14);
  } else if (which == 1) {
    // Qt arc angles are in sixteenths of a degree: the arc starts at 90° and sweeps 270°.
    p.drawArc(QRectF(5, 5, 14, 14), 90 * 16, 270 * 16);
    p.drawLine(12, 5, 8, 2);
    p.drawLine(12, 5, 8, 8);
  } else {
    p.drawRect(6, 3, 12, 18);
    p.drawEllipse(QPointF(15, 12), 1, 1);
  }
  return QIcon(pm);
}

// The about box's built-in picture.
QPixmap BuiltInAboutPicture() {
  // 241 x 309 is the about box's left panel width by the box's fixed height.
  QPixmap pm(241, 309);
  pm.fill(QColor(30, 60, 110));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(200, 210, 230), 3));
  p.drawEllipse(QPointF(120, 120), 60, 60);
  p.drawEllipse(QPointF(120, 120), 20, 20);
  p.setPen(Qt::white);
  p.setFont(SongFont(20));
  p.drawText(QRect(0, 220, 241, 40), Qt::AlignCenter, U("机械工程手册"));
  return pm;
}

// The about box's built-in text: the product, the editorial board, the
// maker's support.
QString BuiltInAboutText() {
  return U("Norvane 机械工程手册（软件版）2008\n\n"
           "编委会：Mirabel\n\n"
           "技术支持：Norvane\n"
           "网址：http://www.norvane.example/\n");
}

}  // namespace

// Without a cursor, or when the bytes load neither as CUR nor as ICO, the result is nullopt and
// callers fall back to the default cursor. The hot spot is capped at the last pixel: hot spot (40,
// 5) on a 32 x 32 picture becomes (31, 5).
std::optional<QCursor> MakeDragCursor(const std::optional<brevar::DragCursor>& cursor) {
  if (!cursor) return std::nullopt;
  const QByteArray bytes(cursor->bytes.data(), static_cast<qsizetype>(cursor->bytes.size()));
  QPixmap pic;
  if (!pic.loadFromData(bytes, "CUR") && !pic.loadFromData(bytes, "ICO")) return std::nullopt;
  if (pic.isNull()) return std::nullopt;
  return QCursor(pic, std::min(cursor->hotSpot.x, pic.width() - 1), std::min(cursor->hotSpot.y, pic.height() - 1));
}

// --- The picture viewer --------------------------------------------------------------

TfrmImage::TfrmImage(QWidget* owner, brevar::BrowserSession& session)
    : QDialog(owner, Qt::Window | Qt::WindowStaysOnTopHint), session_(session) {
  setObjectName("frmImage");
  setProperty("formClass", QStringLiteral("TfrmImage"));
  setWindowTitle(U("图形浏览"));
  resize(696, 472);
  // Centring comes after resize, so it uses the 696 x 472 size.
  CentreOnScreen(this);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setFont(SongFont(14));
  ToolBar1->setIconSize(QSize(20, 20));
  // Each button shows its caption under its drawn image, and its click calls the given member
  // handler through ui::Guarded.
  auto button = [&](const char* name, const char* caption, int image, void (TfrmImage::*handler)()) {
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(U(caption));
    b->setIcon(ToolImage(image));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFixedSize(49, 37);
    ToolBar1->addWidget(b);
    connect(b, &QToolButton::clicked, this, [this, handler] { ui::Guarded([&] { (this->*handler)(); }); });
    return b;
  };
  ToolButton1 = button("ToolButton1", " 放大 ", 0, &TfrmImage::ToolButton1Click);
  ToolButton2 = button("ToolButton2", " 还原 ", 1, &TfrmImage::ToolButton2Click);
  ToolButton3 = button("ToolButton3", " 缩小 ", 2, &TfrmImage::ToolButton3Click);
  // The separator takes the name ToolButton4, so the buttons keep the names 1, 2, 3 and 5.
  ToolBar1->addSeparator()->setObjectName("ToolButton4");
  ToolButton5 = button("ToolButton5", " 退出 ", 3, &TfrmImage::ToolButton5Click);
  v->addWidget(ToolBar1);

  // The picture is placed by the zoom and drag rules, not laid out; the
  // label above it takes the mouse.
  Pan_imgshow = new QWidget(this);
  Pan_imgshow->setObjectName("Pan_imgshow");
  // Stretch factor 1 gives the panel all the height below the tool bar.
  v->addWidget(Pan_imgshow, 1);
  // The panel has no layout, so only ApplyBox and drags set Img_show's geometry.
  Img_show = new QLabel(Pan_imgshow);
  Img_show->setObjectName("Img_show");
  Img_show->setToolTip(U("可拖动查看图像"));
  Img_show->setAlignment(Qt::AlignCenter);
  Label1 = new QLabel(Pan_imgshow);
  Label1->setObjectName("Label1");
  // A transparent label raised over the picture receives the mouse, and this dialog's filter turns
  // its events into drag calls.
  Label1->setAttribute(Qt::WA_TranslucentBackground);
  Label1->setCursor(Qt::PointingHandCursor);
  Label1->raise();
  Label1->installEventFilter(this);
  // The panel's resize events keep Label1 covering the whole panel.
  Pan_imgshow->installEventFilter(this);
}

void TfrmImage::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

bool TfrmImage::eventFilter(QObject* watched, QEvent* e) {
  // Resize is not consumed; it also reaches the base filter.
  if (watched == Pan_imgshow && e->type() == QEvent::Resize) Label1->setGeometry(Pan_imgshow->rect());
  if (watched == Label1) {
    // Label1 fills the panel: its positions are the panel's.
    // Only mouse events are taken as such.
    const auto mouse = [e] { return static_cast<QMouseEvent*>(e); };
    switch (e->type()) {
      // Returning true consumes each mouse event, so Label1 itself never handles it. A release of
      // any button ends the drag.
      case QEvent::MouseButtonPress: Label1MouseDown(mouse()->button(), mouse()->position().toPoint()); return true;
      case QEvent::MouseMove: Label1MouseMove(mouse()->position().toPoint()); return true;
      case QEvent::MouseButtonRelease: Label1MouseUp(); return true;
      default: break;
    }
  }
  return QDialog::eventFilter(watched, e);
}

// Without a pictureOf callback the picture is a null pixmap, which gives a 0 x 0 natural box.
void TfrmImage::FormShow() {
  picture_ = pictureOf ? pictureOf(source) : QPixmap();
  Img_show->setPixmap(picture_);
  ApplyBox(brevar::viewer::NaturalBox({picture_.width(), picture_.height()}));
  // Label1 is set again here because the panel may not have resized since the last showing.
  Label1->setGeometry(Pan_imgshow->rect());
  Label1->raise();
  // Clears any drag left over from an earlier showing, for example one closed while the button was
  // still held.
  drag_.Release();
  // The drag cursor for the window and the picture; the default one without it.
  if (const std::optional<QCursor> c = MakeDragCursor(session_.ReadDragCursor())) {
    setCursor(*c);
    Img_show->setCursor(*c);
  } else {
    unsetCursor();
    Img_show->unsetCursor();
  }
}

// When autoSize is set, the box's width and height become the picture's own size. Stretch scales
// the picture to the box, and centring only shows when the picture is not stretched. For example,
// ZoomIn of a 40 x 30 natural box gives 80 x 60, stretched, at the same left and top.
void TfrmImage::ApplyBox(const brevar::viewer::PictureBox& box) {
  box_ = box;
  Img_show->setScaledContents(box.stretch);
  Img_show->setAlignment(box.center ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
  if (box.autoSize) box_.width = picture_.width(), box_.height = picture_.height();
  Img_show->setGeometry(box_.left, box_.top, box_.width, box_.height);
}

// box_ carries the drag offsets, so zooming in keeps the dragged position.
void TfrmImage::ToolButton1Click() { ApplyBox(brevar::viewer::ZoomIn(box_)); }

void TfrmImage::ToolButton2Click() {
  // Restore ignores the current box and goes back to the natural size at the top left corner.
  ApplyBox(brevar::viewer::NaturalBox({picture_.width(), picture_.height()}));
}

void TfrmImage::ToolButton3Click() { ApplyBox(brevar::viewer::ZoomOut(box_)); }

void TfrmImage::ToolButton5Click() { close(); }

void TfrmImage::Label1MouseDown(Qt::MouseButton button, QPoint pos) {
  // Buttons other than left and right count as Middle, so only the left button starts a drag.
  const brevar::viewer::MouseButton b = button == Qt::LeftButton    ? brevar::viewer::MouseButton::Left
                                        : button == Qt::RightButton ? brevar::viewer::MouseButton::Right
                                                                    : brevar::viewer::MouseButton::Middle;
  // The drag bounds are fixed at the press, from the picture's position and size and the panel's
  // size at that moment.
  drag_.Press(b, {pos.x(), pos.y()}, {Img_show->x(), Img_show->y()},
              {Pan_imgshow->width(), Pan_imgshow->height()}, {Img_show->width(), Img_show->height()});
}

// Move gives a position only while dragging. Copying it into box_ lets later zooms start from
// where the picture was dragged.
void TfrmImage::Label1MouseMove(QPoint pos) {
  if (const std::optional<brevar::viewer::Point> p = drag_.Move({pos.x(), pos.y()})) {
    Img_show->move(p->x, p->y);
    box_.left = p->x;
    box_.top = p->y;
  }
}

void TfrmImage::Label1MouseUp() { drag_.Release(); }

// --- The note window -------------------------------------------------------------------

TfrmMemo::TfrmMemo(QWidget* owner) : QDialog(owner, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName("frmMemo");
  setProperty("formClass", QStringLiteral("TfrmMemo"));
  setWindowTitle(U("备注"));
  resize(696, 480);
  CentreOnScreen(this);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  DBMemo1 = new QPlainTextEdit(this);
  DBMemo1->setObjectName("DBMemo1");
  // Read-only, so the note can be selected but not edited.
  DBMemo1->setReadOnly(true);
  DBMemo1->setFont(SongFont(16));
  v->addWidget(DBMemo1);
}

void TfrmMemo::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

// The text is asked for again at every showing; without a noteSource the window is empty.
void TfrmMemo::FormShow() { DBMemo1->setPlainText(noteSource ? noteSource() : QString()); }

// --- The about box -----------------------------------------------------------------------

Tfrmabout::Tfrmabout(QWidget* owner, brevar::BrowserSession& session)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      session_(session) {
  setObjectName("frmabout");
  setProperty("formClass", QStringLiteral("Tfrmabout"));
  setWindowTitle(U("关于"));
  // 241 pixels go to the picture panel on the left; the right panel takes the rest.
  setFixedSize(507, 309);
  CentreOnScreen(this);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  auto* left = new QWidget(this);
  left->setObjectName("Panel1");
  left->setFixedWidth(241);
  auto* lv = new QVBoxLayout(left);
  lv->setContentsMargins(0, 0, 0, 0);
  Image2 = new QLabel(left);
  Image2->setObjectName("Image2");
  Image2->setScaledContents(true);
  // With the Ignored policy the pixmap's size does not drive the layout; scaled contents stretches
  // the picture to the panel.
  Image2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  Image2->setPixmap(BuiltInAboutPicture());
  lv->addWidget(Image2);
  h->addWidget(left);

  auto* right = new QWidget(this);
  right->setObjectName("Panel2");
  auto* rv = new QVBoxLayout(right);
  rv->setContentsMargins(6, 6, 6, 6);
  Memo1 = new QPlainTextEdit(right);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setFont(SongFont(15));
  // 264 minus the 6-pixel top and bottom margins, which is 252.
  Memo1->setFixedHeight(264 - 12);
  QPalette pal = Memo1->palette();
  pal.setColor(QPalette::Base, QColor(212, 208, 200));
  Memo1->setPalette(pal);
  Memo1->setPlainText(BuiltInAboutText());
  rv->addWidget(Memo1);
  auto* bevel = new QFrame(right);
  bevel->setObjectName("Bevel1");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  rv->addWidget(bevel);
  auto* bh = new QHBoxLayout;
  bh->addStretch(1);
  BitBtn1 = new QPushButton(U("确定"), right);
  BitBtn1->setObjectName("BitBtn1");
  bh->addWidget(BitBtn1);
  rv->addLayout(bh);
  h->addWidget(right, 1);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

void Tfrmabout::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

// A picture path that fails to load leaves whatever Image2 showed before, either the built-in
// picture or one loaded at an earlier showing. The text has carriage returns removed, so CRLF line
// ends do not show as extra characters. Without session text, the current text stays.
void Tfrmabout::FormShow() {
  const brevar::AboutContent about = session_.About();
  if (about.picture) {
    QPixmap pm;
    if (pm.load(QString::fromStdString(about.picture->string()))) Image2->setPixmap(pm);
  }
  if (about.text) Memo1->setPlainText(text::ToQ(*about.text).remove(QLatin1Char('\r')));
}
