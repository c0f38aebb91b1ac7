// Expands arbitrary bytes as a compressed picture file: a clear error or the
// stated number of bytes, never a crash, a hang or an oversized allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "calvex/core/wh_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string s(reinterpret_cast<const char*>(data), size);
  std::int32_t length = 0;
  if (size >= 4) {
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(data[k]) << (8 * k);
    length = static_cast<std::int32_t>(u);
  }
  try {
    calvex::ExpandPicture(s);
    if (size < 4 || length < 0 || s.size() != static_cast<std::size_t>(length)) std::abort();
    // What expands compresses and expands back unchanged.
    std::string again = s;
    calvex::CompressPicture(again);
    calvex::ExpandPicture(again);
    if (again != s) std::abort();
  } catch (const calvex::PictureError&) {
  }
  return 0;
}
