/*
 * Computes the print window's scale and image area, sized from the printer page when there is one
 * and from the picture window when there is not, then maps the picture into printer dots and those
 * dots back to window pixels by dividing by the scale.
 */
#include "calvex/core/printing.h"

#include <algorithm>

namespace calvex {

PreviewGeometry LayOutPreview(const PreviewInput& in) {
  PreviewGeometry g;
  g.left = 2;
  g.top = in.toolBarHeight;
  if (in.hasPrinter) {
    // Any zero size leaves the scale at 1 rather than dividing by zero.
    if (in.windowWidth > 0 && in.windowHeight > 0 && in.pageWidth > 0 && in.pageHeight > 0)
      g.scale = std::min(static_cast<double>(in.pageWidth) / in.windowWidth,
                         static_cast<double>(in.pageHeight) / in.windowHeight);
    g.width = in.pageWidth - 4;
    g.height = in.pageHeight - in.toolBarHeight;
  } else {
    if (in.windowWidth > 0 && in.pictureWindowWidth > 0)
      g.scale = static_cast<double>(in.windowWidth) / in.pictureWindowWidth;
    g.width = in.windowWidth - 4;
    g.height = in.windowHeight - in.toolBarHeight;
  }
  // Negative sizes, such as a window under 4 wide, become 0.
  g.width = std::max(0, g.width);
  g.height = std::max(0, g.height);
  return g;
}

print::Rect PicturePrintRect(int pictureWidth, int pictureHeight, double scale) {
  const double margin = 10 * scale;
  // With 300 x 200 at scale 8.27, the margin is 82.7, which gives {83, 83, 383, 283}.
  return {print::RoundToInt(margin), print::RoundToInt(margin), print::RoundToInt(pictureWidth + margin),
          print::RoundToInt(pictureHeight + margin)};
}

print::Rect PreviewOf(const print::Rect& dots, double scale) {
  // A scale of zero or below returns the dots unchanged instead of dividing.
  if (scale <= 0) return dots;
  return {print::RoundToInt(dots.left / scale), print::RoundToInt(dots.top / scale),
          print::RoundToInt(dots.right / scale), print::RoundToInt(dots.bottom / scale)};
}

}  // namespace calvex
