/*
 * Turns saved MHTML pages into plain UTF-8 text. PageText keeps the HTML and plain-text parts and
 * converts each body to UTF-8 with ToUtf8, using the declared charset, else a meta charset, else
 * valid UTF-8 or GBK. It strips markup with HtmlToText and joins the parts with line ends.
 * HtmlToText scans each body once, skipping comments, scripts and styles, decoding character
 * references and feeding TextOut, which collapses blanks and line breaks. GbkText converts through
 * a table of two-byte codes built once from the system converter, and on any byte it cannot place
 * it falls back to the converter for the whole input.
 */
#include "brevar/fulltext/extract.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/text/text.h"
#include "platform/web/mhtml.h"

namespace fulltext {
namespace {

void AppendUtf8(std::string& out, std::uint32_t cp) {
  // Zero, surrogates and values past 0x10FFFF become U+FFFD, so the output is always valid UTF-8,
  // even for a numeric reference such as &#xD800;.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at s[i], 0 when it is not one.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  std::uint32_t cp;
  // Lead bytes C0, C1 and F5 to FF are refused at once, since they could only start overlong or
  // out-of-range sequences.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  // A sequence cut off by the end of the string counts as invalid.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong three- and four-byte forms, surrogates and values past 0x10FFFF are refused; E2 80 93
  // builds 0x2013 and returns 3.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

bool StartsNoCase(std::string_view s, std::size_t at, std::string_view word) {
  // Precondition: at <= s.size(), or the unsigned subtraction wraps around.
  return s.size() - at >= word.size() && text::EqualsIgnoreAsciiCase(s.substr(at, word.size()), word);
}

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Named character references a saved page uses.
struct Entity {
  std::string_view name;
  std::uint32_t cp;
};
constexpr Entity kEntities[] = {
    {"amp", '&'},      {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},     {"reg", 0xAE},      {"deg", 0xB0},      {"plusmn", 0xB1},
    {"sup2", 0xB2},    {"sup3", 0xB3},     {"micro", 0xB5},    {"middot", 0xB7},   {"frac14", 0xBC},
    {"frac12", 0xBD},  {"frac34", 0xBE},   {"times", 0xD7},    {"divide", 0xF7},   {"alpha", 0x3B1},
    {"beta", 0x3B2},   {"gamma", 0x3B3},   {"delta", 0x3B4},   {"epsilon", 0x3B5}, {"theta", 0x3B8},
    {"lambda", 0x3BB}, {"mu", 0x3BC},      {"pi", 0x3C0},      {"rho", 0x3C1},     {"sigma", 0x3C3},
    {"tau", 0x3C4},    {"phi", 0x3C6},     {"omega", 0x3C9},   {"Delta", 0x394},   {"Sigma", 0x3A3},
    {"Omega", 0x3A9},  {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},
    {"ldquo", 0x201C}, {"rdquo", 0x201D},  {"bull", 0x2022},   {"hellip", 0x2026}, {"permil", 0x2030},
    {"le", 0x2264},    {"ge", 0x2265},     {"ne", 0x2260},     {"asymp", 0x2248},  {"infin", 0x221E},
    {"radic", 0x221A}, {"sum", 0x2211},    {"minus", 0x2212},  {"prime", 0x2032}, {"Prime", 0x2033},
    {"ensp", 0x2002},  {"emsp", 0x2003},   {"thinsp", 0x2009}, {"Phi", 0x3A6},
};

// Decodes the character reference at s[i] == '&'; returns the bytes it
// took, 0 when it is not one (the '&' is then text).
std::size_t DecodeReference(std::string_view s, std::size_t i, std::uint32_t& cp) {
  std::size_t k = i + 1;
  if (k < s.size() && s[k] == '#') {
    ++k;
    const bool hex = k < s.size() && (s[k] == 'x' || s[k] == 'X');
    if (hex) ++k;
    std::uint32_t v = 0;
    std::size_t digits = 0;
    // At most 8 digits are read; any further digits stay in the text after the reference.
    while (k < s.size() && digits < 8) {
      const char c = s[k];
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) break;
      v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      ++k, ++digits;
    }
    // "&#" with no digit, as in "&#;", is not a reference.
    if (digits == 0) return 0;
    // The semicolon is optional: "&#x41;" gives 0x41 and takes 6 bytes, "&#65" takes 4. The value
    // is not range-checked here; AppendUtf8 replaces out-of-range values.
    if (k < s.size() && s[k] == ';') ++k;
    cp = v;
    return k - i;
  }
  std::size_t e = k;
  while (e < s.size() && e - k < 10 && IsAsciiAlnum(s[e])) ++e;
  // The name is the run of up to 10 letters and digits after '&'; a longer run is cut at 10 and
  // compared as cut.
  const std::string_view name = s.substr(k, e - k);
  // Names compare exactly and with case, so "&Delta;" and "&delta;" differ, and "&ampx" finds no
  // entry and stays text.
  for (const Entity& en : kEntities) {
    if (en.name == name) {
      cp = en.cp;
      if (e < s.size() && s[e] == ';') ++e;
      return e - i;
    }
  }
  return 0;
}

// Collects text with blanks collapsed: runs of blanks become one blank,
// runs of line ends one line end, none at the start.
class TextOut {
 public:
  // A pending line end is not downgraded by a later blank.
  void Blank() { pending_ = pending_ == Pending::Line ? Pending::Line : Pending::Space; }
  void Line() { pending_ = Pending::Line; }
  // Separators are written only between characters: none before the first, and any still pending
  // at the end are dropped. Char(a), Blank, Line, Blank, Char(b) gives "a\nb".
  void Char(std::string_view bytes) {
    if (!out_.empty()) {
      if (pending_ == Pending::Line) out_ += '\n';
      else if (pending_ == Pending::Space) out_ += ' ';
    }
    pending_ = Pending::None;
    out_ += bytes;
  }
  std::string Take() { return std::move(out_); }

 private:
  enum class Pending { None, Space, Line };
  std::string out_;
  Pending pending_ = Pending::None;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Elements whose start or end breaks the line.
bool BreaksLine(std::string_view tag) {
  // No block name is longer than 10 characters (blockquote), so a longer tag cannot match and the
  // 10-byte buffer is enough.
  if (tag.empty() || tag.size() > 10) return false;
  char lower[10];
  for (std::size_t i = 0; i < tag.size(); ++i) {
    const char c = tag[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view t(lower, tag.size());
  static constexpr std::string_view kBlocks[] = {
      "br", "p", "div", "tr", "li", "h1", "h2", "h3", "h4", "h5", "h6", "table", "title", "ul", "ol",
      "dl", "dt", "dd", "pre", "blockquote", "hr", "caption", "section", "article", "header", "footer",
      "body", "center", "form"};
  for (std::string_view b : kBlocks)
    if (t == b) return true;
  return false;
}

// The position after the end of a tag that starts at s[i] == '<', quotes
// in attribute values respected.
std::size_t TagEnd(std::string_view s, std::size_t i) {
  char quote = 0;
  for (std::size_t k = i + 1; k < s.size(); ++k) {
    const char c = s[k];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      // A quote opens a value only after "=" (blanks allowed between).
      std::size_t b = k;
      while (b > i + 1 && IsBlank(s[b - 1])) --b;
      // In <p don't> the apostrophe opens nothing, while in <a title='x>y'> the '>' inside the
      // value is passed over.
      if (s[b - 1] == '=') quote = c;
    } else if (c == '>') {
      return k + 1;
    }
  }
  // An unclosed tag runs to the end of the text.
  return s.size();
}

// Charsets read as GBK.
bool IsGbkCharset(std::string_view cs) {
  return cs == "gbk" || cs == "gb2312" || cs == "gb18030" || cs == "cp936" || cs == "x-gbk" ||
         cs == "ms936" || cs == "windows-936" || cs == "euc-cn" || cs == "x-euc-cn" || cs == "hz-gb-2312";
}
bool IsUtf8Charset(std::string_view cs) { return cs == "utf-8" || cs == "utf8"; }
bool IsLatinCharset(std::string_view cs) {
  return cs == "iso-8859-1" || cs == "latin1" || cs == "windows-1252" || cs == "us-ascii" || cs == "ascii";
}

// The charset an HTML text names in a meta element, lower case; empty when
// none.
std::string MetaCharset(std::string_view html) {
  // Only the first 4096 bytes are searched, lower-cased so CHARSET and charset both match.
  const std::string lower = text::AsciiLower(html.substr(0, 4096));
  std::size_t at = lower.find("charset");
  while (at != std::string::npos) {
    std::size_t k = at + 7;
    while (k < lower.size() && IsBlank(lower[k])) ++k;
    // Blanks and quotes after '=' are skipped, so content="text/html; charset=gb2312" yields
    // gb2312; an occurrence without '=' is passed over and the search goes on.
    if (k < lower.size() && lower[k] == '=') {
      ++k;
      while (k < lower.size() && (IsBlank(lower[k]) || lower[k] == '"' || lower[k] == '\'')) ++k;
      std::size_t e = k;
      while (e < lower.size() && (IsAsciiAlnum(lower[e]) || lower[e] == '-' || lower[e] == '_')) ++e;
      if (e > k) return lower.substr(k, e - k);
    }
    at = lower.find("charset", at + 7);
  }
  return {};
}

std::string ToUtf8(std::string_view body, std::string charset, bool html) {
  // A meta charset is looked for only in HTML, and only when the part declares no charset.
  if (charset.empty() && html) charset = MetaCharset(body);
  if (IsUtf8Charset(charset)) return ValidUtf8(body);
  if (IsLatinCharset(charset)) {
    std::string out;
    // Each byte becomes the code point of the same value.
    for (unsigned char c : body) AppendUtf8(out, c ? c : 0xFFFD);
    return out;
  }
  // GBK by name; an unknown or missing charset is UTF-8 when the bytes are
  // valid UTF-8, else GBK (the handbook's own pages).
  if (!IsGbkCharset(charset) && IsValidUtf8(body)) return std::string(body);
  return GbkText(body);
}

// The UTF-8 bytes of every two-byte GBK code that stands for one character,
// taken once from the system's converter: bytes in the low three bytes,
// their count in the high one, 0 for a code the converter refuses. Indexed
// by (lead byte - 0x80) * 256 + trail byte.
class GbkPairs {
 public:
  // 0x8000 entries cover lead bytes 0x80 to 0xFF with 256 trail values each; only leads 0x81 to
  // 0xFE with trails 0x40 to 0xFE are filled, and the rest stay 0.
  GbkPairs() : code_(0x8000, 0) {
    std::string pair(2, '\0');
    for (int lead = 0x81; lead <= 0xFE; ++lead)
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        pair[0] = static_cast<char>(lead);
        pair[1] = static_cast<char>(trail);
        const std::string u = text::GbkToUtf8(pair);
        // A result longer than 3 bytes, a result that is not one whole UTF-8 character, or the
        // replacement character stays 0, so such codes take the whole-text fallback.
        if (u.empty() || u.size() > 3 || Utf8SequenceAt(u, 0) != u.size() || u == "\xEF\xBF\xBD") continue;
        std::uint32_t v = static_cast<std::uint32_t>(u.size()) << 24;
        // The first byte goes lowest: a 3-byte result b0 b1 b2 is stored as 0x03000000 | b2 << 16
        // | b1 << 8 | b0.
        for (std::size_t k = 0; k < u.size(); ++k) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(u[k])) << (8 * k);
        code_[static_cast<std::size_t>((lead - 0x80) << 8 | trail)] = v;
      }
  }
  std::uint32_t operator()(unsigned char lead, unsigned char trail) const {
    return code_[static_cast<std::size_t>((lead - 0x80) << 8 | trail)];
  }

 private:
  std::vector<std::uint32_t> code_;
};

}  // namespace

std::string GbkText(std::string_view gbk) {
  // Built on the first call only; C++ initialises a function-local static once, even across
  // threads.
  static const GbkPairs pairs;
  // Each two-byte code gives at most 3 bytes and each ASCII byte gives 1, so 1.5 times the input
  // size is enough.
  std::string out(gbk.size() + gbk.size() / 2, '\0');
  char* o = out.data();
  for (std::size_t i = 0; i < gbk.size();) {
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      ++i;
      continue;
    }
    // A lead byte at the very end has no trail and reads as 0.
    const std::uint32_t v = i + 1 < gbk.size() ? pairs(c, static_cast<unsigned char>(gbk[i + 1])) : 0;
    // Anything but ASCII and whole two-byte characters (a stray or cut byte,
    // a code the converter refuses): the converter's own way with it.
    if (v == 0) return ValidUtf8(text::GbkToUtf8(gbk));
    const std::uint32_t n = v >> 24;
    // Low byte first, the order GbkPairs packed them in.
    for (std::uint32_t k = 0; k < n; ++k) *o++ = static_cast<char>((v >> (8 * k)) & 0xFF);
    i += 2;
  }
  // Shrinks the buffer to the bytes written.
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = Utf8SequenceAt(bytes, i);
    // Empty input counts as valid.
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = Utf8SequenceAt(bytes, i);
    if (n == 0) {
      // Each invalid byte becomes one U+FFFD and the scan resumes at the next byte, so a cut E4 B8
      // at the end gives two replacements.
      AppendUtf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string HtmlToText(std::string_view s) {
  TextOut out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '<') {
      // An unterminated comment swallows the rest of the text.
      if (s.substr(i, 4) == "<!--") {
        const std::size_t end = s.find("-->", i + 4);
        i = end == std::string_view::npos ? s.size() : end + 3;
        continue;
      }
      std::size_t k = i + 1;
      const bool closing = k < s.size() && s[k] == '/';
      if (closing) ++k;
      std::size_t e = k;
      while (e < s.size() && IsAsciiAlnum(s[e])) ++e;
      const std::string_view tag = s.substr(k, e - k);
      // A '<' followed (after an optional '/') by neither a letter or digit nor '!' or '?' is
      // text, as in "a < b"; '!' and '?' starts, such as doctype declarations, are skipped as
      // tags.
      if (tag.empty() && !(k < s.size() && (s[k] == '!' || s[k] == '?'))) {
        out.Char("<");  // a "<" that starts no tag is text
        ++i;
        continue;
      }
      const std::size_t end = TagEnd(s, i);
      if (!closing && (text::EqualsIgnoreAsciiCase(tag, "script") || text::EqualsIgnoreAsciiCase(tag, "style"))) {
        // Everything up to the matching end tag is code, not text.
        std::size_t close = end;
        while (close < s.size()) {
          // The search looks for "</" followed by the tag name in any case, stepping over every
          // other "</" inside the script.
          close = s.find("</", close);
          if (close == std::string_view::npos) {
            close = s.size();
            break;
          }
          if (StartsNoCase(s, close + 2, tag)) break;
          close += 2;
        }
        i = close < s.size() ? TagEnd(s, close) : s.size();
        // The skipped block counts as a blank between its neighbours.
        out.Blank();
        continue;
      }
      // Other tags, known or not, only separate words.
      if (BreaksLine(tag)) out.Line();
      else out.Blank();
      i = end;
      continue;
    }
    // A run of plain characters (no markup, reference, blank, control
    // character, no-break space or invalid byte) goes out in one piece.
    std::size_t e = i;
    while (e < s.size()) {
      const unsigned char b = static_cast<unsigned char>(s[e]);
      if (b < 0x80) {
        if (b <= ' ' || b == '<' || b == '&') break;
        ++e;
        continue;
      }
      const std::size_t n = Utf8SequenceAt(s, e);
      // A no-break space ends the run so that it can become a blank below.
      if (n == 0 || (b == 0xC2 && static_cast<unsigned char>(s[e + 1]) == 0xA0)) break;
      e += n;
    }
    if (e > i) {
      out.Char(s.substr(i, e - i));
      i = e;
      continue;
    }
    if (IsBlank(c)) {
      out.Blank();
      ++i;
      continue;
    }
    if (c == '&') {
      std::uint32_t cp = 0;
      const std::size_t n = DecodeReference(s, i, cp);
      if (n > 0) {
        // References to the no-break, en, em and thin spaces, tab, line feed, carriage return and
        // space become blanks instead of characters.
        if (cp == 0xA0 || cp == 0x2002 || cp == 0x2003 || cp == 0x2009 || cp == 9 || cp == 10 || cp == 13 ||
            cp == 32) {
          out.Blank();
        } else {
          std::string bytes;
          AppendUtf8(bytes, cp);
          out.Char(bytes);
        }
        i += n;
        continue;
      }
    }
    // Reached for an '&' that starts no reference, a control byte, an invalid byte or a no-break
    // space.
    std::size_t n = Utf8SequenceAt(s, i);
    if (n == 0) {
      // An invalid byte gives one U+FFFD.
      out.Char("\xEF\xBF\xBD");
      ++i;
      continue;
    }
    if (n == 2 && static_cast<unsigned char>(s[i]) == 0xC2 && static_cast<unsigned char>(s[i + 1]) == 0xA0) {
      out.Blank();  // a no-break space
    } else if (n == 1 && static_cast<unsigned char>(c) < 32) {
      out.Blank();  // control characters
    } else {
      out.Char(s.substr(i, n));
    }
    i += n;
  }
  return out.Take();
}

std::string PageText(std::string_view mhtBytes) {
  std::string all;
  for (const web::MhtmlPart& part : web::ReadMhtmlParts(mhtBytes)) {
    // Parts of any other type, such as pictures, are skipped.
    const bool html = part.contentType == "text/html" || part.contentType == "application/xhtml+xml";
    const bool plain = part.contentType == "text/plain";
    if (!html && !plain) continue;
    std::string t = ToUtf8(part.body, part.charset, html);
    if (html) t = HtmlToText(t);  // plain text stays as it stands
    if (t.empty()) continue;
    // Parts are joined by one line end; parts that come out empty add none.
    if (!all.empty()) all += '\n';
    all += t;
  }
  return all;
}

}  // namespace fulltext
