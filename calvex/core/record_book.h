// The calculation records of an application folder, in its folder "\temp":
// saving a calculation, the history window's rows with deletion, showing
// and collecting, and the collection file. Every change reaches the disk
// whole or not at all (see the comment at the top of record_book.cpp).
// Messages are GBK texts with their captions; no message box is raised
// here.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calvex/core/records.h"

namespace calvex {

// The journal of a change to the record files, exposed for tests.
namespace record_journal {
struct Op {
  char kind = 'W';      // 'W' write the content, 'R' rename to target, 'D' delete
  std::string name;     // a file name in the folder
  std::string target;   // 'R': the new name
  std::string content;  // 'W'
  bool operator==(const Op&) const = default;
};
std::string Encode(const std::vector<Op>& ops);
// false for bytes that are not a whole journal; progress counts the ops
// marked done behind it.
bool Decode(std::string_view bytes, std::vector<Op>& ops, std::size_t& progress);
}  // namespace record_journal

// What saving a calculation record did.
struct RecordSave {
  enum Outcome {
    kNothing,          // no name to save under: nothing was written
    kFull,             // 39 records already: nothing was written
    kSaved,            // the record and its calculation block
    kDetailNotOpened,  // the history was saved, its detail file could not be opened
  } outcome = kNothing;
  int number = 0;       // the record the calculation was saved under
  std::string caption;  // of the message
  std::string message;  // GBK; empty for kNothing
  // The date record file could not be written (UTF-8, for the default
  // error box, shown after the message); the record is saved.
  std::string error;
};

// One row of the history window's grid: number, name, formula and date as
// texts (GBK).
struct HistoryRow {
  std::string number, name, formula, date;
  bool operator==(const HistoryRow&) const = default;
};

// A double click in the browse state.
struct DetailView {
  bool found = false;
  std::vector<std::string> lines;  // the detail file's lines, for the memo
  std::string caption;             // the detail window's caption: the row's name
  std::string message;             // when not found: "该查询的详细信息不存在！" (caption "历史查询")
};

// The first part of a double click in the collect state, up to the question.
struct CollectStart {
  enum Outcome { kStop, kNotOpened, kAsk } outcome = kStop;
  std::string message;  // kNotOpened: "文件" + path + "打开失败！"; kAsk: the question
};

class RecordBook {
 public:
  // appFolder: the application folder on disk; appFolderText: the same as
  // messages name it (GBK, without a final backslash).
  RecordBook(std::filesystem::path appFolder, std::string appFolderText);

  // The save time (an OLE date in local time); tests set a clock of their own.
  std::function<double()> clock = OleDateNow;
  // Whether writes are flushed to the disk before they count as done. A
  // test that kills writers turns it off: a killed process loses nothing
  // the kernel already has.
  bool syncWrites = true;

  // The folder "\temp" and its files on disk, and as messages name them.
  std::filesystem::path Folder() const;
  std::filesystem::path HistoryPath() const;
  std::filesystem::path DetailPath(int number) const;
  std::filesystem::path DateRecordPath() const;
  std::filesystem::path CollectionPath() const;
  std::string FolderText() const;
  std::string DetailFileText(int number) const;
  std::string CollectionFileText() const;

  // Finishes a change that a crash or kill interrupted, and removes the
  // half-written copies it left. Every read and change below calls it
  // first.
  void Recover();

  // The history file as it is on disk (missing: empty).
  HistoryFile ReadHistory();

  // ---------------------------------------------------------------- saving

  // The first steps of a save: the folder "\temp" and an empty history
  // file made when missing, the history file made writable; then whether
  // it already holds 39 or more records. Throws when the folder cannot be
  // made.
  bool PrepareSave();
  // The answer to a save refused because the history is full.
  static RecordSave FullAnswer();
  // Saves a calculation under name (cut to 60 bytes on a whole character):
  // the record of that name gets the save time, or a new record is added;
  // the calculation block (its name and date set here, its formula the
  // full formula) is appended to the record's detail file and to the date
  // record file, there with the record's 60-byte formula.
  RecordSave Save(const std::string& name, const std::string& formula, CalculationBlock block);

  // ---------------------------------------------------------------- the history window

  // Reads the history into the rows and keeps the count. A missing file
  // is made empty (throws "Cannot create" + folder when the folder cannot
  // be made). Returns the message that names the records skipped in a
  // damaged file, empty when none was.
  std::string ShowHistory();
  int Count() const { return static_cast<int>(rows_.size()); }
  // Row r (1 to 39) as the grid shows it; empty outside 1..Count().
  HistoryRow Row(int r) const;

  // Deletes the record of row r when 1 <= r <= Count(): the records
  // behind it move up, their detail files with them, the detail file of
  // the last one goes; the history is rewritten with each record's own
  // date. false (nothing changed) for any other row.
  bool DeleteRow(int r);

  // The browse and collect states of the window (browse when it opens).
  bool collecting = false;

  // Browse state: the detail file of row r.
  DetailView BrowseRow(int r);
  // Collect state: the collection file made when missing; stops for an
  // empty name; checks that the file can be opened for appending; then
  // the question to ask.
  CollectStart StartCollect(int r);
  // After the question: appends the entry head and, when the row's detail
  // file exists, its lines. Returns "汇集完成" in that case, else empty.
  std::string Collect(int r);

  // ---------------------------------------------------------------- the collection file

  bool CollectionExists() const;
  std::vector<std::string> CollectionLines() const;
  // Deletes the collection file when it exists; false when that failed.
  bool DeleteCollection();

 private:
  using FileOp = record_journal::Op;
  std::filesystem::path File(const std::string& name) const;
  std::string ReadIfExists(const std::filesystem::path& p) const;
  void WriteAtomic(const std::filesystem::path& p, std::string_view data) const;
  void SyncFolder() const;
  void Apply(const FileOp& op) const;
  void Commit(const std::vector<FileOp>& ops);
  void Replay(const std::vector<FileOp>& ops, std::size_t from);
  std::string FreeName(const std::string& name, const std::vector<FileOp>& planned) const;
  // Read with the bytes kept, for the backup of a damaged file.
  HistoryFile ReadHistory(std::string& raw);
  // Rewrites a damaged history as its sound records, numbered anew, after
  // keeping the damaged file as history.txt.bak and the detail files of
  // the skipped records under ".bak" names.
  void Repair(HistoryFile& h, const std::string& raw);
  int DetailNumberOfRow(int r) const;
  std::string RowName(int r) const;

  std::filesystem::path appFolder_;
  std::string appFolderText_;
  std::vector<HistoryRecord> rows_;  // the records shown in rows 1 to Count()
  std::vector<SkippedRecord> skipped_;
  std::string shownRaw_;  // the damaged file's bytes as shown
};

// The file the detail window's 另存为 writes: the name chosen, with ".txt"
// appended when its file name holds no point.
std::filesystem::path SaveAsPath(const std::filesystem::path& chosen);
// Writes lines (GBK) as a text file with CR LF endings, whole or not at all.
void WriteTextFile(const std::filesystem::path& file, const std::vector<std::string>& lines);

// The message that names the skipped records of a damaged history file,
// and the backup its first rewrite keeps.
std::string SkippedRecordsMessage(const std::vector<SkippedRecord>& skipped, const std::string& backupName);
}  // namespace calvex
