// The user's own formulas on the session with fixture application folders:
// the save button's choice, storing a typed expression before the
// combination root with the list, the table and the tree aligned (also
// after the library is opened again), the name and picture rules, the
// refresh of the compressed pictures, deleting formulas with their step
// table files, and the picture editor's DATA-folder rule.
#include "calvex/authoring/custom.h"

#include <gtest/gtest.h>

#include "calvex/core/session.h"
#include "calvex/core/wh_picture.h"
#include "calvex/testing/app_folder.h"
#include "calvex/testing/library_checks.h"
#include "platform/files/files.h"
#include "platform/paradox/paradox.h"
#include "platform/text/text.h"

namespace calvex {
namespace {
namespace fs = std::filesystem;
using testing::AppFolder;
using testing::CustomFolder;
using testing::LibraryRow;
using testing::PlainScreen;
using text::G;

// Turns GBK into UTF-8 so expectations are written as UTF-8 literals and failure messages print
// readably.
std::string U(const std::string& gbk) { return text::GbkToUtf8(gbk); }

// The application's "\data" folder, resolved with files::Resolve, against which DataFolder() and
// the picture files are checked.
fs::path DataDir(const fs::path& app) { return files::Resolve(app, "\\data"); }

// Types an expression in 自定义 mode, lists its variables, gives them the
// values and computes it, as the keypad does; then presses 保 存 and
// answers Yes: the entry panel's cells.
EntryCells TypeAndAskToStore(CalculatorSession& s, PlainScreen& screen, const std::string& expression,
                             const std::vector<std::string>& values = {}) {
  // The first 〓, under the enter-formula label, prepares the variable cells. SetVariableCell fills
  // row 1 from column 1 onward. The second 〓, under the result label, computes. The save press
  // must then ask to store a custom formula, or the helper fails the caller's test early.
  s.SelectExpressionMode(screen);
  screen.result = expression;
  s.PressEquals(KeypadMode::kExpression, ResultLabel::kEnterFormula, screen);
  for (std::size_t i = 0; i < values.size(); ++i) screen.SetVariableCell(1, static_cast<int>(i) + 1, values[i]);
  s.PressEquals(KeypadMode::kExpression, ResultLabel::kResult, screen);
  const SaveAnswer save = s.PressSave(KeypadMode::kExpression, ResultLabel::kResult, screen);
  EXPECT_EQ(save.action, SaveAction::kAskCustom) << U(screen.result);
  return s.OpenEntryPanel(screen);
}

// When no picture is given, the panel's placeholder stays, and storing it gives the default
// picture file name.
EntryCells Named(EntryCells cells, const std::string& utf8Name, std::optional<std::string> picture = {}) {
  cells.name = G(utf8Name);
  if (picture) cells.picture = G(*picture);
  return cells;
}

using testing::ExpectAligned;
using testing::LibraryTableRows;

// Gives the row's position in the session's formula list by its GBK name, or -1 when it is absent;
// callers use -1 to show a row was refused or deleted.
int IndexOf(const CalculatorSession& s, const std::string& utf8Name) {
  const auto& list = s.Formulas().entries;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].name == G(utf8Name)) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------- the save button

TEST(CustomSave, WhatTheSaveButtonDoes) {
  // Each case is a keypad mode, the result label, whether a library choice is active, the result
  // field's text, and the expected action and message.
  struct Case {
    const char* what;
    KeypadMode mode;
    ResultLabel label;
    bool libraryChoice;
    const char* result;
    SaveAction action;
    const char* text;
  };
  // Before any calculation, under the enter-number label, the button does nothing in either mode.
  // A result of only blanks asks for a formula. A step of a combination and any library formula
  // save the record even when the result is blank, so only the expression mode asks about a custom
  // formula.
  const Case cases[] = {
      {"no calculation yet, 自定义", KeypadMode::kExpression, ResultLabel::kEnterNumber, false, "5",
       SaveAction::kNothing, ""},
      {"no calculation yet, 公式", KeypadMode::kNumber, ResultLabel::kEnterNumber, false, "5", SaveAction::kNothing,
       ""},
      {"computed expression", KeypadMode::kExpression, ResultLabel::kResult, false, "5", SaveAction::kAskCustom,
       "您要将这个计算公式保存在公式列表中吗？ "},
      {"typed, not yet listed", KeypadMode::kExpression, ResultLabel::kEnterFormula, false, "a+b",
       SaveAction::kAskCustom, "您要将这个计算公式保存在公式列表中吗？ "},
      {"blank result field", KeypadMode::kExpression, ResultLabel::kResult, false, " \t ", SaveAction::kMessage,
       "请填写公式！"},
      {"a step of a combination", KeypadMode::kExpression, ResultLabel::kResult, true, "5",
       SaveAction::kSaveRecord, ""},
      {"a library formula", KeypadMode::kNumber, ResultLabel::kResult, false, "5", SaveAction::kSaveRecord, ""},
      {"a library formula, blank result", KeypadMode::kNumber, ResultLabel::kResult, false, "",
       SaveAction::kSaveRecord, ""},
  };
  AppFolder app(testing::CustomLibrary());
  CalculatorSession s(app.path());
  // One session serves every case, so libraryChoice is set again each time rather than left from
  // the case before.
  for (const Case& c : cases) {
    PlainScreen screen;
    screen.result = c.result;
    s.flags.libraryChoice = c.libraryChoice;
    const SaveAnswer a = s.PressSave(c.mode, c.label, screen);
    EXPECT_EQ(a.action, c.action) << c.what;
    EXPECT_EQ(U(a.text), c.text) << c.what;
    if (a.action == SaveAction::kAskCustom) {
      EXPECT_EQ(a.caption, "Zentorix");
    }
  }
}

// With values 1, 2 and 3, a*b+c computes to 5. The panel's expression cell is the formula cell,
// and the name and picture cells hold the placeholders.
TEST(CustomSave, TheEntryPanelTakesTheFormulaCellAndThePlaceholders) {
  AppFolder app(testing::CustomLibrary());
  CalculatorSession s(app.path());
  PlainScreen screen;
  const EntryCells cells = TypeAndAskToStore(s, screen, "a*b+c", {"1", "2", "3"});
  EXPECT_EQ(screen.result, "5");
  EXPECT_EQ(cells.expression, screen.FormulaCell());
  EXPECT_EQ(cells.expression, "a*b+c");
  EXPECT_EQ(U(cells.name), "必填！填写在公式列表中显示的名称");
  EXPECT_EQ(U(cells.picture), "*.bmp文件");
}

// ---------------------------------------------------------------- storing

TEST(CustomStore, TwoFormulasGoBeforeTheCombinationRootInTheOrderStored) {
  // In this fixture the combination root is list index 5, and the custom root is tree node 3 with
  // one custom formula, node 4.
  CustomFolder app;
  CalculatorSession s(app.path());
  PlainScreen screen;
  const int root = IndexOf(s, "组合公式");
  ASSERT_EQ(root, 5);

  // Each store goes just before the root. The first takes 5, the second 6, and the root ends at 7,
  // so the order stored is kept.
  const StoreAnswer first = s.StoreCustomFormula(Named(TypeAndAskToStore(s, screen, "m*g*h", {"2", "9.8", "3"}), "势能"));
  ASSERT_EQ(first.outcome, StoreOutcome::kStored);
  const StoreAnswer second = s.StoreCustomFormula(Named(TypeAndAskToStore(s, screen, "F*s", {"2", "3"}), "功"));
  ASSERT_EQ(second.outcome, StoreOutcome::kStored);

  EXPECT_EQ(first.index, 5);
  EXPECT_EQ(second.index, 6);
  EXPECT_EQ(IndexOf(s, "组合公式"), 7);
  const auto rows = LibraryTableRows(app.path());
  // Table columns: 0 is the number, 1 the name, 2 the formula, 3 the picture file; 4 and 5 stay
  // empty.
  for (int i : {5, 6}) {
    EXPECT_EQ(rows[i][0], "97.01.00.00");
    EXPECT_EQ(rows[i][3], "Bigsky.bmp");  // the placeholder kept
    EXPECT_EQ(rows[i][4], "");
    EXPECT_EQ(rows[i][5], "");  // no Flag
  }
  EXPECT_EQ(U(rows[5][1]), "势能");
  EXPECT_EQ(rows[5][2], "m*g*h");
  EXPECT_EQ(U(rows[6][1]), "功");
  EXPECT_EQ(rows[6][2], "F*s");

  // Last children of the custom root, after the custom formula already there.
  const int customRoot = s.Tree().customRoot;
  EXPECT_EQ(customRoot, 3);
  // New nodes are appended as last children. childPosition counts from 0 among the custom root's
  // children, and the formula already there holds 0.
  EXPECT_EQ(s.Tree().nodes[customRoot].children, (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(first.parent, customRoot);
  EXPECT_EQ(first.childPosition, 1);
  EXPECT_EQ(second.parent, customRoot);
  EXPECT_EQ(second.childPosition, 2);
  EXPECT_EQ(U(second.name), "功");
  EXPECT_EQ(s.Tree().combinationRoot, 7);
  ExpectAligned(s, app.path());
}

// The stored formula is the one the 〓 key last prepared or computed, not
// what the panel's expression cell shows.
TEST(CustomStore, StoresTheCurrentFormulaText) {
  CustomFolder app;
  CalculatorSession s(app.path());
  PlainScreen screen;
  EntryCells cells = Named(TypeAndAskToStore(s, screen, "x*y", {"2", "3"}), "乘积");
  // Only whether the expression cell is blank matters (see AnEmptyExpressionCellStoresNothing);
  // its text is never what is stored.
  cells.expression = "edited in the panel";
  ASSERT_EQ(s.StoreCustomFormula(cells).outcome, StoreOutcome::kStored);
  EXPECT_EQ(s.Formulas().entries[IndexOf(s, "乘积")].formula, "x*y");
}

TEST(CustomStore, ANameUsedByAnyLibraryRowIsRefused) {
  // Each library row gets a fresh folder, because a formula stored in one case would change the
  // library the next case sees.
  for (const LibraryRow& row : testing::CustomLibrary()) {
    CustomFolder app;
    CalculatorSession s(app.path());
    PlainScreen screen;
    const auto before = LibraryTableRows(app.path());
    // Every existing name, roots included, is refused with the panel left open. Table and list
    // keep their size.
    const StoreAnswer a = s.StoreCustomFormula(Named(TypeAndAskToStore(s, screen, "a+b", {"1", "2"}), row.name));
    EXPECT_EQ(a.outcome, StoreOutcome::kNameUsed) << row.name;
    EXPECT_EQ(U(a.message), "该公式名已经存在!");
    EXPECT_TRUE(a.PanelStays());
    EXPECT_EQ(LibraryTableRows(app.path()), before) << row.name;
    EXPECT_EQ(s.Formulas().entries.size(), before.size());
  }
}

TEST(CustomStore, AnEmptyNameIsRefusedAndTheUnchangedPlaceholderIsAName) {
  CustomFolder app;
  CalculatorSession s(app.path());
  PlainScreen screen;
  const EntryCells cells = TypeAndAskToStore(s, screen, "a+b", {"1", "2"});
  // Empty and blank-only names are refused and the panel stays. The untouched placeholder passes
  // as a real name, so storing the same cells twice finds the name already used.
  for (const char* name : {"", "   "}) {
    const StoreAnswer a = s.StoreCustomFormula(Named(cells, name));
    EXPECT_EQ(a.outcome, StoreOutcome::kNameEmpty) << '"' << name << '"';
    EXPECT_EQ(U(a.message), "请填写公式名!");
    EXPECT_TRUE(a.PanelStays());
  }
  EXPECT_EQ(s.StoreCustomFormula(cells).outcome, StoreOutcome::kStored);
  EXPECT_GE(IndexOf(s, "必填！填写在公式列表中显示的名称"), 0);
  // Now the placeholder is a name in the library like any other.
  EXPECT_EQ(s.StoreCustomFormula(cells).outcome, StoreOutcome::kNameUsed);
}

TEST(CustomStore, ThePictureCell) {
  struct Case {
    std::string cell, stored;
  };
  // The placeholder becomes the default file name. An empty cell stays empty. Other text, even a
  // doubled ".bmp", is stored as typed.
  const Case cases[] = {{"*.bmp文件", "Bigsky.bmp"}, {"", ""}, {"齿轮.bmp", "齿轮.bmp"}, {"图.bmp.bmp", "图.bmp.bmp"}};
  CustomFolder app;
  CalculatorSession s(app.path());
  PlainScreen screen;
  int k = 0;
  for (const Case& c : cases) {
    // Each case stores under its own name, 图像1, 图像2 and so on, so the name check never refuses it.
    const std::string name = "图像" + std::to_string(++k);
    const StoreAnswer a = s.StoreCustomFormula(Named(TypeAndAskToStore(s, screen, "a+b", {"1", "2"}), name, c.cell));
    ASSERT_EQ(a.outcome, StoreOutcome::kStored) << c.cell;
    EXPECT_EQ(U(s.Formulas().entries[a.index].file), c.stored) << c.cell;
  }
  EXPECT_EQ(PictureOfCell(G("*.bmp文件 ")), G("*.bmp文件 "));  // only the placeholder itself
  ExpectAligned(s, app.path());
}

// A blank expression cell gives kNoExpression and closes the panel, unlike the name refusals. The
// table and list are left as they were.
TEST(CustomStore, AnEmptyExpressionCellStoresNothing) {
  CustomFolder app;
  CalculatorSession s(app.path());
  PlainScreen screen;
  EntryCells cells = Named(TypeAndAskToStore(s, screen, "a+b", {"1", "2"}), "空式");
  const auto before = LibraryTableRows(app.path());
  for (const char* expression : {"", "  "}) {
    cells.expression = expression;
    const StoreAnswer a = s.StoreCustomFormula(cells);
    EXPECT_EQ(a.outcome, StoreOutcome::kNoExpression);
    EXPECT_FALSE(a.PanelStays());
  }
  EXPECT_EQ(LibraryTableRows(app.path()), before);
  EXPECT_EQ(IndexOf(s, "空式"), -1);
}

// Without the root row InsertBeforeCombinationRoot finds nowhere to insert. The store reports
// kNoInsertPoint, and the table and the session's list still agree.
TEST(CustomStore, ALibraryWithoutTheCombinationRootTakesNoFormula) {
  std::vector<LibraryRow> rows = testing::CustomLibrary();
  std::erase_if(rows, [](const LibraryRow& r) { return r.number == "98.00.00.00"; });
  CustomFolder app(rows);
  CalculatorSession s(app.path());
  PlainScreen screen;
  const auto before = LibraryTableRows(app.path());
  const StoreAnswer a = s.StoreCustomFormula(Named(TypeAndAskToStore(s, screen, "a+b", {"1", "2"}), "无处"));
  EXPECT_EQ(a.outcome, StoreOutcome::kNoInsertPoint);
  EXPECT_EQ(LibraryTableRows(app.path()), before);
  ExpectAligned(s, app.path());
}

// The name column holds 60 bytes: a longer name is cut on a whole
// character, and the cut name is what the library check compares.
TEST(CustomStore, ALongNameIsCutOnAWholeCharacter) {
  // In GBK each of these characters takes 2 bytes; in UTF-8 it takes 3. Thirty-one 轴 are 62 bytes;
  // 30 fit the 60-byte column, hence substr(0, 30*3) in UTF-8. "a" and 30 齿 are 61 bytes: "a" and
  // 29 characters end at 59, and the 30th would end at 61, so 59 bytes are kept.
  std::string thirtyOne, ascii = "a";
  for (int i = 0; i < 31; ++i) thirtyOne += "轴";
  for (int i = 0; i < 30; ++i) ascii += "齿";
  CustomFolder app;
  CalculatorSession s(app.path());
  PlainScreen screen;
  const EntryCells cells = TypeAndAskToStore(s, screen, "a+b", {"1", "2"});
  const StoreAnswer a = s.StoreCustomFormula(Named(cells, thirtyOne));
  ASSERT_EQ(a.outcome, StoreOutcome::kStored);
  EXPECT_EQ(a.name, G(thirtyOne.substr(0, 30 * 3)));
  const StoreAnswer b = s.StoreCustomFormula(Named(cells, ascii));
  ASSERT_EQ(b.outcome, StoreOutcome::kStored);
  EXPECT_EQ(b.name.size(), 59u);  // "a" and 29 characters, not half of the 30th
  EXPECT_EQ(b.name, G(ascii.substr(0, 1 + 29 * 3)));
  // The same long name again is the name already stored.
  EXPECT_EQ(s.StoreCustomFormula(Named(cells, thirtyOne + "再长一些")).outcome, StoreOutcome::kNameUsed);
  ExpectAligned(s, app.path());
}

// "轴轴" at width 3 keeps one 轴, because the second would end at byte 4. "轴" at width 1 keeps
// nothing, and empty input stays empty.
TEST(CustomStore, CutToWidth) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string cut;
  };
  const Case cases[] = {{"abc", 5, "abc"}, {"abc", 2, "ab"}, {"a轴b", 2, "a"}, {"a轴b", 3, "a轴"},
                        {"轴轴", 3, "轴"}, {"轴", 1, ""},       {"", 4, ""}};
  for (const Case& c : cases) EXPECT_EQ(CutToWidth(G(c.text), c.width), G(c.cut)) << c.text << " " << c.width;
  // A lone lead byte at the end counts one byte.
  EXPECT_EQ(CutToWidth("ab\x81", 3), "ab\x81");
}

// ---------------------------------------------------------------- the compressed pictures

TEST(CustomPictures, StoringCompressesEveryBitmapOfTheDataFolder) {
  // The fixture gets a stale old.bmp.wh to be replaced, a bitmap in a sub-folder that must not be
  // visited, and a directory named folder.bmp that must be skipped as not a regular file.
  CustomFolder app;
  const fs::path data = DataDir(app.path());
  app.File("data/old.bmp", testing::BitmapFile(8, 8, 0x102030));
  app.File("data/old.bmp.wh", "stale");
  app.File("data/sub/inner.bmp", testing::BitmapFile(4, 4));
  fs::create_directories(data / "folder.bmp");
  CalculatorSession s(app.path());
  PlainScreen screen;
  const StoreAnswer a = s.StoreCustomFormula(Named(TypeAndAskToStore(s, screen, "a+b", {"1", "2"}), "有图", "齿轮.bmp"));
  ASSERT_EQ(a.outcome, StoreOutcome::kStored);
  EXPECT_EQ(a.pictureFailure, "");
  // Reading each .wh must give back the bitmap's exact bytes. The upper-case PLATE.BMP shows the
  // extension test ignores case.
  for (const char* name : {"齿轮.bmp", "PLATE.BMP", "old.bmp"}) {
    const fs::path wh = data / (std::string(name) + ".wh");
    ASSERT_TRUE(fs::exists(wh)) << name;
    EXPECT_EQ(ReadWhFile(wh), files::ReadFile(data / name)) << name;
  }
  EXPECT_FALSE(fs::exists(data / "sub" / "inner.bmp.wh"));
  EXPECT_FALSE(fs::exists(data / "folder.bmp.wh"));
  // No ".tmp~" leftover of an atomic write may remain in DATA.
  for (const auto& e : fs::directory_iterator(data))
    EXPECT_EQ(e.path().string().find(".tmp~"), std::string::npos) << e.path();
  // The tree shows the picture from its compressed copy.
  const Choice chosen = s.ChooseInTree(a.index, G("有图"), screen);
  ASSERT_TRUE(chosen.found);
  ASSERT_TRUE(chosen.rowPicture.has_value());
  EXPECT_EQ(chosen.rowPicture->file, data / "齿轮.bmp.wh");
}

// A bitmap whose compressed copy cannot be written is reported; the
// others are written and the formula is stored.
TEST(CustomPictures, ACopyThatCannotBeWrittenIsReported) {
  // A directory where blocked.bmp.wh would go makes that one copy fail. The formula is still
  // stored, and the failure text names the file.
  CustomFolder app;
  const fs::path data = DataDir(app.path());
  app.File("data/blocked.bmp", testing::BitmapFile(4, 4));
  app.File("data/blocked.bmp.wh/keep", "a folder where the copy would go");
  CalculatorSession s(app.path());
  PlainScreen screen;
  const StoreAnswer a = s.StoreCustomFormula(Named(TypeAndAskToStore(s, screen, "a+b", {"1", "2"}), "照存"));
  ASSERT_EQ(a.outcome, StoreOutcome::kStored);
  EXPECT_NE(a.pictureFailure.find("blocked.bmp"), std::string::npos) << a.pictureFailure;
  EXPECT_TRUE(fs::exists(data / "PLATE.BMP.wh"));
  // A second refresh rewrites the two other bitmaps, fails the blocked one again, and leaves no
  // temporary behind.
  const PictureRefresh r = RefreshCompressedPictures(data);
  EXPECT_EQ(r.written, 2);
  EXPECT_EQ(r.failures.size(), 1u);
  EXPECT_FALSE(fs::exists(data / "blocked.bmp.wh.tmp~"));
  ExpectAligned(s, app.path());
}

// ---------------------------------------------------------------- deleting

TEST(CustomDelete, DeletableNumbers) {
  const std::pair<const char*, bool> cases[] = {
      {"97.00.00.00", false}, {"97.01.00.00", true},  {"97.02.03.00", true}, {"98.00.00.00", false},
      {"98.02.00.00", false}, {"98.01.00.00", true},  {"98.03.00.00", true}, {"98.03.01.00", true},
      {"01.01.00.00", false}, {"99.00.00.00", false}, {"", false},           {"9", false}};
  for (const auto& [number, deletable] : cases) EXPECT_EQ(IsDeletableNumber(number), deletable) << number;
}

// Library formulas, roots and unknown names all get the same refusal. A found name reports its
// list index and the confirmation caption and text.
TEST(CustomDelete, OnlyCustomAndCombinationFormulasAreFound) {
  const std::pair<const char*, bool> cases[] = {
      {"力学", false},         {"牛顿第二定律", false}, {"自定义公式", false}, {"我的动能", true},
      {"组合公式", false},     {"标准组合", true},      {"新建组合公式", false}, {"轴组合", true},
      {"不存在的公式", false},
  };
  CustomFolder app;
  CalculatorSession s(app.path());
  for (const auto& [name, found] : cases) {
    const DeletionTarget t = s.FindDeletion(G(name));
    EXPECT_EQ(t.found, found) << name;
    if (found) {
      EXPECT_EQ(t.index, IndexOf(s, name));
      EXPECT_EQ(U(t.confirmCaption), "确认信息");
      EXPECT_EQ(U(t.confirmText), "真的要删除当前记录吗?");
    } else {
      EXPECT_EQ(U(t.refusal), "此公式不能被删除!") << name;
    }
  }
}

// A library formula and a custom formula of the same name: the custom one
// is deleted.
TEST(CustomDelete, TheFirstDeletableRowOfTheNameIsDeleted) {
  std::vector<LibraryRow> rows = testing::CustomLibrary();
  // The custom row placed at 5 shares its name with the library formula at 1. The search skips row
  // 1 as not deletable and deletes 5, so the library formula keeps index 1.
  rows.insert(rows.begin() + 5, {"97.01.00.00", "牛顿第二定律", "F=m*a", "", "", ""});
  CustomFolder app(rows);
  CalculatorSession s(app.path());
  const DeletionTarget t = s.FindDeletion(G("牛顿第二定律"));
  ASSERT_TRUE(t.found);
  EXPECT_EQ(t.index, 5);
  s.DeleteFormula(t);
  EXPECT_EQ(IndexOf(s, "牛顿第二定律"), 1);
  ExpectAligned(s, app.path());
}

// Deleting 我的动能 at index 4 moves 和, stored after it at 5, up to 4. The custom root's children
// become only node 4. No step files are involved, since it is a custom formula.
TEST(CustomDelete, ACustomFormulaLeavesTheOtherFormulasAligned) {
  CustomFolder app;
  CalculatorSession s(app.path());
  PlainScreen screen;
  ASSERT_EQ(s.StoreCustomFormula(Named(TypeAndAskToStore(s, screen, "a+b", {"1", "2"}), "和")).outcome,
            StoreOutcome::kStored);
  const DeletionTarget t = s.FindDeletion(G("我的动能"));
  ASSERT_TRUE(t.found);
  const DeletionDone d = s.DeleteFormula(t);
  EXPECT_EQ(d.index, 4);
  EXPECT_FALSE(d.hadChildren);
  EXPECT_FALSE(d.stepFilesRefused);
  EXPECT_EQ(IndexOf(s, "我的动能"), -1);
  EXPECT_EQ(IndexOf(s, "和"), 4);
  EXPECT_EQ(s.Tree().nodes[s.Tree().customRoot].children, (std::vector<int>{4}));
  ExpectAligned(s, app.path());
  // The session's open table follows: a tree choice finds the moved row.
  EXPECT_TRUE(s.ChooseInTree(4, G("和"), screen).found);
}

// Both step files exist beforehand and go with the row, while the working table zh and its memo
// file stay. For 标准组合, index 6 is its list position once 轴组合 has gone.
TEST(CustomDelete, ACombinationFormulaTakesItsStepTableFilesAlong) {
  CustomFolder app;
  const fs::path user = files::Resolve(app.path(), "\\user");
  ASSERT_TRUE(fs::exists(files::Resolve(user, "轴组合.db")));
  ASSERT_TRUE(fs::exists(files::Resolve(user, "轴组合.MB")));
  CalculatorSession s(app.path());
  const DeletionDone d = s.DeleteFormula(s.FindDeletion(G("轴组合")));
  EXPECT_FALSE(d.stepFilesRefused);
  EXPECT_FALSE(fs::exists(files::Resolve(user, "轴组合.db")));
  EXPECT_FALSE(fs::exists(files::Resolve(user, "轴组合.MB")));
  EXPECT_TRUE(fs::exists(files::Resolve(user, "zh.db")));
  EXPECT_TRUE(fs::exists(files::Resolve(user, "zh.MB")));
  EXPECT_EQ(IndexOf(s, "轴组合"), -1);
  ExpectAligned(s, app.path());
  // Deleting a combination whose step table is missing deletes its row.
  const DeletionDone again = s.DeleteFormula(s.FindDeletion(G("标准组合")));
  EXPECT_EQ(again.index, 6);
  ExpectAligned(s, app.path());
}

// A name from the library that would lead out of the user folder forms
// no path: nothing outside is touched, the row goes all the same.
TEST(CustomDelete, ANameThatLeavesTheUserFolderFormsNoPath) {
  std::vector<LibraryRow> rows = testing::CustomLibrary();
  // These rows have separators or ".." in their names and a sixth column of "T". The file
  // user/sub/轴组合.db sits where one of them would lead if it formed a path.
  for (const char* name : {"..\\data\\工程", "../data/工程", "sub/轴组合", ".."})
    rows.push_back({"98.03.00.00", name, "", "", "", "T"});
  CustomFolder app(rows);
  app.File("user/sub/轴组合.db", "x");
  const fs::path library = files::Resolve(app.path(), "\\data\\" + text::GbkToUtf8(LibraryTableName()));
  CalculatorSession s(app.path());
  // Each deletion reports the step files refused yet still removes the row. The library table and
  // the sub-folder file are left in place.
  for (const char* name : {"..\\data\\工程", "../data/工程", "sub/轴组合", ".."}) {
    const DeletionTarget t = s.FindDeletion(G(name));
    ASSERT_TRUE(t.found) << name;
    const DeletionDone d = s.DeleteFormula(t);
    EXPECT_TRUE(d.stepFilesRefused) << name;
    EXPECT_EQ(IndexOf(s, name), -1) << name;
  }
  EXPECT_TRUE(fs::exists(library));
  EXPECT_TRUE(fs::exists(app.path() / "user" / "sub" / "轴组合.db"));
  ExpectAligned(s, app.path());
}

// The .MB is found under its lower-case spelling. A second call removes nothing, a table with only
// its .db counts one, and every name that could leave the folder is refused.
TEST(CustomDelete, RemoveStepTableFiles) {
  CustomFolder app;
  app.File("user/Lower.db", "x").File("user/Lower.mb", "y");
  EXPECT_EQ(RemoveStepTableFiles(app.path(), "Lower").removed, 2);  // ".MB" found as ".mb"
  EXPECT_FALSE(fs::exists(app.path() / "user" / "Lower.mb"));
  EXPECT_EQ(RemoveStepTableFiles(app.path(), "Lower").removed, 0);
  app.File("user/OnlyDb.db", "x");
  EXPECT_EQ(RemoveStepTableFiles(app.path(), "OnlyDb").removed, 1);
  for (const char* unsafe : {"", "a/b", "a\\b", ".."}) EXPECT_TRUE(RemoveStepTableFiles(app.path(), unsafe).refused);
}

// ---------------------------------------------------------------- the picture editor's folder

TEST(CustomPictureEditor, OnlyTheDataFolderTakesThePicture) {
  // A symlink to DATA, and "html/../data", count as the DATA folder because they are compared as
  // paths of the system. The application folder, another folder and a sub-folder of DATA do not.
  CustomFolder app;
  CalculatorSession s(app.path());
  const fs::path data = s.DataFolder();
  ASSERT_EQ(data, DataDir(app.path()));
  fs::create_directory_symlink(data, app.path() / "link");
  struct Case {
    fs::path chosen;
    bool in;
    std::string cell;
  };
  const Case cases[] = {
      {data / "图", true, "图.bmp"},
      {data / "图.bmp", true, "图.bmp.bmp"},
      {app.path() / "html" / ".." / "data" / "x", true, "x.bmp"},
      {app.path() / "link" / "y", true, "y.bmp"},
      {app.path() / "html" / "x", false, ""},
      {app.path() / "x", false, ""},
      {data / "sub" / "x", false, ""},
  };
  for (const Case& c : cases) {
    const PictureTarget t = s.ChoosePictureFile(c.chosen);
    EXPECT_EQ(t.inDataFolder, c.in) << c.chosen;
    if (!c.in) continue;
    EXPECT_EQ(U(t.cell), c.cell) << c.chosen;
    // The file keeps the chosen folder's own spelling, link or ".." included, and its file name in
    // UTF-8 equals the cell.
    EXPECT_EQ(t.file.parent_path(), c.chosen.parent_path());
    EXPECT_EQ(t.file.filename().string(), c.cell);
  }
}

}  // namespace
}  // namespace calvex
