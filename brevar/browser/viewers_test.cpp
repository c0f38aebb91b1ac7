// The picture viewer's zoom, the drag rule shared with the main window's
// picture, the slideshow's menu and draw, and the view toggles, without
// windows.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>

#include "platform/testsupport/temp_folder.h"
#include "platform/text/text.h"
#include "brevar/browser/viewers.h"

using namespace brevar::viewer;
namespace fs = std::filesystem;

TEST(ViewerZoom, InOutAndBack) {
  const PictureBox natural = NaturalBox({40, 30});
  EXPECT_EQ(natural, (PictureBox{0, 0, 40, 30, true, false, false}));

  // Two zooms double the box twice where it stands, stretched and centred.
  PictureBox b = natural;
  b.left = 7;  // dragged before zooming
  b.top = -3;
  b = ZoomIn(b);
  EXPECT_EQ(b, (PictureBox{7, -3, 80, 60, false, true, true}));
  b = ZoomIn(b);
  EXPECT_EQ(b, (PictureBox{7, -3, 160, 120, false, true, true}));
  // " 还原 ": the picture's own size at the top left corner again.
  EXPECT_EQ(NaturalBox({40, 30}), natural);

  struct Case {
    PictureBox in;
    int width, height;
  };
  // " 缩小 " halves and truncates, at the top left corner, stretched.
  const Case cases[] = {
      {{0, 0, 3, 5, true, false, false}, 1, 2},
      {{12, 9, 80, 60, false, true, true}, 40, 30},
      {{0, 0, 1, 1, true, false, false}, 0, 0},
  };
  for (const Case& c : cases) {
    const PictureBox out = ZoomOut(c.in);
    EXPECT_EQ(out, (PictureBox{0, 0, c.width, c.height, false, true, c.in.center})) << c.in.width << "x" << c.in.height;
  }
  // Zooming out and in again gives the box of the truncated halves.
  EXPECT_EQ(ZoomIn(ZoomOut(NaturalBox({3, 5}))).width, 2);
}

TEST(ViewerDrag, PictureStaysWithinItsPanel) {
  // Panel 100 x 80. Each case: picture size and position at the press, the
  // press, the move, and where the picture ends.
  struct Case {
    const char* what;
    Size picture;
    Point at, press, move, expected;
  };
  const Case cases[] = {
      {"larger: follows the pointer", {300, 200}, {0, 0}, {50, 40}, {30, 25}, {-20, -15}},
      {"larger: far left stops at the right edge", {300, 200}, {0, 0}, {50, 40}, {-1000, 40}, {-200, 0}},
      {"larger: far up stops at the bottom edge", {300, 200}, {0, 0}, {50, 40}, {50, -1000}, {0, -120}},
      {"larger: far right stops at the left edge", {300, 200}, {-100, -50}, {50, 40}, {1000, 1000}, {0, 0}},
      {"larger: from a dragged position", {300, 200}, {-100, -50}, {10, 10}, {0, 5}, {-110, -55}},
      {"smaller: held at 0 both ways", {40, 30}, {0, 0}, {20, 20}, {70, 60}, {0, 0}},
      {"smaller: jumps to 0 from elsewhere", {40, 30}, {25, 18}, {30, 30}, {31, 29}, {0, 0}},
      {"wider only: x moves, y held", {300, 30}, {0, 0}, {50, 10}, {0, 70}, {-50, 0}},
      {"higher only: y moves, x held", {40, 200}, {0, 0}, {10, 50}, {90, 0}, {0, -50}},
      {"same size: does not move", {100, 80}, {0, 0}, {10, 10}, {90, 70}, {0, 0}},
  };
  for (const Case& c : cases) {
    DragRule d;
    d.Press(MouseButton::Left, c.press, c.at, {100, 80}, c.picture);
    ASSERT_TRUE(d.dragging()) << c.what;
    const std::optional<Point> p = d.Move(c.move);
    ASSERT_TRUE(p) << c.what;
    EXPECT_EQ(*p, c.expected) << c.what << ": " << p->x << "," << p->y;
  }
}

TEST(ViewerDrag, OnlyTheLeftButtonDragsAndAnyReleaseEnds) {
  DragRule d;
  EXPECT_FALSE(d.Move({5, 5}));
  for (MouseButton b : {MouseButton::Right, MouseButton::Middle}) {
    d.Press(b, {10, 10}, {0, 0}, {100, 80}, {300, 200});
    EXPECT_FALSE(d.dragging());
    EXPECT_FALSE(d.Move({0, 0}));
  }
  d.Press(MouseButton::Left, {10, 10}, {0, 0}, {100, 80}, {300, 200});
  EXPECT_EQ(d.Move({5, 7}), (Point{-5, -3}));
  d.Release();
  EXPECT_FALSE(d.dragging());
  EXPECT_FALSE(d.Move({0, 0}));
}

TEST(Slideshow, MenuStates) {
  Slideshow s(1);
  // At start: medium ticked, 1000 ms, the item reads "停止", the timer off.
  EXPECT_EQ(s.state(), (SlideshowState{SlideSpeed::Medium, 1000, true, false}));
  EXPECT_EQ(StopItemCaption(s.state()), text::G("停止"));

  // A speed while stopped does not start the slideshow.
  EXPECT_EQ(s.ChooseSpeed(SlideSpeed::Fast), (SlideshowState{SlideSpeed::Fast, 500, true, false}));
  // The first choice of the last item only changes its caption.
  EXPECT_EQ(s.ChooseStopItem(), (SlideshowState{SlideSpeed::Fast, 500, false, false}));
  EXPECT_EQ(StopItemCaption(s.state()), text::G("启动"));
  // "启动" starts it.
  EXPECT_EQ(s.ChooseStopItem(), (SlideshowState{SlideSpeed::Fast, 500, true, true}));
  // Speeds while running change the interval only.
  EXPECT_EQ(s.ChooseSpeed(SlideSpeed::Slow), (SlideshowState{SlideSpeed::Slow, 2000, true, true}));
  EXPECT_EQ(s.ChooseSpeed(SlideSpeed::Medium), (SlideshowState{SlideSpeed::Medium, 1000, true, true}));
  // "停止" stops it.
  EXPECT_EQ(s.ChooseStopItem(), (SlideshowState{SlideSpeed::Medium, 1000, false, false}));
}

namespace {

void Touch(const fs::path& file) { std::ofstream(file) << "BM"; }

}  // namespace

TEST(Slideshow, PictureNames) {
  struct Case {
    const char* name;
    bool taken;
  };
  const Case cases[] = {{"C00.bmp", true},  {"C98.bmp", true},   {"c07.BMP", true},  {"C99.bmp", false},
                        {"C1.bmp", false},  {"C100.bmp", false}, {"D01.bmp", false}, {"C01.jpg", false},
                        {"C0a.bmp", false}, {"C01.bmpx", false}};
  for (const Case& c : cases) EXPECT_EQ(IsSlidePicture(c.name), c.taken) << c.name;
}

TEST(Slideshow, DrawAmongThePicturesThatExist) {
  testsupport::TempFolder t;
  const fs::path ad = t.path() / "ad";

  // No folder, then an empty folder: every draw ends with nothing.
  Slideshow s(7);
  s.SetFolder(ad);
  EXPECT_FALSE(s.Draw());
  fs::create_directory(ad);
  Touch(ad / "C99.bmp");  // beyond the draw's numbers
  Touch(ad / "readme.txt");
  s.SetFolder(ad);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(s.Draw());

  // One picture: always that one.
  Touch(ad / "C42.bmp");
  s.SetFolder(ad);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.Draw(), ad / "C42.bmp");

  // Many: only those that exist, each of them in time.
  for (const char* n : {"C00.bmp", "C03.bmp", "c17.bmp", "C98.bmp"}) Touch(ad / n);
  s.SetFolder(ad);
  EXPECT_EQ(s.pictures().size(), 5u);
  std::map<fs::path, int> seen;
  for (int i = 0; i < 400; ++i) {
    const std::optional<fs::path> p = s.Draw();
    ASSERT_TRUE(p);
    ++seen[*p];
  }
  EXPECT_EQ(seen.size(), 5u);
  for (const auto& [p, n] : seen) EXPECT_GT(n, 20) << p;

  // A picture removed is not drawn again; all removed, the draw ends empty.
  fs::remove(ad / "C42.bmp");
  for (int i = 0; i < 100; ++i) EXPECT_NE(s.Draw(), ad / "C42.bmp");
  for (const char* n : {"C00.bmp", "C03.bmp", "c17.bmp", "C98.bmp"}) fs::remove(ad / n);
  EXPECT_FALSE(s.Draw());

  // A picture added to the folder is listed again and drawn.
  Touch(ad / "C05.bmp");
  fs::last_write_time(ad, fs::last_write_time(ad) + std::chrono::seconds(2));
  EXPECT_EQ(s.Draw(), ad / "C05.bmp");
}

TEST(Slideshow, StartListsTheFolderAgain) {
  testsupport::TempFolder t;
  const fs::path ad = t.path() / "ad";
  fs::create_directory(ad);
  Slideshow s(3);
  s.SetFolder(ad);
  EXPECT_TRUE(s.pictures().empty());
  Touch(ad / "C01.bmp");
  // Changing the caption lists nothing; the start lists the folder again.
  s.ChooseStopItem();
  EXPECT_TRUE(s.pictures().empty());
  s.ChooseStopItem();
  ASSERT_EQ(s.pictures().size(), 1u);
  EXPECT_EQ(s.Draw(), ad / "C01.bmp");
}

TEST(ViewToggles, ToolbarNavigatorAndStrip) {
  ViewState v;
  EXPECT_TRUE(v.toolbarTicked);
  EXPECT_TRUE(v.navigatorTicked);
  EXPECT_TRUE(v.navigatorVisible);
  EXPECT_EQ(v.arrow(), Arrow::Hide);

  v = ToggleToolbar(v);
  EXPECT_FALSE(v.toolbarTicked);
  EXPECT_TRUE(v.navigatorVisible);
  v = ToggleToolbar(v);
  EXPECT_TRUE(v.toolbarTicked);

  // "导航器" hides the navigator; the strip brings it back, the tick stays off.
  v = ToggleNavigator(v);
  EXPECT_EQ(v, (ViewState{true, false, false}));
  EXPECT_EQ(v.arrow(), Arrow::Show);
  v = PressNavigatorStrip(v);
  EXPECT_EQ(v, (ViewState{true, false, true}));
  EXPECT_EQ(v.arrow(), Arrow::Hide);
  // "导航器" again: ticked and visible.
  v = ToggleNavigator(v);
  EXPECT_EQ(v, (ViewState{true, true, true}));
  // The strip alone hides and shows it.
  v = PressNavigatorStrip(v);
  EXPECT_EQ(v, (ViewState{true, true, false}));
  EXPECT_EQ(v.arrow(), Arrow::Show);
}
