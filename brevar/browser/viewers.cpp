/*
 * Implements the viewer's rules without windows: the picture box for natural size and zoom, the
 * drag bounds, the slideshow's menu state and random draw, and the view toggles. Box and view
 * functions take values and return changed copies. DragRule and Slideshow keep state between
 * calls. Slideshow lists its folder on SetFolder, at each start and when the folder's write time
 * changes. Draw then picks at random among the listed paths, dropping those that no longer exist.
 */
#include "brevar/browser/viewers.h"

#include <algorithm>
#include <system_error>

#include "platform/text/text.h"

namespace brevar::viewer {

PictureBox NaturalBox(Size picture) {
  PictureBox b;
  b.width = picture.width;
  b.height = picture.height;
  return b;
}

// Only the size changes: 40 x 30 at (7, -3) becomes 80 x 60 at (7, -3).
PictureBox ZoomIn(PictureBox box) {
  box.autoSize = false;
  box.stretch = true;
  box.center = true;
  box.width *= 2;
  box.height *= 2;
  return box;
}

// Integer division truncates: 3 x 5 becomes 1 x 2, and 1 x 1 becomes 0 x 0. The centring flag is
// kept as given.
PictureBox ZoomOut(PictureBox box) {
  box.autoSize = false;
  box.stretch = true;
  box.left = 0;
  box.top = 0;
  box.width /= 2;
  box.height /= 2;
  return box;
}

// The bounds clamp the pointer rather than the picture. With a panel 100 wide, a picture 300 wide
// at x 0 and a press at x 50: minX is 50 + 100 - 300 - 0 = -150 and maxX is 50. A move to x -1000
// clamps to -150, giving a picture left of -200, which puts its right edge at the panel's right
// edge.
void DragRule::Press(MouseButton button, Point pointer, Point picture, Size panel, Size pictureSize) {
  if (button != MouseButton::Left) return;
  press_ = pointer;
  picture_ = picture;
  minX_ = pointer.x + panel.width - pictureSize.width - picture.x;
  maxX_ = pointer.x - picture.x;
  minY_ = pointer.y + panel.height - pictureSize.height - picture.y;
  maxY_ = pointer.y - picture.y;
  dragging_ = true;
}

std::optional<Point> DragRule::Move(Point pointer) const {
  if (!dragging_) return std::nullopt;
  // The upper bound wins where the bounds cross (a picture smaller than its
  // panel): the picture stays at the panel's edge.
  const int x = std::min(maxX_, std::max(pointer.x, minX_));
  const int y = std::min(maxY_, std::max(pointer.y, minY_));
  // The clamped pointer's offset from the press, added to the picture's position at the press.
  return Point{x + picture_.x - press_.x, y + picture_.y - press_.y};
}

int IntervalMs(SlideSpeed speed) {
  switch (speed) {
    case SlideSpeed::Fast: return 500;
    case SlideSpeed::Medium: return 1000;
    case SlideSpeed::Slow: return 2000;
  }
  // Reached only by a value outside the three speeds.
  return 1000;
}

std::string StopItemCaption(const SlideshowState& state) {
  return text::G(state.captionIsStop ? "停止" : "启动");
}

Slideshow::Slideshow(unsigned seed) : random_(seed) {}

const SlideshowState& Slideshow::ChooseSpeed(SlideSpeed speed) {
  state_.ticked = speed;
  state_.intervalMs = IntervalMs(speed);
  return state_;
}

const SlideshowState& Slideshow::ChooseStopItem() {
  if (state_.captionIsStop) {
    state_.captionIsStop = false;
    state_.running = false;
  } else {
    state_.captionIsStop = true;
    state_.running = true;
    // Only a start lists the folder again; a stop leaves the list as it is.
    List();  // each start sees the pictures as they are now
  }
  return state_;
}

bool IsSlidePicture(const std::string& name) {
  // "c07.BMP" passes; "C1.bmp" and "C100.bmp" fail on length alone.
  if (name.size() != 7) return false;
  if (name[0] != 'C' && name[0] != 'c') return false;
  if (name[1] < '0' || name[1] > '9' || name[2] < '0' || name[2] > '9') return false;
  if (name[1] == '9' && name[2] == '9') return false;  // the draw takes 00 to 98
  return text::EqualsIgnoreAsciiCase(std::string_view(name).substr(3), ".bmp");
}

void Slideshow::SetFolder(const fs::path& adFolder) {
  folder_ = adFolder;
  List();
}

void Slideshow::List() {
  // Clearing first means a missing folder leaves an empty list and no stamp.
  pictures_.clear();
  listedAt_.reset();
  if (folder_.empty()) return;
  std::error_code ec;
  const fs::file_time_type stamp = fs::last_write_time(folder_, ec);
  if (ec) return;  // no folder: nothing to show until it appears
  listedAt_ = stamp;
  // An iteration error ends the listing, and entries whose type cannot be read are left out.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (IsSlidePicture(it->path().filename().string()) && it->is_regular_file(fe)) pictures_.push_back(it->path());
  }
  std::sort(pictures_.begin(), pictures_.end());
}

bool Slideshow::FolderChanged() const {
  if (folder_.empty()) return false;
  std::error_code ec;
  const fs::file_time_type stamp = fs::last_write_time(folder_, ec);
  // An unreadable folder counts as changed only if it was listed before, so the old list is
  // dropped.
  if (ec) return listedAt_.has_value();
  return !listedAt_ || *listedAt_ != stamp;
}

std::optional<fs::path> Slideshow::Draw() {
  if (FolderChanged()) List();
  // A picture removed without the folder's time changing (another clock,
  // a coarse file system) is dropped, and the draw goes on among the rest.
  for (int listings = 0; listings < 2; ++listings) {
    while (!pictures_.empty()) {
      std::uniform_int_distribution<size_t> pick(0, pictures_.size() - 1);
      const size_t i = pick(random_);
      std::error_code ec;
      if (fs::is_regular_file(pictures_[i], ec)) return pictures_[i];
      pictures_.erase(pictures_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    List();
  }
  return std::nullopt;
}

ViewState ToggleToolbar(ViewState v) {
  v.toolbarTicked = !v.toolbarTicked;
  return v;
}

ViewState ToggleNavigator(ViewState v) {
  v.navigatorTicked = !v.navigatorTicked;
  // The tick and the visibility are set equal, which also undoes an earlier press of the strip.
  v.navigatorVisible = v.navigatorTicked;
  return v;
}

ViewState PressNavigatorStrip(ViewState v) {
  v.navigatorVisible = !v.navigatorVisible;
  return v;
}

}  // namespace brevar::viewer
