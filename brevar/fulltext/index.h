// The full-text index of the handbook: every topic's name and note, the
// text of its web page, and the titles and cells of its data table, for
// every book and the user catalogue, in an SQLite file beside the catalogue
// (FTS5 with the trigram tokenizer, so that any substring of three or more
// characters, Chinese included, is found through the index). The index is
// derived data: it is kept per book with the stamps of the book's catalogue
// table and packages, rebuilt for a book when one of them changed and as a
// whole when vtree.DB changed, and thrown away and made anew when the file
// is damaged or was not made for this application folder.
//
// Texts in the index and in the answers below are UTF-8; book keys and
// catalogue ids are GBK, as the catalogue keeps them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "brevar/store/backup_file.h"

struct sqlite3;

namespace fulltext {

namespace fs = std::filesystem;

// The most hits a search hands out; the total is counted beyond it.
inline constexpr std::size_t kShownHits = 300;

// The index file of an application folder: "fulltext.idx" in it, or, when
// the folder cannot be written, a file of the user's own in the system's
// temporary folder named from the application folder.
fs::path IndexFile(const fs::path& appFolder);

// The index file cannot be used: not an index of this kind, or damaged.
class IndexDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text of one topic as it is indexed.
struct TopicText {
  std::string name;    // CName
  std::string note;    // CMemo
  std::string page;    // the web page's text
  std::string titles;  // the data table's column titles, one a line
  std::string cells;   // the data table's rows, one a line, cells set apart by a tab
};

// Reads what a topic shows as text: its name and note, for a web page
// (kind 4) its page text, for a data table (kind 3) its titles and cells,
// extracting from the book's packages (or the user folders for key "88")
// with reader into workFolder, which is left empty. Content that cannot be
// read is left out.
TopicText ReadTopicText(store::TBackupFile& reader, const fs::path& appFolder, const fs::path& workFolder,
                        const std::string& key, const std::string& cname, const std::string& cframe,
                        const std::string& ctable, const std::string& cmemo);

struct BuildProgress {
  std::size_t done = 0;   // topics read so far in this run
  std::size_t total = 0;  // topics to read in this run
  std::string book;       // the book being read (UTF-8)
};

struct BuildResult {
  bool complete = false;   // false: cancelled; the books finished are kept
  bool discarded = false;  // the file was damaged or foreign and was made anew
  std::vector<std::string> rebuiltBooks;  // keys of the books indexed in this run
  std::size_t topics = 0;                 // topics indexed in this run
  std::uint64_t textBytes = 0;            // bytes of text indexed in this run
};

// Brings the index of the application folder up to date: the books whose
// catalogue table or packages changed since they were indexed (all of them
// when vtree.DB changed) are indexed again, books gone are removed. Each
// book is written in one transaction, so a cancel (checked between topics)
// or a crash leaves the books finished before it. progress is called after
// each topic from the calling thread. Throws std::runtime_error when the
// index file cannot be made or written at all.
BuildResult BuildIndex(const fs::path& appFolder, const std::function<void(const BuildProgress&)>& progress = {},
                       const std::atomic<bool>* cancel = nullptr, fs::path indexFile = {});

// Whether BuildIndex would find work to do (a missing, damaged or foreign
// file, or a book whose stamps changed); cheap: reads only stamps.
bool NeedsBuild(const fs::path& appFolder, fs::path indexFile = {});

// Where in a topic a search found its text.
enum class Where { Name, Note, Page, Titles, Cells };

// One topic found.
struct Hit {
  std::int64_t id = 0;
  std::string book;      // book key (GBK)
  std::string cid;       // catalogue id (GBK)
  std::string name;      // CName (UTF-8)
  std::string bookName;  // the book's CName in vtree.DB (UTF-8)
  bool nameHit = false;  // the name holds the query
};

struct Results {
  std::vector<Hit> hits;  // name hits first, then by relevance (bm25)
  std::size_t total = 0;  // topics found, also beyond the hits handed out
  bool scanned = false;   // a word shorter than three characters: found by a scan
};

// A piece of text around the first place a topic holds the query, for the
// result list, and for a table cell its row and column.
struct Snippet {
  Where where = Where::Name;
  std::string before, match, after;  // UTF-8, line breaks and tabs as blanks
  int row = -1;                      // Cells: the data row (0-based)
  int column = -1;                   // Cells: the field (0-based)
};

// The words of a query: split at blanks, empty ones dropped.
std::vector<std::string> QueryWords(std::string_view utf8Query);
// Finds the first word of words in text ignoring ASCII letter case; the
// byte position or npos.
std::size_t FindIgnoringAsciiCase(std::string_view text, std::string_view word);
// The snippet around the first of the words found in the topic's texts,
// looked for in the order cells, page, note, titles, name; nullopt when
// none holds one.
std::optional<Snippet> MakeSnippet(const TopicText& text, const std::vector<std::string>& words,
                                   std::size_t context = 24);

// Searches an index file. Opening and reading never change the file.
class Searcher {
 public:
  Searcher() = default;
  ~Searcher();
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;

  // Opens the file; false when it is missing, damaged or foreign.
  bool Open(const fs::path& indexFile, const fs::path& appFolder);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }

  // The topics that hold every word of the query (ASCII letters in any
  // case): with words of three characters or more through the index,
  // ordered name hits first and then by bm25; with a shorter word by a scan
  // of all texts, name hits first and then in index order. At most limit
  // hits. Throws IndexDamaged when the file proves damaged.
  Results Search(std::string_view utf8Query, std::size_t limit = kShownHits);
  // The snippet of a hit for the query; nullopt when the topic is gone or
  // holds no word of it.
  std::optional<Snippet> SnippetOf(const Hit& hit, std::string_view utf8Query);
  // Number of topics in the index.
  std::size_t TopicCount();

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace fulltext
