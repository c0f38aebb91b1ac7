// The save button through the session: where it goes, and the name,
// formula and calculation a record takes from the mode, the page of the
// formula browser and its choice, on an application folder with a small
// library.
#include <gtest/gtest.h>

#include "calvex/core/session.h"
#include "calvex/testing/app_folder.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace calvex {
namespace {
namespace fs = std::filesystem;
using testing::AppFolder;
using testing::LibraryRow;
using testing::PlainScreen;
using text::G;

// Rows with no formula are headings. 重力 appears first as a heading and then as a formula, and 97
// and 98 are the headings of the custom and combination groups.
const std::vector<LibraryRow> kRows = {
    {"01.00.00.00", "动力学", "", "", "", ""},
    {"01.01.00.00", "牛顿第二定律", "F=m*a", "", "", ""},
    {"01.02.00.00", "重力", "", "", "", ""},  // a heading, and a formula of the same name further on
    {"01.03.00.00", "重力", "G=m*g", "", "", ""},
    {"97.00.00.00", "自定义公式", "", "", "", ""},
    {"98.00.00.00", "组合公式", "", "", "", ""},
};

// Every test gets a fresh application folder built from kRows, a session on it and an empty
// screen.
struct Records : ::testing::Test {
  AppFolder app{kRows};
  CalculatorSession s{app.path()};
  PlainScreen screen;

  void SetUp() override {
    // The clock is fixed so that the date in the history and the date text of the detail block can
    // be compared exactly.
    s.Records().clock = [] { return OleDate(2024, 3, 5, 9, 7, 3); };
    s.Records().syncWrites = false;
  }

  // The history and the per-record detail files are read back from the folder's temp directory
  // after each save.
  HistoryFile History() const { return ParseHistory(files::ReadFile(app.path() / "temp" / "history.txt")); }
  // Detail files are numbered by record, so the second save writes detail2; a missing file reads
  // as no blocks, so tests can show that nothing was written.
  std::vector<ReadBlock> Blocks(int n) const {
    const fs::path p = app.path() / "temp" / ("detail" + std::to_string(n) + ".txt");
    return fs::exists(p) ? ParseCalculationBlocks(files::ReadFile(p)) : std::vector<ReadBlock>{};
  }
  // A formula chosen in the tree (node i) and computed with the values.
  void ComputeFromTree(int node, const std::vector<std::string>& values) {
    // The node is chosen by its index together with its own name from the formula list. Variable
    // values go into row 1 from column 1 on, because column 0 of that row is the formula cell.
    s.ChooseInTree(node, s.Formulas().entries[static_cast<std::size_t>(node)].name, screen);
    s.CompleteChoice(screen);
    for (std::size_t k = 0; k < values.size(); ++k) screen.cells[1][k + 1] = values[k];
    // A formula from the library needs a single 〓, given here with the result label already shown.
    s.PressEquals(KeypadMode::kNumber, ResultLabel::kResult, screen);
  }
  // An expression typed in 自定义 mode, prepared and computed.
  void ComputeTyped(const std::string& expression, const std::vector<std::string>& values) {
    // A typed expression needs two presses. The first, under the enter-formula label, lays out its
    // variables in the grid; the second, once the values are in, computes.
    s.SelectExpressionMode(screen);
    screen.result = expression;
    s.PressEquals(KeypadMode::kExpression, ResultLabel::kEnterFormula, screen);
    for (std::size_t k = 0; k < values.size(); ++k) screen.cells[1][k + 1] = values[k];
    s.PressEquals(KeypadMode::kExpression, ResultLabel::kResult, screen);
  }
  // An empty node stands for nothing selected in the tree.
  RecordSource Tree(std::optional<std::string> node, KeypadMode mode = KeypadMode::kNumber) {
    RecordSource r;
    r.page = RecordSource::kTree;
    r.mode = mode;
    r.selectedNode = std::move(node);
    return r;
  }
};

// The enter-number label saves nothing in either mode. In 自定义 mode without a library choice, the
// save offers a custom formula even before a result exists; with a library choice it records.
TEST_F(Records, TheSaveButtonsRoute) {
  struct Case {
    KeypadMode mode;
    ResultLabel label;
    bool libraryChoice;
    SaveRoute route;
  };
  const Case cases[] = {
      {KeypadMode::kNumber, ResultLabel::kEnterNumber, false, SaveRoute::kNothing},
      {KeypadMode::kExpression, ResultLabel::kEnterNumber, false, SaveRoute::kNothing},
      {KeypadMode::kNumber, ResultLabel::kResult, false, SaveRoute::kRecord},
      {KeypadMode::kNumber, ResultLabel::kResult, true, SaveRoute::kRecord},
      {KeypadMode::kExpression, ResultLabel::kResult, false, SaveRoute::kOfferCustomFormula},
      {KeypadMode::kExpression, ResultLabel::kEnterFormula, false, SaveRoute::kOfferCustomFormula},
      {KeypadMode::kExpression, ResultLabel::kResult, true, SaveRoute::kRecord},
  };
  // The same session serves every case, so the library choice is set again for each one.
  for (const Case& c : cases) {
    s.flags.libraryChoice = c.libraryChoice;
    EXPECT_EQ(s.RouteSave(c.mode, c.label), c.route)
        << static_cast<int>(c.mode) << " " << static_cast<int>(c.label) << " " << c.libraryChoice;
  }
}

TEST_F(Records, AFormulaOfTheTreeIsRecordedUnderItsNode) {
  ComputeFromTree(1, {"50", "2"});
  ASSERT_EQ(screen.result, "F=100");
  // The name comes from the selected node, while the calculation block takes the formula cell, the
  // grid's bindings and the result field.
  const RecordSave a = s.SaveCalculationRecord(Tree(G("牛顿第二定律")), screen);
  EXPECT_EQ(a.outcome, RecordSave::kSaved);
  EXPECT_EQ(a.message, G("本次计算已经保存在历史查询的记录中！"));
  const HistoryFile h = History();
  ASSERT_EQ(h.records.size(), 1u);
  EXPECT_EQ(h.records[0].name, G("牛顿第二定律"));
  EXPECT_EQ(h.records[0].formula, "F=m*a");
  EXPECT_EQ(h.records[0].date, OleDate(2024, 3, 5, 9, 7, 3));
  const std::vector<ReadBlock> blocks = Blocks(1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].formula, "F=m*a");  // the formula cell
  ASSERT_EQ(blocks[0].bindings.size(), 2u);
  EXPECT_EQ(blocks[0].bindings[0].name, "m");
  EXPECT_EQ(blocks[0].bindings[0].value, "50");
  EXPECT_EQ(blocks[0].bindings[1].name, "a");
  EXPECT_EQ(blocks[0].result, "F=100");
  EXPECT_EQ(blocks[0].dateText, "2024-3-5 9:07:03");
}

// 重力 names both a heading and a formula; the record takes G=m*g, the first entry of that name that
// has a formula.
TEST_F(Records, ANodeTakesTheFirstFormulaOfItsName) {
  ComputeFromTree(3, {"10", "9.8"});
  s.SaveCalculationRecord(Tree(G("重力")), screen);
  EXPECT_EQ(History().records.at(0).formula, "G=m*g");
}

// A heading, the combination heading and an empty selection all give no record, no message, no
// history entry and no detail file.
TEST_F(Records, AHeadingOrNoSelectionRecordsNothing) {
  ComputeFromTree(1, {"50", "2"});
  for (const std::optional<std::string>& node : {std::optional<std::string>(G("动力学")),
                                                 std::optional<std::string>(G("组合公式")),
                                                 std::optional<std::string>()}) {
    const RecordSave a = s.SaveCalculationRecord(Tree(node), screen);
    EXPECT_EQ(a.outcome, RecordSave::kNothing);
    EXPECT_EQ(a.message, "");
  }
  EXPECT_TRUE(History().records.empty());
  EXPECT_TRUE(Blocks(1).empty());
}

TEST_F(Records, TheSearchListsRecordTheirChosenEntry) {
  s.BuildIndexList();
  s.BuildFuzzyList(G("重"));
  ComputeFromTree(1, {"50", "2"});
  for (RecordSource::Page page : {RecordSource::kIndex, RecordSource::kFuzzy}) {
    RecordSource none;
    none.page = page;
    EXPECT_EQ(s.SaveCalculationRecord(none, screen).outcome, RecordSave::kNothing);
    none.chosenLine = 99;
    EXPECT_EQ(s.SaveCalculationRecord(none, screen).outcome, RecordSave::kNothing);
  }
  RecordSource index;
  index.page = RecordSource::kIndex;
  index.chosenLine = 0;  // the first line with a formula: 牛顿第二定律
  s.SaveCalculationRecord(index, screen);
  RecordSource fuzzy;
  fuzzy.page = RecordSource::kFuzzy;
  fuzzy.chosenLine = 0;  // 重力 with its formula
  s.SaveCalculationRecord(fuzzy, screen);
  const HistoryFile h = History();
  ASSERT_EQ(h.records.size(), 2u);
  EXPECT_EQ(h.records[0].name, G("牛顿第二定律"));
  EXPECT_EQ(h.records[1].name, G("重力"));
  EXPECT_EQ(h.records[1].formula, "G=m*g");
  // The second record is named 重力 after its fuzzy-list entry, yet its calculation still shows
  // F=m*a from the formula cell.
  EXPECT_EQ(Blocks(2).at(0).formula, "F=m*a");  // the calculation is what the formula cell holds
}

// A page outside the tree and the lists still saves, with an empty name and formula.
TEST_F(Records, AnotherPageRecordsAnEmptyName) {
  ComputeFromTree(1, {"50", "2"});
  RecordSource help;
  help.page = RecordSource::kOther;
  EXPECT_EQ(s.SaveCalculationRecord(help, screen).outcome, RecordSave::kSaved);
  EXPECT_EQ(History().records.at(0).name, "");
  EXPECT_EQ(History().records.at(0).formula, "");
}

TEST_F(Records, ATypedExpressionIsACustomRecord) {
  // With x=3 and y=4 the result is 3*4+1 = 13, and the record takes the fixed custom name with the
  // typed expression as its formula.
  ComputeTyped("x*y+1", {"3", "4"});
  ASSERT_TRUE(s.flags.calculated);
  const RecordSave a = s.SaveCalculationRecord(Tree(std::nullopt, KeypadMode::kExpression), screen);
  EXPECT_EQ(a.outcome, RecordSave::kSaved);
  const HistoryFile h = History();
  ASSERT_EQ(h.records.size(), 1u);
  EXPECT_EQ(h.records[0].name, G("用户现场输入表达式"));
  EXPECT_EQ(h.records[0].formula, "x*y+1");
  EXPECT_EQ(Blocks(1).at(0).result, "13");
  EXPECT_EQ(Blocks(1).at(0).bindings.size(), 2u);

  // A step of the combination window is recorded under its name.
  s.combinationStepName = G("分度圆直径");
  s.flags.libraryChoice = true;
  ComputeTyped("m*z", {"2", "20"});
  s.SaveCalculationRecord(Tree(std::nullopt, KeypadMode::kExpression), screen);
  EXPECT_EQ(History().records.at(1).name, G("分度圆直径"));
  EXPECT_EQ(History().records.at(1).formula, "m*z");
}

// 自定义 selected after a formula of the tree was computed, then 清除: the
// calculated flag is off, so the record is named by the tree's node.
TEST_F(Records, ExpressionModeWithoutAComputationIsALibraryRecord) {
  ComputeFromTree(1, {"50", "2"});
  s.SelectExpressionMode(screen);
  s.Clear(KeypadMode::kExpression, screen);
  ASSERT_FALSE(s.flags.calculated);
  s.SaveCalculationRecord(Tree(G("牛顿第二定律"), KeypadMode::kExpression), screen);
  EXPECT_EQ(History().records.at(0).name, G("牛顿第二定律"));
  EXPECT_EQ(History().records.at(0).formula, "F=m*a");
  EXPECT_EQ(Blocks(1).at(0).formula, "");  // the formula cell was emptied
}

TEST_F(Records, AFullHistoryRefusesBeforeTheNameIsLookedAt) {
  // The history is filled to its limit with typed expressions, each saved under a different step
  // name.
  for (int i = 0; i < kMaxHistoryRecords; ++i) {
    s.combinationStepName = "n" + std::to_string(i);
    ComputeTyped("x", {"1"});
    ASSERT_EQ(s.SaveCalculationRecord(Tree(std::nullopt, KeypadMode::kExpression), screen).outcome,
              RecordSave::kSaved);
  }
  const RecordSave full = s.SaveCalculationRecord(Tree(std::nullopt), screen);  // would save nothing anyway
  // The last save would have recorded nothing, since no node is selected in 公式 mode, yet it
  // reports the full history; the limit is checked first.
  EXPECT_EQ(full.outcome, RecordSave::kFull);
  EXPECT_EQ(full.caption, "Zentorix");
  EXPECT_EQ(full.message, G("历史记录表已满,请删除一些过时的记录! "));
}

}  // namespace
}  // namespace calvex
