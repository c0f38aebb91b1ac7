/*
 * Builds and searches an SQLite full-text index of the topics of every book in an application
 * folder's catalogue. BuildIndex opens or recreates the index file, compares stamps of each book's
 * source files with those stored, and rereads the books whose stamp differs (all of them after the
 * catalogue itself changed). A worker thread extracts each topic's texts through ReadTopicText
 * into a bounded TextQueue while the calling thread writes them, one transaction per book.
 * NeedsBuild repeats the same stamp comparison read-only. Searcher opens a usable index, matches
 * long words through the trigram table and scans for short ones with LIKE, and MakeSnippet locates
 * a word in the stored texts.
 */
#include "brevar/fulltext/index.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <functional>
#include <system_error>
#include <utility>

#include "brevar/browser/catalog.h"
#include "brevar/browser/tables.h"
#include "brevar/browser/topic.h"
#include "brevar/fulltext/extract.h"
#include "platform/files/files.h"
#include "platform/paradox/paradox.h"
#include "platform/text/text.h"

namespace fulltext {
namespace {

// The mark of an index file of this kind and layout.
constexpr std::string_view kFormat = "brevar-fulltext 2";

// A topics row's id is also the rowid of its texts in ft, so the two are joined and deleted by
// that id. Book keys are stored as BLOBs of GBK bytes. The trigram tokenizer lets any run of three
// or more characters match, with letter case folded.
constexpr const char* kSchema =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE books(key BLOB PRIMARY KEY, name TEXT, stamp TEXT);"
    "CREATE TABLE topics(id INTEGER PRIMARY KEY, book BLOB, cid BLOB, name TEXT);"
    "CREATE INDEX topics_book ON topics(book);"
    "CREATE VIRTUAL TABLE ft USING fts5(name, note, page, titles, cells,"
    " tokenize='trigram case_sensitive 0');";

// A statement, finalized when it goes.
class Stmt {
 public:
  // A prepare failure throws through Fail, so a constructed Stmt always holds a prepared
  // statement; passing the size means sql need not end in a NUL.
  Stmt(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s_, nullptr) != SQLITE_OK)
      Fail();
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so v may go away right after the call.
  Stmt& Text(int i, std::string_view v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // A text that stays as it is until the statement has run.
  Stmt& TextKept(int i, std::string_view v) {
    // SQLITE_STATIC binds without a copy: v's bytes must stay alive and unchanged until the
    // statement has run or been reset. BuildIndex uses this for the large topic texts, which live
    // in a const TopicText across the insert.
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  // Keys are stored and looked up as blobs. In SQLite a text value never equals a blob, so the
  // same binding has to be used on both sides.
  Stmt& Blob(int i, std::string_view v) {
    sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Int(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  // True while there is a row.
  bool Step() {
    // Any result other than a row or done throws, so a caller only ever sees true or false.
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail();
  }
  // Runs a statement that returns no rows and resets it for the next run. Bindings are kept, so
  // each caller rebinds every parameter before the next Run.
  void Run() {
    Step();
    sqlite3_reset(s_);
  }
  // Also clears the bindings, for statements reused with a new key in a loop.
  void Reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  // Reads any column as raw bytes, fetching the pointer before the count as SQLite requires. A
  // NULL gives an empty string, the same as an empty value.
  std::string Column(int i) {
    const void* p = sqlite3_column_blob(s_, i);
    const int n = sqlite3_column_bytes(s_, i);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
  }
  std::int64_t ColumnInt(int i) { return sqlite3_column_int64(s_, i); }
  double ColumnDouble(int i) { return sqlite3_column_double(s_, i); }

 private:
  [[noreturn]] void Fail() {
    // Masking to the primary code makes every corruption and not-a-database subcode raise
    // IndexDamaged, so callers can tell a broken file from other failures.
    const int code = sqlite3_extended_errcode(db_) & 0xFF;
    const std::string what = sqlite3_errmsg(db_);
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) throw IndexDamaged(what);
    throw std::runtime_error("full-text index: " + what);
  }
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

// Runs one or more semicolon-separated statements, with the same split between IndexDamaged and
// other errors as Stmt::Fail.
void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string what = err ? err : "error";
    sqlite3_free(err);
    const int code = sqlite3_extended_errcode(db) & 0xFF;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) throw IndexDamaged(what);
    throw std::runtime_error("full-text index: " + what);
  }
}

// A connection, closed when it goes.
struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { Close(); }
  void Close() {
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }
};

// Opens for reading, or for writing with the file created if missing. On failure the partly opened
// handle is closed and false returned.
bool OpenFile(Connection& c, const fs::path& file, bool write) {
  c.Close();
  // A build's connection is used by its one thread only: no locking inside.
  const int flags = write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_READONLY;
  if (sqlite3_open_v2(file.c_str(), &c.db, flags, nullptr) != SQLITE_OK) {
    c.Close();
    return false;
  }
  // Waits up to five seconds on a lock held by another connection before a statement fails as
  // busy.
  sqlite3_busy_timeout(c.db, 5000);
  return true;
}

std::string MetaValue(sqlite3* db, std::string_view key) {
  Stmt s(db, "SELECT value FROM meta WHERE key = ?1");
  s.Text(1, key);
  return s.Step() ? s.Column(0) : std::string();
}

// The folder's absolute path, with existing links resolved where possible. It is stored in the
// index, so a file made for another folder is refused. If weakly_canonical fails, the plain
// absolute path is used.
std::string FolderMark(const fs::path& appFolder) {
  std::error_code ec;
  fs::path abs = fs::weakly_canonical(appFolder, ec);
  if (ec) abs = fs::absolute(appFolder);
  return abs.string();
}

// Whether an open file is an index of this kind for this folder, readable
// in its tables.
bool Usable(sqlite3* db, const fs::path& appFolder) {
  // Any exception, such as a missing table, makes the file unusable. ft_docsize holds one row per
  // document in ft, so a count different from the topics count means the two tables are out of
  // step.
  try {
    if (MetaValue(db, "format") != kFormat) return false;
    if (MetaValue(db, "folder") != FolderMark(appFolder)) return false;
    Stmt books(db, "SELECT count(*) FROM books");
    books.Step();
    Stmt topics(db, "SELECT count(*), max(id) FROM topics");
    topics.Step();
    Stmt ft(db, "SELECT count(*) FROM ft_docsize");
    ft.Step();
    return ft.ColumnInt(0) == topics.ColumnInt(0);
  } catch (const std::exception&) {
    return false;
  }
}

void RemoveIndexFiles(const fs::path& file) {
  std::error_code ec;
  // SQLite's rollback journal, WAL and shared-memory files beside the index are removed too, so a
  // fresh file starts without them; errors are ignored.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(fs::path(file.string() + suffix), ec);
}

std::string StampText(const fs::path& p) {
  const std::optional<store::FileStamp> s = store::StampOf(p);
  if (!s) return "-;";
  return std::to_string(s->size) + "." + std::to_string(s->mtimeNs) + "." + std::to_string(s->ino) + "." +
         std::to_string(s->dev) + ";";
}

fs::path DbFolder(const fs::path& appFolder) { return files::Resolve(appFolder, "database"); }

// The file vt<key><ext> in the database folder, with the GBK name turned into a path.
fs::path CatalogueFile(const fs::path& appFolder, const std::string& key, const char* ext) {
  return files::ResolveGbk(DbFolder(appFolder), "vt" + key + ext);
}

// Everything the index of a book was made from: its catalogue table and
// packages, and for the user catalogue the files of its folders.
std::string BookStamp(const fs::path& appFolder, const std::string& key) {
  // Any change in size, time, inode or device of these files changes the string, and the book is
  // indexed again.
  std::string s = StampText(CatalogueFile(appFolder, key, ".db")) + StampText(CatalogueFile(appFolder, key, ".mb"));
  for (const char* kind : {"ii", "dd", "hh", "mm"}) s += StampText(topic::PackagePath(appFolder, kind, key));
  // The user catalogue's folder entries are sorted before stamping, so the listing order does not
  // change the stamp. Each is prefixed with its name, so adding or removing a file changes it.
  if (key == topic::kUserKey) {
    for (const char* folder : {"UserData\\txt", "UserData\\dat"}) {
      std::vector<fs::path> entries;
      std::error_code ec;
      // An error opening or walking the folder just ends that folder's listing.
      for (fs::directory_iterator it(files::Resolve(appFolder, folder), ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
      std::sort(entries.begin(), entries.end());
      for (const fs::path& e : entries) s += e.filename().string() + "=" + StampText(e);
    }
  }
  return s;
}

std::string CatalogueStamp(const fs::path& appFolder) {
  return StampText(files::Resolve(DbFolder(appFolder), "vtree.DB")) +
         StampText(files::Resolve(DbFolder(appFolder), "vtree.MB"));
}

struct Book {
  std::string key;   // GBK
  std::string name;  // UTF-8
};

// The books of vtree.DB whose catalogue table exists.
std::vector<Book> ReadBooks(const fs::path& appFolder, paradox::Engine& engine) {
  std::vector<Book> books;
  paradox::Table t(engine);
  t.Open(DbFolder(appFolder), "vtree.DB");
  const int cid = t.FindField("CID"), name = t.FindField("CName");
  // When the CID field is missing the loop does not run and no book is returned.
  for (t.First(); !t.Eof() && cid >= 0; t.Next()) {
    const std::string key = text::Trim(t.Fields(cid).AsString());
    // Empty keys, keys starting with '9' and keys that are not safe file names are left out.
    if (!key.empty() && key[0] != '9' && files::IsSafeName(key)) {
      std::error_code ec;
      if (fs::is_regular_file(CatalogueFile(appFolder, key, ".db"), ec))
        books.push_back({key, name >= 0 ? text::GbkToUtf8(t.Fields(name).AsString()) : std::string()});
    }
  }
  return books;
}

// The topics of a book: rows with a display kind.
std::vector<catalog::CatalogueRecord> ReadTopics(const fs::path& appFolder, paradox::Engine& engine,
                                                 const std::string& key) {
  std::vector<catalog::CatalogueRecord> rows;
  paradox::Table t(engine);
  t.Open(DbFolder(appFolder), "vt" + key + ".db");
  for (t.First(); !t.Eof(); t.Next()) {
    catalog::CatalogueRecord rec = catalog::ReadRecord(t);
    // Rows are kept only with a CID and a non-blank CFrame, in table order. The worker pushes
    // texts and the writer pops them in this same order.
    if (rec.CID && rec.CFrame && !text::Trim(*rec.CFrame).empty()) rows.push_back(std::move(rec));
  }
  return rows;
}

void RemoveQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Tabs and line breaks become blanks, so a cell's text cannot break the row and column layout of
// cells, and snippet parts stay on one line.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

// The titles and cells of a data table in a work folder.
void ReadTable(store::TBackupFile& reader, const fs::path& appFolder, const fs::path& work, const std::string& key,
               const std::string& table, TopicText& out) {
  try {
    const std::optional<topic::TableSource> src = topic::DataTableSourceIn(reader, appFolder, work, key, table);
    if (src) {
      paradox::Table t;
      t.Open(src->folder, src->name);
      const int n = t.FieldCount();
      // Text and memo fields are read; other blob fields give an empty cell but still take their
      // tab, so MakeSnippet's column numbers match the table's fields.
      std::vector<bool> textual(static_cast<std::size_t>(n));
      for (int f = 0; f < n; ++f) {
        const paradox::FieldType type = t.FieldDefs()[static_cast<std::size_t>(f)].type;
        textual[static_cast<std::size_t>(f)] = !paradox::IsBlobType(type) || type == paradox::FieldType::Memo;
      }
      std::string cells;
      for (t.First(); !t.Eof(); t.Next()) {
        // Rows are separated by '\n' and cells by '\t'; MakeSnippet counts these to give a match's
        // row and column.
        if (!cells.empty()) cells += '\n';
        for (int f = 0; f < n; ++f) {
          if (f) cells += '\t';
          if (textual[static_cast<std::size_t>(f)]) cells += OneLine(GbkText(t.Fields(f).AsString()));
        }
          }
      t.Close();
      out.cells = ValidUtf8(cells);
    }
  } catch (const std::exception&) {
    // A table that cannot be read is left out, as its display shows nothing.
  }
  // The work folder's aaa.db and aaa.mb are removed after every table, whether or not it was read.
  RemoveQuietly(work / "aaa.db");
  RemoveQuietly(work / "aaa.mb");
  // Failures while reading the titles are caught separately, so cells already read are kept.
  try {
    const fs::path txt = work / files::GbkToPath(table + ".txt");
    // The titles are the lines of a <table>.txt file restored from the book's hh package.
    if (reader.RestoreNamedFile(topic::PackagePath(appFolder, "hh", key), txt)) {
      std::error_code ec;
      if (fs::is_regular_file(txt, ec)) {
        std::string titles;
        for (const std::string& line : topic::SplitLines(files::ReadFile(txt))) {
          if (!titles.empty()) titles += '\n';
          titles += GbkText(line);
        }
        out.titles = ValidUtf8(titles);
      }
    }
    RemoveQuietly(txt);
  } catch (const std::exception&) {
  }
}

void ReadPage(store::TBackupFile& reader, const fs::path& appFolder, const fs::path& work, const std::string& key,
              const std::string& ctable, TopicText& out) {
  // For the user catalogue the page is read in place from UserData\txt. For other books it is
  // restored from the mm package into the work folder, read and removed. Any failure leaves the
  // page empty.
  try {
    const std::string page = topic::PageName(ctable);
    // CheckSafeName throws on a name unfit for a file, which the catch turns into an empty page.
    files::CheckSafeName(page);
    if (key == topic::kUserKey) {
      const fs::path file = files::ResolveGbk(files::Resolve(appFolder, "UserData\\txt"), page + ".mht");
      std::error_code ec;
      if (fs::is_regular_file(file, ec)) out.page = PageText(files::ReadFile(file));
      return;
    }
    files::CheckSafeName(key);
    const fs::path file = work / files::GbkToPath(page + ".mht");
    reader.RestoreNamedFile(topic::PackagePath(appFolder, "mm", key), file);
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) out.page = PageText(files::ReadFile(file));
    RemoveQuietly(file);
  } catch (const std::exception&) {
  }
}

// Counts characters by counting the bytes that are not continuation bytes (10xxxxxx), e.g. "轴承" is
// 6 bytes and 2 characters.
std::size_t Utf8Chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Folds ASCII letters only. Every byte of a multibyte UTF-8 character is 0x80 or above and passes
// unchanged, so folding never breaks a character.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Start of the character context characters before pos.
std::size_t BackChars(std::string_view s, std::size_t pos, std::size_t count) {
  // Each step moves back one byte, then over continuation bytes, so it lands on a character start;
  // it stops early at the start of the string.
  while (pos > 0 && count > 0) {
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
    --count;
  }
  return pos;
}
// Each step skips a lead byte and its continuation bytes, e.g. from 0 in "a轴b" with count 2 it
// returns 4; it stops at the end.
std::size_t ForwardChars(std::string_view s, std::size_t pos, std::size_t count) {
  while (pos < s.size() && count > 0) {
    ++pos;
    while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
    --count;
  }
  return pos;
}

// Wraps the word in '%' for a substring LIKE, escaping '%', '_' and the backslash to match ESCAPE
// '\' in Search; e.g. 5% becomes %5\%%.
std::string LikePattern(std::string_view word) {
  std::string p = "%";
  for (char c : word) {
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  return p + "%";
}

// Quotes the word as an FTS5 string, doubling any inner quote, so operators and punctuation in it
// are matched literally; e.g. a"b becomes "a""b".
std::string MatchPhrase(std::string_view word) {
  std::string p = "\"";
  for (char c : word) {
    if (c == '"') p += '"';
    p += c;
  }
  return p + "\"";
}

// The texts of the topics in reading order, from the reading worker to the
// writer; at most kDepth wait.
class TextQueue {
 public:
  // Push blocks the reader beyond 32 waiting texts, so memory stays bounded when writing falls
  // behind reading.
  static constexpr std::size_t kDepth = 32;
  // False when the writer stopped.
  bool Push(TopicText t) {
    // Once the queue is stopped, a blocked or later Push returns false, and the reader ends.
    std::unique_lock<std::mutex> lock(m_);
    notFull_.wait(lock, [&] { return stopped_ || q_.size() < kDepth; });
    if (stopped_) return false;
    q_.push_back(std::move(t));
    notEmpty_.notify_one();
    return true;
  }
  // The next text; throws when the reader failed.
  TopicText Pop() {
    // Wakes on data or on failure. Texts already queued are still handed out after a failure; only
    // an empty queue with failure set throws.
    std::unique_lock<std::mutex> lock(m_);
    notEmpty_.wait(lock, [&] { return failed_ || !q_.empty(); });
    if (q_.empty()) throw std::runtime_error("full-text index: the topics could not be read");
    TopicText t = std::move(q_.front());
    q_.pop_front();
    notFull_.notify_one();
    return t;
  }
  // Wakes a reader blocked on a full queue so it can quit.
  void Stop() {
    std::lock_guard<std::mutex> lock(m_);
    stopped_ = true;
    notFull_.notify_all();
  }
  // Wakes a writer waiting on an empty queue, so its Pop throws instead of waiting forever.
  void Fail() {
    std::lock_guard<std::mutex> lock(m_);
    failed_ = true;
    notEmpty_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable notFull_, notEmpty_;
  std::deque<TopicText> q_;
  bool stopped_ = false, failed_ = false;
};

}  // namespace

fs::path IndexFile(const fs::path& appFolder) {
  // The index lives in the application folder when that is writable. Otherwise it goes in the temp
  // folder, named by user id and a hash of FolderMark, so users and folders get separate files.
  if (::access(appFolder.c_str(), W_OK) == 0) return appFolder / "fulltext.idx";
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  const std::size_t h = std::hash<std::string>{}(FolderMark(appFolder));
  return tmp / ("brevar-fulltext-" + std::to_string(::getuid()) + "-" + std::to_string(h) + ".idx");
}

TopicText ReadTopicText(store::TBackupFile& reader, const fs::path& appFolder, const fs::path& workFolder,
                        const std::string& key, const std::string& cname, const std::string& cframe,
                        const std::string& ctable, const std::string& cmemo) {
  // Name and note are always filled. A CFrame that DisplayKind rejects, or an empty table name,
  // leaves the rest empty. Only data-table and web-page kinds read further.
  TopicText t;
  t.name = GbkText(cname);
  t.note = GbkText(cmemo);
  int kind = topic::kNote;
  try {
    kind = catalog::DisplayKind(text::Trim(cframe));
  } catch (const std::exception&) {
    return t;
  }
  const std::string table = text::Trim(ctable);
  if (table.empty()) return t;
  if (kind == topic::kDataTable) ReadTable(reader, appFolder, workFolder, key, table, t);
  if (kind == topic::kWebPage) ReadPage(reader, appFolder, workFolder, key, table, t);
  return t;
}

namespace {

// Opens the index for writing, making it anew when it is missing, damaged
// or foreign; discarded says whether an existing file was thrown away.
void OpenForBuild(Connection& c, const fs::path& file, const fs::path& appFolder, bool& discarded) {
  // An existing file that opens and passes Usable is kept as it is. Anything else is removed with
  // its side files, and a fresh one is created.
  std::error_code ec;
  const bool existed = fs::exists(file, ec);
  if (existed) {
    if (OpenFile(c, file, true) && Usable(c.db, appFolder)) return;
    c.Close();
    RemoveIndexFiles(file);
    discarded = true;
  }
  if (!OpenFile(c, file, true)) throw std::runtime_error("full-text index: cannot create " + file.string());
  // page_size only takes effect before the first table is written, so it has to come before the
  // schema.
  Exec(c.db, "PRAGMA page_size = 8192");
  Exec(c.db, kSchema);
  Stmt meta(c.db, "INSERT INTO meta(key, value) VALUES(?1, ?2)");
  meta.Text(1, "format").Text(2, kFormat).Run();
  meta.Text(1, "folder").Text(2, FolderMark(appFolder)).Run();
  // An empty catalogue stamp never equals a real CatalogueStamp, which is at least "-;-;", so the
  // first build clears and fills every book.
  meta.Text(1, "catalogue").Text(2, "").Run();
}

}  // namespace

bool NeedsBuild(const fs::path& appFolder, fs::path indexFile) {
  if (indexFile.empty()) indexFile = IndexFile(appFolder);
  Connection c;
  std::error_code ec;
  // A missing, unopenable or unusable file needs a build.
  if (!fs::exists(indexFile, ec) || !OpenFile(c, indexFile, false) || !Usable(c.db, appFolder)) return true;
  try {
    if (MetaValue(c.db, "catalogue") != CatalogueStamp(appFolder)) return true;
    paradox::Engine engine;
    const std::vector<Book> books = ReadBooks(appFolder, engine);
    Stmt s(c.db, "SELECT stamp FROM books WHERE key = ?1");
    // known counts catalogue books stored with a matching stamp; a stored count different from it
    // means the index still holds a book the catalogue dropped.
    std::size_t known = 0;
    for (const Book& b : books) {
      s.Reset();
      s.Blob(1, b.key);
      if (!s.Step() || s.Column(0) != BookStamp(appFolder, b.key)) return true;
      ++known;
    }
    Stmt count(c.db, "SELECT count(*) FROM books");
    count.Step();
    return static_cast<std::size_t>(count.ColumnInt(0)) != known;
  } catch (const std::exception&) {
    // Any failure while checking is taken as needing a build.
    return true;
  }
}

BuildResult BuildIndex(const fs::path& appFolder, const std::function<void(const BuildProgress&)>& progress,
                       const std::atomic<bool>* cancel, fs::path indexFile) {
  if (indexFile.empty()) indexFile = IndexFile(appFolder);
  BuildResult result;
  Connection c;
  OpenForBuild(c, indexFile, appFolder, result.discarded);
  // Commits do not wait for the disk to sync, which speeds the many per-book transactions of a
  // build.
  Exec(c.db, "PRAGMA synchronous = OFF");
  // While a build writes, the index's segments are merged only when 64
  // pile up on a level instead of a little after every write: the index
  // is written a third faster and searched as fast. The usual merging
  // comes back when the build ends, however it ends.
  Exec(c.db, "INSERT INTO ft(ft, rank) VALUES('automerge', 0); INSERT INTO ft(ft, rank) VALUES('crisismerge', 64)");
  // The restoring statement's errors are ignored, because the destructor may run while an
  // exception is propagating.
  struct UsualMerging {
    sqlite3* db;
    ~UsualMerging() {
      sqlite3_exec(db, "INSERT INTO ft(ft, rank) VALUES('automerge', 4); INSERT INTO ft(ft, rank) VALUES('crisismerge', 16)",
                   nullptr, nullptr, nullptr);
    }
  } usualMerging{c.db};

  paradox::Engine engine;
  const std::vector<Book> books = ReadBooks(appFolder, engine);
  const std::string catalogue = CatalogueStamp(appFolder);

  // vtree.DB changed: every book again (names and the list of books follow it).
  if (MetaValue(c.db, "catalogue") != catalogue) {
    // The three tables are cleared and the stamp updated in one transaction. With books empty,
    // every stamp mismatches below, so all books are reread.
    Exec(c.db, "BEGIN; DELETE FROM ft; DELETE FROM topics; DELETE FROM books;");
    Stmt meta(c.db, "UPDATE meta SET value = ?1 WHERE key = 'catalogue'");
    meta.Text(1, catalogue).Run();
    Exec(c.db, "COMMIT");
  }
  // Books no longer in the catalogue go.
  {
    // Keys are gathered first and deleted only after the SELECT has finished, so no rows are
    // deleted under a running read of the same table.
    std::vector<std::string> gone;
    Stmt all(c.db, "SELECT key FROM books");
    while (all.Step()) {
      const std::string key = all.Column(0);
      if (std::none_of(books.begin(), books.end(), [&](const Book& b) { return b.key == key; })) gone.push_back(key);
    }
    for (const std::string& key : gone) {
      Exec(c.db, "BEGIN");
      // The ft rows go before the topics, since they are found through the topics' ids.
      Stmt delFt(c.db, "DELETE FROM ft WHERE rowid IN (SELECT id FROM topics WHERE book = ?1)");
      delFt.Blob(1, key).Run();
      Stmt delTopics(c.db, "DELETE FROM topics WHERE book = ?1");
      delTopics.Blob(1, key).Run();
      Stmt delBook(c.db, "DELETE FROM books WHERE key = ?1");
      delBook.Blob(1, key).Run();
      Exec(c.db, "COMMIT");
    }
  }

  // The books whose stamps changed, with their topics.
  struct Work {
    // Points into books, which outlives the whole build unchanged.
    const Book* book;
    std::string stamp;
    std::vector<catalog::CatalogueRecord> topics;
  };
  std::vector<Work> todo;
  BuildProgress p;
  {
    Stmt known(c.db, "SELECT stamp FROM books WHERE key = ?1");
    for (const Book& b : books) {
      std::string stamp = BookStamp(appFolder, b.key);
      known.Reset();
      known.Blob(1, b.key);
      // A book whose stored stamp matches is skipped; a new or changed book is queued.
      if (known.Step() && known.Column(0) == stamp) continue;
      Work w{&b, std::move(stamp), {}};
      try {
        w.topics = ReadTopics(appFolder, engine, b.key);
      } catch (const std::exception&) {
        // A book whose table cannot be read has no topics in the index.
      }
      // total counts every topic to be written, for progress reports.
      p.total += w.topics.size();
      todo.push_back(std::move(w));
    }
  }

  // The texts are read by a worker of their own, ahead of the writes, so
  // that reading the packages and writing the index overlap.
  const fs::path work = topic::TempFolder(appFolder) / "fulltext";
  // Restored files go in a subfolder of the temp folder that Join removes at the end.
  files::EnsureFolder(work);
  TextQueue queue;
  // The reader has its own TBackupFile with its prompts silenced, so restoring never asks the user
  // anything. It pushes topics in exactly the order the writer pops them.
  std::thread reader([&] {
    store::TBackupFile backup;
    backup.ShowErrorMessage = [](const std::string&) {};
    backup.AskForDisk = [](const std::string&) { return false; };
    try {
      for (const Work& w : todo)
        for (const catalog::CatalogueRecord& rec : w.topics)
          if (!queue.Push(ReadTopicText(backup, appFolder, work, w.book->key, rec.CName.value_or(""),
                                        rec.CFrame.value_or(""), rec.Ctable.value_or(""), rec.CMemo.value_or(""))))
            return;
    } catch (...) {
      // Marks the queue failed, so the writer's next Pop on an empty queue throws instead of
      // waiting forever.
      queue.Fail();
      return;
    }
  });
  // Made right after the thread starts, so every exit below stops the queue, joins the reader and
  // removes the work folder. Stop has to come before join: a reader blocked on a full queue would
  // never end otherwise.
  struct Join {
    TextQueue& queue;
    std::thread& reader;
    fs::path work;
    ~Join() {
      queue.Stop();
      reader.join();
      std::error_code ec;
      fs::remove_all(work, ec);
    }
  } join{queue, reader, work};

  // Prepared once and reused for every book; Run resets them.
  Stmt delFt(c.db, "DELETE FROM ft WHERE rowid IN (SELECT id FROM topics WHERE book = ?1)");
  Stmt delTopics(c.db, "DELETE FROM topics WHERE book = ?1");
  Stmt addTopic(c.db, "INSERT INTO topics(book, cid, name) VALUES(?1, ?2, ?3)");
  Stmt addText(c.db, "INSERT INTO ft(rowid, name, note, page, titles, cells) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  Stmt setBook(c.db, "INSERT OR REPLACE INTO books(key, name, stamp) VALUES(?1, ?2, ?3)");
  for (const Work& w : todo) {
    p.book = w.book->name;
    // Each book is one transaction: its old rows go, its topics are added and its stamp stored. An
    // interrupted build leaves each book either wholly old or wholly new.
    Exec(c.db, "BEGIN");
    try {
      delFt.Blob(1, w.book->key).Run();
      delTopics.Blob(1, w.book->key).Run();
      for (const catalog::CatalogueRecord& rec : w.topics) {
        // Cancelling rolls back only the current book and returns with complete false. Books
        // committed earlier stay, and the next build reads the rest, whose stamps still differ.
        if (cancel && cancel->load()) {
          Exec(c.db, "ROLLBACK");
          return result;
        }
        // Blocks until the reader has this topic's texts, which come in the same order as
        // w.topics.
        const TopicText t = queue.Pop();
        addTopic.Blob(1, w.book->key).Blob(2, *rec.CID).Text(3, t.name).Run();
        // The new topics row's id becomes the ft rowid, linking the two tables.
        const std::int64_t id = sqlite3_last_insert_rowid(c.db);
        addText.Int(1, id).TextKept(2, t.name).TextKept(3, t.note).TextKept(4, t.page).TextKept(5, t.titles).TextKept(6, t.cells).Run();
        result.textBytes += t.name.size() + t.note.size() + t.page.size() + t.titles.size() + t.cells.size();
        ++result.topics;
        ++p.done;
        if (progress) progress(p);
      }
      // The stamp is stored only after all the book's topics, so a book is marked current only
      // with its full set of rows.
      setBook.Blob(1, w.book->key).Text(2, w.book->name).Text(3, w.stamp).Run();
      Exec(c.db, "COMMIT");
    } catch (...) {
      // Errors of the rollback itself are ignored, so the exception rethrown is the original one.
      sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    result.rebuiltBooks.push_back(w.book->key);
  }
  result.complete = true;
  return result;
}

// --- Search ----------------------------------------------------------------

std::vector<std::string> QueryWords(std::string_view q) {
  // Splits on bytes up to 32 (controls and space) and on the ideographic space; other bytes,
  // multibyte characters included, stay in words. E.g. "ab  c" gives "ab" and "c".
  std::vector<std::string> words;
  std::string cur;
  for (std::size_t i = 0; i < q.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(q[i]);
    const bool blank = c <= 32;
    // The ideographic space (U+3000) separates words too.
    const bool wide = q.substr(i, 3) == "\xE3\x80\x80";
    if (blank || wide) {
      if (!cur.empty()) words.push_back(std::move(cur));
      cur.clear();
      // Skips the other two bytes of the three-byte separator.
      if (wide) i += 2;
      continue;
    }
    cur += static_cast<char>(c);
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

std::size_t FindIgnoringAsciiCase(std::string_view text, std::string_view word) {
  // Compares bytes with ASCII letters folded and returns a byte offset. A match can only start
  // where the word's first byte occurs, which in valid UTF-8 is a character start. An empty word
  // or one longer than the text gives npos.
  if (word.empty() || word.size() > text.size()) return std::string_view::npos;
  const char first = Fold(word[0]);
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (Fold(text[i]) != first) continue;
    std::size_t k = 1;
    while (k < word.size() && Fold(text[i + k]) == Fold(word[k])) ++k;
    if (k == word.size()) return i;
  }
  return std::string_view::npos;
}

std::optional<Snippet> MakeSnippet(const TopicText& t, const std::vector<std::string>& words, std::size_t context) {
  const std::pair<Where, const std::string*> order[] = {
      {Where::Cells, &t.cells}, {Where::Page, &t.page}, {Where::Note, &t.note},
      {Where::Titles, &t.titles}, {Where::Name, &t.name}};
  // Fields are tried in the order cells, page, note, titles, name, and within a field the words in
  // query order. The first hit found wins, not the earliest position.
  for (const auto& [where, text] : order) {
    for (const std::string& word : words) {
      const std::size_t pos = FindIgnoringAsciiCase(*text, word);
      if (pos == std::string_view::npos) continue;
      Snippet s;
      s.where = where;
      const std::string_view all = *text;
      // Takes context characters on each side, e.g. with context 2, "abcXYZdef" matching "XYZ"
      // gives before "bc" and after "de".
      std::size_t from = BackChars(all, pos, context), to = ForwardChars(all, pos + word.size(), context);
      if (where == Where::Cells) {
        // In cells, the row is the number of line breaks before the match's line, and the column
        // the number of tabs from the line start to the match, both from zero; e.g. "a\tb\nc\td"
        // matching "d" gives row 1, column 1.
        const std::size_t lineStart = all.rfind('\n', pos);
        const std::size_t start = lineStart == std::string_view::npos ? 0 : lineStart + 1;
        s.row = static_cast<int>(std::count(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
        s.column = static_cast<int>(std::count(all.begin() + static_cast<std::ptrdiff_t>(start),
                                               all.begin() + static_cast<std::ptrdiff_t>(pos), '\t'));
        // The snippet stays within the row.
        from = std::max(from, start);
        const std::size_t lineEnd = all.find('\n', pos);
        if (lineEnd != std::string_view::npos) to = std::min(to, lineEnd);
      }
      s.before = OneLine(std::string(all.substr(from, pos - from)));
      s.match = std::string(all.substr(pos, word.size()));
      s.after = OneLine(std::string(all.substr(pos + word.size(), to - pos - word.size())));
      return s;
    }
  }
  return std::nullopt;
}

Searcher::~Searcher() { Close(); }

void Searcher::Close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool Searcher::Open(const fs::path& indexFile, const fs::path& appFolder) {
  // The file is opened read-only into a temporary Connection and handed to db_ only after Usable
  // passes, so a refused file is closed by that Connection.
  Close();
  std::error_code ec;
  if (!fs::exists(indexFile, ec)) return false;
  Connection c;
  if (!OpenFile(c, indexFile, false) || !Usable(c.db, appFolder)) return false;
  db_ = c.db;
  c.db = nullptr;
  return true;
}

std::size_t Searcher::TopicCount() {
  // A closed searcher reports zero topics.
  if (!db_) return 0;
  Stmt s(db_, "SELECT count(*) FROM topics");
  s.Step();
  return static_cast<std::size_t>(s.ColumnInt(0));
}

Results Searcher::Search(std::string_view utf8Query, std::size_t limit) {
  Results r;
  if (!db_) return r;
  const std::vector<std::string> words = QueryWords(ValidUtf8(utf8Query));
  // An empty query or a zero limit gives no hits.
  if (words.empty() || limit == 0) return r;
  std::vector<const std::string*> longWords, shortWords;
  // The trigram index can only match words of three or more characters; shorter words are found by
  // LIKE scans instead.
  for (const std::string& w : words) (Utf8Chars(w) >= 3 ? longWords : shortWords).push_back(&w);
  // With no long word, every text has to be scanned, and the result says so.
  r.scanned = longWords.empty();

  // The condition: the index's match of the long words (?1), and a scan of
  // the texts for each short word (?2..).
  std::string match;
  // Long words become ANDed phrases, so every one must occur; e.g. bearing grease gives "bearing"
  // AND "grease".
  for (const std::string* w : longWords) match += (match.empty() ? "" : " AND ") + MatchPhrase(*w);
  std::string where = longWords.empty() ? "1" : "ft MATCH ?1";
  std::vector<std::string> patterns;
  for (const std::string* w : shortWords) {
    // Short-word parameters start at ?2 because ?1 is kept for the MATCH text, even when it is
    // unused.
    const std::string p = "?" + std::to_string(patterns.size() + 2);
    where += " AND (ft.name LIKE " + p + " ESCAPE '\\' OR ft.note LIKE " + p + " ESCAPE '\\' OR ft.page LIKE " + p +
             " ESCAPE '\\' OR ft.titles LIKE " + p + " ESCAPE '\\' OR ft.cells LIKE " + p + " ESCAPE '\\')";
    patterns.push_back(LikePattern(*w));
  }
  auto bind = [&](Stmt& s, const std::string& matchText) {
    if (!longWords.empty()) s.Text(1, matchText);
    for (std::size_t i = 0; i < patterns.size(); ++i) s.Text(static_cast<int>(i + 2), patterns[i]);
  };

  // The list is read from the small topics table, never from the texts.
  Stmt topic(db_, "SELECT t.book, t.cid, t.name, b.name FROM topics t LEFT JOIN books b ON b.key = t.book WHERE t.id = ?1");
  auto read = [&](std::int64_t id) {
    Hit h;
    h.id = id;
    topic.Reset();
    topic.Int(1, id);
    if (topic.Step()) {
      h.book = topic.Column(0);
      h.cid = topic.Column(1);
      h.name = topic.Column(2);
      h.bookName = topic.Column(3);
    }
    // A name hit needs every query word, short or long, in the name, with only ASCII case ignored.
    h.nameHit = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
      return FindIgnoringAsciiCase(h.name, w) != std::string_view::npos;
    });
    return h;
  };

  std::vector<std::int64_t> taken;
  std::size_t found = 0;  // topics the condition gave
  if (!longWords.empty()) {
    // Topics whose name holds the words come first, each group by bm25.
    Stmt names(db_, "SELECT rowid FROM ft WHERE ft MATCH ?1 ORDER BY bm25(ft) LIMIT " + std::to_string(limit));
    names.Text(1, "name : (" + match + ")");
    while (names.Step()) {
      Hit h = read(names.ColumnInt(0));
      if (!h.nameHit) continue;  // a name that holds the words only in another letter case
      taken.push_back(h.id);
      r.hits.push_back(std::move(h));
    }
    // Sorted for the binary_search below, which keeps a name hit from being listed twice.
    std::sort(taken.begin(), taken.end());
    // Every topic found is read with its bm25 (which is worked out for all of
    // them anyway to find the best), so that the count needs no pass of its
    // own; the best are picked here, equal scores in index order.
    Stmt rest(db_, "SELECT rowid, bm25(ft, 10.0, 2.0, 1.0, 2.0, 1.0) FROM ft WHERE " + where);
    bind(rest, match);
    std::vector<std::pair<double, std::int64_t>> ranked;
    while (rest.Step()) ranked.emplace_back(rest.ColumnDouble(1), rest.ColumnInt(0));
    // Enough are sorted to fill the list even if every name hit reappears, e.g. limit 20 with 5
    // name hits sorts the best 25.
    const std::size_t ask = std::min(ranked.size(), limit + taken.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(ask), ranked.end());
    for (std::size_t i = 0; i < ask && r.hits.size() < limit; ++i) {
      const std::int64_t id = ranked[i].second;
      if (!std::binary_search(taken.begin(), taken.end(), id)) r.hits.push_back(read(id));
    }
    found = ranked.size();
  } else {
    // A scan reads every text anyway: all topics found are counted, name
    // hits first, the others in index order.
    Stmt scan(db_, "SELECT ft.rowid FROM ft WHERE " + where);
    bind(scan, match);
    std::vector<Hit> others;
    while (scan.Step()) {
      Hit h = read(scan.ColumnInt(0));
      if (h.nameHit) r.hits.push_back(std::move(h));
      else if (others.size() < limit) others.push_back(std::move(h));
      ++found;
    }
    for (Hit& h : others) r.hits.push_back(std::move(h));
    // Name hits alone can exceed limit, so the list is cut last.
    if (r.hits.size() > limit) r.hits.resize(limit);
  }
  // total counts every topic the condition matched, not just those listed.
  r.total = found;
  return r;
}

std::optional<Snippet> Searcher::SnippetOf(const Hit& hit, std::string_view utf8Query) {
  // Reads the hit's stored texts back to find the snippet; a closed searcher or a row no longer
  // present gives none.
  if (!db_) return std::nullopt;
  Stmt s(db_, "SELECT name, note, page, titles, cells FROM ft WHERE rowid = ?1");
  s.Int(1, hit.id);
  if (!s.Step()) return std::nullopt;
  TopicText t{s.Column(0), s.Column(1), s.Column(2), s.Column(3), s.Column(4)};
  return MakeSnippet(t, QueryWords(ValidUtf8(utf8Query)));
}

}  // namespace fulltext
