/*
 * Checks the picture path end to end: a BMP made by Qt is compressed with CompressPicture, written
 * as a *.wh file and loaded back, and bitmaps from the fixture writer are decoded directly.
 * Failures are checked too: compressed bytes that are no bitmap raise PictureError, and a missing
 * file raises std::runtime_error.
 */
#include "calvex/picture/wh_image.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "calvex/core/wh_picture.h"
#include "calvex/testing/app_folder.h"
#include "platform/files/files.h"

namespace calvex {
namespace {

TEST(WhPicture, LoadsABitmapFromAFile) {
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(qRgb(10, 120, 200));
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "BMP"));
  // The length is passed explicitly because BMP bytes contain zeros.
  std::string s(bmp.constData(), static_cast<std::size_t>(bmp.size()));
  CompressPicture(s);

  testing::TempFolder dir("calvex_wh");
  files::WriteFileAtomic(dir.path() / "p.bmp.wh", s);
  QImage loaded = LoadWhPicture(dir.path() / "p.bmp.wh");
  EXPECT_EQ(loaded.size(), QSize(200, 100));
  EXPECT_EQ(loaded.pixel(5, 5), qRgb(10, 120, 200));

  std::string notABitmap = "abc";
  CompressPicture(notABitmap);
  files::WriteFileAtomic(dir.path() / "bad.bmp.wh", notABitmap);
  EXPECT_THROW(LoadWhPicture(dir.path() / "bad.bmp.wh"), PictureError);
  EXPECT_THROW(LoadWhPicture(dir.path() / "missing.bmp.wh"), std::runtime_error);
}

// The fixtures' bitmaps are written without a picture library: they must
// decode to their size and colour, also with rows that need padding.
TEST(WhPicture, FixtureBitmapsDecode) {
  // Odd sizes such as 33 by 22 and 1 by 1 sit beside 64 by 40; checking the first and the last
  // pixel shows that every row was read at the right offset.
  for (auto [w, h] : {std::pair{64, 40}, std::pair{33, 22}, std::pair{1, 1}}) {
    const QImage image = DecodeBitmap(testing::BitmapFile(w, h, 0xC87828), "fixture");
    EXPECT_EQ(image.size(), QSize(w, h));
    EXPECT_EQ(image.pixel(w - 1, h - 1), qRgb(0xC8, 0x78, 0x28));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0xC8, 0x78, 0x28));
  }
  // An empty byte string decodes to a null image, not an error.
  EXPECT_TRUE(DecodeBitmap("", "empty").isNull());
}

}  // namespace
}  // namespace calvex
