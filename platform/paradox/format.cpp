/*
 * Encodes and decodes the engine's stored values: chunk encryption built from three 256-byte
 * tables, the password checksum used as a key, the byte forms of integers, doubles and BCD
 * numbers, day numbers for dates, and parsing of text into numbers and dates. Encryption works on
 * 256-byte chunks; the DB-block and MB wrappers call the same chunk functions and differ only in
 * how they derive the third and fourth parameters. Integers and doubles are stored so that
 * comparing their bytes as unsigned values from the first one gives the same order as comparing
 * the numbers. All functions are stateless; bad input is reported by throwing Error.
 */
#include "platform/paradox/format.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace paradox::detail {

namespace {

// The engine's three scrambling tables.
constexpr std::uint8_t kTableA[256] = {
    0xB2, 0xA5, 0x0C, 0xDD, 0x38, 0xFE, 0xCB, 0x5B, 0x0C, 0x23, 0xEC, 0x6A, 0x95, 0x3E, 0xD5, 0x2D,
    0x2C, 0xF7, 0x2D, 0x30, 0xEA, 0x15, 0x98, 0xB4, 0x5F, 0x82, 0xD3, 0xAF, 0xF4, 0x4C, 0x84, 0x16,
    0x74, 0x17, 0x05, 0x11, 0xAC, 0xDB, 0x43, 0x91, 0x9C, 0x77, 0xA0, 0x38, 0xBE, 0xD6, 0x8F, 0x25,
    0xB1, 0xEE, 0x6D, 0x80, 0x37, 0x14, 0xA9, 0x7A, 0x57, 0x38, 0x6C, 0x2F, 0xA6, 0x4F, 0x7C, 0x38,
    0x71, 0xD4, 0x0B, 0x51, 0xF6, 0xB9, 0x45, 0x21, 0x1D, 0x6C, 0x4D, 0x87, 0x6E, 0xA7, 0xE7, 0x21,
    0x0D, 0x85, 0xF4, 0xCE, 0x3A, 0x81, 0x6A, 0x3E, 0xD7, 0x32, 0xA4, 0x23, 0xAC, 0xE9, 0x01, 0x91,
    0xB0, 0xED, 0xC7, 0x46, 0x12, 0xAC, 0x15, 0x3D, 0xFF, 0x1B, 0x7B, 0x3B, 0xBA, 0xEE, 0x2C, 0x2C,
    0x68, 0xA6, 0x62, 0x60, 0xED, 0x5B, 0x84, 0x33, 0x61, 0x62, 0x39, 0x79, 0xD4, 0xD2, 0xEB, 0x60,
    0xB8, 0x25, 0x1D, 0xDB, 0xFF, 0x3A, 0x21, 0x9A, 0xB0, 0xC3, 0xF7, 0x63, 0x52, 0xF5, 0x22, 0x94,
    0xF9, 0xB4, 0xB7, 0xBE, 0x9F, 0x54, 0x3B, 0xCE, 0xE1, 0x3C, 0x73, 0xCB, 0xEA, 0x2D, 0x45, 0x00,
    0x9D, 0xC2, 0x78, 0xE7, 0x96, 0x0F, 0x14, 0x3A, 0xA4, 0xDC, 0x01, 0x64, 0x8D, 0xD6, 0x59, 0x4E,
    0x39, 0x0F, 0x15, 0x7D, 0xF0, 0x8C, 0x8A, 0xC5, 0x78, 0x03, 0x4A, 0xE8, 0xFB, 0xEF, 0x18, 0xB4,
    0x52, 0x31, 0x79, 0xD0, 0x8E, 0xAA, 0xC3, 0xC6, 0xCE, 0xED, 0xE9, 0x42, 0x5A, 0xD6, 0x2D, 0x06,
    0xC7, 0x9A, 0xB1, 0x38, 0x62, 0xD9, 0x7E, 0x61, 0x74, 0xD2, 0x46, 0xDE, 0xCB, 0x2B, 0x0C, 0x59,
    0x0B, 0x64, 0x9D, 0x1C, 0x4F, 0xB2, 0x06, 0x91, 0x9B, 0x63, 0xB5, 0xB2, 0xA9, 0xFD, 0xAD, 0x5A,
    0x38, 0xF9, 0x13, 0x6E, 0x9D, 0x2D, 0x4B, 0x02, 0xF9, 0x13, 0x6F, 0x50, 0xCB, 0x21, 0x09, 0xFA,
};

constexpr std::uint8_t kTableB[256] = {
    0x61, 0xA7, 0x79, 0x02, 0x37, 0x34, 0x6F, 0x81, 0x01, 0xC2, 0xB2, 0xB3, 0xD6, 0x4D, 0x3E, 0x03,
    0x06, 0x60, 0x98, 0x44, 0x46, 0x68, 0x1C, 0xEB, 0x10, 0x4A, 0x5B, 0xAE, 0x22, 0x48, 0x24, 0x42,
    0x9F, 0x55, 0x90, 0xC1, 0x7D, 0x2F, 0x6C, 0x41, 0x4E, 0x82, 0x56, 0xD8, 0x1E, 0x32, 0x28, 0xC6,
    0xED, 0xBC, 0x3C, 0x3A, 0xE9, 0x87, 0x3B, 0x8F, 0x86, 0x08, 0xA3, 0xFB, 0xA4, 0x62, 0x99, 0xFF,
    0x59, 0xB9, 0xDE, 0x2D, 0x58, 0x93, 0x1B, 0xB1, 0x76, 0x2B, 0xAA, 0xD9, 0x2A, 0xAC, 0xCA, 0xF9,
    0xE0, 0xB7, 0x05, 0x11, 0x77, 0xA9, 0x8E, 0xEF, 0xB5, 0xBB, 0x26, 0xEA, 0x8D, 0x18, 0x9B, 0xFE,
    0xC7, 0xF8, 0x5A, 0x83, 0xFD, 0x2E, 0x6B, 0x84, 0x33, 0xFA, 0x69, 0xD4, 0x74, 0xBF, 0xCB, 0xC4,
    0x19, 0x96, 0x3F, 0xE5, 0x25, 0xF2, 0xA5, 0xD5, 0x95, 0xF3, 0xA0, 0x39, 0xDC, 0xE4, 0xA1, 0x7F,
    0x7B, 0x49, 0x7A, 0xF1, 0xEE, 0xF7, 0x75, 0x09, 0x91, 0x67, 0x97, 0x38, 0xD3, 0x89, 0x47, 0x31,
    0x1F, 0x2C, 0x0E, 0xCE, 0x20, 0xCC, 0x9C, 0x23, 0x17, 0x92, 0x0F, 0xF4, 0x13, 0x64, 0x71, 0xC8,
    0xCD, 0x3D, 0xB4, 0xCF, 0xE1, 0x50, 0x52, 0xAF, 0x6D, 0x27, 0xB6, 0x94, 0x30, 0x04, 0x8C, 0x53,
    0x4B, 0xD2, 0x4F, 0x21, 0x29, 0x6A, 0x1A, 0xEC, 0x5C, 0x7E, 0x51, 0x9A, 0x0D, 0x85, 0xE6, 0x1D,
    0xC5, 0x88, 0xA8, 0xDD, 0x9E, 0xF6, 0x5F, 0xDA, 0xBD, 0x6E, 0x9D, 0x54, 0xDB, 0x5E, 0xC0, 0x80,
    0x5D, 0xB8, 0x40, 0x63, 0x15, 0x12, 0xA2, 0x0C, 0x07, 0xAD, 0x70, 0x14, 0x72, 0x16, 0xD0, 0xA6,
    0x65, 0x35, 0xBA, 0xE7, 0xAB, 0xFC, 0xC3, 0xC9, 0xBE, 0x0B, 0xB0, 0xF5, 0x45, 0xE2, 0x4C, 0x73,
    0x0A, 0x36, 0x78, 0x43, 0x8B, 0x8A, 0xF0, 0x66, 0xD1, 0x00, 0xDF, 0x7C, 0xE3, 0xE8, 0x57, 0xD7,
};

constexpr std::uint8_t kTableC[256] = {
    0xF9, 0x08, 0x03, 0x0F, 0xAD, 0x52, 0x10, 0xD8, 0x39, 0x87, 0xF0, 0xE9, 0xD7, 0xBC, 0x92, 0x9A,
    0x18, 0x53, 0xD5, 0x9C, 0xDB, 0xD4, 0xDD, 0x98, 0x5D, 0x70, 0xB6, 0x46, 0x16, 0xBF, 0x2C, 0x90,
    0x94, 0xB3, 0x1C, 0x97, 0x1E, 0x74, 0x5A, 0xA9, 0x2E, 0xB4, 0x4C, 0x49, 0x91, 0x43, 0x65, 0x25,
    0xAC, 0x8F, 0x2D, 0x68, 0x05, 0xE1, 0xF1, 0x04, 0x8B, 0x7B, 0x33, 0x36, 0x32, 0xA1, 0x0E, 0x72,
    0xD2, 0x27, 0x1F, 0xF3, 0x13, 0xEC, 0x14, 0x8E, 0x1D, 0x81, 0x19, 0xB0, 0xEE, 0x0D, 0x28, 0xB2,
    0xA5, 0xBA, 0xA6, 0xAF, 0xCB, 0x21, 0x2A, 0xFE, 0x44, 0x40, 0x62, 0x1A, 0xB8, 0xD0, 0xCD, 0xC6,
    0x11, 0x00, 0x3D, 0xD3, 0x9D, 0xE0, 0xF7, 0x89, 0x15, 0x6A, 0xB5, 0x66, 0x26, 0xA8, 0xC9, 0x06,
    0xDA, 0x9E, 0xDC, 0xEF, 0x6C, 0x86, 0x48, 0x54, 0xF2, 0x02, 0x82, 0x80, 0xFB, 0x24, 0xB9, 0x7F,
    0xCF, 0x07, 0x29, 0x63, 0x67, 0xBD, 0x38, 0x35, 0xC1, 0x8D, 0xF5, 0xF4, 0xAE, 0x5C, 0x56, 0x37,
    0x22, 0x88, 0x99, 0x45, 0xAB, 0x78, 0x71, 0x8A, 0x12, 0x3E, 0xBB, 0x5E, 0x96, 0xCA, 0xC4, 0x20,
    0x7A, 0x7E, 0xD6, 0x3A, 0x3C, 0x76, 0xDF, 0x01, 0xC2, 0x55, 0x4A, 0xE4, 0x4D, 0xD9, 0x1B, 0xA7,
    0xEA, 0x47, 0x0A, 0x0B, 0xA2, 0x58, 0xAA, 0x51, 0xD1, 0x41, 0xE2, 0x59, 0x31, 0xC8, 0xE8, 0x6D,
    0xCE, 0x23, 0x09, 0xE6, 0x6F, 0xC0, 0x2F, 0x60, 0x9F, 0xE7, 0x4E, 0x6E, 0x95, 0xA0, 0x93, 0xA3,
    0xDE, 0xF8, 0xB1, 0x8C, 0x6B, 0x77, 0x0C, 0xFF, 0x2B, 0x4B, 0xC7, 0xCC, 0x7C, 0xC3, 0x42, 0xFA,
    0x50, 0xA4, 0xED, 0xFC, 0x7D, 0x73, 0xBE, 0xE3, 0xFD, 0x34, 0x5B, 0x17, 0xB7, 0x30, 0x84, 0x57,
    0xF6, 0x83, 0x75, 0x79, 0x9B, 0xEB, 0xC5, 0x85, 0x61, 0x4F, 0x69, 0x3B, 0xE5, 0x64, 0x5F, 0x3F,
};

}  // namespace

// --- encryption -----------------------------------------------------------

void DecryptChunk(std::uint8_t* chunk, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                  std::uint8_t d) {
  // Each output position x takes its byte from position y = kTableC[x] - d and removes a mask of
  // three table entries indexed by x + a, y + b and y + c, all wrapping at 256 through the uint8
  // casts.
  std::uint8_t out[256];
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t y = static_cast<std::uint8_t>(kTableC[x] - d);
    out[x] = chunk[y] ^ kTableA[static_cast<std::uint8_t>(x + a)] ^
             kTableB[static_cast<std::uint8_t>(y + b)] ^ kTableC[static_cast<std::uint8_t>(y + c)];
  }
  // A separate buffer is needed because bytes change places; working in place would overwrite
  // bytes not yet read.
  std::memcpy(chunk, out, 256);
}

void EncryptChunk(std::uint8_t* chunk, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                  std::uint8_t d) {
  std::uint8_t out[256];
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t y = static_cast<std::uint8_t>(kTableC[x] - d);
    // Encryption applies the same mask and writes to position y what decryption reads back from
    // there, so decryption with equal parameters undoes it.
    out[y] = chunk[x] ^ kTableA[static_cast<std::uint8_t>(x + a)] ^
             kTableB[static_cast<std::uint8_t>(y + b)] ^ kTableC[static_cast<std::uint8_t>(y + c)];
  }
  std::memcpy(chunk, out, 256);
}

void DecryptDbBlock(std::uint8_t* block, std::size_t blockSize, std::uint32_t key,
                    std::uint32_t n) {
  // Only the two low key bytes are used; the third parameter is the chunk's index within the block
  // and the fourth the low byte of n, so chunk 2 of a block uses c = 2.
  const std::uint8_t k0 = key & 0xFF, k1 = (key >> 8) & 0xFF;
  for (std::size_t k = 0; k * 256 < blockSize; ++k)
    DecryptChunk(block + k * 256, k0, k1, static_cast<std::uint8_t>(k),
                 static_cast<std::uint8_t>(n));
}

void EncryptDbBlock(std::uint8_t* block, std::size_t blockSize, std::uint32_t key,
                    std::uint32_t n) {
  const std::uint8_t k0 = key & 0xFF, k1 = (key >> 8) & 0xFF;
  for (std::size_t k = 0; k * 256 < blockSize; ++k)
    EncryptChunk(block + k * 256, k0, k1, static_cast<std::uint8_t>(k),
                 static_cast<std::uint8_t>(n));
}

void DecryptMb(std::uint8_t* data, std::size_t len, std::uint32_t key) {
  // Every chunk of the blob file uses the same four parameters: key 0x12FF gives a = 0xFF, b =
  // 0x12, c = 0x00 after wrapping, d = 0x13. Bytes after the last whole chunk are left unchanged.
  const std::uint8_t k0 = key & 0xFF, k1 = (key >> 8) & 0xFF;
  for (std::size_t off = 0; off + 256 <= len; off += 256)
    DecryptChunk(data + off, k0, k1, static_cast<std::uint8_t>(k0 + 1),
                 static_cast<std::uint8_t>(k1 + 1));
}

void EncryptMb(std::uint8_t* data, std::size_t len, std::uint32_t key) {
  const std::uint8_t k0 = key & 0xFF, k1 = (key >> 8) & 0xFF;
  for (std::size_t off = 0; off + 256 <= len; off += 256)
    EncryptChunk(data + off, k0, k1, static_cast<std::uint8_t>(k0 + 1),
                 static_cast<std::uint8_t>(k1 + 1));
}

std::uint32_t PasswordChecksum(std::string_view password) {
  const std::size_t m = password.size();
  // An empty password gives key 0.
  if (m == 0) return 0;
  auto P = [&](std::size_t i) { return static_cast<std::uint8_t>(password[i]); };
  std::uint8_t u[256];
  // u is the password repeated to 256 bytes ("ab" gives "abab..."), encrypted with its own first
  // four bytes as parameters; its first two bytes then form the low 16 bits.
  for (std::size_t i = 0; i < 256; ++i) u[i] = P(i % m);
  EncryptChunk(u, u[0], u[1], u[2], u[3]);
  const std::uint32_t low = u[0] | (u[1] << 8);
  std::uint8_t v[256];
  for (std::size_t i = 0; i < 256; ++i)
    v[i] = i < m ? P(i) : static_cast<std::uint8_t>(kTableA[v[i - m]] ^ static_cast<std::uint8_t>(i));
  EncryptChunk(v, v[0], v[20], v[40], v[255]);
  std::uint8_t e = 0, o = 0;
  // The XOR of the even positions gives the low byte of the high half, that of the odd positions
  // its high byte.
  for (int i = 0; i < 256; i += 2) {
    e ^= v[i];
    o ^= v[i + 1];
  }
  std::uint32_t high = e | (o << 8);
  // The high half is never 0, so no nonempty password yields key 0.
  if (high == 0) high = 1;
  return (high << 16) | low;
}

// --- values ------------------------------------------------------------------

int StoredSize(const FieldDef& f) {
  // Bytes a field takes in a record; the blob types take their size plus 10, so a Memo of size 10
  // takes 20.
  switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Bytes: return f.size;
    case FieldType::Date:
    case FieldType::Long:
    case FieldType::Time:
    case FieldType::AutoInc: return 4;
    case FieldType::Short: return 2;
    case FieldType::Money:
    case FieldType::Number:
    case FieldType::Timestamp: return 8;
    case FieldType::Logical: return 1;
    case FieldType::Memo:
    case FieldType::Binary:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic: return f.size + 10;
    case FieldType::Bcd: return 17;
  }
  // Reached only for a value outside the listed types.
  return 0;
}

bool AllZero(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

std::int64_t GetInt(const char* p, int n) {
  // Integers are stored big-endian with the top bit flipped: in 2 bytes, 5 is 0x80 0x05 and -5 is
  // 0x7F 0xFB, which reads back as 0xFFFB and is sign-extended to -5.
  std::uint64_t u = static_cast<std::uint8_t>(p[0]) ^ 0x80;
  for (int i = 1; i < n; ++i) u = (u << 8) | static_cast<std::uint8_t>(p[i]);
  // sign-extend from n bytes
  const int bits = 8 * n;
  if (u & (std::uint64_t{1} << (bits - 1))) u |= ~((std::uint64_t{1} << bits) - 1);
  return static_cast<std::int64_t>(u);
}

void PutInt(char* p, int n, std::int64_t v) {
  // Any n other than 2 is checked against the 32-bit range.
  const std::int64_t lo = n == 2 ? std::numeric_limits<std::int16_t>::min()
                                 : std::numeric_limits<std::int32_t>::min();
  const std::int64_t hi = n == 2 ? std::numeric_limits<std::int16_t>::max()
                                 : std::numeric_limits<std::int32_t>::max();
  if (v < lo || v > hi)
    throw Error(std::to_string(v) + " is out of range for a " +
                (n == 2 ? "short" : "long") + " integer field");
  std::uint64_t u = static_cast<std::uint64_t>(v);
  for (int i = n - 1; i >= 0; --i) {
    p[i] = static_cast<char>(u & 0xFF);
    u >>= 8;
  }
  p[0] = static_cast<char>(static_cast<std::uint8_t>(p[0]) ^ 0x80);
}

double GetDouble(const char* p) {
  std::uint8_t b[8];
  std::memcpy(b, p, 8);
  // PutDouble stores positives with the top bit set and negatives with every bit inverted: 1.0
  // becomes 0xBF F0 00..., -1.0 becomes 0x40 0F FF...; a set top bit thus means a positive to
  // unmark.
  if (b[0] & 0x80) {
    b[0] &= 0x7F;
  } else {
    for (auto& x : b) x = static_cast<std::uint8_t>(~x);
  }
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | b[i];
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

void PutDouble(char* p, double v) {
  // This gives zero one stored form, 0x80 followed by seven zero bytes.
  if (v == 0) v = 0;  // -0.0 becomes +0.0
  std::uint64_t u;
  std::memcpy(&u, &v, 8);
  std::uint8_t b[8];
  for (int i = 7; i >= 0; --i) {
    b[i] = u & 0xFF;
    u >>= 8;
  }
  if (b[0] & 0x80) {
    for (auto& x : b) x = static_cast<std::uint8_t>(~x);
  } else {
    b[0] |= 0x80;
  }
  std::memcpy(p, b, 8);
}

std::string GetBcdText(const char* p, int decimals) {
  // Byte 0 holds the sign (top bit set means positive) and the decimals in its low 6 bits; 16
  // bytes follow with 32 digit nibbles, each stored as 15 minus the digit for negatives.
  const std::uint8_t b0 = static_cast<std::uint8_t>(p[0]);
  const bool positive = b0 & 0x80;
  // A decimals argument outside 0 to 32 is taken from the sign byte.
  if (decimals < 0 || decimals > 32) decimals = b0 & 0x3F;
  if (decimals > 32) decimals = 32;
  std::string digits;
  for (int i = 0; i < 32; ++i) {
    std::uint8_t byte = static_cast<std::uint8_t>(p[1 + i / 2]);
    int nib = (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
    if (!positive) nib = 15 - nib;
    if (nib > 9) {
      // Digits past the engine's precision may be garbage: stop there and
      // count the rest as zeros.
      digits.append(32 - i, '0');
      break;
    }
    digits.push_back(static_cast<char>('0' + nib));
  }
  // With 2 decimals and digits ending "012345", the integer part trims to "123" and the fraction
  // is "45", giving "123.45"; trailing fraction zeros go, so "1.50" becomes "1.5".
  std::string intPart = digits.substr(0, 32 - decimals);
  std::string frac = digits.substr(32 - decimals);
  std::size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  std::string out = intPart;
  if (!frac.empty()) out += "." + frac;
  // A value that is all zeros is never given a minus sign.
  if (!positive && out != "0") out = "-" + out;
  return out;
}

void PutBcd(char* p, int decimals, std::string_view text) {
  std::string_view s = text;
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::string intPart, frac;
  bool seenDot = false;
  for (char c : s) {
    // A second dot falls to the else branch and throws, as does any sign after the first
    // character.
    if (c == '.' && !seenDot) {
      seenDot = true;
    } else if (c >= '0' && c <= '9') {
      (seenDot ? frac : intPart).push_back(c);
    } else {
      throw Error("'" + std::string(text) + "' is not a valid BCD value");
    }
  }
  // Input with no digits at all, such as "." or "-", is rejected.
  if (intPart.empty() && frac.empty())
    throw Error("'" + std::string(text) + "' is not a valid BCD value");
  std::size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "" : intPart.substr(nz);
  // With 2 decimals, at most 30 integer digits fit once leading zeros are dropped.
  if (static_cast<int>(intPart.size()) > 32 - decimals)
    throw Error("'" + std::string(text) + "' is too large for a BCD field");
  frac.resize(decimals, '0');  // extra decimals are cut
  std::string digits(32 - decimals - intPart.size(), '0');
  digits += intPart + frac;
  // A negative zero is stored as a positive one.
  if (digits.find_first_not_of('0') == std::string::npos) negative = false;
  // Bit 0x40 is always set; GetBcdText reads only the sign bit and the low six bits.
  p[0] = static_cast<char>((negative ? 0x00 : 0x80) | 0x40 | (decimals & 0x3F));
  for (int i = 0; i < 16; ++i) {
    int hi = digits[2 * i] - '0', lo = digits[2 * i + 1] - '0';
    if (negative) {
      // Negative digits are stored as 15 minus the digit: 3 becomes 0xC.
      hi = 15 - hi;
      lo = 15 - lo;
    }
    p[1 + i] = static_cast<char>((hi << 4) | lo);
  }
}

// Howard Hinnant's days-from-civil, shifted so that 0001-01-01 is day 1.
std::int64_t DayNumber(int y, int m, int d) {
  // Years are counted from March, so a leap day falls at the end of the counted year.
  std::int64_t yy = y - (m <= 2);
  const std::int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  const std::int64_t yoe = yy - era * 400;
  // Months are counted from March: for January, m + 9 = 10 and (153 * 10 + 2) / 5 = 306, so day 1
  // of January is day 306 of the year begun the March before.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 puts the count on the Unix epoch, and 719163 more shifts it to the engine's day 1.
  return era * 146097 + doe - 719468 + 719163;
}

void CivilFromDayNumber(std::int64_t day, int& y, int& m, int& d) {
  // Reverses DayNumber by undoing the same two shifts and the March-based count.
  std::int64_t z = day - 719163 + 719468;
  // Rounds the era toward minus infinity for day numbers below the epoch.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

bool ValidDate(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int dm = kDays[m - 1];
  // Gregorian leap rule: year 100 is not a leap year, year 400 is.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) dm = 29;
  return d <= dm;
}

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  // Zeros of either sign print as "0".
  if (v == 0) return "0";
  char buf[64];
  // Fifteen significant digits in %g form: 0.1 gives "0.1", 1e20 gives "1e+20".
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

namespace {
std::string_view Stripped(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}
}  // namespace

double ParseFloat(std::string_view text) {
  const std::string s(Stripped(text));
  if (!s.empty()) {
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(s.c_str(), &end);
    // The whole stripped text must be consumed, finite and within range, and must hold no x, X, n
    // or N, which rules out hex forms and "nan" or "inf" while allowing "1e5".
    if (end == s.c_str() + s.size() && errno != ERANGE && std::isfinite(d) &&
        s.find_first_of("xXnN") == std::string::npos)
      return d;
  }
  throw Error("'" + std::string(text) + "' is not a valid floating point value");
}

std::int64_t ParseInt(std::string_view text) {
  const std::string s(Stripped(text));
  if (!s.empty()) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // Trailing text ("12abc") and values outside the long long range are rejected.
    if (end == s.c_str() + s.size() && errno != ERANGE) return v;
  }
  throw Error("'" + std::string(text) + "' is not a valid integer value");
}

DateTime ParseDateTime(std::string_view text) {
  const std::string s(Stripped(text));
  DateTime dt;
  int n = 0;
  char sep1 = 0, sep2 = 0;
  auto bad = [&]() { return Error("'" + std::string(text) + "' is not a valid date and time"); };
  const char* p = s.c_str();
  // Date part: y-m-d or y/m/d or y.m.d
  if (std::sscanf(p, "%d%c%d%c%d%n", &dt.year, &sep1, &dt.month, &sep2, &dt.day, &n) == 5 &&
      sep1 == sep2 && (sep1 == '-' || sep1 == '/' || sep1 == '.')) {
    if (!ValidDate(dt.year, dt.month, dt.day)) throw bad();
    p += n;
    while (*p == ' ') ++p;
    // A date followed only by spaces is returned with the time fields at zero.
    if (!*p) return dt;
  }
  int h = 0, mi = 0, sec = 0, ms = 0;
  n = 0;
  int got = std::sscanf(p, "%d:%d%n", &h, &mi, &n);
  if (got != 2) throw bad();
  p += n;
  if (*p == ':') {
    ++p;
    n = 0;
    if (std::sscanf(p, "%d%n", &sec, &n) != 1) throw bad();
    p += n;
    if (*p == '.') {
      ++p;
      n = 0;
      // The part after the dot is read as a whole number of milliseconds, so ".7" gives 7.
      if (std::sscanf(p, "%d%n", &ms, &n) != 1) throw bad();
      p += n;
    }
  }
  // Any text left over, or a field out of range, is rejected.
  if (*p || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59 || ms < 0 || ms > 999)
    throw bad();
  dt.hour = h;
  dt.minute = mi;
  dt.second = sec;
  dt.msec = ms;
  return dt;
}

// Shortens s to at most n bytes without splitting a two-byte character: with "a", a two-byte pair
// and "b", n = 3 keeps "a" and the pair, while n = 2 keeps only "a".
std::string_view CutText(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s;
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // A byte 0x81 to 0xFE starts a pair unless it is the last byte of s, which counts alone.
    const std::size_t len = (c >= 0x81 && c <= 0xFE && i + 1 < s.size()) ? 2 : 1;
    if (i + len > n) break;
    i += len;
  }
  return s.substr(0, i);
}

}  // namespace paradox::detail
