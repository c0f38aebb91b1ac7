#include "wordfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"

namespace lexdor {
namespace {

std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

}  // namespace

WordView ParseWordLineView(std::string_view line) {
  std::string_view t = TrimView(line);
  std::size_t sep = t.find("&&");
  if (sep == std::string_view::npos) return {t, std::string_view()};
  return {TrimView(t.substr(0, sep)), TrimView(t.substr(sep + 2))};
}

WordPair ParseWordLine(std::string_view line) {
  WordView v = ParseWordLineView(line);
  return {std::string(v.english), std::string(v.chinese)};
}

void ParseWordFile(std::string_view bytes, std::vector<WordPair>& out) {
  ForEachLine(bytes, [&](std::string_view line) { out.push_back(ParseWordLine(line)); });
}

void ParseWordFileViews(std::string_view bytes, std::vector<WordView>& out) {
  ForEachLine(bytes, [&](std::string_view line) { out.push_back(ParseWordLineView(line)); });
}

bool CollectMatchingLines(std::string_view bytes, std::string_view query,
                          std::vector<WordView>& out, std::size_t limit) {
  if (out.size() >= limit) return true;
  if (query.empty()) {
    bool full = false;
    ForEachLine(bytes, [&](std::string_view line) {
      if (full) return;
      out.push_back(ParseWordLineView(line));
      full = out.size() >= limit;
    });
    return full;
  }
  // Search the whole buffer for the query and look at a line only where it
  // occurs: most lines hold no match, and a buffer search skips them far
  // faster than a line-by-line scan. pos always stands at a line start.
  const char* data = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t pos = 0;
  while (pos < n) {
    const void* hit = memmem(data + pos, n - pos, query.data(), query.size());
    if (!hit) break;
    std::size_t h = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    std::size_t start = h;
    while (start > pos && !IsLineEnd(data[start - 1])) --start;
    std::size_t end = h;
    while (end < n && !IsLineEnd(data[end])) ++end;
    std::string_view line = bytes.substr(start, end - start);
    // The occurrence may run over the line end when the query holds CR or
    // LF; only an occurrence inside the trimmed line counts.
    if (TrimView(line).find(query) != std::string_view::npos) {
      out.push_back(ParseWordLineView(line));
      if (out.size() >= limit) return true;
    }
    pos = end + 1;
  }
  return false;
}

ReadStatus ReadWordFileBytes(const std::filesystem::path& file, std::string& buffer) {
  buffer.clear();
  // Not blocking on open: a pipe or device in place of a word file must not
  // hang the lookup; only regular files are read.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Error;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ReadStatus::Error;
  }
  std::size_t want = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  buffer.resize(want + 1);  // one byte more: reaching it shows the file grew
  std::size_t got = 0;
  for (;;) {
    if (got == buffer.size()) buffer.resize(buffer.size() * 2 + 4096);
    ssize_t r = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      buffer.clear();
      return ReadStatus::Error;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  buffer.resize(got);
  return ReadStatus::Ok;
}

std::filesystem::path WordFilePath(const std::filesystem::path& wordFolder, char letter) {
  if (letter < 'A' || letter > 'Z') return {};
  return files::FindEntry(wordFolder, std::string(1, letter) + ".txt");
}

}  // namespace lexdor
