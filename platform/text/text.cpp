/*
 * Converts text between GBK and UTF-8 with iconv, finds the first part of UTF-8 text that GBK
 * cannot hold, and offers byte-level helpers for trimming, ASCII case and stepping through GBK
 * characters. Each conversion function first looks for a byte of 0x80 or above and returns pure
 * ASCII input unchanged. Otherwise it uses a thread_local Converter for its direction;
 * Converter::Run converts through a 1024-byte buffer, and on a bad sequence it calls a replacement
 * callback and skips as many bytes as a second callback gives. The character helpers all step with
 * CharLengthAt, so a lead byte at the very end counts as one character.
 */
#include "platform/text/text.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace text {
namespace {

// One iconv conversion descriptor per direction and thread; iconv_open is
// costly and the programs convert text constantly.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    // iconv_open reports failure as (iconv_t)-1. When the constructor of a thread_local converter
    // throws, the next call on that thread tries again.
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  // The class cannot be copied, so each descriptor is closed only once.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts in; on an invalid sequence calls onInvalid(out) and skips
  // `skip(in, pos)` bytes.
  template <typename OnInvalid, typename Skip>
  std::string Run(std::string_view in, OnInvalid onInvalid, Skip skip) {
    // Resets the descriptor's state, which this thread's earlier calls may have left behind.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    // The reservation is only an estimate, 100 input bytes reserving 158; the string still grows
    // as needed.
    out.reserve(in.size() * 3 / 2 + 8);
    char buf[1024];
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
      char* dst = buf;
      size_t dstLeft = sizeof buf;
      // iconv advances src and dst past what it converted; the bytes written before any error are
      // appended first.
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf, dst - buf);
      if (r == static_cast<size_t>(-1)) {
        // E2BIG only means the buffer is full; the next round starts with an empty buffer.
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (truncated at the end): replace and move on.
        onInvalid(out);
        // pos is the offset of the rejected sequence in the input. The skip is limited to the
        // bytes left, and the state is reset after it.
        size_t pos = in.size() - srcLeft;
        size_t n = skip(in, pos);
        if (n > srcLeft) n = srcLeft;
        src += n;
        srcLeft -= n;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    // A call without input writes out whatever iconv still holds for the end of the text.
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, dst - buf);
    return out;
  }

 private:
  iconv_t cd_;
};

size_t Utf8SeqLength(std::string_view s, size_t pos) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  // The expected length comes from the lead byte's high bits (0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3,
  // 11110xxx 4, anything else 1), and is then cut to the continuation bytes that follow: a 3-byte
  // lead followed by one continuation byte and 'a' gives 2, so 'a' is converted next.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // Never step over bytes that are not continuation bytes.
  size_t i = 1;
  while (i < n && pos + i < s.size() && (static_cast<unsigned char>(s[pos + i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  // Plain ASCII needs no conversion.
  bool ascii = true;
  for (unsigned char c : gbk)
    if (c >= 0x80) { ascii = false; break; }
  if (ascii) return std::string(gbk);
  // Each thread has its own descriptor per direction; Utf8ToGbk and FindNonGbk each keep a
  // separate one for the same direction.
  thread_local Converter conv("UTF-8", "GBK");
  return conv.Run(
      gbk, [](std::string& out) { out += "\xEF\xBF\xBD"; },
      // Skip only the offending byte: when a lead byte is followed by an
      // ASCII byte, that byte is read again as itself.
      [](std::string_view, size_t) -> size_t { return 1; });
}

std::string Utf8ToGbk(std::string_view utf8) {
  bool ascii = true;
  for (unsigned char c : utf8)
    if (c >= 0x80) { ascii = false; break; }
  if (ascii) return std::string(utf8);
  thread_local Converter conv("GBK", "UTF-8");
  // Each unconvertible UTF-8 sequence becomes one '?'.
  return conv.Run(utf8, [](std::string& out) { out += '?'; }, Utf8SeqLength);
}

// Gives npos for ASCII or fully convertible input, otherwise the byte offset of the first sequence
// iconv rejects, a truncated one at the end included; the converted text is thrown away.
std::size_t FindNonGbk(std::string_view utf8) {
  std::size_t first = std::string_view::npos;
  bool ascii = true;
  for (unsigned char c : utf8)
    if (c >= 0x80) { ascii = false; break; }
  if (ascii) return first;
  thread_local Converter conv("GBK", "UTF-8");
  conv.Run(
      utf8, [](std::string&) {},
      [&first](std::string_view in, size_t pos) {
        if (first == std::string_view::npos) first = pos;
        return Utf8SeqLength(in, pos);
      });
  return first;
}

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= 32) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  // An input made only of such bytes gives an empty string.
  return std::string(s.substr(b, e - b));
}

std::size_t CharLengthAt(std::string_view s, std::size_t pos) {
  // A position at or past the end gives 0.
  if (pos >= s.size()) return 0;
  // Two bytes only when IsLeadByte accepts the byte and another byte follows it.
  if (IsLeadByte(static_cast<unsigned char>(s[pos])) && pos + 1 < s.size()) return 2;
  return 1;
}

// The views point into s and stay valid only as long as its storage.
std::vector<std::string_view> SplitChars(std::string_view s) {
  std::vector<std::string_view> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = CharLengthAt(s, i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

std::size_t CharCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); i += CharLengthAt(s, i)) ++count;
  return count;
}

bool IsTrailPosition(std::string_view s, std::size_t pos) {
  size_t i = 0;
  while (i < s.size() && i < pos) i += CharLengthAt(s, i);
  // The walk steps whole characters from the start; it passes pos only when pos is a trail byte.
  // With a lead byte at 0, pos 1 makes i go from 0 to 2, giving true. A pos at or past the end
  // gives false.
  return i > pos;
}

std::string AsciiUpper(std::string_view s) {
  std::string r(s);
  // Only the bytes 'a' to 'z' change.
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string AsciiLower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  // Strings of different lengths never match; otherwise each byte pair is compared after raising
  // ASCII letters to upper case.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace text
