#include "platform/web/mhtml.h"

#include "platform/text/text.h"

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

}  // namespace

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
