// Text as the system stores it: GBK (code page 936) bytes in std::string.
// Lengths, positions and trims are byte rules and work on these bytes
// directly; conversion to UTF-8 happens only where text meets a widget or a
// file name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// GBK bytes to UTF-8. Invalid or truncated sequences become U+FFFD; never
// reads past the end of the input. Embedded NUL bytes are kept.
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 to GBK. Characters GBK cannot hold, and invalid UTF-8, become '?'.
std::string Utf8ToGbk(std::string_view utf8);

// The byte position in utf8 of the first character that GBK cannot hold, or
// of the first invalid UTF-8 sequence; npos when all of it converts. Tools
// that write GBK files from UTF-8 sources refuse such text with it rather
// than let Utf8ToGbk turn it into '?'.
std::size_t FindNonGbk(std::string_view utf8);

// Removes leading and trailing bytes whose code is 32 or less.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// True for a byte that starts a double-byte character (0x81 to 0xFE).
inline bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Length in bytes of the character starting at pos: 2 for a lead byte that
// has a following byte, otherwise 1. Returns 0 at or past the end.
std::size_t CharLengthAt(std::string_view s, std::size_t pos);

// Splits into characters: single bytes and lead/trail pairs. A lead byte at
// the very end stands alone.
std::vector<std::string_view> SplitChars(std::string_view s);

// Number of characters (a double-byte character counts one).
std::size_t CharCount(std::string_view s);

// Byte length, as the system counts lengths (a Chinese character is two).
inline std::size_t ByteLength(std::string_view s) { return s.size(); }

// True when pos falls on the second byte of a double-byte character,
// scanning from the start of the string.
bool IsTrailPosition(std::string_view s, std::size_t pos);

// ASCII-only case folding, as the system's comparisons do.
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// Shorthand for writing UTF-8 literals as GBK.
inline std::string G(std::string_view utf8) { return Utf8ToGbk(utf8); }

}  // namespace text
