// The main window as the window tests open it: on an application folder
// already built, at the size they lay out against (1022 x 740), shown.
#pragma once

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "brevar/browser/mainform.h"
#include "brevar/testsupport/browser_fixtures.h"
#include "platform/files/files.h"

namespace brevar::testing {

inline std::unique_ptr<TfrmMain> OpenMainWindow(const std::filesystem::path& app, bool secondEdition = false) {
  files::SetAppFolder(app);
  auto window = std::make_unique<TfrmMain>(nullptr, secondEdition);
  window->resize(1022, 740);
  window->show();
  return window;
}

// A picture of one colour in the file format asked for, as the window
// decodes it; a picture Qt cannot write fails the test that asked for it.
inline std::string QtPicture(Rgb c, int w, int h, const char* format) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(c.r, c.g, c.b));
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  if (!img.save(&buf, format)) throw std::runtime_error(std::string("cannot write a picture as ") + format);
  return bytes.toStdString();
}

}  // namespace brevar::testing
