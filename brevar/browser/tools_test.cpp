// The main window's viewers, slideshow, tools menu, about box and view
// toggles on fixture application folders: that each handler reaches the
// session and that its answer reaches the right controls (the rules are
// tested without windows in viewers_test.cpp and session_tools_test.cpp).
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "brevar/testsupport/browser_fixtures.h"
#include "platform/files/files.h"
#include "brevar/browser/mainform.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"
#include "brevar/browser/window_testing.h"

namespace fs = std::filesystem;
using brevar::testing::HandbookFolder;
using brevar::testing::Rgb;
using text::G;

namespace {

using brevar::testing::QtPicture;

// Turns a UTF-8 literal into a QString.
QString U(const char* s) { return QString::fromUtf8(s); }

// Gives the top-left pixel's RGB without alpha. A null pixmap gives 0, the same value as black.
QRgb Colour(const QPixmap& pm) { return pm.isNull() ? 0 : pm.toImage().pixel(0, 0) & 0xffffff; }

// Writes the topic fields straight into the session, with key "7", then shows the given kind. The
// kinds used here are 1 (attached picture), 3 (table), 6 (picture topic) and 95.
void Show(TfrmMain& w, int kind, const std::string& table, const std::string& picture = "", const char* note = "") {
  w.DBMemo1->setPlainText(U(note));
  w.session().topic().TopicKey = "7";
  w.session().topic().TopicTable = table;
  w.session().topic().TopicPicture = picture;
  w.ShowTopic(kind);
}

// A program that leaves a mark named after itself in its working folder.
void MarkingProgram(const fs::path& file) {
  fs::create_directories(file.parent_path());
  files::WriteFileAtomic(file, "#!/bin/sh\necho started > " + file.stem().string() + ".started\n");
  fs::permissions(file, fs::perms::owner_all);
}

// Polls every 20 ms for up to 5 s, processing events while it waits, then reports whether the file
// appeared.
bool WaitFor(const fs::path& file) {
  QElapsedTimer t;
  t.start();
  while (!fs::exists(file) && t.elapsed() < 5000) QTest::qWait(20);
  return fs::exists(file);
}

// The topic fixture with a design menu, slideshow pictures and an edition.
struct Window {
  HandbookFolder f;
  std::unique_ptr<TfrmMain> window;
  explicit Window(bool secondEdition = false) {
    brevar::testing::BuildTopicFolder(f, QtPicture);
    f.DesignPrograms({{"圆柱齿轮传动设计计算", "design", "clsj.exe"},
                      {"普通V带传动设计计算", "design", "dcsj.exe"},
                      {"螺栓组连接设计计算", "design", "lszsj.exe"}});
    f.File("title.txt", G("Fixture handbook\r\n0\r\n"));
    f.File("hmove.cur", brevar::testing::CursorFile());
    window = brevar::testing::OpenMainWindow(f.app(), secondEdition);
    EXPECT_TRUE(window->startupComplete());
  }
  ~Window() {
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
  }
};

// A release reports no buttons held; other events report the given button. sendEvent delivers
// synchronously, passing through the installed filters.
void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button) {
  QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

}  // namespace

// The attached fixture picture is 12×10 and yellow.
TEST(Viewers, AttachedPictureZoomsAndRestores) {
  Window x;
  TfrmMain& w = *x.window;
  Show(w, 1, "", "att");
  // A double click on the attached picture opens the viewer, not modal.
  SendMouse(w.Image1, QEvent::MouseButtonDblClick, {3, 3}, Qt::LeftButton);
  TfrmImage& v = *w.frmImage;
  ASSERT_TRUE(v.isVisible());
  EXPECT_FALSE(v.isModal());
  EXPECT_TRUE(v.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(v.size(), QSize(696, 472));
  EXPECT_EQ(v.source, 1);
  QStringList captions;
  for (QToolButton* b : {v.ToolButton1, v.ToolButton2, v.ToolButton3, v.ToolButton5}) captions << b->text();
  EXPECT_EQ(captions, (QStringList{U(" 放大 "), U(" 还原 "), U(" 缩小 "), U(" 退出 ")}));
  EXPECT_EQ(v.Img_show->geometry(), QRect(0, 0, 12, 10));
  EXPECT_EQ(Colour(v.Img_show->pixmap()), QColor(Qt::yellow).rgb() & 0xffffff);
  EXPECT_EQ(v.Label1->geometry(), v.Pan_imgshow->rect());
  EXPECT_EQ(v.Label1->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(v.Img_show->cursor().shape(), Qt::BitmapCursor);  // hmove.cur

  // Two zooms, then " 还原 ".
  v.ToolButton1->click();
  v.ToolButton1->click();
  // Each zoom doubles the size: 12×10 becomes 24×20, then 48×40.
  EXPECT_EQ(v.Img_show->size(), QSize(48, 40));
  EXPECT_TRUE(v.Img_show->hasScaledContents());
  v.ToolButton2->click();
  EXPECT_EQ(v.Img_show->geometry(), QRect(0, 0, 12, 10));
  EXPECT_FALSE(v.Img_show->hasScaledContents());
  // " 缩小 " halves, truncating.
  v.ToolButton3->click();
  // Halving 12×10 gives 6×5.
  EXPECT_EQ(v.Img_show->geometry(), QRect(0, 0, 6, 5));
  v.ToolButton5->click();
  EXPECT_FALSE(v.isVisible());
}

TEST(Viewers, PicturesAreDraggedWithinTheirPanels) {
  Window x;
  TfrmMain& w = *x.window;
  // The picture topic in the main window, 1600 wide.
  Show(w, 6, "widepic");
  ASSERT_FALSE(w.imgPic->isHidden());
  ASSERT_EQ(w.imgPic->size(), QSize(1600, 10));
  const int panel = w.Pan_Dat->width();
  ASSERT_LT(panel, 1600);
  const QPoint press = w.imgPic->mapToParent(QPoint(100, 5));
  SendMouse(w.imgPic, QEvent::MouseButtonPress, {100, 5}, Qt::LeftButton);
  SendMouse(w.imgPic, QEvent::MouseMove, {60, 5}, Qt::LeftButton);
  // The press at x 100 and the move to x 60 shift the picture by 60 − 100 = −40.
  EXPECT_EQ(w.imgPic->pos(), QPoint(-40, 0));
  // Far to the left: the right edges meet.
  w.imgPicMouseMove(press - QPoint(5000, 0));
  // The move is clamped so that the picture's right edge meets the panel's right edge: x = panel −
  // 1600.
  EXPECT_EQ(w.imgPic->x(), panel - 1600);
  SendMouse(w.imgPic, QEvent::MouseButtonRelease, {0, 0}, Qt::LeftButton);
  w.imgPicMouseMove(press + QPoint(300, 0));
  EXPECT_EQ(w.imgPic->x(), panel - 1600);  // no drag after the release

  // The viewer from the picture topic: the same picture, dragged on Label1.
  SendMouse(w.imgPic, QEvent::MouseButtonDblClick, {3, 3}, Qt::LeftButton);
  TfrmImage& v = *w.frmImage;
  ASSERT_TRUE(v.isVisible());
  EXPECT_EQ(v.source, 3);
  EXPECT_EQ(v.Img_show->size(), QSize(1600, 10));
  SendMouse(v.Label1, QEvent::MouseButtonPress, {500, 5}, Qt::LeftButton);
  SendMouse(v.Label1, QEvent::MouseMove, {-3000, 300}, Qt::LeftButton);
  // The 10-pixel-high picture cannot move vertically, so y stays 0 despite the move to y 300.
  EXPECT_EQ(v.Img_show->pos(), QPoint(v.Pan_imgshow->width() - 1600, 0));
  SendMouse(v.Label1, QEvent::MouseButtonRelease, {0, 0}, Qt::LeftButton);
  // The right button does not drag.
  SendMouse(v.Label1, QEvent::MouseButtonPress, {10, 5}, Qt::RightButton);
  SendMouse(v.Label1, QEvent::MouseMove, {900, 5}, Qt::RightButton);
  EXPECT_EQ(v.Img_show->pos(), QPoint(v.Pan_imgshow->width() - 1600, 0));

  // The record picture: the row's picture as stored.
  Show(w, 3, "withpic", "", "");
  SendMouse(w.DBImage1, QEvent::MouseButtonDblClick, {3, 3}, Qt::LeftButton);
  EXPECT_EQ(v.source, 2);
  EXPECT_EQ(v.Img_show->size(), QSize(30, 20));
  EXPECT_EQ(Colour(v.Img_show->pixmap()), QColor(Qt::green).rgb() & 0xffffff);
}

// Uses the start-up folder and clicks tree nodes by caption through m_TreeClick. The open note
// window must change with the row.
TEST(Viewers, NoteWindowFollowsTheCurrentRow) {
  HandbookFolder f;
  brevar::testing::BuildStartUpFolder(f);
  files::SetAppFolder(f.app());
  TfrmMain w;
  w.show();
  auto click = [&](const char* caption) {
    const QModelIndexList l = w.treeModel()->match(w.treeModel()->index(0, 0), Qt::DisplayRole, U(caption), 1,
                                                   Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(l.isEmpty()) << caption;
    w.m_TreeClick(l.first());
  };
  click("碳素结构钢");
  SendMouse(w.DBMemo1->viewport(), QEvent::MouseButtonDblClick, {3, 3}, Qt::LeftButton);
  ASSERT_TRUE(w.frmMemo->isVisible());
  EXPECT_FALSE(w.frmMemo->isModal());
  EXPECT_EQ(w.frmMemo->size(), QSize(696, 480));
  EXPECT_EQ(w.frmMemo->DBMemo1->toPlainText(), U("屈服强度按厚度分档"));
  click("常用工程材料");
  EXPECT_EQ(w.frmMemo->DBMemo1->toPlainText(), U("材料卷"));
  w.frmMemo->close();
}

// At start the medium speed is ticked and the timer is stopped.
TEST(Slideshow, MenuTimerAndCover) {
  Window x;
  TfrmMain& w = *x.window;
  auto ticks = [&] {
    QString s;
    for (QAction* a : {w.N36, w.N37, w.N43}) s += a->isChecked() ? "x" : "-";
    return s;
  };
  QStringList items;
  for (QAction* a : w.PCoverMenu->actions()) items << (a->isSeparator() ? "|" : a->text());
  EXPECT_EQ(items, (QStringList{U("快速播放"), U("中速播放"), U("慢速播放"), "|", U("停止")}));
  EXPECT_EQ(ticks(), "-x-");
  EXPECT_FALSE(w.Timer1->isActive());

  // A speed while stopped: ticked, the interval set, not started.
  w.N36->trigger();
  EXPECT_EQ(ticks(), "x--");
  // The fast speed is 500 ms, and the slow speed below is 2000 ms.
  EXPECT_EQ(w.Timer1->interval(), 500);
  EXPECT_FALSE(w.Timer1->isActive());
  // The first "停止" only changes the caption; "启动" starts.
  w.N48->trigger();
  EXPECT_EQ(w.N48->text(), U("启动"));
  EXPECT_FALSE(w.Timer1->isActive());
  w.N48->trigger();
  EXPECT_EQ(w.N48->text(), U("停止"));
  EXPECT_TRUE(w.Timer1->isActive());
  w.N43->trigger();
  EXPECT_EQ(ticks(), "--x");
  EXPECT_EQ(w.Timer1->interval(), 2000);
  EXPECT_TRUE(w.Timer1->isActive());

  // No ad pictures: the cover stays as it is.
  const QRgb cover = Colour(w.img_cover->pixmap());
  w.Timer1Timer();
  EXPECT_EQ(Colour(w.img_cover->pixmap()), cover);
  // With pictures: one of them, after the next start lists them.
  x.f.File("ad/C03.bmp", QtPicture({255, 0, 255}, 8, 8, "BMP"));
  // A stop and then a start make the session list the new ad picture.
  w.N48->trigger();
  w.N48->trigger();
  w.Timer1Timer();
  EXPECT_EQ(Colour(w.img_cover->pixmap()), QColor(255, 0, 255).rgb() & 0xffffff);
  w.N48->trigger();
  EXPECT_FALSE(w.Timer1->isActive());
}

// The second design program exists and starts without a message box; the third is missing and
// raises a warning. ModalAnswerer counts and answers the boxes that appear.
TEST(ToolsMenu, DesignProgramsMenuBarProgramsAndMessages) {
  Window x;
  TfrmMain& w = *x.window;
  ASSERT_TRUE(w.NDsgAction->isVisible());
  QStringList items;
  for (QAction* a : w.NDsg->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{U("圆柱齿轮传动设计计算"), U("普通V带传动设计计算"), U("螺栓组连接设计计算")}));

  MarkingProgram(x.f.app() / "design" / "dcsj");
  Show(w, 3, "plain", "", "说明");
  {
    ui::ModalAnswerer none;
    w.NDsg->actions()[1]->trigger();
    EXPECT_EQ(none.answered(), 0);
  }
  EXPECT_TRUE(WaitFor(x.f.app() / "design" / "dcsj.started"));
  EXPECT_TRUE(w.P_title->isHidden());  // the cover layout
  EXPECT_TRUE(w.Pan_M->isHidden());
  EXPECT_FALSE(w.img_cover->isHidden());
  {
    ui::ModalAnswerer box;
    w.NDsg->actions()[2]->trigger();
    EXPECT_EQ(box.lastCaption(), U("警告"));
    EXPECT_EQ(box.lastText(), U("本程序没有安装，请安装后再运行"));
  }

  // The menu bar's programs, each in its folder, no message when missing.
  EXPECT_TRUE(w.N4->isVisible());
  MarkingProgram(x.f.app() / "Gontra" / "calvex");
  MarkingProgram(x.f.app() / U("字典").toStdString() / "lexdor");
  {
    ui::ModalAnswerer none;
    w.N4->trigger();
    w.N44->trigger();
    EXPECT_EQ(none.answered(), 0);
  }
  EXPECT_TRUE(WaitFor(x.f.app() / "Gontra" / "calvex.started"));
  EXPECT_TRUE(WaitFor(x.f.app() / U("字典").toStdString() / "lexdor.started"));
  // With the calculator's folder removed, starting it again still shows no box.
  fs::remove_all(x.f.app() / "Gontra");
  {
    ui::ModalAnswerer none;
    w.N4->trigger();
    EXPECT_EQ(none.answered(), 0);
  }
}

// Kind 95 starts the parts library only in the second edition. The first edition instead shows the
// topic's note. The 300 ms wait gives time for a start that must not happen.
TEST(ToolsMenu, SecondEditionHasNoCalculatorItemAndStartsThePartsLibrary) {
  Window x(true);
  TfrmMain& w = *x.window;
  EXPECT_FALSE(w.N4->isVisible());
  EXPECT_TRUE(w.N44->isVisible());
  MarkingProgram(x.f.app() / "Feldmar" / "dorvix");
  Show(w, 95, "");
  EXPECT_TRUE(WaitFor(x.f.app() / "Feldmar" / "dorvix.started"));
  EXPECT_TRUE(w.P_title->isHidden());
  EXPECT_FALSE(w.img_cover->isHidden());
  // The result list reads result\, the result window saves in database\.
  EXPECT_EQ(fs::path(w.querySession().ListFolder()).filename(), "result");
  EXPECT_EQ(fs::path(w.querySession().SaveFolder()).filename(), "database");

  // The first edition shows the note only for kind 95.
  Window first;
  MarkingProgram(first.f.app() / "Feldmar" / "dorvix");
  Show(*first.window, 95, "", "", "说明");
  QTest::qWait(300);
  EXPECT_FALSE(fs::exists(first.f.app() / "Feldmar" / "dorvix.started"));
  EXPECT_FALSE(first.window->Pan_M->isHidden());
  EXPECT_EQ(fs::path(first.window->querySession().ListFolder()).filename(), "database");
}

// Without about files the box keeps its built-in picture and text. After Cover/about.bmp and a GBK
// about.txt are written, showing the box reads them, and CRLF becomes \n.
TEST(ToolsMenu, AboutBoxWithAndWithoutItsFiles) {
  Window x;
  TfrmMain& w = *x.window;
  Tfrmabout& a = *w.frmabout;
  EXPECT_EQ(a.windowTitle(), U("关于"));
  EXPECT_EQ(a.size(), QSize(507, 309));
  const QRgb builtIn = Colour(a.Image2->pixmap());
  const QString builtInText = a.Memo1->toPlainText();
  EXPECT_TRUE(builtInText.contains(U("编委会")));

  // Shown modally by "关于"; "确定" closes it.
  bool wasModal = false;
  // exec() blocks, so a single-shot timer checks that the box is the active modal widget and then
  // presses "确定".
  QTimer::singleShot(100, [&] {
    wasModal = QApplication::activeModalWidget() == &a;
    a.BitBtn1->click();
  });
  w.N40->trigger();
  EXPECT_TRUE(wasModal);
  EXPECT_FALSE(a.isVisible());
  EXPECT_EQ(Colour(a.Image2->pixmap()), builtIn);
  EXPECT_EQ(a.Memo1->toPlainText(), builtInText);

  x.f.File("Cover/about.bmp", QtPicture({0, 128, 128}, 20, 20, "BMP"));
  x.f.File("about.txt", G("样本手册\r\n编委会：测试"));
  a.show();
  EXPECT_EQ(Colour(a.Image2->pixmap()), QColor(0, 128, 128).rgb() & 0xffffff);
  EXPECT_EQ(a.Memo1->toPlainText(), U("样本手册\n编委会：测试"));
  a.BitBtn1->click();
}

// Clicking the strip shows the navigator without ticking N13; a second click hides it again.
TEST(ToolsMenu, ViewTogglesAndTheStrip) {
  Window x;
  TfrmMain& w = *x.window;
  EXPECT_TRUE(w.N12->isChecked());
  EXPECT_TRUE(w.N13->isChecked());
  EXPECT_EQ(w.SpeedButton1->property("arrow").toString(), "spimg1");

  w.N12->trigger();
  EXPECT_FALSE(w.N12->isChecked());
  EXPECT_TRUE(w.CoolBar1->isHidden());
  w.N12->trigger();
  EXPECT_FALSE(w.CoolBar1->isHidden());

  w.N13->trigger();
  EXPECT_FALSE(w.N13->isChecked());
  EXPECT_TRUE(w.Panel1->isHidden());
  EXPECT_EQ(w.SpeedButton1->property("arrow").toString(), "spimg2");
  w.SpeedButton1->click();
  EXPECT_FALSE(w.Panel1->isHidden());
  EXPECT_FALSE(w.N13->isChecked());
  EXPECT_EQ(w.SpeedButton1->property("arrow").toString(), "spimg1");
  w.SpeedButton1->click();
  EXPECT_TRUE(w.Panel1->isHidden());
}

// Without network access the view keeps the address until the site's timeout or a failed load. The
// loop waits up to 30 s for the location to change.
TEST(ToolsMenu, MakersSiteWithoutNetworkShowsALocalPage) {
  Window x;
  TfrmMain& w = *x.window;
  Show(w, 3, "plain", "", "说明");
  w.ToolButton11->click();
  const QString address = text::ToQ(w.session().Online().address);
  EXPECT_EQ(w.itemtitle->text(), address);
  EXPECT_FALSE(w.P_title->isHidden());
  EXPECT_FALSE(w.Pan_web->isHidden());
  EXPECT_TRUE(w.DBview->isHidden());
  EXPECT_TRUE(w.Pan_M->isHidden());
  EXPECT_TRUE(w.session().topic().DataTableShown);  // the display flags stay
  // The page view asked for the address; without an answer from the site
  // it shows the local page (its location is then no address).
  QElapsedTimer t;
  t.start();
  while (w.WebBrowser->location() == address && t.elapsed() < 30000) QTest::qWait(50);
  EXPECT_TRUE(w.WebBrowser->location().isEmpty());
}
