// Taking data out of the calculator through its session: the data area's
// grid as clipboard text, the result and a whole calculation as text, and
// what a key typed on the keypad does.
#include <gtest/gtest.h>

#include <set>

#include "calvex/core/keypad.h"
#include "calvex/core/keys.h"
#include "calvex/core/session.h"
#include "calvex/testing/app_folder.h"
#include "platform/text/text.h"

namespace calvex {
namespace {
using testing::AppFolder;
using testing::PlainScreen;
using text::G;

// Gear modules (GB/T 1357), the first of both series, and Newton's second law.
struct ModuleFolder : AppFolder {
  ModuleFolder()
      : AppFolder({{"01.01.00.00", "牛顿第二定律", "F=m*a", "", "", ""},
                   {"02.01.00.00", "模数", "", "齿轮模数.db", "齿轮模数系列", ""}}) {
    using F = paradox::FieldType;
    Table("data", "齿轮模数", {{"系列", F::Alpha, 8}, {"m", F::Number}, {"图", F::Graphic, 10}},
          {{std::string("第一系列"), 1.0, std::monostate{}},
           {std::string("第一系列"), 1.25, std::monostate{}},
           {std::string("第二系列"), 1.125, std::monostate{}}});
  }
};

TEST(SessionDataOut, DataAreaCopyGivesTabSeparatedTextWithFieldNames) {
  ModuleFolder app;
  CalculatorSession s(app.path());
  EXPECT_EQ(s.CopyDataCells({}, 0), "");  // no table open
  ASSERT_TRUE(s.OpenDataTable(G("齿轮模数.db")).opened);
  struct Case {
    const char* what;
    std::vector<exporting::CellRef> cells;
    int current;
    std::string tsv;
  };
  const Case cases[] = {
      {"a column", {{1, 1}, {0, 1}}, 0, "m\n1\n1.25\n"},
      {"no selection: the current row, the picture's cell empty", {}, 2, "系列\tm\t图\n第二系列\t1.125\t\n"},
      {"a ragged selection", {{0, 0}, {2, 1}}, 0, "系列\tm\n第一系列\t\n\t1.125\n"},
      {"nothing current", {}, 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(s.CopyDataCells(c.cells, c.current), c.tsv) << c.what;
  // Numbers stay numbers for a spreadsheet.
  const exporting::OutTable t = s.DataAreaTable();
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_TRUE(t.rows[1][1].number);
  EXPECT_EQ(t.rows[1][1].value, 1.25);
  EXPECT_FALSE(t.rows[1][0].number);
}

TEST(SessionDataOut, ResultAndWholeCalculationAsText) {
  ModuleFolder app;
  CalculatorSession s(app.path());
  PlainScreen screen;
  EXPECT_EQ(s.CalculationText(screen), "");
  const Choice c = s.ChooseInTree(0, G("牛顿第二定律"), screen);
  ASSERT_TRUE(c.found);
  s.CompleteChoice(screen);
  screen.cells[1][1] = "50";
  screen.cells[1][2] = "2";
  s.PressEquals(KeypadMode::kNumber, ResultLabel::kResult, screen);
  EXPECT_EQ(CalculatorSession::ResultText(screen), "F=100");
  EXPECT_EQ(s.CalculationText(screen), "计算公式：F=m*a\n输入参数：\n    m=50\n    a=2\n计算结果：F=100\n");
  // A failure message in the result field is what gets copied.
  screen.result = G("不是数字 请正确输入");
  EXPECT_EQ(CalculatorSession::ResultText(screen), "不是数字 请正确输入");
}

TEST(SessionDataOut, TypedKeysOnTheKeypad) {
  using K = TypedKey;
  struct Case {
    char typed;
    KeypadMode mode;
    const char* field;
    K::Kind kind;
    int key;
  };
  const Case cases[] = {
      {'\r', KeypadMode::kNumber, "12", K::kEquals, 0},
      {'\r', KeypadMode::kExpression, "a+b", K::kEquals, 0},
      {'7', KeypadMode::kNumber, "", K::kType, 0},
      {'.', KeypadMode::kNumber, "1", K::kType, 0},
      {'+', KeypadMode::kNumber, "12", K::kKey, kKeyPlus},
      {'-', KeypadMode::kNumber, "12", K::kKey, kKeyMinus},
      {'-', KeypadMode::kNumber, "", K::kType, 0},  // a negative number begins
      {'*', KeypadMode::kNumber, "3", K::kKey, kKeyTimes},
      {'/', KeypadMode::kNumber, "3", K::kKey, kKeyDivide},
      {'^', KeypadMode::kNumber, "3", K::kKey, kKeyPower},
      {'x', KeypadMode::kNumber, "3", K::kNone, 0},
      // 自定义: the expression is typed as it is.
      {'+', KeypadMode::kExpression, "a", K::kType, 0},
      {'(', KeypadMode::kExpression, "sin", K::kType, 0},
      {'x', KeypadMode::kExpression, "", K::kType, 0},
      {'\t', KeypadMode::kExpression, "", K::kNone, 0},
      // Before the window is first shown no mode is selected.
      {'+', KeypadMode::kNone, "3", K::kNone, 0},
  };
  for (const Case& c : cases) {
    const TypedKey k = CalculatorSession::KeyTyped(c.typed, c.mode, c.field);
    EXPECT_EQ(k.kind, c.kind) << c.typed << " " << c.field;
    EXPECT_EQ(k.key, c.key) << c.typed << " " << c.field;
  }
}

TEST(SessionDataOut, EveryCommandHasOneKeyAndNoKeyTwoCommands) {
  std::set<std::string_view> keys;
  for (const KeyBinding& b : KeyBindings()) EXPECT_TRUE(keys.insert(b.keys).second) << b.keys;
  for (KeyCommand c : {KeyCommand::Copy, KeyCommand::CopyCalculation, KeyCommand::Print, KeyCommand::Help,
                       KeyCommand::IndexBox, KeyCommand::CloseSmall})
    EXPECT_FALSE(KeyOf(c).empty());
  // The keypad's typed characters are not shortcuts of the window.
  for (int key : {kKeyPlus, kKeyMinus, kKeyTimes, kKeyDivide, kKeyPower}) EXPECT_FALSE(keys.count(TypedCharacterOf(key)));
}

}  // namespace
}  // namespace calvex
