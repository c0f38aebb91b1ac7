// The dictionary's word files: ini\A.txt to ini\Z.txt, one per initial
// letter of the English term, GBK text with one entry per line in the form
// "English term&&Chinese explanation".
#pragma once

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lexdor {

// One entry: the English term and its Chinese explanation, GBK bytes.
struct WordPair {
  std::string english;
  std::string chinese;
  bool operator==(const WordPair&) const = default;
};

// An entry as views into the bytes of a word file.
struct WordView {
  std::string_view english;
  std::string_view chinese;
  bool operator==(const WordView&) const = default;
};

// Splits one line: the line is trimmed (bytes up to 32 at both ends), cut at
// the first "&&", and both sides are trimmed. A line without "&&" is a term
// with an empty explanation; a second "&&" belongs to the explanation.
WordPair ParseWordLine(std::string_view line);
WordView ParseWordLineView(std::string_view line);

// Calls fn(line) for every line of a word file's bytes that is not empty
// after trimming. Lines end at CR LF, LF or a lone CR; the last line needs
// no line end. Empty lines are skipped, so an empty line in the middle of a
// file does not hide the entries after it.
template <class Fn>
void ForEachLine(std::string_view bytes, Fn&& fn) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  std::size_t lfPos = 0;  // the next LF at or after i, or n; found again only once passed
  bool lfKnown = false;
  while (i < n) {
    // The line ends at the first CR or LF: the next LF, then a CR before it
    // (normally the one of CR LF).
    if (!lfKnown || lfPos < i) {
      const void* lf = std::memchr(bytes.data() + i, '\n', n - i);
      lfPos = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) : n;
      lfKnown = true;
    }
    std::size_t j = lfPos;
    if (const void* cr = std::memchr(bytes.data() + i, '\r', j - i))
      j = static_cast<std::size_t>(static_cast<const char*>(cr) - bytes.data());
    std::string_view line = bytes.substr(i, j - i);
    bool blank = true;
    for (char c : line) {
      if (static_cast<unsigned char>(c) > 32) {
        blank = false;
        break;
      }
    }
    if (!blank) fn(line);
    i = j + 1;
  }
}

// Appends every entry of a word file's bytes to out, in file order.
void ParseWordFile(std::string_view bytes, std::vector<WordPair>& out);
// The same as views into bytes, which must outlive them.
void ParseWordFileViews(std::string_view bytes, std::vector<WordView>& out);

// Appends to out the entries (views into bytes) of the lines whose trimmed
// text contains query as a byte substring (in the term, the explanation or
// across the "&&"), in file order, until out holds limit entries. Returns
// true when out reached the limit. An empty query matches every line.
bool CollectMatchingLines(std::string_view bytes, std::string_view query,
                          std::vector<WordView>& out, std::size_t limit);

enum class ReadStatus { Ok, Missing, Error };

// What the file system says of a file's content: while two stamps of a
// file are equal, the bytes read at the first are still its content.
struct FileStamp {
  unsigned long long device = 0, inode = 0, size = 0;
  long long modifiedNs = 0, changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// Reads a whole file into buffer (reused between calls), and its stamp
// when asked. Missing when the file does not exist, Error when it exists
// but cannot be read (not a regular file, no permission, an input/output
// error).
ReadStatus ReadWordFileBytes(const std::filesystem::path& file, std::string& buffer,
                             FileStamp* stamp = nullptr);
// The stamp of a word file without reading it; the same answers as
// ReadWordFileBytes for a file that is missing or no regular file.
ReadStatus StampWordFile(const std::filesystem::path& file, FileStamp& stamp);

// The word file of an uppercase letter in the word folder, found ignoring
// letter case ("A.txt" or "a.TXT"). Empty when there is none.
std::filesystem::path WordFilePath(const std::filesystem::path& wordFolder, char letter);

}  // namespace lexdor
