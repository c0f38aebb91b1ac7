// The rules of the picture viewer, the picture drag, the cover slideshow
// and the view toggles, without windows. The picture viewer "图形浏览" and
// the main window's picture topic share the drag rule; the viewer's zoom
// buttons change the picture's box; the slideshow's menu and timer take
// their states and pictures from here.
#pragma once

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace brevar::viewer {

namespace fs = std::filesystem;

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// A picture's box in its panel and how the picture fills it.
struct PictureBox {
  int left = 0, top = 0, width = 0, height = 0;
  bool autoSize = true;  // the box follows the picture's own size
  bool stretch = false;  // the picture is stretched to the box
  bool center = false;   // the picture is centred in the box
  bool operator==(const PictureBox&) const = default;
};

// The viewer when it opens and after " 还原 ": the picture's own size at
// the top left corner of the panel, not stretched.
PictureBox NaturalBox(Size picture);
// " 放大 ": the box doubled in both directions where it stands; the picture
// is stretched to it and centred.
PictureBox ZoomIn(PictureBox box);
// " 缩小 ": the box halved in both directions (truncated) at the top left
// corner; the picture is stretched to it.
PictureBox ZoomOut(PictureBox box);

enum class MouseButton { Left, Right, Middle };

// Dragging a picture inside its panel with the mouse. Pointer positions are
// in the panel's coordinates. The picture follows the pointer while its
// left edge stays between (panel width - picture width) and 0, and its top
// edge between (panel height - picture height) and 0; a picture narrower or
// lower than the panel is held at 0 in that direction.
class DragRule {
 public:
  // A press of a mouse button; only the left one starts a drag.
  void Press(MouseButton button, Point pointer, Point picture, Size panel, Size pictureSize);
  // A move of the pointer: the picture's new top left corner while
  // dragging, nullopt otherwise.
  std::optional<Point> Move(Point pointer) const;
  // The release of any button ends the drag.
  void Release() { dragging_ = false; }
  bool dragging() const { return dragging_; }

 private:
  bool dragging_ = false;
  Point press_, picture_;
  int minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
};

// The slideshow's three speeds: "快速播放", "中速播放", "慢速播放".
enum class SlideSpeed { Fast, Medium, Slow };
int IntervalMs(SlideSpeed speed);

// The state of the cover's context menu and of Timer1.
struct SlideshowState {
  SlideSpeed ticked = SlideSpeed::Medium;  // exactly one speed is ticked
  int intervalMs = 1000;
  bool captionIsStop = true;  // the last item reads "停止" (true) or "启动"
  bool running = false;       // Timer1 enabled
  bool operator==(const SlideshowState&) const = default;
};
// The last item's caption (GBK): "停止" or "启动".
std::string StopItemCaption(const SlideshowState& state);

// The slideshow: the menu's choices and the draw of the next picture among
// the pictures ad\C00.bmp to ad\C98.bmp that exist. The pictures are listed
// when the slideshow starts and listed again when the folder changes, so a
// draw always ends; with no picture there, nothing is drawn and the cover
// stays as it is.
class Slideshow {
 public:
  explicit Slideshow(unsigned seed = std::random_device{}());

  // A speed chosen: it alone is ticked and sets the interval; the timer is
  // neither started nor stopped.
  const SlideshowState& ChooseSpeed(SlideSpeed speed);
  // The last item chosen: "停止" becomes "启动" and the timer stops;
  // otherwise "启动" becomes "停止" and the timer starts. At start the item
  // reads "停止" with the timer off, so the first choice only changes the
  // caption.
  const SlideshowState& ChooseStopItem();
  const SlideshowState& state() const { return state_; }

  // The picture folder (application folder + "ad"); listed at once.
  void SetFolder(const fs::path& adFolder);
  // A tick of the timer: one of the pictures that exist, at random; nullopt
  // when there is none.
  std::optional<fs::path> Draw();
  // The pictures listed last, in name order.
  const std::vector<fs::path>& pictures() const { return pictures_; }

 private:
  void List();
  bool FolderChanged() const;

  SlideshowState state_;
  fs::path folder_;
  std::vector<fs::path> pictures_;
  std::optional<fs::file_time_type> listedAt_;
  std::mt19937 random_;
};

// Whether a file name is one of the slideshow's pictures: "C" and two
// digits 00 to 98, then ".bmp", ignoring letter case.
bool IsSlidePicture(const std::string& fileName);

// "视图": the tool bar's and the navigator's menu ticks and what is shown.
// The narrow strip's button shows the arrow that hides the navigator while
// it is visible and the arrow that shows it while it is hidden.
enum class Arrow { Hide /* spimg1 */, Show /* spimg2 */ };
struct ViewState {
  bool toolbarTicked = true;  // "工具栏"; the tool bar is visible exactly when ticked
  bool navigatorTicked = true;  // "导航器"
  bool navigatorVisible = true;
  Arrow arrow() const { return navigatorVisible ? Arrow::Hide : Arrow::Show; }
  bool operator==(const ViewState&) const = default;
};
// "工具栏": its tick reversed.
ViewState ToggleToolbar(ViewState v);
// "导航器": its tick reversed; the navigator visible exactly when ticked.
ViewState ToggleNavigator(ViewState v);
// The strip's button: the navigator's visibility reversed; the menu's tick
// stays.
ViewState PressNavigatorStrip(ViewState v);

}  // namespace brevar::viewer
