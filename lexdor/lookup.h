// The dictionary's lookups over the word files in both directions, fuzzy
// and exact, and the lookup state the dictionary window works with: mode,
// last query, found flag, current entry and the result list. Every lookup
// looks at its word file or files again; the bytes of a file are read again
// unless the lookup still holds them and the file is unchanged since (its
// stamp), so that a huge word file is held in memory once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lexdor/wordfile.h"

namespace lexdor {

enum class Mode { Fuzzy, Exact };

// The bytes of a word file as read, with the file's stamp at that moment.
struct WordBytes {
  std::string bytes;
  FileStamp stamp;
};

// A list of entries found in word files. Each entry is kept as the place
// of its line in the bytes of its file (8 bytes, whatever the line's
// length) and parsed when it is read, so that a lookup on a huge word file
// that finds most of its lines stays small beside the file's bytes. The
// list holds the bytes its entries are in.
class WordResults {
 public:
  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  WordView operator[](std::size_t i) const;
  WordView front() const { return (*this)[0]; }

 private:
  friend class WordLookup;
  using Bytes = std::shared_ptr<WordBytes>;
  // Adds the entry whose trimmed line begins at line (inside store's bytes).
  void Add(std::size_t store, const char* line);
  std::size_t StoreIndex(const Bytes& bytes);  // adds the store when new
  void Clear();

  std::deque<std::uint64_t> lines_;  // store index (8 bits), offset of the line (56 bits)
  std::vector<Bytes> stores_;
};

class WordLookup {
 public:
  // The Chinese lookup collects at most this many candidates over A to Z.
  static constexpr std::size_t kChineseLimit = 3100;
  // The exact Chinese lookup keeps at most this many entries.
  static constexpr std::size_t kExactChineseLimit = 49;

  WordLookup() = default;
  explicit WordLookup(std::filesystem::path wordFolder) : wordFolder_(std::move(wordFolder)) {}

  const std::filesystem::path& WordFolder() const { return wordFolder_; }
  void SetWordFolder(std::filesystem::path folder) { wordFolder_ = std::move(folder); }

  // Reads the word file of an uppercase letter into the letter table, which
  // is emptied first. False when the file is missing or cannot be read.
  // Every line of the file is kept, however many there are. The table's
  // entries are views into the file's bytes, valid until the next lookup.
  bool LoadLetterFile(char letter);
  const std::vector<WordView>& LetterTable() const { return letterTable_; }

  // The English lookup in the current mode. Fuzzy: the entries whose term
  // begins with query (case-sensitive), searched among the current results
  // when query begins with the last query, otherwise in the whole letter
  // file. Exact: the entries whose term equals query. A missing or
  // unreadable word file leaves the results and their count as they were.
  bool FindEnglish(std::string_view query);

  // The Chinese lookup: the entries of A to Z whose line contains query,
  // at most kChineseLimit; in exact mode only those of them that hold query
  // as a meaning (MatchMeaning), at most kExactChineseLimit.
  bool FindChinese(std::string_view query);

  // FindEnglish when query begins with an ASCII letter, otherwise
  // FindChinese. An empty query finds nothing.
  bool RunLookup(std::string_view query);

  // The result list: Pairs() may hold more than Count() entries after a
  // lookup that found nothing (count 0, the pairs left as they were). The
  // pairs read as views into the bytes of the word files they came from,
  // which the lookup keeps until the pairs are replaced or freed.
  const WordResults& Pairs() const { return pairs_; }
  std::size_t Count() const { return count_; }
  // Empties the result list and its count.
  void FreeResults();

  Mode GetMode() const { return mode_; }
  void SetMode(Mode m) { mode_ = m; }
  const std::string& LastQuery() const { return lastQuery_; }
  void SetLastQuery(std::string q) { lastQuery_ = std::move(q); }
  bool Found() const { return found_; }
  void SetFound(bool f) { found_ = f; }
  const WordPair& Current() const { return current_; }
  void SetCurrent(WordPair p) { current_ = std::move(p); }

  // How many English and Chinese lookups ran since construction.
  std::size_t LookupCount() const { return lookups_; }

  static bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

 private:
  std::filesystem::path wordFolder_;
  using Bytes = std::shared_ptr<WordBytes>;

  // The bytes of a word file: those the lookup holds when the file is
  // unchanged since they were read, otherwise the file read into the last
  // buffer (unless results still point into it) or a new one. Null with
  // status Missing or Error when the file cannot be read.
  Bytes AcquireFile(const std::filesystem::path& file, ReadStatus& status);
  // The word file of a letter acquired, the letter table emptied.
  Bytes ReadLetterFile(char letter);

  std::vector<WordView> letterTable_;
  Bytes buffer_;
  WordResults pairs_;
  std::size_t count_ = 0;
  Mode mode_ = Mode::Fuzzy;
  std::string lastQuery_;
  bool found_ = false;
  WordPair current_;
  std::size_t lookups_ = 0;
};

}  // namespace lexdor
