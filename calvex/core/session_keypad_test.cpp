// The keypad through the session: key sequences in both modes, the three
// cases of 〓, 清除 and the mode buttons, on an application folder with a
// library of one formula. Expected texts are written out; each one follows
// from the key sequence by hand.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "calvex/core/session.h"
#include "calvex/testing/app_folder.h"
#include "platform/text/text.h"

namespace calvex {
namespace {
using testing::AppFolder;
using testing::PlainScreen;
using text::G;

std::string U(const std::string& gbk) { return text::GbkToUtf8(gbk); }

// The keypad's side of the main window as the session's answers leave it:
// the mode buttons, the result label, the result field and whether it is
// read-only, the tab shown.
struct KeypadWindow {
  CalculatorSession session;
  PlainScreen screen;
  KeypadMode mode = KeypadMode::kNone;
  ResultLabel label = ResultLabel::kOther;
  bool readOnly = false;
  bool treeTab = false;

  explicit KeypadWindow(const AppFolder& app) : session(app.path()) { Show(); }

  void Apply(const InputSide& side) {
    if (side.mode) mode = *side.mode;
    if (side.label) label = *side.label;
    if (side.resultReadOnly) readOnly = *side.resultReadOnly;
    treeTab = treeTab || side.treeTab;
  }
  void Show() {
    const ShowAnswer shown = session.ShowWindow(mode, screen);
    if (shown.first) Apply(session.SelectNumberMode());
    Apply(shown.side);
  }
  void Equals() {
    const EqualsAnswer a = session.PressEquals(mode, label, screen);
    Apply(a.side);
    if (a.failure) throw *a.failure;
  }
  // Presses a key by its caption (UTF-8); false when there is no such key.
  bool Press(const std::string& caption) {
    static const std::map<std::string, int> keys = {
        {"＋", kKeyPlus},     {"－", kKeyMinus},    {"×", kKeyTimes},     {"÷", kKeyDivide},
        {"√￣", kKeySqrt},    {"sin", kKeySin},     {"cos", kKeyCos},     {"tan", kKeyTan},
        {"ln", kKeyLn},       {"exp", kKeyExp},     {"x^y", kKeyPower},   {"∑", kKeySum},
        {"arcsin", kKeyArcsin}, {"arccos", kKeyArccos}, {"arctan", kKeyArctan}, {"arccot", kKeyArccot}};
    if (caption == "〓") {
      Equals();
    } else if (caption == "清除") {
      Apply(session.Clear(mode, screen));
    } else if (auto k = keys.find(caption); k != keys.end()) {
      session.PressKey(k->second, mode, screen);
    } else {
      return false;
    }
    return true;
  }
  // Plays a sequence: a key caption presses the key, "_" empties the result
  // field, anything else is typed into it. Returns the result field (UTF-8)
  // after every key.
  std::vector<std::string> Play(const std::string& sequence) {
    std::vector<std::string> shown;
    std::istringstream in(sequence);
    for (std::string token; in >> token;) {
      if (Press(token))
        shown.push_back(U(screen.result));
      else
        screen.result = token == "_" ? std::string() : G(token);
    }
    return shown;
  }
  void Select(KeypadMode m) {
    if (m == KeypadMode::kNumber) Apply(session.SelectNumberMode());
    if (m == KeypadMode::kExpression) Apply(session.SelectExpressionMode(screen));
  }
};

std::vector<testing::LibraryRow> OneFormula() { return {{"01.01.00.00", "牛顿第二定律", "F=m*a", "", "", ""}}; }

class KeypadSession : public ::testing::Test {
 protected:
  AppFolder app{OneFormula()};
  KeypadWindow w{app};
};

// 公式 mode, right after start: the result field after each key. Every
// expected text is the hand-worked result of its sequence.
TEST_F(KeypadSession, NumberModeSequences) {
  struct Case {
    const char* name;
    bool radians;
    const char* sequence;
    std::vector<std::string> shown;
  };
  const std::string notNumber = "不是数字 请正确输入";
  const Case cases[] = {
      {"add, then repeat doubles", false, "12 ＋ 30 〓 〓", {"", "42", "84"}},  // 12+30; 42+42
      {"subtract, then repeat", false, "12 － 30 〓 〓", {"", "-18", "30"}},     // 12-30; 12-(-18)
      {"multiply", false, "2.5 × 4 〓", {"", "10"}},
      {"divide by zero", false, "7 ÷ 0 〓", {"", "除数为0错!"}},
      {"negative base", false, "-8 x^y 2 〓", {"", "幂底数必需>=0!请重新输入"}},
      {"zero to the zero", false, "0 x^y 0 〓", {"", "1"}},
      {"power", false, "2 x^y 10 〓", {"", "1024"}},                            // 2^10
      {"sine of 30 degrees", false, "30 sin", {"0.5"}},
      {"cosine of 60 degrees", false, "60 cos", {"0.5"}},
      {"arctan in degrees", false, "1 arctan", {"45"}},
      // arctan 1 = π/4 = 0.78539816339744830..., 15 significant digits.
      {"arctan in radians", true, "1 arctan", {"0.785398163397448"}},
      {"arcsin in degrees", false, "0.5 arcsin", {"30"}},
      {"arccos in degrees", false, "0 arccos", {"90"}},
      {"arccot in degrees", false, "1 arccot", {"45"}},
      {"arccot of zero", false, "0 arccot", {"数据绝对值=0错"}},
      {"arcsin beyond one", false, "2 arcsin", {"数据绝对值>1错"}},
      {"arccos beyond one", false, "-1.5 arccos", {"数据绝对值>1错"}},
      {"square root", false, "16 √￣", {"4"}},
      {"square root of a negative", false, "-4 √￣", {"负数不能开平方，清重新输入数据!"}},
      {"ln", false, "1 ln", {"0"}},
      {"ln of zero", false, "0 ln", {"真值必需>0 !请重新输入"}},
      {"exp", false, "0 exp", {"1"}},
      {"sum after start", false, "5 ∑ 3 ∑", {"5", "8"}},                       // 0+5; 5+3
      {"not a number", false, "abc ＋", {notNumber}},
      {"not a number for a function", false, "abc sin", {notNumber}},
      {"empty field", false, "_ ∑", {notNumber}},
      {"not a number at 〓", false, "3 ＋ x 〓", {"", notNumber}},
      {"〓 without a pending operation", false, "9 〓", {"9"}},
      {"〓 after a function does nothing", false, "30 sin 〓", {"0.5", "0.5"}},
      {"sine in radians", true, "0 sin", {"0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeypadWindow k(app);  // a session right after start
    if (c.radians) k.session.SetDegreeMode(false);
    EXPECT_EQ(k.session.evaluator.degreeMode, !c.radians);
    EXPECT_EQ(k.mode, KeypadMode::kNumber);
    EXPECT_EQ(k.label, ResultLabel::kEnterNumber);
    EXPECT_EQ(k.Play(c.sequence), c.shown);
  }
}

TEST_F(KeypadSession, FailuresKeepRegistersAndClearKeepsThePendingOperation) {
  w.Play("12 ＋ 30 〓");
  EXPECT_EQ(w.session.keypad.lastResult, 42.0);
  w.Play("abc ∑");
  EXPECT_EQ(w.session.keypad.lastResult, 42.0);
  w.Press("清除");
  EXPECT_EQ(w.session.keypad.lastResult, 0.0);
  EXPECT_EQ(w.session.keypad.firstOperand, 0.0);
  EXPECT_EQ(w.session.keypad.pending, int(kKeyPlus));
  EXPECT_EQ(w.screen.result, "");
  EXPECT_EQ(w.label, ResultLabel::kEnterNumber);
  // The pending ＋ still completes, from a first operand of 0.
  EXPECT_EQ(w.Play("5 〓"), std::vector<std::string>{"5"});
}

TEST_F(KeypadSession, ClearEmptiesTheInputAndTheFlagsAndLabelsByTheMode) {
  w.session.flags.calculated = true;
  w.session.flags.libraryChoice = true;
  w.screen.cells[1][0] = "F=m*a";
  w.screen.cells[0][3] = "x";
  w.screen.cells[1][3] = "7";
  w.readOnly = true;
  w.Press("清除");
  EXPECT_FALSE(w.session.flags.calculated);
  EXPECT_FALSE(w.session.flags.libraryChoice);
  EXPECT_EQ(w.screen.FormulaCell(), "");
  EXPECT_EQ(w.screen.cells[0][3], "");
  EXPECT_EQ(w.screen.cells[1][3], "");
  EXPECT_FALSE(w.readOnly);
  w.Select(KeypadMode::kExpression);
  w.Press("清除");
  EXPECT_EQ(w.label, ResultLabel::kEnterFormula);
}

// 自定义 mode: the keys write their symbols.
TEST_F(KeypadSession, ExpressionModeKeysAppend) {
  const std::pair<const char*, const char*> cases[] = {
      {"sin ＋ ln", "sin(+ln("},
      {"－ × ÷ x^y", "-*/^("},
      {"√￣ cos tan exp", "sqrt(cos(tan(exp("},
      {"arcsin arccos arctan arccot", "arcsin(arccos(arctan(arccot("},
      {"∑", ""},  // the sum key writes nothing
  };
  for (const auto& [keys, typed] : cases) {
    SCOPED_TRACE(keys);
    w.Select(KeypadMode::kExpression);
    EXPECT_EQ(w.label, ResultLabel::kEnterFormula);
    w.Play(keys);
    EXPECT_EQ(w.screen.result, typed);
  }
}

TEST_F(KeypadSession, TypedExpressionNeedsTwoPresses) {
  w.Select(KeypadMode::kExpression);
  w.screen.result = "a+b";
  w.Press("〓");
  EXPECT_EQ(w.label, ResultLabel::kResult);
  EXPECT_EQ(w.screen.FormulaCell(), "a+b");
  EXPECT_EQ(w.screen.cells[0][1], "a");
  EXPECT_EQ(w.screen.cells[0][2], "b");
  EXPECT_TRUE(w.readOnly);
  EXPECT_EQ(w.mode, KeypadMode::kExpression);
  EXPECT_EQ(w.session.flags.currentFormulaText, "a+b");
  w.screen.cells[1][1] = "1";
  w.screen.cells[1][2] = "2";
  w.Press("〓");
  EXPECT_EQ(w.screen.result, "3");
  EXPECT_TRUE(w.session.flags.calculated);
  // Without variables the first press only clears the field.
  w.Select(KeypadMode::kExpression);
  w.screen.result = "2+3";
  EXPECT_EQ(w.Play("〓 〓"), (std::vector<std::string>{"", "5"}));
}

TEST_F(KeypadSession, LibraryFormulaNeedsOnePress) {
  const Choice c = w.session.ChooseInTree(0, G("牛顿第二定律"), w.screen);
  ASSERT_TRUE(c.found);
  w.Apply(c.side);
  w.session.CompleteChoice(w.screen);
  EXPECT_EQ(w.label, ResultLabel::kResult);
  EXPECT_EQ(w.mode, KeypadMode::kNumber);
  w.screen.cells[1][1] = "50";
  w.screen.cells[1][2] = "2";
  w.Press("〓");
  EXPECT_EQ(w.screen.result, "F=100");  // 50 × 2
  EXPECT_EQ(w.session.flags.currentFormulaText, "F=m*a");
  EXPECT_TRUE(w.session.flags.calculated);
  EXPECT_TRUE(w.readOnly);
  // 自定义 empties everything and leaves the library choice.
  w.session.flags.libraryChoice = true;
  w.Select(KeypadMode::kExpression);
  EXPECT_EQ(w.screen.result, "");
  EXPECT_EQ(w.screen.FormulaCell(), "");
  EXPECT_EQ(w.screen.cells[0][1], "");
  EXPECT_FALSE(w.session.flags.libraryChoice);
  EXPECT_FALSE(w.readOnly);
  EXPECT_TRUE(w.treeTab);
  // 公式 keeps the field and the grid.
  w.screen.result = "x";
  w.Select(KeypadMode::kNumber);
  EXPECT_EQ(w.screen.result, "x");
  EXPECT_EQ(w.label, ResultLabel::kEnterNumber);
}

// A computation that fails with the platform's error leaves the result
// field editable and the error to the caller.
TEST_F(KeypadSession, ArithmeticErrorsReachTheCaller) {
  w.Select(KeypadMode::kExpression);
  w.screen.result = "exp x";
  w.Press("〓");
  EXPECT_TRUE(w.readOnly);
  w.screen.cells[1][1] = "1000";
  EXPECT_THROW(w.Press("〓"), ArithmeticError);
  EXPECT_FALSE(w.readOnly);
  EXPECT_TRUE(w.session.flags.calculated);
  // In number mode the registers stay as they were.
  w.Select(KeypadMode::kNumber);
  w.Play("0 x^y");
  w.screen.result = "-1";
  EXPECT_THROW(w.Press("〓"), ArithmeticError);
  EXPECT_EQ(w.session.keypad.lastResult, 0.0);
}

TEST_F(KeypadSession, ShowingTheWindow) {
  EXPECT_FALSE(w.session.flags.firstShow);
  w.session.keypad.lastResult = 3;
  w.screen.result = "12";
  w.screen.cells[1][0] = "F=m*a";
  w.screen.cells[1][3] = "7";
  w.Show();  // a later show keeps the registers
  EXPECT_EQ(w.session.keypad.lastResult, 3.0);
  EXPECT_EQ(w.screen.result, "");
  EXPECT_EQ(w.screen.FormulaCell(), "");
  EXPECT_EQ(w.screen.cells[1][3], "");
  EXPECT_EQ(w.label, ResultLabel::kEnterNumber);
  w.Select(KeypadMode::kExpression);
  w.Show();
  EXPECT_EQ(w.label, ResultLabel::kEnterFormula);
  // The first show zeroes the registers and selects 公式 whatever was shown.
  CalculatorSession fresh(app.path());
  EXPECT_TRUE(fresh.flags.firstShow);
  fresh.keypad.lastResult = 3;
  const ShowAnswer first = fresh.ShowWindow(KeypadMode::kExpression, w.screen);
  EXPECT_TRUE(first.first);
  EXPECT_EQ(first.side.label, ResultLabel::kEnterNumber);
  EXPECT_EQ(fresh.keypad.lastResult, 0.0);
  EXPECT_FALSE(fresh.flags.firstShow);
}

TEST_F(KeypadSession, ResizeSelectsDegreesAgain) {
  w.session.SetDegreeMode(false);
  w.label = ResultLabel::kResult;
  w.screen.cells[0][0] = "x";
  w.Apply(w.session.ResizeWindow(w.screen));
  EXPECT_TRUE(w.session.evaluator.degreeMode);
  EXPECT_EQ(w.label, ResultLabel::kEnterNumber);
  EXPECT_EQ(w.screen.cells[0][0], G("计算公式:"));
}

TEST(ResultLabel, TextsAndBack) {
  EXPECT_EQ(ResultLabelText(ResultLabel::kEnterNumber), G("请输入数字:"));
  EXPECT_EQ(ResultLabelText(ResultLabel::kEnterFormula), G("请输入公式:"));
  EXPECT_EQ(ResultLabelText(ResultLabel::kResult), G("计算结果:"));
  for (ResultLabel l : {ResultLabel::kEnterNumber, ResultLabel::kEnterFormula, ResultLabel::kResult})
    EXPECT_EQ(ResultLabelOf(ResultLabelText(l)), l);
  EXPECT_EQ(ResultLabelOf(G("计算结果")), ResultLabel::kOther);
  EXPECT_EQ(ResultLabelOf(""), ResultLabel::kOther);
}

}  // namespace
}  // namespace calvex
