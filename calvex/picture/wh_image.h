// The last step of showing a library picture: the expanded bitmap decoded
// to an image.
#pragma once

#include <QImage>
#include <filesystem>
#include <string>

namespace calvex {

// Decodes bitmap file bytes; throws PictureError when they are no bitmap.
QImage DecodeBitmap(const std::string& bytes, const std::string& what);

// Loads the *.wh file at path, expands it and decodes the bitmap. Throws
// std::runtime_error (missing file) or PictureError.
QImage LoadWhPicture(const std::filesystem::path& path);

}  // namespace calvex
