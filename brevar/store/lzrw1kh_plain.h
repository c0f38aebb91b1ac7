// A plain reading of one LZRW1-KH chunk, item by item, for the decoder's
// tests and fuzzer to check it against: slow and obviously bounded.
#pragma once

#include <cstddef>
#include <algorithm>

namespace store::plain {

// The chunk format decoded item by item, every bound checked at every item:
// what the decoder must give, output and faults alike.
inline long PlainDecode(const unsigned char* in, std::size_t size, unsigned char* out, std::size_t cap) {
  if (size == 0) return -1;
  if (in[0] == 0x80) {
    if (size - 1 > cap) return -1;
    std::copy(in + 1, in + size, out);
    return static_cast<long>(size - 1);
  }
  if (size < 3) return -1;
  unsigned control = (static_cast<unsigned>(in[1]) << 8) | in[2];
  int bits = 16;
  std::size_t ip = 3, op = 0;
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
      const std::size_t offset = (static_cast<std::size_t>(in[ip]) << 4) | (in[ip + 1] >> 4);
      if (offset != 0) {
        const std::size_t len = (in[ip + 1] & 15u) + 3;
        if (offset > op || len > cap - op) return -1;
        for (std::size_t i = 0; i < len; ++i, ++op) out[op] = out[op - offset];
        ip += 2;
      } else {
        if (size - ip < 4) return -1;
        const std::size_t len = ((in[ip + 1] & 15u) << 8) + in[ip + 2] + 16;
        if (len > cap - op) return -1;
        for (std::size_t i = 0; i < len; ++i) out[op++] = in[ip + 3];
        ip += 4;
      }
    }
    control = (control << 1) & 0xFFFFu;
    --bits;
  }
  return static_cast<long>(op);
}

}  // namespace store::plain
