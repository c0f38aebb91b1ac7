// The calculator's program-wide state and the rules of its main window,
// without windows. CalculatorSession owns the application folder, the
// library table (Table1) kept open from start-up, the data table on display
// (Table2), the formula list and tree, the evaluator with its degree mode,
// the keypad registers, the search lists and the flags the windows share.
// Each user action is one method: it takes what the user did (and what the
// window shows that the rule depends on) and returns what to show, which
// message, which window to open. The formula cell, the variable rows and
// the result field are written through FormulaScreen, as the evaluator
// does. Errors are typed exceptions (paradox::Error, ArithmeticError) or
// values; no message box is raised here. Text is GBK bytes.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calvex/authoring/combination.h"
#include "calvex/authoring/custom.h"
#include "calvex/core/browse.h"
#include "calvex/core/evaluator.h"
#include "calvex/core/keypad.h"
#include "calvex/core/library.h"
#include "calvex/core/record_book.h"
#include "platform/export/table_out.h"
#include "platform/paradox/paradox.h"

namespace calvex {

// The keypad's mode buttons: 公式 (number mode), 自定义 (expression mode),
// or neither (before the window is first shown).
enum class KeypadMode { kNone, kNumber, kExpression };

// The result label, which tells the 〓 key what to do: "请输入数字:",
// "请输入公式:", "计算结果:", or any other text.
enum class ResultLabel { kOther, kEnterNumber, kEnterFormula, kResult };
std::string ResultLabelText(ResultLabel label);  // GBK
ResultLabel ResultLabelOf(std::string_view gbk);

// The caption of cell (0, 0) of the variable grid, "计算公式:".
std::string FormulaCaption();
// The data area's caption when a choice shows nothing there,
// "数  据  表  区 " (with its trailing blank).
std::string DataAreaCaption();

// How the input side is to be shown after an action; what is left empty
// keeps what the window shows.
struct InputSide {
  std::optional<KeypadMode> mode;     // the mode button to select
  std::optional<ResultLabel> label;   // the result label
  std::optional<bool> resultReadOnly; // the result field read-only or editable
  bool focusResult = false;           // the focus goes to the result field
  bool treeTab = false;               // the tab "目录查询" is selected
};

// The window's first and every later show.
struct ShowAnswer {
  bool first = false;  // select 公式, hide the entry panel and data grid, show the default picture
  InputSide side;
};

// The three cases of the 〓 key.
enum class EqualsCase {
  kNothing,
  kPrepareTyped,     // 自定义 with "请输入公式:": the typed expression's variables listed
  kCompletePending,  // 公式 with "请输入数字:": the pending infix operation completed
  kRunLoaded,        // "计算结果:": the loaded formula computed
};

struct EqualsAnswer {
  EqualsCase done = EqualsCase::kNothing;
  InputSide side;
  // A number that does not convert or an overflow: the window shows
  // `side` and then hands the error on to the default error box.
  std::optional<ArithmeticError> failure;
};

// A library picture to show in the data area.
struct PictureView {
  std::filesystem::path file;    // the *.wh file
  bool stretch = false;          // only the default picture is stretched
  std::string enlargedCaption;   // the caption of the enlarged-picture window
};

// What a choice shows in the data area and the page window, by its
// display state. The window applies it in this order: caption, data area,
// table, picture, page window.
struct ChoiceDisplay {
  int state = 0;                  // 0 to 6, see DisplayState
  std::string caption;            // the data area's caption (empty for the page states)
  bool dataArea = false;          // the data area shown, the web panel hidden
  std::string table;              // the data table to open with OpenDataTable, empty for none
  std::string picture;            // the picture to show with ShowDataPicture, empty for none
  bool defaultPictureWhenMissing = false;  // a missing picture leaves the default one (tree)
  bool pageWindow = false;        // the page window is shown
};

// A choice in the tree or a search list, up to what it shows.
struct Choice {
  bool found = false;                      // false: no row stands for the node or line
  std::string name;                        // the node's text or the line's name
  InputSide side;                          // the input side, reset for the choice
  std::optional<PictureView> rowPicture;   // the tree row's own picture, shown first
  ChoiceDisplay display;
};

// What a choice opens once it is shown and its formula prepared.
enum class ChoiceOpens {
  kNothing,
  kDesigner,            // the combination-formula designer
  kCombination,         // the combination-formula window
  kMissingCombination,  // the message that its table does not exist
};

struct ChoiceEnd {
  ChoiceOpens opens = ChoiceOpens::kNothing;
  std::optional<std::string> dataAreaCaption;  // a new caption of the data area
  std::string windowCaption;                   // the combination-formula window's caption
  std::string message;                         // kMissingCombination: "您所选的文件不存在！"
};

// Opening a data table of a choice.
struct TableOpen {
  bool opened = false;  // Table2 is open on it
  std::string message;  // otherwise: the full path followed by " 不存在！"
};

// Showing a picture of a choice in the data area.
struct PictureShow {
  std::optional<PictureView> picture;  // empty when the file is missing
  std::string message;                 // then: the full path followed by " 不存在！"
};

// The index box's text located in the index list.
struct IndexLocation {
  enum Kind { kNoSelection, kSelectionStays, kLine } kind = kNoSelection;
  int line = -1;
};

// A cell of the data table on display, as the grid holds it.
struct DataCell {
  enum Kind { kText, kPicture, kMemo } kind = kText;
  std::string field;  // the field's name
  std::string text;   // the cell's text (empty for a null cell)
};

// What a click on a data cell opens.
struct CellAnswer {
  enum Opens { kNothing, kPictureWindow, kMemoWindow, kBitmapWindow, kMissingBitmap } opens = kNothing;
  std::filesystem::path file;  // kBitmapWindow: the bitmap file
  std::string caption;         // kBitmapWindow: its full path, the window's caption
  std::string message;         // kMissingBitmap, or when the bitmap cannot be read
};

// What the page window shows for the last choice.
struct PageWindowView {
  bool overDataArea = false;    // pages of their own (states 3, 4); else over the left column
  std::string caption;          // the second name (column 5)
  bool picturePanel = false;    // state 5: the picture of column 5 instead of a page
  std::filesystem::path picture;  // its *.wh file, empty when missing
  std::string message;          // when it is missing: the full path followed by " 不存在！"
  std::filesystem::path page;   // the page to show, empty when none exists
};

// Where the save button "保 存" goes: nothing before a calculation
// ("请输入数字:"), the offer to store the expression as a custom formula
// (自定义 mode with the library-choice flag off), or a calculation record.
enum class SaveRoute { kNothing, kOfferCustomFormula, kRecord };

// What the main window shows that names a calculation record: the mode,
// and the page of the formula browser with its choice.
struct RecordSource {
  enum Page { kTree, kIndex, kFuzzy, kOther } page = kOther;
  KeypadMode mode = KeypadMode::kNone;
  std::optional<std::string> selectedNode;  // tree: the selected node's text, if one is
  int chosenLine = -1;                      // index or fuzzy list: the chosen line, -1 for none
};


// ---------------------------------------------------------------- the user's own formulas

// What the save button (保 存) does.
enum class SaveAction {
  kNothing,     // no calculation yet ("请输入数字:")
  kMessage,     // the result field is blank: message "请填写公式！"
  kAskCustom,   // ask whether to store the expression as a custom formula
  kSaveRecord,  // save a calculation record at once
};

struct SaveAnswer {
  SaveAction action = SaveAction::kNothing;
  std::string caption;  // kAskCustom: "Zentorix"
  std::string text;     // the message or the question
};

// The three value cells of the entry panel: the expression, the name and
// the picture file name.
struct EntryCells {
  std::string expression, name, picture;
};

enum class StoreOutcome {
  kStored,
  kNameEmpty,     // "请填写公式名!", the panel stays
  kNameUsed,      // "该公式名已经存在!", the panel stays
  kNoExpression,  // the panel closes, nothing stored
  kNoInsertPoint, // the library has no row "98.00.00.00": the panel closes, nothing stored
};

struct StoreAnswer {
  StoreOutcome outcome = StoreOutcome::kNoExpression;
  std::string message;      // kNameEmpty, kNameUsed
  // kStored: the new row's position, which is also its formula list entry
  // and its tree node; the node's parent (-1: top level) and its place
  // among the parent's children; the name as stored.
  int index = -1;
  int parent = -1;
  int childPosition = -1;
  std::string name;
  // Bitmaps of the DATA folder that could not be compressed (UTF-8); the
  // formula is stored all the same.
  std::string pictureFailure;
  bool PanelStays() const { return outcome == StoreOutcome::kNameEmpty || outcome == StoreOutcome::kNameUsed; }
};

// The formula a deletion from the tree's popup menu would delete.
struct DeletionTarget {
  bool found = false;
  int index = -1;              // its row, list entry and tree node
  std::string name;
  std::string refusal;         // not found: "此公式不能被删除!"
  std::string confirmCaption;  // found: "确认信息"
  std::string confirmText;     // found: "真的要删除当前记录吗?"
};

struct DeletionDone {
  int index = -1;            // the row, entry and node removed
  bool hadChildren = false;  // its node had children, which the tree now hangs elsewhere
  bool stepFilesRefused = false;  // its name forms no path: no step table file was touched
};


// ---------------------------------------------------------------- combination formulas

// The formula cell, the variable rows and the result field held as texts:
// the combination-formula window computes its steps on one of these.
class TextScreen : public FormulaScreen {
 public:
  std::string cells[2][kGridRows];
  std::string result;
  std::string FormulaCell() const override { return cells[1][0]; }
  void SetFormulaCell(const std::string& text) override { cells[1][0] = text; }
  std::string VariableCell(int column, int row) const override { return cells[column][row]; }
  void SetVariableCell(int column, int row, const std::string& text) override { cells[column][row] = text; }
  std::string ResultField() const override { return result; }
  void SetResultField(const std::string& text) override { result = text; }
};

// Which window edits the open step table.
enum class StepEditing { kNone, kDesigner, kChange };

// A click on a cell of the step grid.
struct StepClick {
  enum Opens { kNothing, kRemarkEditor, kPictureEditor } opens = kNothing;
  bool editorButtons = true;   // 载入, 另存为 and 清除 of the picture editor enabled
  bool changed = false;        // the step took the library's formula or picture
};

// The library row a new or renamed combination formula has, and its node.
struct LibraryPlace {
  int index = -1;          // row, formula list entry and tree node
  int parent = -1;         // the node's parent, -1 at the top level
  int childPosition = -1;  // its place among the parent's children
  std::string name;
};

// Saving a design (保存 of the designer).
struct DesignSave {
  enum Outcome { kSaved, kRefused, kFailed } outcome = kRefused;
  std::string message;     // GBK; kRefused, kFailed
  bool clearName = false;  // the name field is emptied
  std::string error;       // kFailed: what failed (UTF-8)
  LibraryPlace place;      // kSaved
};

// The formula that 修改 would change.
struct ChangeTarget {
  bool found = false;
  int index = -1;
  std::string name;
  std::string refusal;         // not found: "此公式不能被修改!" (a warning)
  std::string confirmCaption;  // "确认信息"
  std::string confirmText;     // "真的要修改当前记录吗?"
};

// The change window about to open.
struct ChangeStart {
  bool opened = false;
  std::string message;             // not opened: "此文件已被损坏!" or a file error (GBK)
  std::string name;                // for Editxg
  std::vector<std::string> names;  // the drop-down list of formula names
};

// 确定 of the change window.
struct ChangeConfirm {
  enum Outcome { kConfirmed, kRefused, kFailed } outcome = kRefused;
  std::string message;     // GBK
  bool clearName = false;  // Editxg is emptied
  std::string error;       // kFailed (UTF-8)
  bool renamed = false;    // the library row and its node carry newName
  int index = -1;
  std::string newName;
};

// The change window closed without 确定: the step table as it was before
// 修改, or the message that the backup is missing.
struct ChangeEnd {
  bool restored = false;
  std::string message;  // "文件已被损坏!" or a file error (GBK)
};

// The combination-formula window: step buttons, the variable grid
// `sggongshi`, and the current step's picture and remark.
struct CombinationView {
  std::vector<std::string> buttons;  // captions: the steps' 公式名
  std::vector<bool> enabled;         // per button
  int current = 0;
  bool calculateEnabled = false;     // 计算
  std::string grid[2][kGridRows];    // row 0: the formula; then variables and the result row
  int variableCount = 0;             // variable rows, with the result row once computed
  bool memoShown = false;
  std::string remark;
  bool pictureShown = false;
  std::string picture;               // the step's bitmap
};

// 计算 of the combination-formula window.
struct CombinationCalculation {
  bool done = false;
  std::string message;  // "输入正确的变量值!" when a value is missing or refused
  // The computation failed in the evaluator (a number that does not
  // convert, an overflow): shown in the default error box.
  std::optional<ArithmeticError> failure;
};

// A key typed on the keyboard while the keypad or the result field has the
// focus, and what it does there.
struct TypedKey {
  enum Kind {
    kNone,    // nothing on the keypad (the focused control takes it as usual)
    kType,    // the character is typed into the result field
    kKey,     // a key of the keypad is pressed
    kEquals,  // the 〓 key is pressed
  } kind = kNone;
  int key = 0;  // kKey: the key (KeypadKey)
};

// The number of remembered values of the combination-formula window.
inline constexpr int kRememberedValues = 100;

class CalculatorSession {
 public:
  // Loads the formula list and the tree from the library table "\data\工程.db",
  // which stays open. Throws paradox::Error when it is missing, unreadable
  // or its password is wrong.
  explicit CalculatorSession(std::filesystem::path appFolder);

  // The flags and names the windows share.
  struct Flags {
    bool firstShow = true;       // the window has not been shown yet
    bool libraryChoice = false;  // a formula chosen from a list or a combination opened
    bool calculated = false;     // a computation done since the last choice
    int displayState = 0;        // of the last choice
    std::string attachedFile;    // column 4 of the last choice
    std::string secondName;      // column 5 of the last choice
    std::string currentPicturePath;      // the picture shown in the data area, full path
    std::string currentCombinationName = "zh";
    std::string currentFormulaText;      // the formula 〓 last prepared or computed
  };
  Flags flags;
  Evaluator evaluator;  // its degreeMode is the program's degree mode
  Keypad keypad;        // registers and pending operation

  // The application folder and paths in it, written as the system writes
  // them ("\data\" + name, GBK): the path shown in messages and captions
  // (GBK, as it exists on this system, "/" between its parts), and the file.
  const std::filesystem::path& AppFolder() const { return appFolder_; }
  std::string FullPath(std::string_view gbkWindowsPath) const;
  std::filesystem::path FileOf(std::string_view gbkWindowsPath) const;
  // The file of a full path made by FullPath.
  std::filesystem::path FileOfFull(const std::string& gbkFullPath) const;
  std::filesystem::path DefaultPictureFile() const;  // "\DATA\Bigsky.bmp.wh"
  std::filesystem::path AboutPictureFile() const;    // "\about.bmp"
  std::filesystem::path CurrentPictureFile() const;  // the current picture's *.wh file
  // The help file "\help.hlp", then the page beside it for a desktop that
  // has no program for help files: the documents to try in order.
  std::vector<std::filesystem::path> HelpDocuments() const;
  // The help page "\help.html", shown in the program's own page window when
  // no program of the desktop takes the help; empty when it is missing.
  std::filesystem::path HelpPage() const;

  // The library.
  const FormulaList& Formulas() const { return formulas_; }
  const FormulaTree& Tree() const { return tree_; }
  paradox::Table& LibraryTable() { return table1_; }
  paradox::Table& DataTable() { return table2_; }
  void CloseDataTable();

  // The window shown: on the first show the registers are zeroed; the
  // label follows the mode (公式 on the first show); the result field, the
  // formula cell and the variable rows are emptied.
  ShowAnswer ShowWindow(KeypadMode shown, FormulaScreen& screen);
  // The window resized: degree mode on again, "请输入数字:", the formula
  // cell's caption.
  InputSide ResizeWindow(FormulaScreen& screen);

  // The mode buttons and 清除.
  InputSide SelectNumberMode();
  InputSide SelectExpressionMode(FormulaScreen& screen);
  InputSide Clear(KeypadMode shown, FormulaScreen& screen);
  // 角度 and 弧度.
  void SetDegreeMode(bool on) { evaluator.degreeMode = on; }

  // A key of the keypad (＋ － × ÷ √￣ sin ... arccot ∑, by KeypadKey): in
  // 自定义 mode its text is appended to the result field, otherwise it
  // acts on the number shown. Throws ArithmeticError.
  void PressKey(int key, KeypadMode shown, FormulaScreen& screen);
  // The 〓 key.
  EqualsAnswer PressEquals(KeypadMode shown, ResultLabel label, FormulaScreen& screen);

  // A click in the tree on the node at absolute position nodeIndex with
  // nodeText: resets the input side, finds the node's row (same name at the
  // same position) and what it shows. Then the window shows it and calls
  // CompleteChoice.
  Choice ChooseInTree(int nodeIndex, std::string_view nodeText, FormulaScreen& screen);
  // A click on a line of the index or fuzzy list, as last built.
  Choice ChooseInIndex(int line, FormulaScreen& screen);
  Choice ChooseInFuzzy(int line, FormulaScreen& screen);
  // Prepares the chosen formula and tells what the choice opens.
  ChoiceEnd CompleteChoice(FormulaScreen& screen);

  // The steps of showing a choice.
  TableOpen OpenDataTable(const std::string& name);
  PictureShow ShowDataPicture(const std::string& name, const std::string& formulaName);
  PageWindowView PageWindow() const;

  // The search lists: the index list built anew from the library table on
  // entering its tab; the fuzzy list emptied on entering its tab and built
  // on every change of the typed text. They return the lines' names.
  std::vector<std::string> BuildIndexList();
  void ClearFuzzyList() { fuzzyList_.clear(); }
  std::vector<std::string> BuildFuzzyList(std::string_view typed);
  IndexLocation LocateInIndex(std::string_view typed) const;
  const std::vector<synode>& IndexList() const { return indexList_; }
  const std::vector<synode>& FuzzyList() const { return fuzzyList_; }

  // A click on a data cell: fills the variable of the field's name (or the
  // variable row currentRow) when a formula is loaded, and tells what the
  // cell opens.
  CellAnswer ClickDataCell(const DataCell& cell, ResultLabel label, int currentRow, FormulaScreen& screen);

  // ---------------------------------------------------------------- calculation records
  // The save button's route, and its record branch: a calculation record
  // under the name and formula the rules give (a custom record in 自定义
  // mode after a computation, else by the page shown), with the formula
  // cell, the binding list of the last computation and the result field.
  SaveRoute RouteSave(KeypadMode shown, ResultLabel label) const;
  RecordSave SaveCalculationRecord(const RecordSource& source, const FormulaScreen& screen);
  // The record files, and the history, detail and collection windows' rules.
  RecordBook& Records() { return records_; }
  // While the combination-formula window is open: the 公式名 of its current
  // step, the name its saves are recorded under.
  std::optional<std::string> combinationStepName;
  // ---------------------------------------------------------------- the user's own formulas
  //
  // The save button: nothing while the result label reads "请输入数字:";
  // in 自定义 mode without a library choice, the question whether to keep
  // the expression as a custom formula (or "请填写公式！" for a blank
  // result field); otherwise a calculation record.
  SaveAnswer PressSave(KeypadMode shown, ResultLabel label, const FormulaScreen& screen) const;
  // "Yes" to the question: the entry panel's cells (the formula cell and
  // the two placeholders).
  EntryCells OpenEntryPanel(const FormulaScreen& screen) const;
  // 保存 on the entry panel: checks the name against every library row,
  // stores the current formula text as a custom formula just before the
  // row "98.00.00.00" (the list, the table and the tree stay aligned) and
  // compresses every bitmap of the DATA folder. Throws paradox::Error when
  // the table cannot be written.
  StoreAnswer StoreCustomFormula(const EntryCells& cells);
  // 删除 on the tree node with nodeText: the first deletable row of that
  // name; then, once confirmed, DeleteFormula removes the step table files
  // of its name, the row, its list entry and its node.
  DeletionTarget FindDeletion(std::string_view nodeText);
  DeletionDone DeleteFormula(const DeletionTarget& target);
  // The DATA folder, and the picture editor's rule for a chosen file name.
  std::filesystem::path DataFolder() const;
  PictureTarget ChoosePictureFile(const std::filesystem::path& chosen) const;

  // ---------------------------------------------------------------- combination formulas
  //
  // The designer and the change window edit one step table at a time: the
  // working table "zh" (PrepareDesign) or a formula's own (BeginChange).
  // Rows are 0-based; every edit is posted at once.
  StepEditing Editing() const { return editing_; }
  // The drop-down list of the grid's first column: the 公式名 of every
  // library row with a formula, in library order.
  std::vector<std::string> StepFormulaNames() const;
  // 新建组合公式: the working table (created when missing) opened and
  // emptied, the picture memory cleared; returns the drop-down list.
  std::vector<std::string> PrepareDesign();
  std::vector<Step> Steps();
  int InsertStep(int row);
  int AppendStep();
  void DeleteStep(int row);
  int MoveStepUp(int row);
  int MoveStepDown(int row);
  void SetStepField(int row, StepColumn column, std::string_view value);
  // A click on a cell: the library's formula (and picture) copied into the
  // step, and which editor opens.
  StepClick ClickStep(int row, StepColumn column);
  // The picture editor: 载入 (a bitmap's bytes), 清除 and 确定.
  void LoadStepPicture(int row, std::string_view bitmap);
  void ClearStepPicture(int row);
  void ConfirmPictureEditor();
  // The remark editor's text (文件导入 and 确定).
  void SetStepRemark(int row, std::string_view remark) { SetStepField(row, kStepRemark, remark); }
  // 保存 of the designer; then CloseDesigner.
  DesignSave SaveDesign(std::string_view name);
  void CloseDesigner();
  // 修改: the formula, the backup and the step table opened; 确定; closing
  // without 确定.
  ChangeTarget FindChange(std::string_view nodeText);
  ChangeStart BeginChange(const ChangeTarget& target);
  ChangeConfirm ConfirmChange(std::string_view newName);
  ChangeEnd CloseChange();
  // The combination-formula window on the current combination name: open
  // (throws paradox::Error when the step table cannot be read), a step
  // button, 计算 with the values typed in the variable rows 1 up, 保存,
  // 返回.
  const CombinationView& OpenCombination();
  const CombinationView& ShowCombinationStep(int index);
  CombinationCalculation CalculateCombinationStep(const std::vector<std::string>& values);
  RecordSave SaveCombinationStep();
  void CloseCombination();
  const CombinationView& Combination() const { return combination_; }
  const std::array<std::pair<std::string, std::string>, kRememberedValues>& RememberedValues() const {
    return remembered_;
  }
  // ---------------------------------------------------------------- taking data out
  // (session_dataout.cpp)
  //
  // The data table on display (Table2) as the data area's grid shows it:
  // the field names as titles, every row in table order; numeric fields give
  // numbers, pictures and binary fields empty cells. Empty when no table is
  // open. Table2 is left on its first row.
  exporting::OutTable DataAreaTable();
  // Ctrl+C and "复制" on the data area's grid: the selected cells (row,
  // field) or, without any, the current row, as clipboard text (UTF-8)
  // with the field names as titles. Empty when no table is open.
  std::string CopyDataCells(const std::vector<exporting::CellRef>& cells, int currentRow);
  // "复制结果": the result field's text (UTF-8).
  static std::string ResultText(const FormulaScreen& screen);
  // "复制计算": the whole calculation as text (UTF-8), one line each:
  // "计算公式：" and the formula cell, "输入参数：", four blanks, name, "="
  // and value for every binding of the last computation, "计算结果：" and
  // the result field. Empty when the formula cell and the result field are.
  std::string CalculationText(const FormulaScreen& screen) const;
  // A character typed while the keypad or the result field has the focus
  // (Enter is '\r'): Enter is 〓; digits and "." are typed; in 公式 mode
  // "+", "-", "*", "/" and "^" press ＋, －, ×, ÷ and x^y, except that a
  // "-" typed into an empty result field begins a negative number; in
  // 自定义 mode every printable character is typed into the expression.
  static TypedKey KeyTyped(char typed, KeypadMode shown, std::string_view resultField);

  // What the last start finished or undid of interrupted combination
  // changes (names, GBK).
  const std::vector<std::string>& RecoveredStepTables() const { return recovered_; }
  // Writes wait for the disk (on by default); tests that kill writers turn
  // it off.
  void SetSyncWrites(bool on);

 private:
  // The one place where the library table's password is registered.
  void OpenLibraryTable();
  void LoadLibrary();
  std::vector<std::string> BuildSearchList(std::vector<synode>& list, std::string_view fuzzy);
  Choice ChooseFromList(const std::vector<synode>& list, int line, FormulaScreen& screen);
  ChoiceDisplay DisplayOf(const std::string& file, const std::string& fifth, const std::string& name,
                          bool fromTree);
  static void EmptyInput(FormulaScreen& screen);

  std::filesystem::path appFolder_;
  FormulaList formulas_;
  FormulaTree tree_;
  // The engine of both tables: the library's password is registered in it.
  paradox::Engine engine_;
  paradox::Table table1_{engine_};  // the library table, kept open
  paradox::Table table2_{engine_};  // the data table on display
  std::vector<synode> indexList_, fuzzyList_;

  // The choice between ChooseIn... and CompleteChoice.
  struct PendingChoice {
    bool active = false;
    bool fromTree = false;
    std::string nodeText;  // tree: the node's text
    synode row;            // the chosen row's six columns
  } pending_;

  RecordBook records_{appFolder_, FullPath("")};
  std::filesystem::path UserFolder() const;
  void OpenStepTable(std::string_view name);
  void CloseStepTable();
  bool IsCombinationName(std::string_view name) const;
  LibraryPlace PlaceOf(int index) const;

  paradox::Table steps_{engine_};  // the step table the designer or the change window edits
  StepEditing editing_ = StepEditing::kNone;
  struct PictureMemory {
    std::vector<bool> flags;  // per library row: its picture is not put in again
    int last = -1;            // the library row whose picture was put in last
    bool replaced = false;    // 载入 since then
  } pictureMemory_;
  struct OpenChange {
    bool confirmed = false;
    std::string oldName;
  } change_;
  CombinationView combination_;
  std::vector<Step> combinationSteps_;
  TextScreen combinationScreen_;
  std::array<std::pair<std::string, std::string>, kRememberedValues> remembered_;
  std::vector<std::string> recovered_;
  bool syncWrites_ = true;

};

}  // namespace calvex
