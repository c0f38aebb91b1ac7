// The session's part for combination formulas: the designer and the
// change window on a step table (with the library row, the formula list
// and the tree kept aligned), and the combination-formula window that
// works through the steps on the evaluator. The step table files and the
// change journal are in calvex/authoring/combination.
#include <algorithm>
#include <stdexcept>

#include "calvex/core/session.h"
#include "calvex/core/wh_picture.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace calvex {
namespace fs = std::filesystem;

namespace {

// A number counts as a combination formula only when it starts with "98" and IsDeletableNumber
// also accepts it. IsCombinationName and FindChange both use this test, so an entry with any other
// number is never reported as a combination name and can never be opened for change.
bool IsCombinationNumber98(std::string_view number) {
  return number.starts_with("98") && IsDeletableNumber(number);
}

// The picture of a library row that a step takes: a bitmap other than the
// default picture.
bool TakesLibraryPicture(std::string_view file) {
  // Names shorter than three characters cannot end in the extension, and "Bigsky.bmp" is refused
  // by exact name. Only an all-lower "bmp" or all-upper "BMP" suffix counts, so "x.bmp" qualifies
  // while "x.BmP" does not.
  if (file.size() < 3 || file == "Bigsky.bmp") return false;
  const std::string_view last = file.substr(file.size() - 3);
  return last == "bmp" || last == "BMP";
}

// An empty list is never complete. Otherwise every step needs a name and a formula that are not
// blank after trimming; the picture and the remark are not checked.
bool Complete(const std::vector<Step>& steps) {
  if (steps.empty()) return false;
  return std::all_of(steps.begin(), steps.end(), [](const Step& s) {
    return !text::Trim(s.name).empty() && !text::Trim(s.formula).empty();
  });
}

// The error text is converted from UTF-8 to GBK so that it matches the fixed message produced by
// text::G that it is appended to.
std::string FileFailure(const std::string& utf8) {
  return text::G("组合公式的步骤表文件未能写入，公式库和文件都没有改变：") + text::Utf8ToGbk(utf8);
}

}  // namespace

fs::path CalculatorSession::UserFolder() const { return FileOf("\\user"); }

// The setting is kept in three places: the session's copy, which is passed to the journal, copy,
// rename and backup calls below; the engine; and the records store. Setting only one of them would
// leave writes made through the others on the old setting.
void CalculatorSession::SetSyncWrites(bool on) {
  syncWrites_ = on;
  engine_.SetSyncWrites(on);
  records_.syncWrites = on;
}

// Names are compared exactly, without trimming, against the in-memory formula list, not against
// the library table.
bool CalculatorSession::IsCombinationName(std::string_view name) const {
  return std::any_of(formulas_.entries.begin(), formulas_.entries.end(),
                     [&](const jsnode& e) { return e.name == name && IsCombinationNumber98(e.number); });
}

void CalculatorSession::OpenStepTable(std::string_view name) {
  // Closing first keeps only one step table open at a time. The password is added before Open so
  // that tables in the user folder can be opened.
  CloseStepTable();
  engine_.AddPassword(kUserPassword);
  steps_.Open(UserFolder(), name);
}

void CalculatorSession::CloseStepTable() {
  if (steps_.Active()) steps_.Close();
}

// Finds an entry's parent and its position among its siblings. For a root entry, the position
// counts the earlier roots: if entries 0 and 2 are roots and index 3 is a root, its position is 2.
// This relies on formulas_.entries and tree_.nodes sharing one indexing, which is why the tree is
// rebuilt after every change to the list.
LibraryPlace CalculatorSession::PlaceOf(int index) const {
  LibraryPlace p;
  p.index = index;
  p.name = formulas_.entries[static_cast<std::size_t>(index)].name;
  p.parent = tree_.nodes[static_cast<std::size_t>(index)].parent;
  if (p.parent >= 0) {
    const std::vector<int>& siblings = tree_.nodes[static_cast<std::size_t>(p.parent)].children;
    p.childPosition = static_cast<int>(std::find(siblings.begin(), siblings.end(), index) - siblings.begin());
  } else {
    p.childPosition = 0;
    for (int i = 0; i < index; ++i) p.childPosition += tree_.nodes[static_cast<std::size_t>(i)].parent < 0;
  }
  return p;
}

// ---------------------------------------------------------------- the step grid

std::vector<std::string> CalculatorSession::StepFormulaNames() const {
  std::vector<std::string> names;
  // Entries with an empty formula are left out, so only names that carry a formula are offered to
  // the step grid.
  for (const jsnode& e : formulas_.entries)
    if (!e.formula.empty()) names.push_back(e.name);
  return names;
}

std::vector<std::string> CalculatorSession::PrepareDesign() {
  // A design always works on the fixed working table: the table is created if needed, opened and
  // emptied, so every design starts with no steps. Picture memory is reset to one cleared flag per
  // library entry, with no last entry.
  EnsureWorkingTable(engine_, UserFolder());
  OpenStepTable(kWorkingStepTable);
  steps_.EmptyTable();
  editing_ = StepEditing::kDesigner;
  pictureMemory_ = {std::vector<bool>(formulas_.entries.size(), false), -1, false};
  return StepFormulaNames();
}

std::vector<Step> CalculatorSession::Steps() {
  // With no table open, the result is an empty list, which Complete then treats as incomplete.
  if (!steps_.Active()) return {};
  return ReadSteps(steps_);
}

int CalculatorSession::InsertStep(int row) { return calvex::InsertStep(steps_, row); }
int CalculatorSession::AppendStep() { return calvex::AppendStep(steps_); }
void CalculatorSession::DeleteStep(int row) { calvex::DeleteStep(steps_, row); }
int CalculatorSession::MoveStepUp(int row) { return calvex::MoveStepUp(steps_, row); }
int CalculatorSession::MoveStepDown(int row) { return calvex::MoveStepDown(steps_, row); }

void CalculatorSession::SetStepField(int row, StepColumn column, std::string_view value) {
  calvex::SetStepField(steps_, row, column, value);
}

StepClick CalculatorSession::ClickStep(int row, StepColumn column) {
  // The editor for the remark or picture column is reported even when the row is invalid. For a
  // valid row, the first library entry whose name matches the row's name exactly supplies the
  // formula. The row is then rewritten with its current picture and remark. A name that matches no
  // entry leaves the row untouched and changed false.
  StepClick c;
  if (column == kStepRemark) c.opens = StepClick::kRemarkEditor;
  if (column == kStepPicture) c.opens = StepClick::kPictureEditor;
  if (!steps_.Active() || row < 0 || row >= steps_.RecordCount()) return c;
  // Record numbers are 1-based; row is 0-based.
  steps_.SetRecNo(row + 1);
  const std::string name = steps_.Fields(kStepName).AsString();
  const std::vector<jsnode>& entries = formulas_.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name != name) continue;
    Step s{name, entries[i].formula, steps_.Fields(kStepPicture).AsBytes(), steps_.Fields(kStepRemark).AsString()};
    const bool designer = editing_ == StepEditing::kDesigner;
    // Only in the designer can a flag keep the step's own picture instead of the library picture.
    // A flag is set once the user has cleared or replaced a picture taken from that entry. In the
    // change window, flags are ignored.
    const bool flagged = designer && i < pictureMemory_.flags.size() && pictureMemory_.flags[i];
    // The file name must pass IsSafeName before it is joined into a path under DATA.
    if (TakesLibraryPicture(entries[i].file) && !flagged && files::IsSafeName(entries[i].file)) {
      // A picture that cannot be read is not put in; the step keeps its own.
      try {
        s.picture = ReadWhFile(FileOf("\\DATA\\" + entries[i].file + ".wh"));
        // A taken library picture turns the editor buttons off. The designer also remembers which
        // entry supplied the picture and that it has not yet been replaced, for LoadStepPicture,
        // ClearStepPicture and ConfirmPictureEditor.
        c.editorButtons = false;
        if (designer) {
          pictureMemory_.last = static_cast<int>(i);
          pictureMemory_.replaced = false;
        }
      } catch (const std::exception&) {
      }
    }
    calvex::SetStep(steps_, row, s);
    c.changed = true;
    break;
  }
  return c;
}

void CalculatorSession::LoadStepPicture(int row, std::string_view bitmap) {
  SetStepField(row, kStepPicture, bitmap);
  // Loading only marks the picture as replaced. The entry's flag is set later, in
  // ConfirmPictureEditor.
  if (editing_ == StepEditing::kDesigner) pictureMemory_.replaced = true;
}

void CalculatorSession::ClearStepPicture(int row) {
  // Clearing sets the flag of the last supplying entry at once. Later clicks on that entry's name
  // then keep the step's own picture.
  SetStepField(row, kStepPicture, {});
  if (editing_ == StepEditing::kDesigner && pictureMemory_.last >= 0)
    pictureMemory_.flags[static_cast<std::size_t>(pictureMemory_.last)] = true;
}

void CalculatorSession::ConfirmPictureEditor() {
  if (editing_ == StepEditing::kDesigner && pictureMemory_.replaced && pictureMemory_.last >= 0)
    pictureMemory_.flags[static_cast<std::size_t>(pictureMemory_.last)] = true;
  // The replaced mark is reset in every mode, so the next editor session starts without it.
  pictureMemory_.replaced = false;
}

// ---------------------------------------------------------------- the designer

DesignSave CalculatorSession::SaveDesign(std::string_view typed) {
  DesignSave a;
  // The name as the library's column holds it: without surrounding blanks
  // (a blank would not survive in the table) and cut to the column.
  std::string name = text::Trim(typed);
  // Checks run in this order: empty name, name rules, existing step files or the working table's
  // name, library name, then the steps. The first failure sets a message and returns with the
  // default outcome.
  if (name.empty()) {
    a.message = text::G("请填写组合计算名称!");
    return a;
  }
  OpenLibraryTable();
  // A width of zero leaves the name uncut.
  if (const std::size_t width = ColumnWidth(table1_, 1)) name = CutToWidth(name, width);
  if (!IsStepTableName(name)) {
    a.message = NameRefusal();
    a.clearName = true;
    return a;
  }
  const fs::path user = UserFolder();
  // The working table's own name is refused regardless of case, so a saved design is always a
  // separate pair of files.
  if (StepFilesPresent(user, name) || text::EqualsIgnoreAsciiCase(name, kWorkingStepTable)) {
    a.message = text::G("该公式名已经存在!");
    a.clearName = true;
    return a;
  }
  // A library clash keeps the typed name, unlike the two refusals above, which clear it.
  if (NameInLibrary(table1_, name)) {
    a.message = text::G("该公式名已经存在!");
    return a;
  }
  // Saving is possible only from the designer, and only with every step complete.
  if (editing_ != StepEditing::kDesigner || !Complete(Steps())) {
    a.message = text::G("请输入完整的信息!");
    return a;
  }
  // The working table is closed before its files are copied.
  CloseStepTable();
  // The step table first, under a journal; the library row is the commit.
  auto undo = [&](const std::string& error) {
    // Undo removes both copies and the journal, ignoring removal errors. It then reopens the
    // working table so the designer can go on.
    std::error_code ec;
    fs::remove(StepDbFile(user, name), ec);
    fs::remove(StepMbFile(user, name), ec);
    RemoveJournal(user, name);
    OpenStepTable(kWorkingStepTable);
    a.outcome = DesignSave::kFailed;
    a.error = error;
    a.message = FileFailure(error);
  };
  try {
    // The kNew journal is written before the .mb and .db copies, so an interrupted save leaves a
    // record that these files belong to no library row.
    WriteJournal(user, name, JournalKind::kNew, {}, syncWrites_);
    CopyFileNew(StepMbFile(user, kWorkingStepTable), StepMbFile(user, name), syncWrites_);
    CopyFileNew(StepDbFile(user, kWorkingStepTable), StepDbFile(user, name), syncWrites_);
  } catch (const StepFilesError& e) {
    undo(e.what());
    return a;
  }
  // Only the number, name and picture file are written, to columns 0, 1 and 3. The formula and the
  // last field stay empty.
  jsnode row{std::string(kUserCombinationNumber), name, std::string(), DefaultPictureFileName(), std::string()};
  try {
    table1_.Append();
    table1_.Fields(0).SetString(row.number);
    table1_.Fields(1).SetString(row.name);
    table1_.Fields(3).SetString(row.file);
    table1_.Post();
  } catch (const paradox::Error& e) {
    // A failed Post can leave the table in insert state. Cancel returns it to Browse before the
    // files are removed.
    if (table1_.GetState() != paradox::Table::State::Browse) table1_.Cancel();
    undo(e.what());
    return a;
  }
  // The new row is taken to be the last record. The journal is removed only after Post succeeds,
  // so the posted row is the commit.
  const int index = table1_.RecordCount() - 1;
  table1_.First();
  RemoveJournal(user, name);
  std::vector<jsnode>& entries = formulas_.entries;
  // The index is clamped to the list size. With 40 records and 39 entries, index 39 appends.
  entries.insert(entries.begin() + std::min<std::ptrdiff_t>(index, static_cast<std::ptrdiff_t>(entries.size())),
                 row);
  tree_ = BuildFormulaTree(entries);
  // The flags are grown so that ClickStep's size check covers the new entry.
  if (pictureMemory_.flags.size() < entries.size()) pictureMemory_.flags.resize(entries.size(), false);
  a.outcome = DesignSave::kSaved;
  a.place = PlaceOf(index);
  return a;
}

void CalculatorSession::CloseDesigner() {
  // Only the designer's table is closed here; the change window's table is closed by CloseChange.
  if (editing_ == StepEditing::kDesigner) CloseStepTable();
  editing_ = StepEditing::kNone;
}

// ---------------------------------------------------------------- the change window

ChangeTarget CalculatorSession::FindChange(std::string_view nodeText) {
  // The first entry whose name equals the node text exactly and whose number starts with "98" is
  // chosen. Otherwise found stays false and a refusal is set.
  ChangeTarget t;
  const std::vector<jsnode>& entries = formulas_.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name != nodeText || !IsCombinationNumber98(entries[i].number)) continue;
    t.found = true;
    t.index = static_cast<int>(i);
    t.name = std::string(nodeText);
    t.confirmCaption = text::G("确认信息");
    t.confirmText = text::G("真的要修改当前记录吗?");
    return t;
  }
  t.refusal = text::G("此公式不能被修改!");
  return t;
}

ChangeStart CalculatorSession::BeginChange(const ChangeTarget& target) {
  ChangeStart s;
  // Calling without a found target is a logic error. Damaged or missing table files only produce a
  // message.
  if (!target.found) throw std::logic_error("no combination formula to change");
  const fs::path user = UserFolder();
  const std::string& name = target.name;
  if (!files::IsSafeName(name) || !StepTableExists(user, name) ||
      !fs::is_regular_file(StepMbFile(user, name))) {
    s.message = text::G("此文件已被损坏!");
    return s;
  }
  // Opened once before the copy, so that a write the engine left
  // unfinished is settled in the table and not copied into the backup.
  OpenStepTable(name);
  CloseStepTable();
  editing_ = StepEditing::kNone;
  try {
    // A failed backup has its partial copy removed. The table stays closed and no change is
    // recorded as open.
    MakeBackup(user, name, syncWrites_);
  } catch (const StepFilesError& e) {
    RemoveBackup(user, name);
    s.message = FileFailure(e.what());
    return s;
  }
  // change_ is set before reopening. If the open throws, the backup and change_ are discarded and
  // the exception goes to the caller.
  change_ = {false, name};
  try {
    OpenStepTable(name);
  } catch (const paradox::Error&) {
    RemoveBackup(user, name);
    change_ = {};
    throw;
  }
  // Only after a successful open does editing become kChange, which ConfirmChange requires.
  editing_ = StepEditing::kChange;
  s.opened = true;
  s.name = name;
  s.names = StepFormulaNames();
  return s;
}

ChangeConfirm CalculatorSession::ConfirmChange(std::string_view typed) {
  ChangeConfirm a;
  if (editing_ != StepEditing::kChange) throw std::logic_error("no change is open");
  // Unlike SaveDesign, the steps are checked before the name.
  if (!Complete(Steps())) {
    a.message = text::G("请输入完整的信息!");
    return a;
  }
  std::string name = text::Trim(typed);
  if (name.empty()) {
    a.message = text::G("请输入输入组合计算名称!");
    return a;
  }
  OpenLibraryTable();
  if (const std::size_t width = ColumnWidth(table1_, 1)) name = CutToWidth(name, width);
  const std::string old = change_.oldName;
  const fs::path user = UserFolder();
  // Name checks apply only when the cut name differs from the old name. An unchanged name goes
  // straight to removing the backup.
  const bool rename = name != old;
  if (rename) {
    if (!IsStepTableName(name)) {
      a.message = NameRefusal();
      a.clearName = true;
      return a;
    }
    if (StepFilesPresent(user, name) || NameInLibrary(table1_, name)) {
      a.message = text::G("该公式名已经存在!");
      a.clearName = true;
      return a;
    }
  }
  // The row to rename: trimmed name equal to the old name, numbered "98".
  int row = -1;
  if (rename) {
    int position = 0;
    // The row's position in the table, with names trimmed, is also used below as the index into
    // formulas_.entries. The table order must therefore match the in-memory list.
    for (table1_.First(); !table1_.Eof(); table1_.Next(), ++position)
      if (text::Trim(table1_.Fields(1).AsString()) == old && table1_.Fields(0).AsString().starts_with("98")) {
        row = position;
        break;
      }
    table1_.First();
  }
  CloseStepTable();
  // When no matching row is found, no files move and the change is confirmed under the old name.
  if (rename && row >= 0) {
    // Files first, under a journal naming the new name; the row is the commit.
    const std::pair<fs::path, fs::path> moves[] = {{StepMbFile(user, old), StepMbFile(user, name)},
                                                   {StepDbFile(user, old), StepDbFile(user, name)}};
    int moved = 0;
    // Undo moves back, in reverse order, only the files already renamed, ignoring errors. It then
    // removes the journal and reopens the table under the old name, and editing stays kChange so
    // the window remains usable.
    auto undo = [&](const std::string& error) {
      for (int m = moved - 1; m >= 0; --m) {
        try {
          RenameFileNew(moves[m].second, moves[m].first);
        } catch (const StepFilesError&) {
        }
      }
      RemoveJournal(user, old);
      OpenStepTable(old);
      a.outcome = ChangeConfirm::kFailed;
      a.error = error;
      a.message = FileFailure(error);
    };
    try {
      // The kRename journal is kept under the old name and records the new name before any file
      // moves.
      WriteJournal(user, old, JournalKind::kRename, name, syncWrites_);
      for (const auto& [from, to] : moves) {
        RenameFileNew(from, to);
        ++moved;
      }
    } catch (const StepFilesError& e) {
      undo(e.what());
      return a;
    }
    jsnode entry{std::string(kUserCombinationNumber), name, std::string(), DefaultPictureFileName(), std::string()};
    try {
      table1_.SetRecNo(row + 1);
      table1_.Edit();
      table1_.Fields(0).SetString(entry.number);
      table1_.Fields(1).SetString(entry.name);
      // Columns 2 through 5, where present, are cleared. Column 3 is then set to the default
      // picture file, so the row matches entry.
      for (int c = 2; c < table1_.FieldCount() && c < 6; ++c) table1_.Fields(c).Clear();
      table1_.Fields(3).SetString(entry.file);
      table1_.Post();
    } catch (const paradox::Error& e) {
      if (table1_.GetState() != paradox::Table::State::Browse) table1_.Cancel();
      undo(e.what());
      return a;
    }
    table1_.First();
    formulas_.entries[static_cast<std::size_t>(row)] = entry;
    tree_ = BuildFormulaTree(formulas_.entries);
    a.renamed = true;
    a.index = row;
    a.newName = name;
  }
  // Each confirmed path removes the backup and the journal and marks the change confirmed, so
  // CloseChange does not restore.
  RemoveBackup(user, old);
  RemoveJournal(user, old);
  change_.confirmed = true;
  editing_ = StepEditing::kNone;
  a.outcome = ChangeConfirm::kConfirmed;
  return a;
}

ChangeEnd CalculatorSession::CloseChange() {
  ChangeEnd e;
  // State is cleared first. A confirmed change, or none open, ends here. Otherwise the backup made
  // in BeginChange is restored, discarding the edits; an incomplete backup only yields a message.
  CloseStepTable();
  const std::string old = change_.oldName;
  const bool confirmed = change_.confirmed;
  change_ = {};
  editing_ = StepEditing::kNone;
  if (confirmed || old.empty()) return e;
  const fs::path user = UserFolder();
  if (!BackupComplete(user, old)) {
    e.message = text::G("文件已被损坏!");
    return e;
  }
  try {
    RestoreBackup(user, old, syncWrites_);
  } catch (const StepFilesError& x) {
    e.message = FileFailure(x.what());
    return e;
  }
  e.restored = true;
  return e;
}

// ---------------------------------------------------------------- the combination-formula window

const CombinationView& CalculatorSession::OpenCombination() {
  // A fresh window; the library-choice flag stays as the opening set it.
  combination_ = {};
  // Everything else in the window is reset.
  combinationSteps_.clear();
  combinationScreen_ = {};
  remembered_ = {};
  combinationStepName.reset();
  const std::string& name = flags.currentCombinationName;
  // The name comes from flags.currentCombinationName and is checked before use in a path. A local
  // table is used, so steps_ is not disturbed.
  files::CheckSafeName(name);
  engine_.AddPassword(kUserPassword);
  paradox::Table t(engine_);
  t.Open(UserFolder(), name);
  combinationSteps_ = ReadSteps(t);
  t.Close();
  for (const Step& s : combinationSteps_) combination_.buttons.push_back(s.name);
  // Only the first step starts enabled; CalculateCombinationStep enables the others one at a time.
  combination_.enabled.assign(combinationSteps_.size(), false);
  if (!combinationSteps_.empty()) {
    combination_.enabled[0] = true;
    ShowCombinationStep(0);
  }
  return combination_;
}

const CombinationView& CalculatorSession::ShowCombinationStep(int index) {
  CombinationView& v = combination_;
  // An out-of-range or disabled index returns the view unchanged.
  if (index < 0 || index >= static_cast<int>(combinationSteps_.size()) ||
      !v.enabled[static_cast<std::size_t>(index)])
    return v;
  const Step& step = combinationSteps_[static_cast<std::size_t>(index)];
  for (auto& column : v.grid)
    for (std::string& cell : column) cell.clear();
  v.variableCount = 0;
  v.current = index;
  // Through the keypad as the main window would: 公式, then 自定义, the
  // step's formula typed and 〓 pressed, which lists its variables.
  // The computation runs on the window's own screen: the main window's
  // library-choice flag stays as the opening set it, for 保存 and 返回.
  TextScreen& screen = combinationScreen_;
  // The library-choice flag is saved before the mode switches and restored after them.
  const bool libraryChoice = flags.libraryChoice;
  SelectNumberMode();
  SelectExpressionMode(screen);
  flags.libraryChoice = libraryChoice;
  screen.SetResultField(step.formula);
  PressEquals(KeypadMode::kExpression, ResultLabel::kEnterFormula, screen);
  // Row 0 is reserved; variable names fill rows from 1, and π gets a preset value.
  for (int r = 1; r < kGridRows; ++r) {
    const std::string name = screen.VariableCell(0, r);
    if (name.empty()) continue;
    v.grid[0][r] = name;
    if (name == text::G("π")) v.grid[1][r] = "3.1415926";
    ++v.variableCount;
  }
  // Row 0 as the main window's grid shows it: its caption and the formula.
  v.grid[0][0] = FormulaCaption();
  v.grid[1][0] = screen.FormulaCell();
  // Showing a step disables every later step. Returning to step 1 of 3 means calculating it again
  // before step 2 is enabled.
  for (std::size_t j = static_cast<std::size_t>(index) + 1; j < v.enabled.size(); ++j) v.enabled[j] = false;
  // Remembered values fill rows by matching name and override the π preset. If 5 was entered for
  // "a" in step 1, it appears for "a" in step 2.
  for (int r = 1; r <= v.variableCount; ++r)
    for (const auto& [name, value] : remembered_)
      if (!name.empty() && name == v.grid[0][r]) v.grid[1][r] = value;
  v.calculateEnabled = true;
  v.remark = step.remark;
  v.memoShown = !text::Trim(step.remark).empty();
  v.picture = step.picture;
  v.pictureShown = BitmapWidth(step.picture) > 0;
  return v;
}

CombinationCalculation CalculatorSession::CalculateCombinationStep(const std::vector<std::string>& values) {
  CombinationCalculation c;
  CombinationView& v = combination_;
  // Refused until the step has been shown again after its last calculation.
  if (!v.calculateEnabled) return c;
  const std::string refusal = text::G("输入正确的变量值!");
  auto value = [&](int r) {
    // values[0] belongs to grid row 1. A missing value counts as empty and is refused.
    return r - 1 < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(r - 1)] : std::string();
  };
  TextScreen& screen = combinationScreen_;
  for (int r = 1; r <= v.variableCount; ++r) {
    if (value(r).empty()) {
      c.message = refusal;
      return c;
    }
    screen.SetVariableCell(1, r, value(r));
  }
  const EqualsAnswer answer = PressEquals(KeypadMode::kExpression, ResultLabel::kResult, screen);
  if (answer.failure) {
    c.failure = answer.failure;
    return c;
  }
  for (int r = 1; r <= v.variableCount; ++r)
    if (value(r) != screen.VariableCell(1, r)) {
      c.message = refusal;
      return c;
    }
  // Remembered by the names the rows had before the computation.
  for (int r = 1; r <= v.variableCount; ++r) {
    bool found = false;
    for (auto& [name, remembered] : remembered_)
      if (name == v.grid[0][r] && !name.empty()) {
        remembered = value(r);
        found = true;
      }
    if (found) continue;
    for (auto& slot : remembered_)
      if (slot.first.empty()) {
        slot = {v.grid[0][r], value(r)};
        break;
      }
  }
  for (int r = 1; r <= v.variableCount; ++r) {
    // The grid takes the screen's names and values after the computation.
    v.grid[0][r] = screen.VariableCell(0, r);
    v.grid[1][r] = screen.VariableCell(1, r);
  }
  const std::string result = screen.ResultField();
  // The result is split at its first '=': "x+y=7" gives "x+y=" and "7". Text without '=' gets "="
  // appended and an empty value. The row is added only if it fits in the grid.
  const std::size_t eq = result.find('=');
  const int row = v.variableCount + 1;
  if (row < kGridRows) {
    v.grid[0][row] = (eq == std::string::npos ? result : result.substr(0, eq)) + "=";
    v.grid[1][row] = eq == std::string::npos ? std::string() : result.substr(eq + 1);
    ++v.variableCount;
  }
  v.calculateEnabled = false;
  // The next step is enabled and the current step's name is recorded.
  if (static_cast<std::size_t>(v.current) + 1 < v.enabled.size()) v.enabled[static_cast<std::size_t>(v.current) + 1] = true;
  combinationStepName = combinationSteps_[static_cast<std::size_t>(v.current)].name;
  c.done = true;
  return c;
}

RecordSave CalculatorSession::SaveCombinationStep() {
  // With no steps, a default result is returned. Otherwise library choice is set and the current
  // step's name recorded, and the record is saved from the window's own screen in expression mode.
  if (combinationSteps_.empty()) return {};
  flags.libraryChoice = true;
  combinationStepName = combinationSteps_[static_cast<std::size_t>(combination_.current)].name;
  RecordSource source;
  source.mode = KeypadMode::kExpression;
  return SaveCalculationRecord(source, combinationScreen_);
}

void CalculatorSession::CloseCombination() {
  combination_ = {};
  combinationSteps_.clear();
  combinationScreen_ = {};
  remembered_ = {};
  combinationStepName.reset();
  // Unlike OpenCombination, closing also clears the library-choice flag.
  flags.libraryChoice = false;
}

}  // namespace calvex
