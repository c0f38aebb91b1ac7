// How the record files survive a crash or a kill.
//
// A change to the records touches several files: a save rewrites
// history.txt and the detail file of its record, a deletion rewrites
// history.txt and renames the detail files behind the deleted record down by
// one. Every such change goes through the journal "\temp\history.jnl":
//   1. The change is planned whole in memory as a list of operations on files
//      of the folder: write a file's whole new content, rename a file,
//      delete a file.
//   2. The list is written beside the journal's name, flushed and renamed
//      into place. From that moment the change counts as made.
//   3. The operations run in order; each whole-file write goes beside its
//      file, is flushed and renamed over it, so no file is ever half
//      written. After each operation one byte is appended to the journal
//      (and flushed), so that the journal tells how far it got.
//   4. The journal is removed.
// Recover, which runs before every read and change (and so at the next
// start), finds a journal a crash left behind and runs its operations again
// from the first one not marked done: the interrupted change is completed.
// Only the operation the crash interrupted can run twice, and each is safe
// to run twice: a write puts the same content again, deleting a missing
// file does nothing, and a rename whose source is gone was done already
// (the plan renames only files that exist, and nothing but that rename
// removes its source). A crash before the journal is in place has touched
// nothing: the old state stays. Either way history.txt and the detail files
// agree.
//
// A deletion of record r of n deletes detail r, then renames detail r+1 to
// r, r+2 to r+1, ..., n to n-1, in that ascending order, so that the target
// of every rename has just been vacated and no rename overwrites a file
// still needed; history.txt without record r is written last.
//
// A history file with damaged records is first kept as history.txt.bak and
// rewritten as its sound records numbered anew, their detail files renamed
// down to the new numbers in the same ascending order, after the detail
// files of the skipped records were renamed to ".bak" names. This is a
// change of its own, journalled like the others, made by the first save or
// deletion after the damage was found; reading never changes a file.
#include "calvex/core/record_book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/files/files.h"
#include "platform/text/text.h"

namespace calvex {
namespace fs = std::filesystem;

namespace {

const char kJournalName[] = "history.jnl";
const char kHistoryName[] = "history.txt";
const char kTempSuffix[] = ".tmp~";

std::string DetailName(int n) { return "detail" + std::to_string(n) + ".txt"; }

std::runtime_error FileError(const std::string& what, const fs::path& p) {
  return std::runtime_error(what + " " + p.string() + ": " + std::strerror(errno));
}

// Opens a file for appending, creating it empty when it is missing; false
// when that fails.
bool OpenForAppending(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Gives the owner write permission, as clearing a read-only attribute does.
void MakeWritable(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) ::chmod(p.c_str(), st.st_mode | S_IWUSR);
}

bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

// ---------------------------------------------------------------- journal

namespace record_journal {

namespace {

const char kMagic[] = "CVXJNL1\n";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
constexpr std::uint32_t kMaxOps = 100000;

void Put(std::string& out, std::uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

bool Get(std::string_view in, std::size_t& at, int bytes, std::uint64_t& v) {
  if (in.size() - at < static_cast<std::size_t>(bytes)) return false;
  v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(k)]);
  at += static_cast<std::size_t>(bytes);
  return true;
}

bool GetText(std::string_view in, std::size_t& at, int lengthBytes, std::string& s) {
  std::uint64_t n = 0;
  if (!Get(in, at, lengthBytes, n) || n > in.size() - at) return false;
  s.assign(in.substr(at, static_cast<std::size_t>(n)));
  at += static_cast<std::size_t>(n);
  return true;
}

std::uint32_t Crc(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // crc32 takes at most a uInt of bytes at a time.
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

std::string Encode(const std::vector<Op>& ops) {
  std::string out(kMagic, kMagicSize);
  Put(out, ops.size(), 4);
  for (const Op& op : ops) {
    out += op.kind;
    Put(out, op.name.size(), 4);
    out += op.name;
    Put(out, op.target.size(), 4);
    out += op.target;
    Put(out, op.content.size(), 8);
    out += op.content;
  }
  Put(out, Crc(out), 4);
  return out;
}

bool Decode(std::string_view bytes, std::vector<Op>& ops, std::size_t& progress) {
  ops.clear();
  progress = 0;
  if (bytes.substr(0, kMagicSize) != std::string_view(kMagic, kMagicSize)) return false;
  std::size_t at = kMagicSize;
  std::uint64_t count = 0;
  if (!Get(bytes, at, 4, count) || count > kMaxOps) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    Op op;
    if (at >= bytes.size()) return false;
    op.kind = bytes[at++];
    if (!GetText(bytes, at, 4, op.name) || !GetText(bytes, at, 4, op.target) || !GetText(bytes, at, 8, op.content))
      return false;
    if (!files::IsSafeName(op.name)) return false;
    if (op.kind == 'R') {
      if (!files::IsSafeName(op.target)) return false;
    } else if (op.kind != 'W' && op.kind != 'D') {
      return false;
    }
    ops.push_back(std::move(op));
  }
  const std::size_t body = at;
  std::uint64_t crc = 0;
  if (!Get(bytes, at, 4, crc) || crc != Crc(bytes.substr(0, body))) {
    ops.clear();
    return false;
  }
  const std::string_view marks = bytes.substr(at);
  if (marks.size() > ops.size() || marks.find_first_not_of('+') != std::string_view::npos) {
    ops.clear();
    return false;
  }
  progress = marks.size();
  return true;
}

}  // namespace record_journal

// ---------------------------------------------------------------- files

RecordBook::RecordBook(fs::path appFolder, std::string appFolderText)
    : appFolder_(std::move(appFolder)), appFolderText_(std::move(appFolderText)) {}

fs::path RecordBook::Folder() const { return files::Resolve(appFolder_, "\\temp"); }

fs::path RecordBook::File(const std::string& name) const {
  const fs::path dir = Folder();
  fs::path found = files::FindEntry(dir, name);
  return found.empty() ? dir / name : found;
}

fs::path RecordBook::HistoryPath() const { return File(kHistoryName); }
fs::path RecordBook::DetailPath(int number) const { return File(DetailName(number)); }
fs::path RecordBook::DateRecordPath() const { return File("daterecord.txt"); }
fs::path RecordBook::CollectionPath() const { return File("prthis.txt"); }
std::string RecordBook::FolderText() const { return appFolderText_ + "\\temp"; }
std::string RecordBook::DetailFileText(int number) const { return FolderText() + "\\" + DetailName(number); }
std::string RecordBook::CollectionFileText() const { return FolderText() + "\\prthis.txt"; }

std::string RecordBook::ReadIfExists(const fs::path& p) const {
  return IsFile(p) ? files::ReadFile(p) : std::string();
}

void RecordBook::SyncFolder() const {
  if (!syncWrites) return;
  const int fd = ::open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void RecordBook::WriteAtomic(const fs::path& p, std::string_view data) const {
  fs::path tmp = p;
  tmp += kTempSuffix;
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw FileError("cannot create", tmp);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::runtime_error e = FileError("cannot write", tmp);
      ::close(fd);
      ::unlink(tmp.c_str());
      throw e;
    }
    done += static_cast<std::size_t>(n);
  }
  if (syncWrites && ::fsync(fd) != 0) {
    const std::runtime_error e = FileError("cannot flush", tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    throw e;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), p.c_str()) != 0) {
    const std::runtime_error e = FileError("cannot replace", p);
    ::unlink(tmp.c_str());
    throw e;
  }
  SyncFolder();
}

void RecordBook::Apply(const FileOp& op) const {
  const fs::path file = File(op.name);
  switch (op.kind) {
    case 'W':
      WriteAtomic(file, op.content);
      break;
    case 'R':
      if (!Exists(file)) break;  // renamed already
      if (::rename(file.c_str(), File(op.target).c_str()) != 0) throw FileError("cannot rename", file);
      SyncFolder();
      break;
    case 'D':
      if (!Exists(file)) break;
      if (::unlink(file.c_str()) != 0) throw FileError("cannot delete", file);
      SyncFolder();
      break;
  }
}

void RecordBook::Commit(const std::vector<FileOp>& ops) {
  if (ops.empty()) return;
  WriteAtomic(File(kJournalName), record_journal::Encode(ops));
  Replay(ops, 0);
}

void RecordBook::Replay(const std::vector<FileOp>& ops, std::size_t from) {
  const fs::path journal = File(kJournalName);
  const int fd = ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) throw FileError("cannot open", journal);
  try {
    for (std::size_t i = from; i < ops.size(); ++i) {
      Apply(ops[i]);
      if (::write(fd, "+", 1) != 1) throw FileError("cannot write", journal);
      if (syncWrites) ::fsync(fd);
    }
  } catch (...) {
    ::close(fd);  // the journal stays: the next Recover goes on from here
    throw;
  }
  ::close(fd);
  if (::unlink(journal.c_str()) != 0) throw FileError("cannot delete", journal);
  SyncFolder();
}

void RecordBook::Recover() {
  const fs::path dir = Folder();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  // Copies that a write beside left when it was interrupted.
  std::vector<fs::path> halfWritten;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > sizeof kTempSuffix - 1 &&
        name.compare(name.size() - (sizeof kTempSuffix - 1), std::string::npos, kTempSuffix) == 0)
      halfWritten.push_back(it->path());
  }
  for (const fs::path& p : halfWritten) fs::remove(p, ec);

  const fs::path journal = File(kJournalName);
  if (!IsFile(journal)) return;
  std::vector<FileOp> ops;
  std::size_t progress = 0;
  if (!record_journal::Decode(files::ReadFile(journal), ops, progress)) {
    // Not a journal this program wrote whole: nothing to finish.
    fs::remove(journal, ec);
    return;
  }
  Replay(ops, progress);
}

std::string RecordBook::FreeName(const std::string& name, const std::vector<FileOp>& planned) const {
  for (int k = 1;; ++k) {
    const std::string candidate = k == 1 ? name : name + std::to_string(k);
    bool taken = Exists(File(candidate));
    for (const FileOp& op : planned) taken = taken || op.name == candidate || op.target == candidate;
    if (!taken) return candidate;
  }
}

HistoryFile RecordBook::ReadHistory(std::string& raw) {
  Recover();
  raw = ReadIfExists(HistoryPath());
  return ParseHistory(raw);
}

HistoryFile RecordBook::ReadHistory() {
  std::string raw;
  return ReadHistory(raw);
}

void RecordBook::Repair(HistoryFile& h, const std::string& raw) {
  std::vector<FileOp> ops;
  ops.push_back({'W', FreeName(std::string(kHistoryName) + ".bak", ops), "", raw});
  for (const SkippedRecord& s : h.skipped)
    if (Exists(DetailPath(s.slot)))
      ops.push_back({'R', DetailName(s.slot), FreeName(DetailName(s.slot) + ".bak", ops), ""});
  for (std::size_t i = 0; i < h.records.size(); ++i) {
    HistoryRecord& r = h.records[i];
    const int number = static_cast<int>(i) + 1;
    if (r.slot != number && Exists(DetailPath(r.slot)))
      ops.push_back({'R', DetailName(r.slot), DetailName(number), ""});
    r.number = number;
    r.slot = number;
  }
  ops.push_back({'W', kHistoryName, "", EncodeHistory(h.records)});
  Commit(ops);
  h.skipped.clear();
}

// ---------------------------------------------------------------- saving

bool RecordBook::PrepareSave() {
  Recover();
  const fs::path dir = Folder();
  if (!files::EnsureFolder(dir)) throw std::runtime_error("cannot create " + dir.string());
  const fs::path history = HistoryPath();
  if (!Exists(history))
    WriteAtomic(history, "");
  else
    MakeWritable(history);
  return static_cast<int>(ReadHistory().records.size()) >= kMaxHistoryRecords;
}

RecordSave RecordBook::FullAnswer() {
  RecordSave a;
  a.outcome = RecordSave::kFull;
  a.caption = "Zentorix";
  a.message = text::G("历史记录表已满,请删除一些过时的记录! ");
  return a;
}

RecordSave RecordBook::Save(const std::string& fullName, const std::string& fullFormula, CalculationBlock block) {
  std::string raw;
  HistoryFile h = ReadHistory(raw);
  if (static_cast<int>(h.records.size()) >= kMaxHistoryRecords) return FullAnswer();
  if (h.Damaged()) Repair(h, raw);

  // Renumber by position; the records of the name take the save time and
  // the last of them is the one saved under. A name stored by an older
  // program cut through a character still matches its long name.
  const double now = clock();
  const std::string name = CutShortText(fullName);
  const std::string byteCut = CutShortTextBytes(fullName);
  int matched = -1;
  for (std::size_t i = 0; i < h.records.size(); ++i) {
    HistoryRecord& r = h.records[i];
    r.number = static_cast<int>(i) + 1;
    if (r.name == name || r.name == byteCut) {
      r.date = now;
      matched = static_cast<int>(i);
    }
  }
  if (matched < 0) {
    HistoryRecord r;
    r.number = static_cast<int>(h.records.size()) + 1;
    r.name = name;
    r.formula = CutShortText(fullFormula);
    r.date = now;
    h.records.push_back(std::move(r));
    matched = static_cast<int>(h.records.size()) - 1;
  }
  const HistoryRecord& record = h.records[static_cast<std::size_t>(matched)];

  RecordSave a;
  a.number = record.number;
  a.caption = "Zentorix";
  std::vector<FileOp> ops{{'W', kHistoryName, "", EncodeHistory(h.records)}};
  const fs::path detail = DetailPath(record.number);
  if (!OpenForAppending(detail)) {
    Commit(ops);
    a.outcome = RecordSave::kDetailNotOpened;
    a.message = text::G("文件") + DetailFileText(record.number) + text::G("打开失败！");
    return a;
  }
  block.name = record.name;
  block.date = now;
  ops.push_back({'W', DetailName(record.number), "", ReadIfExists(detail) + FormatCalculationBlock(block)});
  Commit(ops);
  a.outcome = RecordSave::kSaved;
  a.message = text::G("本次计算已经保存在历史查询的记录中！");

  // The date record file: the same block with the record's formula.
  try {
    block.formula = record.formula;
    const fs::path log = DateRecordPath();
    WriteAtomic(log, ReadIfExists(log) + FormatCalculationBlock(block));
  } catch (const std::exception& e) {
    a.error = e.what();
  }
  return a;
}

// ---------------------------------------------------------------- the history window

std::string RecordBook::ShowHistory() {
  collecting = false;
  rows_.clear();
  skipped_.clear();
  shownRaw_.clear();
  Recover();
  const fs::path history = HistoryPath();
  if (!Exists(history)) {
    if (!files::EnsureFolder(Folder())) throw std::runtime_error("Cannot create" + text::GbkToUtf8(FolderText()));
    WriteAtomic(history, "");
    return std::string();
  }
  std::string raw;
  HistoryFile h = ReadHistory(raw);
  rows_ = std::move(h.records);
  if (!h.Damaged()) return std::string();
  skipped_ = std::move(h.skipped);
  shownRaw_ = std::move(raw);
  return SkippedRecordsMessage(skipped_, FreeName(std::string(kHistoryName) + ".bak", {}));
}

HistoryRow RecordBook::Row(int r) const {
  if (r < 1 || r > Count()) return {};
  const HistoryRecord& rec = rows_[static_cast<std::size_t>(r - 1)];
  return {std::to_string(rec.number), rec.name, rec.formula, DateTimeText(rec.date)};
}

std::string RecordBook::RowName(int r) const { return Row(r).name; }

// Until a damaged file is rewritten, a row's detail file is the one of its
// record's place in the file.
int RecordBook::DetailNumberOfRow(int r) const {
  if (r < 1 || r > Count()) return r;
  const int slot = rows_[static_cast<std::size_t>(r - 1)].slot;
  return slot > 0 ? slot : r;
}

bool RecordBook::DeleteRow(int r) {
  if (r < 1 || r > Count()) return false;
  Recover();
  if (!skipped_.empty()) {
    HistoryFile h;
    h.records = rows_;
    h.skipped = skipped_;
    Repair(h, shownRaw_);
    rows_ = std::move(h.records);
    skipped_.clear();
    shownRaw_.clear();
  }
  const int n = Count();
  std::vector<FileOp> ops;
  if (Exists(DetailPath(r))) ops.push_back({'D', DetailName(r), "", ""});
  for (int s = r; s < n; ++s)
    if (Exists(DetailPath(s + 1))) ops.push_back({'R', DetailName(s + 1), DetailName(s), ""});
  std::vector<HistoryRecord> kept = rows_;
  kept.erase(kept.begin() + (r - 1));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    kept[i].number = static_cast<int>(i) + 1;
    kept[i].slot = static_cast<int>(i) + 1;
  }
  ops.push_back({'W', kHistoryName, "", EncodeHistory(kept)});
  Commit(ops);
  rows_ = std::move(kept);
  return true;
}

DetailView RecordBook::BrowseRow(int r) {
  DetailView v;
  const fs::path detail = DetailPath(DetailNumberOfRow(r));
  if (r >= 0 && IsFile(detail)) {
    v.found = true;
    v.lines = TextLines(files::ReadFile(detail));
    v.caption = RowName(r);
  } else {
    v.message = text::G("该查询的详细信息不存在！");
  }
  return v;
}

CollectStart RecordBook::StartCollect(int r) {
  CollectStart c;
  const fs::path collection = CollectionPath();
  if (!Exists(collection)) {
    try {
      WriteAtomic(collection, "");
    } catch (const std::exception&) {
      // Reported below as the file that cannot be opened.
    }
  }
  const std::string name = RowName(r);
  if (name.empty()) return c;
  if (!OpenForAppending(collection)) {
    c.outcome = CollectStart::kNotOpened;
    c.message = text::G("文件") + CollectionFileText() + text::G("打开失败！");
    return c;
  }
  c.outcome = CollectStart::kAsk;
  c.message = text::G("将") + name + text::G(" 汇集到打印文件中");
  return c;
}

std::string RecordBook::Collect(int r) {
  const HistoryRow row = Row(r);
  std::string entry = CollectionEntryHead(row.name, row.formula);
  std::string done;
  const fs::path detail = DetailPath(DetailNumberOfRow(r));
  if (IsFile(detail)) {
    MakeWritable(detail);
    entry += JoinLines(TextLines(files::ReadFile(detail)));
    done = text::G("汇集完成");
  }
  const fs::path collection = CollectionPath();
  WriteAtomic(collection, ReadIfExists(collection) + entry);
  return done;
}

// ---------------------------------------------------------------- the collection file

bool RecordBook::CollectionExists() const { return Exists(CollectionPath()); }

std::vector<std::string> RecordBook::CollectionLines() const { return TextLines(ReadIfExists(CollectionPath())); }

bool RecordBook::DeleteCollection() {
  const fs::path collection = CollectionPath();
  if (!Exists(collection)) return true;
  std::error_code ec;
  fs::remove(collection, ec);
  return !ec;
}

// ---------------------------------------------------------------- the detail window

fs::path SaveAsPath(const fs::path& chosen) {
  if (chosen.filename().string().find('.') != std::string::npos) return chosen;
  fs::path p = chosen;
  p += ".txt";
  return p;
}

void WriteTextFile(const fs::path& file, const std::vector<std::string>& lines) {
  files::WriteFileAtomic(file, JoinLines(lines));
}

// ---------------------------------------------------------------- messages

std::string SkippedRecordsMessage(const std::vector<SkippedRecord>& skipped, const std::string& backupName) {
  auto reason = [](SkipReason r) -> const char* {
    switch (r) {
      case SkipReason::kIncomplete: return "不完整";
      case SkipReason::kNameLength: return "名称长度超过60字节";
      case SkipReason::kFormulaLength: return "公式长度超过60字节";
      case SkipReason::kNumber: return "序号与位置不符";
      case SkipReason::kDate: return "日期无效";
      case SkipReason::kBeyondLimit: return "超出39条";
    }
    return "";
  };
  // Neighbouring records skipped for the same reason are named as a range.
  std::string list;
  for (std::size_t i = 0; i < skipped.size();) {
    std::size_t j = i;
    while (j + 1 < skipped.size() && skipped[j + 1].reason == skipped[i].reason &&
           skipped[j + 1].slot == skipped[j].slot + 1)
      ++j;
    if (!list.empty()) list += "、";
    list += "第" + std::to_string(skipped[i].slot);
    if (j > i) list += "至" + std::to_string(skipped[j].slot);
    list += std::string("条（") + reason(skipped[i].reason) + "）";
    i = j + 1;
  }
  return text::G("历史记录文件已损坏，以下记录未能读出：" + list +
                 "。\n保存或删除记录时，原文件先备份为" + backupName +
                 "，未能读出的记录的详细信息文件改名加“.bak”保存。");
}

}  // namespace calvex
