// The picture window's printing, free of Qt: the print window's scale and
// image area, and where the picture goes on the printed page.
#pragma once

#include "platform/print/layout.h"

namespace calvex {

// What the print window is laid out from.
struct PreviewInput {
  bool hasPrinter = false;
  int pageWidth = 0, pageHeight = 0;  // the current printer's page, in dots (with a printer)
  int windowWidth = 0, windowHeight = 0;
  int toolBarHeight = 0;
  int pictureWindowWidth = 0;  // the picture window's width (without a printer)
};

// The print scale s and the image area of the print window.
struct PreviewGeometry {
  double scale = 1.0;
  int left = 2, top = 0, width = 0, height = 0;
};

// With a printer, s is the smaller of page width / window width and page
// height / window height, and the image area (2, tool bar height) is the
// page less 4 dots wide and less the tool bar high; without one, s is the
// print window's width / the picture window's width, and the image area
// the window less 4 pixels wide and less the tool bar high. A size of zero
// leaves s at 1.
PreviewGeometry LayOutPreview(const PreviewInput& in);

// The rectangle in printer dots the picture is stretched into: left = top
// = 10 s, right = w + 10 s, bottom = h + 10 s, each rounded.
print::Rect PicturePrintRect(int pictureWidth, int pictureHeight, double scale);

// A rectangle of printer dots as the print window shows it: divided by s,
// rounded.
print::Rect PreviewOf(const print::Rect& dots, double scale);

}  // namespace calvex
