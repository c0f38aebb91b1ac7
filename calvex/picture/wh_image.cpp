/*
 * Turns a *.wh file into an image: ReadWhFile gives the expanded bitmap bytes and DecodeBitmap
 * decodes them, always as BMP.
 */
#include "calvex/picture/wh_image.h"

#include "calvex/core/wh_picture.h"

namespace calvex {

QImage DecodeBitmap(const std::string& bytes, const std::string& what) {
  QImage image;
  // An empty bitmap file is an empty picture.
  if (bytes.empty()) return image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                          static_cast<int>(bytes.size()), "BMP"))
    throw PictureError("不是有效的位图：" + what);
  return image;
}

QImage LoadWhPicture(const std::filesystem::path& path) {
  // The path doubles as the name in the error message.
  return DecodeBitmap(ReadWhFile(path), path.string());
}

}  // namespace calvex
