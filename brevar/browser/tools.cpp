// The main window's viewers, cover slideshow, tools menu and view toggles:
// the double clicks that open the picture viewer and the note window, the
// drag of a picture topic, Timer1 with the cover's context menu, the
// programs of the menu bar and the design-program menu, the maker's site,
// the about box, and "工具栏", "导航器" and the strip's button. The session
// takes the decisions (viewers.h, session.h); this file shows its answers.
#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>

#include "brevar/browser/mainform.h"
#include "platform/shell/shell.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace {

// Left and right map to themselves; every other Qt button, including extra buttons, is treated as
// Middle.
brevar::viewer::MouseButton ButtonOf(Qt::MouseButton b) {
  return b == Qt::LeftButton    ? brevar::viewer::MouseButton::Left
         : b == Qt::RightButton ? brevar::viewer::MouseButton::Right
                                : brevar::viewer::MouseButton::Middle;
}

// Sends the double clicks and the mouse of a control to the main window's
// handlers.
class MouseRelay : public QObject {
 public:
  // The relay is parented to the watched widget, so it is deleted with that widget. The handler's
  // return value decides whether the widget still receives the event.
  MouseRelay(QObject* parent, std::function<bool(QEvent*)> handle) : QObject(parent), handle_(std::move(handle)) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override { return handle_(e); }

 private:
  std::function<bool(QEvent*)> handle_;
};

}  // namespace

// Creates the picture viewer, the note window and the about box, and routes double clicks and
// picture drags to the handlers below. Connects the slideshow, program and view items, then
// applies the session's current slideshow and view state once. Also sets up the site-load timeout.
void TfrmMain::BuildViewersAndTools() {
  frmImage = new TfrmImage(this, session_);
  // Source numbers match ShowViewer's callers: 1 is the attached picture, 2 is the current row's
  // stored picture, and 3 is the picture topic. Any other number gives a null pixmap.
  frmImage->pictureOf = [this](int source) -> QPixmap {
    switch (source) {
      case 1: return Image1->pixmap();
      case 2: {
        // The record picture as stored, not as the page shrank it.
        QPixmap pm;
        // With no current row, no picture field, or a row past the table's end, the pixmap stays
        // null. Bytes that cannot be decoded also leave it null.
        const int row = DBview->currentIndex().isValid() ? DBview->currentIndex().row() : -1;
        if (dbImageField_ >= 0 && row >= 0 && row < dstblView->rowCount())
          pm.loadFromData(dstblView->blob(row, dbImageField_));
        return pm;
      }
      case 3: return imgPic->pixmap();
      default: return QPixmap();
    }
  };
  frmMemo = new TfrmMemo(this);
  // The text is read at call time, so the note window shows whatever row is current when it asks.
  frmMemo->noteSource = [this] { return DBMemo1->toPlainText(); };
  frmabout = new Tfrmabout(this, session_);

  // Only double clicks are consumed, and other events reach the widget unchanged. The handler is a
  // member pointer, invoked through ui::Guarded.
  auto doubleClick = [this](QWidget* w, void (TfrmMain::*handler)()) {
    w->installEventFilter(new MouseRelay(w, [this, handler](QEvent* e) {
      if (e->type() != QEvent::MouseButtonDblClick) return false;
      ui::Guarded([&] { (this->*handler)(); });
      return true;
    }));
  };
  doubleClick(Image1, &TfrmMain::Image1DblClick);
  doubleClick(DBImage1, &TfrmMain::DBImage1DblClick);
  // A text edit's mouse events arrive at its viewport, so the filter is installed there.
  doubleClick(DBMemo1->viewport(), &TfrmMain::DBMemo1DblClick);
  // The picture topic: double click and drag. Positions in Pan_Dat's
  // coordinates.
  imgPic->installEventFilter(new MouseRelay(imgPic, [this](QEvent* e) {
    // Only mouse events are taken as such.
    const auto mouse = [e] { return static_cast<QMouseEvent*>(e); };
    // Positions are mapped into the parent's coordinates because the picture moves during the
    // drag; local coordinates would shift along with it. Press, move and release are consumed;
    // everything else passes through.
    switch (e->type()) {
      case QEvent::MouseButtonDblClick: ui::Guarded([this] { imgPicDblClick(); }); return true;
      case QEvent::MouseButtonPress:
        imgPicMouseDown(mouse()->button(), imgPic->mapToParent(mouse()->position().toPoint()));
        return true;
      case QEvent::MouseMove: imgPicMouseMove(imgPic->mapToParent(mouse()->position().toPoint())); return true;
      case QEvent::MouseButtonRelease: imgPicMouseUp(); return true;
      default: return false;
    }
  }));

  // Timer1Timer can throw when a slide cannot be loaded, so it runs inside ui::Guarded.
  connect(Timer1, &QTimer::timeout, this, [this] { ui::Guarded([this] { Timer1Timer(); }); });
  connect(N36, &QAction::triggered, this, [this] { N36Click(); });
  connect(N37, &QAction::triggered, this, [this] { N37Click(); });
  connect(N43, &QAction::triggered, this, [this] { N43Click(); });
  connect(N48, &QAction::triggered, this, [this] { N48Click(); });
  // Applies the initial ticks, caption, interval and running state.
  ShowSlideshowState();

  // The calculator item is shown only when the session allows it.
  N4->setVisible(session_.CalculatorMenuShown());
  connect(N4, &QAction::triggered, this, [this] { ui::Guarded([this] { N4Click(); }); });
  connect(N44, &QAction::triggered, this, [this] { ui::Guarded([this] { N44Click(); }); });
  connect(ToolButton11, &QToolButton::clicked, this, [this] { ui::Guarded([this] { ToolButton11Click(); }); });
  connect(N40, &QAction::triggered, this, [this] { ui::Guarded([this] { N40Click(); }); });
  connect(N12, &QAction::triggered, this, [this] { N12Click(); });
  connect(N13, &QAction::triggered, this, [this] { N13Click(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  ShowViewState();

  // "手册在线" without an answer from the site: the plain local page.
  siteTimer_ = new QTimer(this);
  siteTimer_->setObjectName("siteTimer");
  siteTimer_->setSingleShot(true);
  connect(siteTimer_, &QTimer::timeout, this, [this] { ShowUnreachableSite(); });
  // Load results count only while a site visit is pending and the view is still at the site's
  // address. Success ends the wait; failure shows the local page at once.
  connect(WebBrowser, &web::PageView::loadFinished, this, [this](bool ok) {
    if (!sitePending_ || WebBrowser->location() != text::ToQ(session_.Online().address)) return;
    if (ok) {
      sitePending_ = false;
      siteTimer_->stop();
    } else {
      ShowUnreachableSite();
    }
  });
}

// --- Viewers -------------------------------------------------------------------------

void TfrmMain::ShowViewer(int source) {
  // The source is set before the viewer is shown or reloaded, so it takes the picture for the new
  // source.
  frmImage->source = source;
  if (frmImage->isVisible()) frmImage->FormShow();  // shown again: the picture reloads
  frmImage->show();
  frmImage->raise();
}

void TfrmMain::Image1DblClick() { ShowViewer(1); }
void TfrmMain::DBImage1DblClick() { ShowViewer(2); }
void TfrmMain::imgPicDblClick() { ShowViewer(3); }

void TfrmMain::DBMemo1DblClick() {
  if (frmMemo->isVisible()) frmMemo->FormShow();
  frmMemo->show();
  frmMemo->raise();
}

// The drag receives the press point, the picture's position, and the sizes of the panel and the
// picture. From these Move derives the positions it returns.
void TfrmMain::imgPicMouseDown(Qt::MouseButton button, QPoint pos) {
  imgPicDrag_.Press(ButtonOf(button), {pos.x(), pos.y()}, {imgPic->x(), imgPic->y()},
                    {Pan_Dat->width(), Pan_Dat->height()}, {imgPic->width(), imgPic->height()});
}

void TfrmMain::imgPicMouseMove(QPoint pos) {
  // Move gives nothing when no drag is under way, for example after a release, and the picture
  // then stays where it is.
  if (const std::optional<brevar::viewer::Point> p = imgPicDrag_.Move({pos.x(), pos.y()})) imgPic->move(p->x, p->y);
}

void TfrmMain::imgPicMouseUp() { imgPicDrag_.Release(); }

// --- Slideshow -------------------------------------------------------------------------

void TfrmMain::Timer1Timer() {
  const std::optional<std::filesystem::path> next = session_.NextSlide();
  if (!next) return;  // no pictures: the cover stays as it is
  QPixmap pm;
  // The file is read as BMP whatever its extension. Failure throws with the path in the message.
  if (!pm.load(QString::fromStdString(next->string()), "BMP"))
    throw std::runtime_error("Cannot open file \"" + next->string() + "\"");
  img_cover->setPixmap(pm);
}

// The three speed items are checked from the single ticked speed, so at most one is checked. The
// interval is set only when it differs, because QTimer::setInterval restarts a running timer.
// Likewise start() is called only when the timer is inactive, so refreshing the controls does not
// reset the countdown.
void TfrmMain::ShowSlideshowState() {
  const brevar::viewer::SlideshowState& st = session_.slideshow().state();
  N36->setChecked(st.ticked == brevar::viewer::SlideSpeed::Fast);
  N37->setChecked(st.ticked == brevar::viewer::SlideSpeed::Medium);
  N43->setChecked(st.ticked == brevar::viewer::SlideSpeed::Slow);
  N48->setText(text::ToQ(brevar::viewer::StopItemCaption(st)));
  if (Timer1->interval() != st.intervalMs) Timer1->setInterval(st.intervalMs);
  if (st.running && !Timer1->isActive()) Timer1->start();
  if (!st.running) Timer1->stop();
}

void TfrmMain::N36Click() {
  session_.slideshow().ChooseSpeed(brevar::viewer::SlideSpeed::Fast);
  ShowSlideshowState();
}

void TfrmMain::N37Click() {
  session_.slideshow().ChooseSpeed(brevar::viewer::SlideSpeed::Medium);
  ShowSlideshowState();
}

void TfrmMain::N43Click() {
  session_.slideshow().ChooseSpeed(brevar::viewer::SlideSpeed::Slow);
  ShowSlideshowState();
}

void TfrmMain::N48Click() {
  session_.slideshow().ChooseStopItem();
  ShowSlideshowState();
}

// --- Programs ------------------------------------------------------------------------------

void TfrmMain::MenuClik(QAction* item) {
  SetContentPanelHeight(0);
  CoverLayout();
  const QByteArray name = item->data().toByteArray();
  Say(session_.StartDesignProgram(std::string_view(name.constData(), static_cast<size_t>(name.size()))).message);
}

void TfrmMain::N4Click() {
  SetContentPanelHeight(0);
  CoverLayout();
  Say(session_.StartMenuProgram(brevar::MenuProgram::Calculator).message);
}

void TfrmMain::N44Click() {
  SetContentPanelHeight(0);
  CoverLayout();
  Say(session_.StartMenuProgram(brevar::MenuProgram::Dictionary).message);
}

// --- The maker's site and the about box --------------------------------------------------

void TfrmMain::ToolButton11Click() {
  // pendingSite is set and the timer started before Navigate, so a loadFinished that arrives
  // during navigation is already recognised. The timer uses the site's own timeout.
  const brevar::OnlineSite site = session_.Online();
  OwnPageLayout(text::ToQ(site.address));
  sitePending_ = true;
  siteTimer_->start(site.timeoutMs);
  WebBrowser->Navigate(text::ToQ(site.address));
}

// Both the timeout and a failed load can call this; the pending flag makes only the first call
// act.
void TfrmMain::ShowUnreachableSite() {
  if (!sitePending_) return;
  sitePending_ = false;
  siteTimer_->stop();
  // Another page asked for since (help, a page topic) stays.
  const brevar::OnlineSite site = session_.Online();
  if (WebBrowser->location() != text::ToQ(site.address)) return;
  WebBrowser->ShowHtml(QString::fromStdString(site.unreachablePage));
}

void TfrmMain::N40Click() { frmabout->exec(); }

// --- View toggles --------------------------------------------------------------------------

void TfrmMain::ShowViewState() {
  // The panel follows navigatorVisible, not the ticked item, so the strip can show the navigator
  // while its menu item stays unticked. The arrow decides both the icon and the "arrow" property,
  // spimg1 for Hide and spimg2 otherwise.
  const brevar::viewer::ViewState& v = session_.view();
  N12->setChecked(v.toolbarTicked);
  CoolBar1->setVisible(v.toolbarTicked);
  N13->setChecked(v.navigatorTicked);
  Panel1->setVisible(v.navigatorVisible);
  SpeedButton1->setIcon(QIcon((v.arrow() == brevar::viewer::Arrow::Hide ? spimg1 : spimg2)->pixmap()));
  SpeedButton1->setProperty("arrow", v.arrow() == brevar::viewer::Arrow::Hide ? "spimg1" : "spimg2");
}

// Each toggle changes only the session, then redraws every view control from it.
void TfrmMain::N12Click() {
  session_.ToggleToolbar();
  ShowViewState();
}

void TfrmMain::N13Click() {
  session_.ToggleNavigator();
  ShowViewState();
}

void TfrmMain::SpeedButton1Click() {
  session_.PressNavigatorStrip();
  ShowViewState();
}
