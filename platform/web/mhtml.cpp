#include "platform/web/mhtml.h"

#include "platform/text/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace web {
namespace {

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::EqualsIgnoreAsciiCase(s.substr(0, prefix.size()), prefix);
}

// The new value of one Content-Location header.
std::string RewriteLocation(std::string_view value) {
  std::string v = text::Trim(value);
  if (StartsWithNoCase(v, "http:") || StartsWithNoCase(v, "https:") || StartsWithNoCase(v, "cid:") ||
      StartsWithNoCase(v, "data:") || v.empty())
    return v;
  std::string_view rest = v;
  if (StartsWithNoCase(rest, "file:///")) rest.remove_prefix(8);
  else if (StartsWithNoCase(rest, "file://")) rest.remove_prefix(7);
  else if (StartsWithNoCase(rest, "file:")) rest.remove_prefix(5);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string out(kLocalPartBase);
  for (char c : rest) out += c == '\\' ? '/' : c;
  return out;
}

std::string Lower(std::string_view s) { return text::AsciiLower(s); }

// Headers of a part: name (lower case) and value, folded lines joined.
struct Headers {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string Get(std::string_view name) const {
    for (const auto& [n, v] : fields)
      if (n == name) return v;
    return {};
  }
};

// Reads headers from the start of s up to the first empty line; rest is
// what follows it. Without a header line at the start, no headers are read
// and rest is all of s.
Headers ReadHeaders(std::string_view s, std::string_view& rest) {
  Headers h;
  size_t i = 0;
  while (i < s.size()) {
    size_t end = s.find('\n', i);
    if (end == std::string_view::npos) end = s.size();
    std::string_view line = s.substr(i, end - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t next = end < s.size() ? end + 1 : end;
    if (line.empty()) {
      rest = s.substr(next);
      return h;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !h.fields.empty()) {
      h.fields.back().second += ' ';
      h.fields.back().second += text::Trim(line);
    } else {
      const size_t colon = line.find(':');
      bool name = colon != std::string_view::npos && colon > 0;
      for (size_t k = 0; name && k < colon; ++k)
        name = std::isalnum(static_cast<unsigned char>(line[k])) || line[k] == '-' || line[k] == '_';
      if (!name) break;  // not a header: the text has none (or no more)
      h.fields.emplace_back(Lower(text::Trim(line.substr(0, colon))), text::Trim(line.substr(colon + 1)));
    }
    i = next;
  }
  if (h.fields.empty()) {
    rest = s;
  } else {
    rest = s.substr(std::min(i, s.size()));
  }
  return h;
}

// The value of a parameter (boundary, charset) of a header value, unquoted.
std::string Parameter(std::string_view value, std::string_view name) {
  const std::string lower = Lower(value);
  size_t from = 0;
  while (true) {
    const size_t at = lower.find(name, from);
    if (at == std::string::npos) return {};
    from = at + name.size();
    const bool starts = at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t';
    size_t k = from;
    while (k < lower.size() && (lower[k] == ' ' || lower[k] == '\t')) ++k;
    if (!starts || k >= lower.size() || lower[k] != '=') continue;
    ++k;
    while (k < value.size() && (value[k] == ' ' || value[k] == '\t')) ++k;
    if (k < value.size() && value[k] == '"') {
      const size_t close = value.find('"', k + 1);
      return std::string(value.substr(k + 1, close == std::string_view::npos ? std::string_view::npos : close - k - 1));
    }
    size_t e = k;
    while (e < value.size() && value[e] != ';' && value[e] != ' ' && value[e] != '\t') ++e;
    return std::string(value.substr(k, e - k));
  }
}

// The type of a Content-Type value: lower case, without parameters.
std::string TypeOf(std::string_view value) {
  const size_t semi = value.find(';');
  return Lower(text::Trim(value.substr(0, semi)));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void ReadParts(std::string_view entity, std::vector<MhtmlPart>& out, int depth);

// The body of a multipart entity split at its boundary lines.
void ReadMultipart(std::string_view body, const std::string& boundary, std::vector<MhtmlPart>& out, int depth) {
  const std::string dash = "--" + boundary;
  std::vector<std::string_view> parts;
  size_t partStart = std::string_view::npos;
  size_t i = 0;
  while (i <= body.size()) {
    size_t end = body.find('\n', i);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(i, end - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, dash.size()) == dash) {
      // The part ends before the line break that precedes the boundary.
      if (partStart != std::string_view::npos) {
        size_t stop = i;
        if (stop > partStart && body[stop - 1] == '\n') --stop;
        if (stop > partStart && body[stop - 1] == '\r') --stop;
        parts.push_back(body.substr(partStart, stop - partStart));
      }
      const std::string_view tail = line.substr(dash.size());
      if (tail.substr(0, 2) == "--") {
        partStart = std::string_view::npos;
        break;
      }
      partStart = end < body.size() ? end + 1 : body.size();
    }
    if (end >= body.size()) break;
    i = end + 1;
  }
  if (partStart != std::string_view::npos && partStart < body.size())
    parts.push_back(body.substr(partStart));  // a page cut short: its last part as far as it goes
  for (std::string_view p : parts) ReadParts(p, out, depth + 1);
}

void ReadParts(std::string_view entity, std::vector<MhtmlPart>& out, int depth) {
  std::string_view body;
  const Headers h = ReadHeaders(entity, body);
  const std::string type = h.fields.empty() ? std::string("text/html") : TypeOf(h.Get("content-type"));
  if (type.rfind("multipart/", 0) == 0 && depth < 8) {
    const std::string boundary = Parameter(h.Get("content-type"), "boundary");
    if (!boundary.empty()) {
      ReadMultipart(body, boundary, out, depth);
      return;
    }
  }
  MhtmlPart part;
  part.contentType = type.empty() ? "text/plain" : type;
  part.charset = Lower(Parameter(h.Get("content-type"), "charset"));
  part.location = h.Get("content-location");
  const std::string encoding = Lower(h.Get("content-transfer-encoding"));
  if (encoding == "base64") part.body = DecodeBase64(body);
  else if (encoding == "quoted-printable") part.body = DecodeQuotedPrintable(body);
  else part.body = std::string(body);
  out.push_back(std::move(part));
}

}  // namespace

std::string DecodeBase64(std::string_view in) {
  // The value of each byte in the alphabet (both the standard and the URL
  // one), -1 for bytes outside it, -2 for the padding "=".
  static const auto kValues = [] {
    std::array<signed char, 256> v{};
    v.fill(-1);
    for (int i = 0; i < 26; ++i) v['A' + i] = static_cast<signed char>(i), v['a' + i] = static_cast<signed char>(26 + i);
    for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<signed char>(52 + i);
    v['+'] = v['-'] = 62;
    v['/'] = v['_'] = 63;
    v['='] = -2;
    return v;
  }();
  std::string out;
  out.reserve(in.size() / 4 * 3 + 3);
  unsigned bits = 0;
  int have = 0;
  for (unsigned char ch : in) {
    const int v = kValues[ch];
    if (v == -2) break;
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    have += 6;
    if (have >= 8) {
      have -= 8;
      out += static_cast<char>((bits >> have) & 0xFF);
    }
  }
  return out;
}

std::string DecodeQuotedPrintable(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '=') {
      out += in[i];
      continue;
    }
    // A soft line break: "=" at the end of a line (blanks may follow it).
    size_t k = i + 1;
    while (k < in.size() && (in[k] == ' ' || in[k] == '\t')) ++k;
    if (k < in.size() && (in[k] == '\r' || in[k] == '\n')) {
      if (in[k] == '\r' && k + 1 < in.size() && in[k + 1] == '\n') ++k;
      i = k;
      continue;
    }
    if (k >= in.size()) {  // at the very end (the line break went with the part's boundary)
      i = k - 1;
      continue;
    }
    if (i + 2 < in.size() && HexDigit(in[i + 1]) >= 0 && HexDigit(in[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(in[i + 1]) * 16 + HexDigit(in[i + 2]));
      i += 2;
      continue;
    }
    out += '=';
  }
  return out;
}

std::vector<MhtmlPart> ReadMhtmlParts(std::string_view mht) {
  std::vector<MhtmlPart> parts;
  ReadParts(mht, parts, 0);
  return parts;
}

std::string CleanMhtml(std::string_view mht) {
  std::string out;
  out.reserve(mht.size() + 256);
  static constexpr std::string_view kHeader = "content-location:";
  static constexpr std::string_view kFileUrl = "file:///";
  size_t i = 0;
  bool lineStart = true;
  while (i < mht.size()) {
    if (lineStart && StartsWithNoCase(mht.substr(i), kHeader)) {
      size_t end = mht.find('\n', i);
      if (end == std::string_view::npos) end = mht.size();
      size_t valueEnd = end;
      if (valueEnd > i && mht[valueEnd - 1] == '\r') --valueEnd;
      out.append(mht.substr(i, kHeader.size()));
      out += ' ';
      out += RewriteLocation(mht.substr(i + kHeader.size(), valueEnd - i - kHeader.size()));
      out.append(mht.substr(valueEnd, end - valueEnd));
      i = end;
      lineStart = false;
      continue;
    }
    // References in the page text to local files.
    if (StartsWithNoCase(mht.substr(i), kFileUrl)) {
      out += kLocalPartBase;
      i += kFileUrl.size();
      lineStart = false;
      continue;
    }
    lineStart = mht[i] == '\n';
    out += mht[i++];
  }
  return out;
}

}  // namespace web
