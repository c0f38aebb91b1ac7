// Byte-level pieces of the Paradox format shared by the reader and the
// writer: the three scrambling tables, the chunk transform and password
// checksum, the value encodings of records, and day numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/paradox/paradox.h"

namespace paradox::detail {

// --- encryption -----------------------------------------------------------

// One 256-byte chunk, in place. Parameters a, b, c, d as the format defines
// them for .DB blocks and .MB files.
void DecryptChunk(std::uint8_t* chunk, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                  std::uint8_t d);
void EncryptChunk(std::uint8_t* chunk, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                  std::uint8_t d);
// A data block of blockSize bytes (a multiple of 256) at physical number n.
void DecryptDbBlock(std::uint8_t* block, std::size_t blockSize, std::uint32_t key,
                    std::uint32_t n);
void EncryptDbBlock(std::uint8_t* block, std::size_t blockSize, std::uint32_t key,
                    std::uint32_t n);
// .MB bytes starting at a multiple of 256; len a multiple of 256.
void DecryptMb(std::uint8_t* data, std::size_t len, std::uint32_t key);
void EncryptMb(std::uint8_t* data, std::size_t len, std::uint32_t key);
// The 32-bit value the engine stores for a password (0 for an empty one).
std::uint32_t PasswordChecksum(std::string_view password);

// --- little-endian structures ----------------------------------------------

inline std::uint16_t Le16(const void* p) {
  auto b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline std::uint32_t Le32(const void* p) {
  auto b = static_cast<const std::uint8_t*>(p);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
inline void PutLe16(void* p, std::uint32_t v) {
  auto b = static_cast<std::uint8_t*>(p);
  b[0] = v & 0xFF;
  b[1] = (v >> 8) & 0xFF;
}
inline void PutLe32(void* p, std::uint32_t v) {
  auto b = static_cast<std::uint8_t*>(p);
  b[0] = v & 0xFF;
  b[1] = (v >> 8) & 0xFF;
  b[2] = (v >> 16) & 0xFF;
  b[3] = (v >> 24) & 0xFF;
}

// --- field values in records (big-endian, sign bit flipped) ----------------

// Size of a field in the record (BCD is always 17).
int StoredSize(const FieldDef& f);
bool AllZero(const char* p, int n);

std::int64_t GetInt(const char* p, int n);   // n = 2 or 4; caller checks null
void PutInt(char* p, int n, std::int64_t v);  // throws when out of range
double GetDouble(const char* p);
void PutDouble(char* p, double v);
// BCD: value as decimal text ("-1.23"), and as double.
std::string GetBcdText(const char* p, int decimals);
void PutBcd(char* p, int decimals, std::string_view decimalText);

// Days since 0001-01-01 counted as day 1 (proleptic Gregorian).
std::int64_t DayNumber(int y, int m, int d);
void CivilFromDayNumber(std::int64_t day, int& y, int& m, int& d);
bool ValidDate(int y, int m, int d);

// Shortest decimal form of a double as the programs print it (15 significant
// digits, no exponent for ordinary magnitudes).
std::string FormatFloat(double v);
// Parses a whole text (surrounding blanks allowed) or throws naming it.
double ParseFloat(std::string_view s);
std::int64_t ParseInt(std::string_view s);
DateTime ParseDateTime(std::string_view s);

// Cuts alpha text to n bytes without splitting a double-byte character.
std::string_view CutText(std::string_view s, std::size_t n);

}  // namespace paradox::detail
