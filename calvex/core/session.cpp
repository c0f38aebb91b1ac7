/*
 * Implements CalculatorSession's rules for each user action. The constructor opens the library
 * table, loads the formula list and tree, and then tries crash recovery for step tables and record
 * files. Each action method updates the shared flags and the FormulaScreen, and returns a plain
 * answer struct for the window to apply. A choice takes two calls: a ChooseIn... method fills
 * pending_ and a ChoiceDisplay, then CompleteChoice consumes pending_ once to prepare the formula
 * and say what opens. The search lists are rebuilt by scanning table1_ and kept, so later clicks
 * and saves index into them by line.
 */
#include "calvex/core/session.h"

#include <algorithm>

#include "platform/files/files.h"
#include "platform/text/text.h"

namespace calvex {
namespace fs = std::filesystem;

namespace {

// Every "does not exist" answer in this file is built here, from the resolved full path plus a
// fixed suffix.
std::string Missing(const std::string& gbkFullPath) { return gbkFullPath + text::G(" 不存在！"); }

// Only kNumber gives the enter-number label; kExpression and kNone both give the enter-formula
// label.
ResultLabel LabelFor(KeypadMode mode) {
  return mode == KeypadMode::kNumber ? ResultLabel::kEnterNumber : ResultLabel::kEnterFormula;
}

// The name is built once as a static, so the returned reference stays valid; a picture is
// stretched only when its name equals this one.
const std::string& DefaultPictureName() {
  static const std::string name = "Bigsky.bmp";
  return name;
}

}  // namespace

// kOther has no text of its own and falls through to the empty string after the switch.
std::string ResultLabelText(ResultLabel label) {
  switch (label) {
    case ResultLabel::kEnterNumber: return text::G("请输入数字:");
    case ResultLabel::kEnterFormula: return text::G("请输入公式:");
    case ResultLabel::kResult: return text::G("计算结果:");
    case ResultLabel::kOther: break;
  }
  return std::string();
}

// Inverts ResultLabelText by trying the three labelled values in turn; any text matching none of
// them maps to kOther.
ResultLabel ResultLabelOf(std::string_view gbk) {
  for (ResultLabel l : {ResultLabel::kEnterNumber, ResultLabel::kEnterFormula, ResultLabel::kResult})
    if (gbk == ResultLabelText(l)) return l;
  return ResultLabel::kOther;
}

std::string FormulaCaption() { return text::G("计算公式:"); }
std::string DataAreaCaption() { return text::G("数  据  表  区 "); }

// ---------------------------------------------------------------- start-up and paths

CalculatorSession::CalculatorSession(fs::path appFolder) : appFolder_(std::move(appFolder)) {
  // Degree mode starts on; ResizeWindow turns it on again later.
  evaluator.degreeMode = true;
  keypad.ClearRegisters();
  // LoadLibrary is outside any try, so a paradox::Error from opening or reading the library leaves
  // the constructor, unlike the two recovery steps below.
  LoadLibrary();
  // A save, change or cancel of a combination formula that a crash
  // interrupted is finished or undone by its journal and backup (see
  // calvex/authoring/combination.cpp); the library decides which.
  try {
    // Any exception from recovery is swallowed; recovered_ then stays empty and start-up goes on.
    recovered_ = RecoverStepTables(
        UserFolder(), [this](std::string_view name) { return IsCombinationName(name); }, syncWrites_);
  } catch (const std::exception&) {
  }
  // Holds the display form of the path, without ".wh"; CurrentPictureFile appends ".wh" to it when
  // the file is needed.
  flags.currentPicturePath = FullPath("\\DATA\\" + DefaultPictureName());
  // A change to the record files that a crash interrupted is finished now;
  // when it cannot be, the next use of the records tries again and reports.
  try {
    records_.Recover();
  } catch (const std::exception&) {
  }
}

// The password is added on every open, and an active table is closed first, because
// BuildSearchList reopens the table on each call.
void CalculatorSession::OpenLibraryTable() {
  engine_.AddPassword(kLibraryPassword);
  if (table1_.Active()) table1_.Close();
  table1_.Open(FileOf("\\DATA\\"), LibraryTableName());
}

// The formula list (columns 1 to 5 of every row, with room for 100 rows
// more) and the tree, from the library table, which stays open.
void CalculatorSession::LoadLibrary() {
  // The table must be open before ReadFormulaList reads it; it stays open so ChooseInTree can
  // later position table1_ by node index.
  OpenLibraryTable();
  formulas_ = ReadFormulaList(table1_);
  tree_ = BuildFormulaTree(formulas_.entries);
}

// The path as it exists on this system: the folders found ignoring letter
// case, joined by "/"; the part that does not exist as written.
std::string CalculatorSession::FullPath(std::string_view gbkWindowsPath) const {
  // The GBK text of the resolved file; used in messages and in flags.currentPicturePath.
  return files::PathToGbk(FileOf(gbkWindowsPath));
}

fs::path CalculatorSession::FileOf(std::string_view gbkWindowsPath) const {
  return files::ResolveGbk(appFolder_, gbkWindowsPath);
}

// Undoes FullPath. When the text begins with the application folder's GBK form, the rest is
// resolved again through FileOf; for example, with base "/app", the text "/app/DATA/Bigsky.bmp"
// passes "/DATA/Bigsky.bmp" on. Any other text is converted as it stands.
fs::path CalculatorSession::FileOfFull(const std::string& full) const {
  const std::string base = files::PathToGbk(appFolder_);
  if (full.compare(0, base.size(), base) == 0) return FileOf(std::string_view(full).substr(base.size()));
  return files::GbkToPath(full);
}

// All three picture files are a picture name with ".wh" appended.
fs::path CalculatorSession::DefaultPictureFile() const { return FileOf("\\DATA\\" + DefaultPictureName() + ".wh"); }
fs::path CalculatorSession::AboutPictureFile() const { return FileOf("\\about.bmp"); }
fs::path CalculatorSession::CurrentPictureFile() const { return FileOfFull(flags.currentPicturePath + ".wh"); }

std::vector<fs::path> CalculatorSession::HelpDocuments() const {
  // The page is looked for in the folder of the resolved help file, not resolved through FileOf on
  // its own.
  const fs::path help = FileOf("\\help.hlp");
  return {help, help.parent_path() / "help.html"};
}

fs::path CalculatorSession::HelpPage() const {
  const fs::path page = FileOf("\\help.html");
  std::error_code ec;
  // The error_code overload is used, so a missing or unreadable file gives an empty path instead
  // of an exception.
  return fs::is_regular_file(page, ec) ? page : fs::path();
}

void CalculatorSession::CloseDataTable() {
  if (table2_.Active()) table2_.Close();
}

// ---------------------------------------------------------------- show, resize, modes

void CalculatorSession::EmptyInput(FormulaScreen& screen) {
  // Rows start at 1, so the caption cell (0, 0) and its neighbour survive; ChooseInTree instead
  // clears row 0 and rewrites the caption.
  screen.SetResultField("");
  screen.SetFormulaCell("");
  for (int r = 1; r < kGridRows; ++r) {
    screen.SetVariableCell(0, r, "");
    screen.SetVariableCell(1, r, "");
  }
}

ShowAnswer CalculatorSession::ShowWindow(KeypadMode shown, FormulaScreen& screen) {
  ShowAnswer a;
  // Only the first show clears the registers, and it forces the number-mode label whatever mode
  // the window passed.
  if (flags.firstShow) {
    keypad.ClearRegisters();
    flags.firstShow = false;
    a.first = true;
    shown = KeypadMode::kNumber;
  }
  a.side.label = LabelFor(shown);
  EmptyInput(screen);
  return a;
}

InputSide CalculatorSession::ResizeWindow(FormulaScreen& screen) {
  // A resize turns degree mode back on, even after the user chose radians.
  SetDegreeMode(true);
  screen.SetVariableCell(0, 0, FormulaCaption());
  InputSide s;
  s.label = ResultLabel::kEnterNumber;
  return s;
}

InputSide CalculatorSession::SelectNumberMode() {
  InputSide s;
  s.mode = KeypadMode::kNumber;
  s.resultReadOnly = false;
  s.focusResult = true;
  s.label = ResultLabel::kEnterNumber;
  return s;
}

InputSide CalculatorSession::SelectExpressionMode(FormulaScreen& screen) {
  EmptyInput(screen);
  // With the library-choice flag off, RouteSave offers to store a custom formula instead of saving
  // a record.
  flags.libraryChoice = false;
  InputSide s;
  s.treeTab = true;
  s.mode = KeypadMode::kExpression;
  s.resultReadOnly = false;
  s.focusResult = true;
  s.label = ResultLabel::kEnterFormula;
  return s;
}

InputSide CalculatorSession::Clear(KeypadMode shown, FormulaScreen& screen) {
  keypad.ClearRegisters();  // the pending operation stays
  // With calculated off, SaveCalculationRecord no longer takes its typed-expression branch.
  flags.calculated = false;
  EmptyInput(screen);
  flags.libraryChoice = false;
  InputSide s;
  s.resultReadOnly = false;
  s.focusResult = true;
  s.label = LabelFor(shown);
  return s;
}

// ---------------------------------------------------------------- keypad

void CalculatorSession::PressKey(int key, KeypadMode shown, FormulaScreen& screen) {
  // In expression mode the key's text is appended; otherwise keypad.Press gets the field and the
  // degree mode, and its return replaces the field. ArithmeticError propagates to the caller.
  if (shown == KeypadMode::kExpression)
    screen.SetResultField(screen.ResultField() + KeyText(key));
  else
    screen.SetResultField(keypad.Press(key, screen.ResultField(), evaluator.degreeMode));
}

EqualsAnswer CalculatorSession::PressEquals(KeypadMode shown, ResultLabel label, FormulaScreen& screen) {
  EqualsAnswer a;
  // The case is chosen by mode and label together; any other combination returns kNothing with an
  // empty InputSide.
  if (shown == KeypadMode::kExpression && label == ResultLabel::kEnterFormula) {
    // A typed expression: its variables are listed; the next press computes it.
    a.done = EqualsCase::kPrepareTyped;
    flags.calculated = true;
    // The typed text is kept before PrepareFormula writes the screen. The label then becomes
    // kResult, so the next press takes the kRunLoaded branch.
    flags.currentFormulaText = screen.ResultField();
    evaluator.PrepareFormula(screen, flags.currentFormulaText);
    a.side.focusResult = true;
    a.side.mode = KeypadMode::kExpression;
    a.side.label = ResultLabel::kResult;
    a.side.resultReadOnly = true;
  } else if (shown == KeypadMode::kNumber && label == ResultLabel::kEnterNumber) {
    a.done = EqualsCase::kCompletePending;
    try {
      // When keypad.Equals gives no value, the field is left as it is. If it throws, focusResult
      // stays false and failure carries the error.
      if (std::optional<std::string> result = keypad.Equals(screen.ResultField())) screen.SetResultField(*result);
      a.side.focusResult = true;
    } catch (const ArithmeticError& e) {
      a.failure = e;
    }
  } else if (label == ResultLabel::kResult) {
    // The loaded formula with the values typed; the result field stays
    // editable when the computation fails.
    a.done = EqualsCase::kRunLoaded;
    // This branch is taken in either mode once the label reads kResult; the formula is read from
    // the formula cell, where the prepare step put it.
    flags.calculated = true;
    flags.currentFormulaText = screen.FormulaCell();
    try {
      evaluator.RunFormula(screen);
      a.side.resultReadOnly = true;
    } catch (const ArithmeticError& e) {
      a.failure = e;
      a.side.resultReadOnly = false;
    }
  }
  return a;
}

// ---------------------------------------------------------------- choices

// What a choice shows by its display state. The tree captions a table with
// its picture or page by column 4, the lists by column 5.
ChoiceDisplay CalculatorSession::DisplayOf(const std::string& file, const std::string& fifth,
                                           const std::string& name, bool fromTree) {
  // The display state and both names are kept in flags because PageWindow reads them later,
  // without arguments.
  flags.displayState = DisplayState(file, fifth);
  flags.attachedFile = file;
  flags.secondName = fifth;
  ChoiceDisplay d;
  d.state = flags.displayState;
  // State 1 is a table captioned by column 5, and state 2 is a picture captioned by the name.
  // States 3 and 4 show only the page window, with an empty caption. States 5 and 6 show a table
  // and the page window, and anything else gets the default caption.
  switch (d.state) {
    case 1:
      d.dataArea = true;
      d.caption = fifth;
      d.table = file;
      break;
    case 2:
      d.dataArea = true;
      d.caption = name;
      d.picture = file;
      d.defaultPictureWhenMissing = fromTree;
      break;
    case 3:
    case 4:
      d.pageWindow = true;
      break;
    case 5:
    case 6:
      d.dataArea = true;
      d.caption = fromTree ? file : fifth;
      d.table = file;
      d.pageWindow = true;
      break;
    default:
      d.caption = DataAreaCaption();
  }
  return d;
}

Choice CalculatorSession::ChooseInTree(int nodeIndex, std::string_view nodeText, FormulaScreen& screen) {
  // Cleared first, so an early return below leaves no stale choice for CompleteChoice.
  pending_ = {};
  // The input side starts afresh.
  flags.currentPicturePath = FullPath("\\DATA\\" + DefaultPictureName());
  screen.SetResultField("");
  for (int r = 0; r < kGridRows; ++r) {
    screen.SetVariableCell(0, r, "");
    screen.SetVariableCell(1, r, "");
  }
  screen.SetVariableCell(0, 0, FormulaCaption());
  flags.calculated = false;
  Choice c;
  c.side.mode = KeypadMode::kNumber;
  c.side.label = ResultLabel::kResult;
  c.side.resultReadOnly = true;

  // The node's row: the same name at the same position.
  if (nodeIndex < 0 || nodeIndex >= table1_.RecordCount() ||
      nodeIndex >= static_cast<int>(formulas_.entries.size()))
    return c;
  // The position must lie inside both the table and the formula list, since both are indexed by
  // it; SetRecNo is 1-based, so node 4 reads record 5 and entries[4].
  table1_.SetRecNo(nodeIndex + 1);
  // A row whose name differs gives found false, but the input side has already been reset.
  if (table1_.Fields(1).AsString() != nodeText) return c;
  c.found = true;
  c.name = std::string(nodeText);
  const jsnode& e = formulas_.entries[static_cast<std::size_t>(nodeIndex)];
  pending_.active = true;
  pending_.fromTree = true;
  pending_.nodeText = std::string(nodeText);
  // The number comes from column 0 and the sixth column only when the table has more than five
  // fields; the rest comes from the formula list entry.
  pending_.row = {table1_.Fields(0).AsString(), e.name, e.formula, e.file, e.fifth,
                  table1_.FieldCount() > 5 ? table1_.Fields(5).AsString() : std::string()};

  // The row's own picture, when it has one.
  const std::string library = table1_.Fields(3).AsString();
  // Column 3 is both the row's own picture and e.file for DisplayOf. The picture is used only when
  // it names a bitmap, passes IsSafeName and its .wh file exists; otherwise the default path set
  // above stays.
  if (NamesBitmap(library) && files::IsSafeName(library)) {
    const fs::path file = FileOf("\\DATA\\" + library + ".wh");
    if (fs::exists(file)) {
      c.rowPicture = PictureView{file, library == DefaultPictureName(), pending_.nodeText};
      flags.currentPicturePath = FullPath("\\DATA\\" + library);
    }
  }
  // The previous data table is closed before the display decides whether to open another one.
  CloseDataTable();
  c.display = DisplayOf(e.file, e.fifth, pending_.nodeText, true);
  return c;
}

Choice CalculatorSession::ChooseInIndex(int line, FormulaScreen& screen) {
  return ChooseFromList(indexList_, line, screen);
}

Choice CalculatorSession::ChooseInFuzzy(int line, FormulaScreen& screen) {
  return ChooseFromList(fuzzyList_, line, screen);
}

Choice CalculatorSession::ChooseFromList(const std::vector<synode>& list, int line, FormulaScreen& screen) {
  pending_ = {};
  Choice c;
  // An out-of-range line returns an empty Choice with pending_ cleared, but unlike the tree it
  // leaves the input side untouched.
  if (line < 0 || line >= static_cast<int>(list.size())) return c;
  const synode e = list[static_cast<std::size_t>(line)];
  // The input side starts afresh; this is a choice from the library.
  flags.libraryChoice = true;
  EmptyInput(screen);
  flags.calculated = false;
  CloseDataTable();
  c.found = true;
  c.name = e.name;
  c.side.mode = KeypadMode::kNumber;
  c.side.label = ResultLabel::kResult;
  c.side.resultReadOnly = true;
  pending_.active = true;
  pending_.row = e;
  c.display = DisplayOf(e.file, e.fifth, e.name, false);
  return c;
}

ChoiceEnd CalculatorSession::CompleteChoice(FormulaScreen& screen) {
  ChoiceEnd end;
  if (!pending_.active) return end;
  // Copied, then cleared, so each choice completes once; a second call returns kNothing.
  const PendingChoice p = pending_;
  pending_ = {};
  // The formula is prepared in every case before deciding what opens.
  evaluator.PrepareFormula(screen, p.row.formula);
  auto openCombination = [&](const std::string& name) {
    flags.libraryChoice = true;
    flags.currentCombinationName = name;
    end.opens = ChoiceOpens::kCombination;
    end.windowCaption = name;
  };
  // For list choices only OpensCombinationFromList decides, and the window is captioned with the
  // row name. Tree choices are tried in order: the designer node's text, a combination number,
  // then flag "T".
  if (!p.fromTree) {
    if (OpensCombinationFromList(p.row)) openCombination(p.row.name);  // its table is not checked
    return end;
  }
  if (p.nodeText == text::G("新建组合公式")) {
    end.opens = ChoiceOpens::kDesigner;
    end.dataAreaCaption = DataAreaCaption();
  } else if (IsCombinationNumber(p.row.number)) {
    const std::string& name = p.row.name;
    if (files::IsSafeName(name) && fs::exists(FileOf("\\user\\" + name + ".db"))) {
      openCombination(p.nodeText);
      end.dataAreaCaption = DataAreaCaption();
    } else {
      end.opens = ChoiceOpens::kMissingCombination;
      end.message = text::G("您所选的文件不存在！");
    }
  } else if (p.row.flag == "T") {
    openCombination(p.nodeText);
  }
  return end;
}

TableOpen CalculatorSession::OpenDataTable(const std::string& name) {
  TableOpen t;
  const std::string windowsPath = "\\data\\" + name;
  // The name is checked before Table2 is closed, so a missing table leaves the previous one open;
  // the message carries the full path even for a rejected name.
  if (!files::IsSafeName(name) || !fs::exists(FileOf(windowsPath))) {
    t.message = Missing(FullPath(windowsPath));
    return t;
  }
  CloseDataTable();
  table2_.Open(FileOf("\\data"), name);
  t.opened = true;
  return t;
}

PictureShow CalculatorSession::ShowDataPicture(const std::string& name, const std::string& formulaName) {
  PictureShow s;
  const std::string windowsPath = "\\data\\" + name;
  // Existence is tested on the ".wh" file, while the message and currentPicturePath use the path
  // without it, matching CurrentPictureFile.
  const fs::path file = FileOf(windowsPath + ".wh");
  if (!files::IsSafeName(name) || !fs::exists(file)) {
    s.message = Missing(FullPath(windowsPath));
    return s;
  }
  s.picture = PictureView{file, name == DefaultPictureName(), formulaName};
  flags.currentPicturePath = FullPath(windowsPath);
  return s;
}

PageWindowView CalculatorSession::PageWindow() const {
  PageWindowView v;
  const int state = flags.displayState;
  const std::string& second = flags.secondName;
  v.caption = second;
  v.overDataArea = state == 3 || state == 4;
  // State 5 shows column 5's picture, or a message when it is missing. Other states look for a
  // page in the html folder, with no message when it is absent.
  if (state == 5) {
    v.picturePanel = true;
    const fs::path picture = FileOf("\\data\\" + second + ".wh");
    if (files::IsSafeName(second) && fs::exists(picture))
      v.picture = picture;
    else
      v.message = Missing(FullPath("\\data\\" + second));
    return v;
  }
  // State 3 takes its page from column 4; every other state takes it from column 5.
  const std::string& pageName = state == 3 ? flags.attachedFile : second;
  if (files::IsSafeName(pageName)) {
    const fs::path page = FileOf("\\html\\" + pageName);
    if (fs::exists(page)) v.page = page;
  }
  return v;
}

// ---------------------------------------------------------------- search lists

std::vector<std::string> CalculatorSession::BuildSearchList(std::vector<synode>& list, std::string_view fuzzy) {
  // The table is reopened, then read from its first record to the end; the reserve adds room for
  // 100 entries beyond the record count.
  OpenLibraryTable();
  list.clear();
  list.reserve(static_cast<std::size_t>(table1_.RecordCount()) + 100);
  const int columns = table1_.FieldCount();
  std::vector<std::string> lines;
  for (table1_.First(); !table1_.Eof(); table1_.Next()) {
    synode e;
    std::string* cells[] = {&e.number, &e.name, &e.formula, &e.file, &e.fifth, &e.flag};
    // Only as many of the six cells as the table has columns are filled; the rest stay empty.
    for (int c = 0; c < 6 && c < columns; ++c) *cells[c] = table1_.Fields(c).AsString();
    if (!TakesPart(e)) continue;
    if (!fuzzy.empty() && !FuzzyMatch(e.name, fuzzy)) continue;
    // lines and list are pushed together, so a line number from the window indexes the same entry
    // in the list.
    lines.push_back(e.name);
    list.push_back(std::move(e));
  }
  // The cursor is rewound to the first record after the scan.
  table1_.First();
  return lines;
}

std::vector<std::string> CalculatorSession::BuildIndexList() { return BuildSearchList(indexList_, {}); }

std::vector<std::string> CalculatorSession::BuildFuzzyList(std::string_view typed) {
  // Cleared even for empty text, so a click on a line from an earlier build fails the range check.
  fuzzyList_.clear();
  if (typed.empty()) return {};
  return BuildSearchList(fuzzyList_, typed);
}

IndexLocation CalculatorSession::LocateInIndex(std::string_view typed) const {
  IndexLocation at;
  if (typed.empty()) return at;
  std::vector<std::string> lines;
  lines.reserve(indexList_.size());
  for (const synode& e : indexList_) lines.push_back(e.name);
  // Only the names are searched; a negative result keeps the current selection, and empty text
  // gives kNoSelection with line -1.
  at.line = IndexLocate(lines, typed);
  at.kind = at.line < 0 ? IndexLocation::kSelectionStays : IndexLocation::kLine;
  return at;
}

// ---------------------------------------------------------------- data cells

CellAnswer CalculatorSession::ClickDataCell(const DataCell& cell, ResultLabel label, int currentRow,
                                            FormulaScreen& screen) {
  CellAnswer a;
  // Picture and memo cells return at once, without filling any variable.
  if (cell.kind == DataCell::kPicture) {
    a.opens = CellAnswer::kPictureWindow;
    return a;
  }
  if (cell.kind == DataCell::kMemo) {
    a.opens = CellAnswer::kMemoWindow;
    return a;
  }
  // A loaded formula takes the value: the variable of the field's name,
  // else the variable row the user has selected. A row computed once reads
  // "name=", which still names the same variable.
  if (label == ResultLabel::kResult) {
    bool matched = false;
    // Every matching row is filled, not only the first; the search stops at variableRowCount or
    // the grid's last row.
    for (int r = 1; r <= evaluator.variableRowCount && r < kGridRows; ++r) {
      const std::string name = screen.VariableCell(0, r);
      if (name == cell.field || name == cell.field + "=") {
        screen.SetVariableCell(1, r, cell.text);
        matched = true;
      }
    }
    // The fallback row must lie in the grid and within the token count; for example, row 2 with
    // three tokens gets cell (1, 2).
    if (!matched && currentRow >= 1 && currentRow < kGridRows &&
        currentRow <= static_cast<int>(evaluator.tokens.size()))
      screen.SetVariableCell(1, currentRow, cell.text);
  }
  // A bitmap named in the cell, from the application folder's picture
  // folder.
  if (NamesBitmap(cell.text)) {
    const std::string windowsPath = "\\picture\\" + cell.text;
    const fs::path file = FileOf(windowsPath);
    // The message is set before the existence test and kept on success too, so the window has it
    // if reading the bitmap fails.
    a.message = Missing(FullPath(windowsPath));
    if (files::IsSafeName(cell.text) && fs::exists(file)) {
      a.opens = CellAnswer::kBitmapWindow;
      a.file = file;
      a.caption = FullPath(windowsPath);
    } else {
      a.opens = CellAnswer::kMissingBitmap;
    }
  }
  return a;
}

// ---------------------------------------------------------------- calculation records

SaveRoute CalculatorSession::RouteSave(KeypadMode shown, ResultLabel label) const {
  // The enter-number label wins first. Expression mode without a library choice offers a custom
  // formula, and every other case saves a record.
  if (label == ResultLabel::kEnterNumber) return SaveRoute::kNothing;
  if (shown == KeypadMode::kExpression && !flags.libraryChoice) return SaveRoute::kOfferCustomFormula;
  return SaveRoute::kRecord;
}

RecordSave CalculatorSession::SaveCalculationRecord(const RecordSource& source, const FormulaScreen& screen) {
  // When PrepareSave reports true, the book's full answer is returned and nothing is read from the
  // screen.
  if (records_.PrepareSave()) return RecordBook::FullAnswer();
  std::string name, formula;
  if (source.mode == KeypadMode::kExpression && flags.calculated) {
    // While a combination window is open its step name is used; otherwise a fixed name is used for
    // a typed expression.
    name = combinationStepName ? *combinationStepName : text::G("用户现场输入表达式");
    formula = screen.FormulaCell();
  } else if (source.page == RecordSource::kTree) {
    // The node's formula: the first entry of its name with a formula; a
    // heading has none and is not saved.
    if (!source.selectedNode) return {};
    const auto& entries = formulas_.entries;
    auto e = std::find_if(entries.begin(), entries.end(), [&](const jsnode& j) {
      return j.name == *source.selectedNode && !text::Trim(j.formula).empty();
    });
    if (e == entries.end()) return {};
    name = *source.selectedNode;
    formula = e->formula;
  } else if (source.page == RecordSource::kIndex || source.page == RecordSource::kFuzzy) {
    // The chosen line is checked against the list of the page shown. For page kOther, name and
    // formula stay empty and the save still goes ahead.
    const std::vector<synode>& list = source.page == RecordSource::kIndex ? indexList_ : fuzzyList_;
    if (source.chosenLine < 0 || source.chosenLine >= static_cast<int>(list.size())) return {};
    name = list[static_cast<std::size_t>(source.chosenLine)].name;
    formula = list[static_cast<std::size_t>(source.chosenLine)].formula;
  }
  CalculationBlock block;
  // The block is always taken from the screen and the last computation, while the name and formula
  // may come from the library.
  block.formula = screen.FormulaCell();
  block.bindings = evaluator.bindings;
  block.result = screen.ResultField();
  return records_.Save(name, formula, std::move(block));
}

}  // namespace calvex
