#include "brevar/store/lzrw1kh.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace store {

namespace {

// A group is one control word's 16 items. Bytes a group may read: 16 items
// of at most 4 bytes, and a literal run read 16 bytes at a time from its
// last item's place.
constexpr std::size_t kGroupIn = 16 * 4 + 16;
// Bytes a group of literals and copies may write from its start: 16 items
// of at most 18 bytes, the last one moved as 32 bytes at most.
constexpr std::size_t kGroupOut = 15 * 18 + 32;

// One item of a group, with every bound checked: a literal, a copy or a
// run. Returns false when the chunk is damaged.
inline bool CheckedItem(const unsigned char* in, std::size_t size, std::size_t& ip, unsigned char* out,
                        std::size_t cap, std::size_t& op, bool isCopy) {
  if (!isCopy) {
    if (op >= cap) return false;
    out[op++] = in[ip++];
    return true;
  }
  if (size - ip < 2) return false;
  const unsigned b0 = in[ip];
  const unsigned b1 = in[ip + 1];
  const std::size_t offset = (b0 << 4) | (b1 >> 4);
  if (offset != 0) {
    const std::size_t len = (b1 & 15u) + 3;
    if (offset > op || len > cap - op) return false;
    ip += 2;
    unsigned char* dst = out + op;
    const unsigned char* src = dst - offset;
    for (std::size_t i = 0; i < len; ++i) dst[i] = src[i];
    op += len;
    return true;
  }
  if (size - ip < 4) return false;
  const std::size_t len = ((b1 & 15u) << 8) + in[ip + 2] + 16;
  if (len > cap - op) return false;
  std::memset(out + op, in[ip + 3], len);
  op += len;
  ip += 4;
  return true;
}

}  // namespace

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
  std::size_t ip = 1;  // the first control word follows the flag byte
  std::size_t op = 0;
  for (;;) {
    if (size - ip < 2) return -1;
    // The control word in the top 16 bits: the next item's bit is the sign.
    std::uint32_t control = ((static_cast<std::uint32_t>(in[ip]) << 8) | in[ip + 1]) << 16;
    ip += 2;
    int bits = 16;
    // A group whose items all lie well inside the chunk, and whose literals
    // and copies fit in out with room to spare, is decoded with its bounds
    // checked once: per item only a copy's offset and a run's length are
    // checked. Literals in a row are copied together, and a copy from far
    // enough back in fixed 16- or 8-byte moves; what is written past an
    // item's end is overwritten by the items after it or lies past the
    // output.
    if (size - ip >= kGroupIn && cap - op >= kGroupOut) {
      while (bits > 0) {
        if (static_cast<std::int32_t>(control) >= 0) {
          const int zeros = std::countl_zero(control);
          const int n = zeros < bits ? zeros : bits;
          std::memcpy(out + op, in + ip, 16);
          op += static_cast<std::size_t>(n);
          ip += static_cast<std::size_t>(n);
          control <<= n;
          bits -= n;
          continue;
        }
        const unsigned word = (static_cast<unsigned>(in[ip]) << 8) | in[ip + 1];
        const std::size_t offset = word >> 4;
        if (offset != 0) {
          if (offset > op) return -1;
          unsigned char* dst = out + op;
          const unsigned char* src = dst - offset;
          // Each move reads bytes that are final already.
          if (offset >= 16) {
            std::memcpy(dst, src, 16);
            std::memcpy(dst + 16, src + 16, 16);
          } else if (offset >= 8) {
            std::memcpy(dst, src, 8);
            std::memcpy(dst + 8, src + 8, 8);
            std::memcpy(dst + 16, src + 16, 8);
          } else {
            for (std::size_t i = 0; i < (word & 15u) + 3; ++i) dst[i] = src[i];
          }
          op += (word & 15u) + 3;
          ip += 2;
        } else {
          const std::size_t len = ((word & 15u) << 8) + in[ip + 2] + 16;
          if (len > cap - op) return -1;
          std::memset(out + op, in[ip + 3], len);
          op += len;
          ip += 4;
          if (cap - op < kGroupOut) {
            control <<= 1;
            --bits;
            break;  // the rest of the group with every bound checked
          }
        }
        control <<= 1;
        --bits;
      }
    }
    for (; bits > 0 && ip < size; --bits) {
      if (!CheckedItem(in, size, ip, out, cap, op, static_cast<std::int32_t>(control) < 0)) return -1;
      control <<= 1;
    }
    if (ip >= size) break;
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
