#include "store/lzrw1kh.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace store {

long DecodeLzrw1khChunk(const unsigned char* in, std::size_t size,
                        unsigned char* out, std::size_t cap) {
  if (size == 0) return -1;
  if (in[0] == 0x80) {
    const std::size_t n = size - 1;
    if (n > cap) return -1;
    if (n) std::memcpy(out, in + 1, n);
    return static_cast<long>(n);
  }
  if (size < 3) return -1;
  unsigned control = (static_cast<unsigned>(in[1]) << 8) | in[2];
  int bits = 16;
  std::size_t ip = 3;
  std::size_t op = 0;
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
      const unsigned b0 = in[ip];
      const unsigned b1 = in[ip + 1];
      const std::size_t offset = (b0 << 4) | (b1 >> 4);
      if (offset != 0) {
        const std::size_t len = (b1 & 15u) + 3;
        if (offset > op || len > cap - op) return -1;
        ip += 2;
        unsigned char* dst = out + op;
        const unsigned char* src = dst - offset;
        if (offset >= len) {
          std::memcpy(dst, src, len);
        } else {
          for (std::size_t i = 0; i < len; ++i) dst[i] = src[i];
        }
        op += len;
      } else {
        if (size - ip < 4) return -1;
        const std::size_t len = ((b1 & 15u) << 8) + in[ip + 2] + 16;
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

namespace {

constexpr std::size_t kMaxOffset = 4095;
constexpr std::size_t kMaxCopy = 18;
constexpr std::size_t kMinRun = 16;
constexpr std::size_t kMaxRun = 15 * 256 + 255 + kMinRun;
constexpr unsigned kFlagCompressed = 0x40;
constexpr unsigned char kFlagStored = 0x80;

inline unsigned Hash3(const unsigned char* p) {
  const unsigned v = (static_cast<unsigned>(p[0]) << 16) |
                     (static_cast<unsigned>(p[1]) << 8) | p[2];
  return ((v * 2654435761u) >> 20) & 4095u;
}

std::string Stored(const unsigned char* in, std::size_t size) {
  std::string out;
  out.reserve(size + 1);
  out.push_back(static_cast<char>(kFlagStored));
  out.append(reinterpret_cast<const char*>(in), size);
  return out;
}

}  // namespace

std::string EncodeLzrw1khChunk(const unsigned char* in, std::size_t size) {
  if (size > kChunkInputBytes) size = kChunkInputBytes;
  if (size == 0) return Stored(in, 0);
  std::string out;
  out.reserve(size + size / 8 + 8);
  out.push_back(static_cast<char>(kFlagCompressed));
  std::size_t ctrlPos = out.size();
  out.append(2, '\0');
  unsigned control = 0;
  int bits = 0;
  std::array<long, 4096> table;
  table.fill(-1);
  auto closeControl = [&] {
    out[ctrlPos] = static_cast<char>(control >> 8);
    out[ctrlPos + 1] = static_cast<char>(control & 0xFF);
  };
  std::size_t ip = 0;
  while (ip < size) {
    if (bits == 16) {
      closeControl();
      ctrlPos = out.size();
      out.append(2, '\0');
      control = 0;
      bits = 0;
    }
    std::size_t run = 1;
    while (ip + run < size && run < kMaxRun && in[ip + run] == in[ip]) ++run;
    if (run >= kMinRun) {
      const std::size_t n = run - kMinRun;
      control |= 0x8000u >> bits;
      out.push_back('\0');
      out.push_back(static_cast<char>(n >> 8));
      out.push_back(static_cast<char>(n & 0xFF));
      out.push_back(static_cast<char>(in[ip]));
      ip += run;
    } else {
      std::size_t len = 0;
      std::size_t offset = 0;
      if (size - ip >= 3) {
        const unsigned h = Hash3(in + ip);
        const long cand = table[h];
        table[h] = static_cast<long>(ip);
        if (cand >= 0) {
          offset = ip - static_cast<std::size_t>(cand);
          if (offset <= kMaxOffset) {
            const std::size_t limit = std::min(kMaxCopy, size - ip);
            while (len < limit && in[cand + len] == in[ip + len]) ++len;
          }
        }
      }
      if (len >= 3) {
        control |= 0x8000u >> bits;
        out.push_back(static_cast<char>(offset >> 4));
        out.push_back(static_cast<char>(((offset & 15) << 4) | (len - 3)));
        ip += len;
      } else {
        out.push_back(static_cast<char>(in[ip]));
        ++ip;
      }
    }
    ++bits;
  }
  closeControl();
  if (out.size() > size) return Stored(in, size);
  return out;
}

}  // namespace store
