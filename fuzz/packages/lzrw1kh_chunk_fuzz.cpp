// Decodes arbitrary bytes as one LZRW1-KH chunk into a buffer of exactly the
// limit, so that any write past it is caught, and checks the result against
// a plain item-by-item reading of the format (also into a buffer cut just
// short of the output); re-encodes what decoded and checks that it decodes
// back the same. Also encodes the raw bytes and checks the round trip.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "brevar/store/lzrw1kh.h"
#include "brevar/store/lzrw1kh_plain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using store::kMaxChunkBytes;
  std::unique_ptr<unsigned char[]> out(new unsigned char[kMaxChunkBytes]);
  std::unique_ptr<unsigned char[]> again(new unsigned char[kMaxChunkBytes]);
  const long n = store::DecodeLzrw1khChunk(data, size, out.get(), kMaxChunkBytes);
  if (n > static_cast<long>(kMaxChunkBytes)) abort();
  const long plain = store::plain::PlainDecode(data, size, again.get(), kMaxChunkBytes);
  if (plain != n || (n > 0 && std::memcmp(out.get(), again.get(), static_cast<size_t>(n)) != 0)) abort();
  if (n > 0) {
    // One byte short: a fault, found without writing past the buffer.
    const size_t cap = static_cast<size_t>(n) - 1;
    std::unique_ptr<unsigned char[]> tight(new unsigned char[cap ? cap : 1]);
    if (store::DecodeLzrw1khChunk(data, size, tight.get(), cap) != -1) abort();
  }
  if (n >= 0) {
    const size_t len = std::min<size_t>(static_cast<size_t>(n), store::kChunkInputBytes);
    const std::string chunk = store::EncodeLzrw1khChunk(out.get(), len);
    if (chunk.size() > kMaxChunkBytes) abort();
    const long m = store::DecodeLzrw1khChunk(reinterpret_cast<const unsigned char*>(chunk.data()),
                                             chunk.size(), again.get(), kMaxChunkBytes);
    if (m != static_cast<long>(len) || std::memcmp(out.get(), again.get(), len) != 0) abort();
  }
  const size_t len = std::min(size, store::kChunkInputBytes);
  const std::string chunk = store::EncodeLzrw1khChunk(data, len);
  const long m = store::DecodeLzrw1khChunk(reinterpret_cast<const unsigned char*>(chunk.data()),
                                           chunk.size(), again.get(), kMaxChunkBytes);
  if (m != static_cast<long>(len) || std::memcmp(data, again.get(), len) != 0) abort();
  return 0;
}
