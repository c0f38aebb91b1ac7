#include "lexdor/wordfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/files/files.h"

namespace lexdor {
namespace {

std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Position of the first occurrence of needle in hay, or npos. Sixteen
// positions at a time: a position is a candidate when the needle's first
// and last bytes both match there, and only candidates are compared whole.
std::size_t FindBytes(std::string_view hay, std::string_view needle) {
  const std::size_t n = hay.size(), m = needle.size();
  if (m == 0) return 0;
  if (m > n) return std::string_view::npos;
  const char* h = hay.data();
  std::size_t i = 0;
#ifdef __SSE2__
  if (m >= 2) {
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[m - 1]);
    for (; i + m - 1 + 16 <= n; i += 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask) {
        unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
        if (std::memcmp(h + i + bit + 1, needle.data() + 1, m - 2) == 0) return i + bit;
        mask &= mask - 1;
      }
    }
  }
#endif
  const void* r = memmem(h + i, n - i, needle.data(), m);
  return r ? static_cast<std::size_t>(static_cast<const char*>(r) - h) : std::string_view::npos;
}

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
    std::size_t found = FindBytes(bytes.substr(pos), query);
    if (found == std::string_view::npos) break;
    std::size_t h = pos + found;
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

namespace {

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<unsigned long long>(st.st_dev);
  s.inode = static_cast<unsigned long long>(st.st_ino);
  s.size = static_cast<unsigned long long>(st.st_size);
  s.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  s.changedNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return s;
}

}  // namespace

ReadStatus StampWordFile(const std::filesystem::path& file, FileStamp& stamp) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0)
    return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Error;
  if (!S_ISREG(st.st_mode) || ::access(file.c_str(), R_OK) != 0) return ReadStatus::Error;
  stamp = StampOf(st);
  return ReadStatus::Ok;
}

ReadStatus ReadWordFileBytes(const std::filesystem::path& file, std::string& buffer, FileStamp* stamp) {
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
  if (stamp) *stamp = StampOf(st);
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
