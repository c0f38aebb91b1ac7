#include "calvex/core/printing.h"

#include <gtest/gtest.h>

namespace calvex {
namespace {

TEST(PicturePrinting, ThePictureIsPrintedTenScaledDotsFromTheCorner) {
  struct Case {
    int w, h;
    double scale;
    print::Rect dots;
  };
  const Case cases[] = {
      {300, 200, 5, {50, 50, 350, 250}},
      {300, 200, 1, {10, 10, 310, 210}},
      {300, 200, 8.27, {83, 83, 383, 283}},     // 82.7
      {64, 40, 0.25, {3, 3, 67, 43}},           // 2.5 rounds up, and so do 66.5 and 42.5
      {64, 40, 0.24, {2, 2, 66, 42}},           // 2.4
      {1, 1, 12.96, {130, 130, 131, 131}},      // 129.6
  };
  for (const Case& c : cases) EXPECT_EQ(PicturePrintRect(c.w, c.h, c.scale), c.dots) << c.w << "x" << c.h << " s=" << c.scale;
}

TEST(PicturePrinting, ThePrintWindowFollowsThePageWithAPrinterAndThePictureWindowWithout) {
  struct Case {
    const char* what;
    PreviewInput in;
    PreviewGeometry out;
  };
  const Case cases[] = {
      // A4 at 600 dpi in a 600 x 450 window: 4961 / 600 = 8.27 is smaller
      // than 7016 / 450 = 15.6.
      {"A4 in a wide window", {true, 4961, 7016, 600, 450, 30, 800}, {4961.0 / 600, 2, 30, 4957, 6986}},
      // A tall window makes the height the smaller ratio.
      {"A4 in a tall window", {true, 4961, 7016, 300, 1000, 30, 800}, {7.016, 2, 30, 4957, 6986}},
      {"landscape page", {true, 3300, 2550, 640, 480, 24, 800}, {3300.0 / 640, 2, 24, 3296, 2526}},
      // Without a printer: the print window's width over the picture
      // window's, and an image area inside the window.
      {"no printer", {false, 0, 0, 640, 480, 24, 800}, {0.8, 2, 24, 636, 456}},
      {"no printer, wider preview", {false, 4961, 7016, 1000, 480, 24, 500}, {2.0, 2, 24, 996, 456}},
      {"no printer, no picture window size", {false, 0, 0, 640, 480, 24, 0}, {1.0, 2, 24, 636, 456}},
      {"printer, window not sized yet", {true, 4961, 7016, 0, 0, 24, 800}, {1.0, 2, 24, 4957, 6992}},
  };
  for (const Case& c : cases) {
    const PreviewGeometry g = LayOutPreview(c.in);
    EXPECT_DOUBLE_EQ(g.scale, c.out.scale) << c.what;
    EXPECT_EQ(g.left, c.out.left) << c.what;
    EXPECT_EQ(g.top, c.out.top) << c.what;
    EXPECT_EQ(g.width, c.out.width) << c.what;
    EXPECT_EQ(g.height, c.out.height) << c.what;
  }
}

TEST(PicturePrinting, ThePreviewShowsDotsDividedByTheScale) {
  EXPECT_EQ(PreviewOf({50, 50, 350, 250}, 5), (print::Rect{10, 10, 70, 50}));
  EXPECT_EQ(PreviewOf({0, 0, 4961, 7016}, 4961.0 / 600), (print::Rect{0, 0, 600, 849}));
  EXPECT_EQ(PreviewOf({83, 83, 383, 283}, 8.27), (print::Rect{10, 10, 46, 34}));
}

}  // namespace
}  // namespace calvex
