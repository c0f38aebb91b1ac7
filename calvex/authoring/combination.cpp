// Step tables and their files.
//
// Writes and interruptions. A combination formula is a library row and a
// step table (two files, .db and .MB) that must agree; three operations
// move whole files, and each keeps a journal that the next start
// (RecoverStepTables, called when the session opens the library) finishes
// or undoes:
//
// - Saving a design writes the journal "bf_<name>.do" saying "new", copies
//   zh.db and zh.MB to <name>.db and <name>.MB (each a whole new file that
//   refuses to replace one), then appends the library row (one post: the
//   commit point) and removes the journal. At the next start a "new"
//   journal whose name has a combination row in the library is done and is
//   removed; without the row the copies are removed with it.
// - A change first makes the backup bf_<name>.MB, then bf_<name>.db, and
//   edits the step table in place. Both backup files present and no
//   journal: the change was open when the program died, and the backup is
//   put back. A lone backup file is a backup half made (the step table was
//   not touched yet) or half removed after a confirmation (the change is
//   kept): it is removed.
// - Confirming with a new name writes a "rename" journal with the new
//   name, renames <old>.MB and <old>.db to the new name, changes the
//   library row in place (the commit point), removes the backup and then
//   the journal. At the next start a row of the new name means the rename
//   is finished (the files still under the old name follow, the backup
//   goes); no row means it is undone (the files under the new name go, the
//   backup is put back).
// - Cancelling writes a "restore" journal, renames bf_<name>.MB and then
//   bf_<name>.db over the step table and removes the journal; the next
//   start repeats the renames that are left. Recovery of an open change
//   (both backups, no journal) goes the same way.
//
// Leftover "*.tmp~" files of the user folder are copies never linked in;
// they are removed. The table engine's own journal of a step table
// ("<name>.db.jnl", a post the program died in) goes when the backup is
// put back, since it describes the edited table.
#include "calvex/authoring/combination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

#include "platform/files/files.h"
#include "platform/paradox/paradox.h"
#include "platform/text/text.h"

namespace calvex {
namespace fs = std::filesystem;

std::vector<paradox::FieldDef> StepTableFields() {
  return {{text::G("公式名"), paradox::FieldType::Alpha, 60},
          {text::G("公式"), paradox::FieldType::Alpha, 150},
          {text::G("附图"), paradox::FieldType::Graphic, 10},
          {text::G("备注"), paradox::FieldType::Memo, 50}};
}

std::vector<Step> ReadSteps(paradox::Table& t) {
  std::vector<Step> steps;
  for (t.First(); !t.Eof(); t.Next())
    steps.push_back({t.Fields(kStepName).AsString(), t.Fields(kStepFormula).AsString(),
                     t.Fields(kStepPicture).AsBytes(), t.Fields(kStepRemark).AsString()});
  t.First();
  return steps;
}

namespace {

fs::path FileIn(const fs::path& folder, std::string_view gbkName, std::string_view ext) {
  const std::string utf8 = files::GbkToPath(std::string(gbkName) + std::string(ext)).string();
  fs::path found = files::FindEntry(folder, utf8);
  return found.empty() ? folder / utf8 : found;
}

bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::string Why(int error) { return std::strerror(error); }

std::string BackupName(std::string_view gbkName) { return std::string(kBackupPrefix) + std::string(gbkName); }

void SyncFolder(const fs::path& folder, bool sync) {
  if (!sync) return;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void RemoveFile(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

fs::path StepDbFile(const fs::path& userFolder, std::string_view gbkName) {
  return FileIn(userFolder, gbkName, ".db");
}
fs::path StepMbFile(const fs::path& userFolder, std::string_view gbkName) {
  return FileIn(userFolder, gbkName, ".MB");
}
bool StepTableExists(const fs::path& userFolder, std::string_view gbkName) {
  return IsFile(StepDbFile(userFolder, gbkName));
}
bool StepFilesPresent(const fs::path& userFolder, std::string_view gbkName) {
  return IsFile(StepDbFile(userFolder, gbkName)) || IsFile(StepMbFile(userFolder, gbkName));
}

bool IsStepTableName(std::string_view gbkName) {
  if (!files::IsSafeName(gbkName)) return false;
  return !(gbkName.size() >= kBackupPrefix.size() &&
           text::EqualsIgnoreAsciiCase(gbkName.substr(0, kBackupPrefix.size()), kBackupPrefix));
}

std::string NameRefusal() { return text::G("组合计算名称中不能有“/”、“\\”、“..”，也不能以“bf_”开头!"); }

void EnsureWorkingTable(const paradox::Engine& engine, const fs::path& userFolder) {
  if (StepTableExists(userFolder, kWorkingStepTable)) return;
  files::EnsureFolder(userFolder);
  paradox::Table::Create(engine, userFolder, kWorkingStepTable, StepTableFields(), kUserPassword);
}

namespace {

// A whole new file: written beside the target, made durable when sync is
// on, then linked under the target's name, which fails when the target
// exists (or renamed over it, when replace is on). No part of it is left
// behind on failure.
void WriteNewFile(const fs::path& to, std::string_view bytes, bool sync, bool replace = false) {
  if (!replace && (IsFile(to) || fs::is_symlink(to))) throw StepFilesError(to.string() + ": the file exists");
  fs::path tmp = to;
  tmp += ".tmp~";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw StepFilesError(tmp.string() + ": " + Why(errno));
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!error && sync && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && replace && ::rename(tmp.c_str(), to.c_str()) != 0) error = errno;
  if (!error && !replace && ::link(tmp.c_str(), to.c_str()) != 0) error = errno;
  RemoveFile(tmp);
  if (error) throw StepFilesError(to.string() + ": " + Why(error));
  SyncFolder(to.parent_path(), sync);
}

}  // namespace

void CopyFileNew(const fs::path& from, const fs::path& to, bool sync) {
  if (IsFile(to) || fs::is_symlink(to)) throw StepFilesError(to.string() + ": the file exists");
  std::string bytes;
  try {
    bytes = files::ReadFile(from);
  } catch (const std::exception& e) {
    throw StepFilesError(e.what());
  }
  WriteNewFile(to, bytes, sync);
}

void RenameFileNew(const fs::path& from, const fs::path& to) {
  if (IsFile(to)) throw StepFilesError(to.string() + ": the file exists");
  // A link and an unlink: the target never replaces an existing file.
  if (::link(from.c_str(), to.c_str()) != 0) throw StepFilesError(to.string() + ": " + Why(errno));
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    throw StepFilesError(from.string() + ": " + Why(error));
  }
}

// ---------------------------------------------------------------- step edits

namespace {

void Go(paradox::Table& t, int row) {
  if (row < 0 || row >= t.RecordCount()) throw std::out_of_range("no step " + std::to_string(row + 1));
  t.SetRecNo(row + 1);
}

void Fill(paradox::Table& t, const Step& s) {
  const std::string* values[] = {&s.name, &s.formula, &s.picture, &s.remark};
  for (int c = 0; c < 4; ++c) {
    if (values[c]->empty())
      t.Fields(c).Clear();
    else if (c == kStepPicture)
      t.Fields(c).SetBytes(*values[c]);
    else
      t.Fields(c).SetString(*values[c]);
  }
}

Step Current(paradox::Table& t) {
  return {t.Fields(kStepName).AsString(), t.Fields(kStepFormula).AsString(), t.Fields(kStepPicture).AsBytes(),
          t.Fields(kStepRemark).AsString()};
}

}  // namespace

void SetStep(paradox::Table& t, int row, const Step& step) {
  Go(t, row);
  t.Edit();
  Fill(t, step);
  t.Post();
}

void SetStepField(paradox::Table& t, int row, StepColumn column, std::string_view value) {
  Go(t, row);
  t.Edit();
  if (value.empty())
    t.Fields(column).Clear();
  else if (column == kStepPicture)
    t.Fields(column).SetBytes(value);
  else
    t.Fields(column).SetString(value);
  t.Post();
}

int InsertStep(paradox::Table& t, int row) {
  if (t.RecordCount() == 0) return AppendStep(t);
  Go(t, row);
  t.Insert();
  t.Post();
  return row;
}

int AppendStep(paradox::Table& t) {
  t.Append();
  t.Post();
  return t.RecordCount() - 1;
}

void DeleteStep(paradox::Table& t, int row) {
  Go(t, row);
  t.Delete();
}

// The copy goes in first, the step itself goes after: a table never lacks
// the step, and an interrupted move leaves it twice at worst, inside a
// change whose backup is put back, or in the working table.
int MoveStepUp(paradox::Table& t, int row) {
  Go(t, row);
  if (row == 0) return row;
  const Step s = Current(t);
  Go(t, row - 1);
  t.Insert();
  Fill(t, s);
  t.Post();
  Go(t, row + 1);
  t.Delete();
  return row - 1;
}

int MoveStepDown(paradox::Table& t, int row) {
  Go(t, row);
  const int count = t.RecordCount();
  if (row == count - 1) return row;
  const Step s = Current(t);
  if (row + 1 == count - 1) {
    t.Append();
  } else {
    Go(t, row + 2);
    t.Insert();
  }
  Fill(t, s);
  t.Post();
  Go(t, row);
  t.Delete();
  return row + 1;
}

// ---------------------------------------------------------------- journal and backup

namespace {

fs::path JournalFile(const fs::path& userFolder, std::string_view gbkName) {
  return FileIn(userFolder, BackupName(gbkName), ".do");
}

struct Journal {
  bool present = false;
  JournalKind kind = JournalKind::kRestore;
  std::string newName;
};

Journal ReadJournal(const fs::path& userFolder, std::string_view gbkName) {
  Journal j;
  const fs::path file = JournalFile(userFolder, gbkName);
  if (!IsFile(file)) return j;
  std::string bytes;
  try {
    bytes = files::ReadFile(file);
  } catch (const std::exception&) {
    return j;
  }
  j.present = true;
  ParseJournal(bytes, j.kind, j.newName);
  return j;
}

}  // namespace

void WriteJournal(const fs::path& userFolder, std::string_view gbkName, JournalKind kind,
                  std::string_view gbkNewName, bool sync) {
  WriteNewFile(JournalFile(userFolder, gbkName), EncodeJournal(kind, gbkNewName), sync, true);
}

void RemoveJournal(const fs::path& userFolder, std::string_view gbkName) {
  RemoveFile(JournalFile(userFolder, gbkName));
}

void MakeBackup(const fs::path& userFolder, std::string_view gbkName, bool sync) {
  RemoveBackup(userFolder, gbkName);
  const std::string backup = BackupName(gbkName);
  CopyFileNew(StepMbFile(userFolder, gbkName), StepMbFile(userFolder, backup), sync);
  CopyFileNew(StepDbFile(userFolder, gbkName), StepDbFile(userFolder, backup), sync);
}

bool BackupComplete(const fs::path& userFolder, std::string_view gbkName) {
  const std::string backup = BackupName(gbkName);
  return IsFile(StepDbFile(userFolder, backup)) && IsFile(StepMbFile(userFolder, backup));
}

void RemoveBackup(const fs::path& userFolder, std::string_view gbkName) {
  const std::string backup = BackupName(gbkName);
  RemoveFile(StepDbFile(userFolder, backup));
  RemoveFile(StepMbFile(userFolder, backup));
}

namespace {

// The renames of a restore that are left: each backup file over its step
// table file, keeping the name the step table file has.
void FinishRestore(const fs::path& userFolder, std::string_view gbkName) {
  const std::string backup = BackupName(gbkName);
  const std::pair<fs::path, fs::path> moves[] = {
      {StepMbFile(userFolder, backup), StepMbFile(userFolder, gbkName)},
      {StepDbFile(userFolder, backup), StepDbFile(userFolder, gbkName)}};
  for (const auto& [from, to] : moves) {
    if (!IsFile(from)) continue;
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) throw StepFilesError(to.string() + ": " + ec.message());
  }
  // A write of the table engine that the program died in belongs to the
  // edited table, not to the backup now in its place.
  fs::path engineJournal = StepDbFile(userFolder, gbkName);
  engineJournal += ".jnl";
  RemoveFile(engineJournal);
}

}  // namespace

void RestoreBackup(const fs::path& userFolder, std::string_view gbkName, bool sync) {
  WriteJournal(userFolder, gbkName, JournalKind::kRestore, {}, sync);
  FinishRestore(userFolder, gbkName);
  SyncFolder(userFolder, sync);
  RemoveJournal(userFolder, gbkName);
}

std::vector<std::string> RecoverStepTables(const fs::path& userFolder,
                                           const std::function<bool(std::string_view)>& isCombination, bool sync) {
  std::vector<std::string> recovered;
  std::error_code ec;
  // The names that have a backup file or a journal, and stray copies.
  std::set<std::string> names;
  std::vector<fs::path> strays;
  for (const fs::directory_entry& e : fs::directory_iterator(userFolder, ec)) {
    const std::string file = e.path().filename().string();
    if (file.size() > 5 && file.substr(file.size() - 5) == ".tmp~") {
      strays.push_back(e.path());
      continue;
    }
    const std::string gbk = text::Utf8ToGbk(file);
    if (gbk.size() <= kBackupPrefix.size() ||
        !text::EqualsIgnoreAsciiCase(std::string_view(gbk).substr(0, kBackupPrefix.size()), kBackupPrefix))
      continue;
    const std::size_t dot = gbk.rfind('.');
    if (dot == std::string::npos || dot <= kBackupPrefix.size()) continue;
    const std::string ext = gbk.substr(dot);
    if (!text::EqualsIgnoreAsciiCase(ext, ".db") && !text::EqualsIgnoreAsciiCase(ext, ".mb") &&
        !text::EqualsIgnoreAsciiCase(ext, ".do"))
      continue;
    names.insert(gbk.substr(kBackupPrefix.size(), dot - kBackupPrefix.size()));
  }
  for (const fs::path& p : strays) RemoveFile(p);
  for (const std::string& name : names) {
    if (!files::IsSafeName(name)) continue;
    const Journal j = ReadJournal(userFolder, name);
    if (!j.present) {
      if (BackupComplete(userFolder, name))
        RestoreBackup(userFolder, name, sync);  // a change that was open
      else
        RemoveBackup(userFolder, name);  // half made, or half removed after a confirmation
    } else if (j.kind == JournalKind::kNew) {
      if (!isCombination(name)) {
        RemoveFile(StepDbFile(userFolder, name));
        RemoveFile(StepMbFile(userFolder, name));
      }
      RemoveBackup(userFolder, name);
      RemoveJournal(userFolder, name);
    } else if (j.kind == JournalKind::kRestore) {
      FinishRestore(userFolder, name);
      RemoveJournal(userFolder, name);
    } else if (files::IsSafeName(j.newName) && isCombination(j.newName) && !isCombination(name)) {
      // The library row has the new name: the files follow it.
      const std::pair<fs::path, fs::path> moves[] = {
          {StepMbFile(userFolder, name), StepMbFile(userFolder, j.newName)},
          {StepDbFile(userFolder, name), StepDbFile(userFolder, j.newName)}};
      for (const auto& [from, to] : moves)
        if (IsFile(from) && !IsFile(to)) RenameFileNew(from, to);
      RemoveBackup(userFolder, name);
      RemoveJournal(userFolder, name);
    } else {
      // The library row still has the old name: the files under the new
      // name came from it, and the backup goes back.
      if (files::IsSafeName(j.newName) && !isCombination(j.newName) && BackupComplete(userFolder, name)) {
        RemoveFile(StepMbFile(userFolder, j.newName));
        RemoveFile(StepDbFile(userFolder, j.newName));
      }
      if (BackupComplete(userFolder, name)) {
        WriteJournal(userFolder, name, JournalKind::kRestore, {}, sync);
        FinishRestore(userFolder, name);
      } else {
        RemoveBackup(userFolder, name);
      }
      RemoveJournal(userFolder, name);
    }
    SyncFolder(userFolder, sync);
    recovered.push_back(name);
  }
  return recovered;
}

}  // namespace calvex
