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

#include "store/lzrw1kh.h"

namespace {

// The chunk decoded item by item, every bound checked at every item.
long PlainDecode(const unsigned char* in, size_t size, unsigned char* out, size_t cap) {
  if (size == 0) return -1;
  if (in[0] == 0x80) {
    if (size - 1 > cap) return -1;
    if (size > 1) std::memcpy(out, in + 1, size - 1);
    return static_cast<long>(size - 1);
  }
  if (size < 3) return -1;
  unsigned control = (static_cast<unsigned>(in[1]) << 8) | in[2];
  int bits = 16;
  size_t ip = 3, op = 0;
  while (ip < size) {
    if (bits == 0) {
      if (size - ip < 2) return -1;
      control = (static_cast<unsigned>(in[ip]) << 8) | in[ip + 1];
      ip += 2;
      bits = 16;
      if (ip == size) break;
    }
    if ((control & 0x8000u) == 0) {
      if (op >= cap) return -1;
      out[op++] = in[ip++];
    } else {
      if (size - ip < 2) return -1;
      const size_t offset = (static_cast<size_t>(in[ip]) << 4) | (in[ip + 1] >> 4);
      if (offset != 0) {
        const size_t len = (in[ip + 1] & 15u) + 3;
        if (offset > op || len > cap - op) return -1;
        for (size_t i = 0; i < len; ++i, ++op) out[op] = out[op - offset];
        ip += 2;
      } else {
        if (size - ip < 4) return -1;
        const size_t len = ((in[ip + 1] & 15u) << 8) + in[ip + 2] + 16;
        if (len > cap - op) return -1;
        std::memset(out + op, in[ip + 3], len);
        op += len;
        ip += 4;
      }
    }
    control = (control << 1) & 0xFFFFu;
    --bits;
  }
  return static_cast<long>(op);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using store::kMaxChunkBytes;
  std::unique_ptr<unsigned char[]> out(new unsigned char[kMaxChunkBytes]);
  std::unique_ptr<unsigned char[]> again(new unsigned char[kMaxChunkBytes]);
  const long n = store::DecodeLzrw1khChunk(data, size, out.get(), kMaxChunkBytes);
  if (n > static_cast<long>(kMaxChunkBytes)) abort();
  const long plain = PlainDecode(data, size, again.get(), kMaxChunkBytes);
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
