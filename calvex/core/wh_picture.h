// Compressed pictures (*.wh): every picture of the formula library is kept
// as its bitmap file, compressed. Layout: a signed 32-bit little-endian
// length of the bitmap file, then the file's bytes as one zlib stream
// written at zlib's default level. The name is the bitmap's name with
// ".wh" appended ("Bigsky.bmp.wh").
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace calvex {

// A *.wh content that cannot be expanded; the message (UTF-8) says why.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces the content of an in-memory stream by its *.wh form.
void CompressPicture(std::string& stream);

// Replaces the content of an in-memory stream holding a *.wh file by the
// bitmap bytes. Inflates exactly the length the file states. Throws
// PictureError when the length field is missing or negative, when the
// stream is damaged or holds fewer bytes than stated. The stated length is
// taken from memory only once the stream has been found to inflate to it,
// so a small file claiming 2 GB raises PictureError, never std::bad_alloc.
void ExpandPicture(std::string& stream);

// Reads the *.wh file at path and expands it; throws std::runtime_error
// (missing or unreadable file) or PictureError.
std::string ReadWhFile(const std::filesystem::path& path);

}  // namespace calvex
