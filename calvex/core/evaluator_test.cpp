/*
 * Unit tests for the evaluator, run against FakeScreen, a FormulaScreen whose cells are plain
 * strings, so a test can type values into rows and read the result field. RunText and Listed
 * follow the same path as the window: PrepareFormula, then values typed into the rows, then
 * RunFormula. Cases cover number parsing and conversion, tokenizing, the token and variable
 * limits, precedence and error messages, number formatting and every worked example in the sample
 * formula library.
 */
#include "calvex/core/evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/files/files.h"
#include "platform/text/csv.h"
#include "platform/text/text.h"

namespace calvex {
namespace {

using text::G;

// The formula cell, variable rows and result field of the main window, as
// plain GBK texts.
class FakeScreen : public FormulaScreen {
 public:
  std::string formula;
  // Indexed [column][row] like VariableCell, with kGridRows rows per column.
  std::string cells[2][kGridRows];
  std::string result;

  std::string FormulaCell() const override { return formula; }
  void SetFormulaCell(const std::string& t) override { formula = t; }
  std::string VariableCell(int c, int r) const override { return cells[c][r]; }
  void SetVariableCell(int c, int r, const std::string& t) override { cells[c][r] = t; }
  std::string ResultField() const override { return result; }
  void SetResultField(const std::string& t) override { result = t; }
};

// Prepares a formula (UTF-8), types the values into the listed rows in
// order, computes it and returns the result field as UTF-8.
std::string RunText(const std::string& formula, const std::vector<std::string>& values = {},
                bool degrees = true, FakeScreen* out = nullptr, Evaluator* evOut = nullptr) {
  // The optional out and evOut let a test inspect the screen and bindings afterwards; a passed
  // screen keeps cells from earlier calls.
  FakeScreen local;
  FakeScreen& s = out ? *out : local;
  Evaluator localEv;
  Evaluator& ev = evOut ? *evOut : localEv;
  ev.degreeMode = degrees;
  ev.PrepareFormula(s, G(formula));
  // Values go to rows 1, 2, ... in the order ListNames gives, i.e. first occurrence in the
  // formula.
  for (std::size_t k = 0; k < values.size(); ++k) s.cells[1][k + 1] = G(values[k]);
  ev.RunFormula(s);
  return text::GbkToUtf8(s.result);
}

std::vector<std::string> Listed(const std::string& formula) {
  FakeScreen s;
  Evaluator ev;
  ev.PrepareFormula(s, G(formula));
  std::vector<std::string> names;
  // Reads only the rows Load counted, so leftover rows are ignored.
  for (int r = 1; r <= ev.variableRowCount; ++r) names.push_back(text::GbkToUtf8(s.cells[0][r]));
  return names;
}

TEST(IsNumber, AcceptsAndRejectsAsTyped) {
  struct Case {
    const char* text;
    bool number;
  } cases[] = {
      {"12", true},     {"-3.5", true},  {" 7", true},    {"1e5", true},  {"2.5E-3", true},
      {".5", true},     {"+2", true},    {"1.", true},    {"1e5e3", true}, {"  -0", true},
      {"", false},      {" ", false},    {"   ", false},  {"+", false},   {"1e", false},
      {"1 ", false},    {"1.2.3", false}, {"3a", false},  {"1e2.5", false}, {"e5", false},
      {"--1", false},   {"1e+", false},  {". ", false},   {"1,5", false},
  };
  // " " and "1 " fail on the blank that stops the scan. "1e" and "1e+" fail because no digit
  // follows the exponent. "1e5e3" passes because digits precede the second 'e'.
  for (const Case& c : cases) EXPECT_EQ(IsNumber(c.text), c.number) << '"' << c.text << '"';
}

TEST(ToNumber, ConvertsOrThrows) {
  EXPECT_DOUBLE_EQ(ToNumber(" -3.5"), -3.5);
  EXPECT_DOUBLE_EQ(ToNumber(".5"), 0.5);
  EXPECT_DOUBLE_EQ(ToNumber("2."), 2.0);
  EXPECT_DOUBLE_EQ(ToNumber("+2.5E-3"), 0.0025);
  EXPECT_DOUBLE_EQ(ToNumber("1e-400"), 0.0);  // below the range: zero
  // Every other form IsNumber takes converts.
  struct Case {
    const char* text;
    double value;
  } forms[] = {{"1.e5", 1e5}, {".5e3", 500}, {"+.5", 0.5}, {"-0", 0}, {"00012", 12},
               {"1e-0", 1}, {"7E+2", 700}, {"  3", 3}};
  for (const Case& c : forms) {
    ASSERT_TRUE(IsNumber(c.text)) << c.text;
    EXPECT_DOUBLE_EQ(ToNumber(c.text), c.value) << c.text;
  }
  // IsNumber accepts this, but from_chars stops at the second 'e' and leaves text over.
  EXPECT_THROW(ToNumber("1e5e3"), ArithmeticError);
  // Overflow: strtod_l confirms infinity after from_chars reports out of range.
  EXPECT_THROW(ToNumber("1e400"), ArithmeticError);
  EXPECT_THROW(ToNumber("-1e999"), ArithmeticError);
  EXPECT_THROW(ToNumber(""), ArithmeticError);
  // "inf" starts with neither a digit nor a point, so it fails before from_chars.
  EXPECT_THROW(ToNumber("inf"), ArithmeticError);
}

TEST(SplitResultPrefix, AtTheFirstEqualsSign) {
  EXPECT_EQ(SplitResultPrefix("F=m*a"), (std::pair<std::string, std::string>{"F=", "m*a"}));
  EXPECT_EQ(SplitResultPrefix("m*a"), (std::pair<std::string, std::string>{"", "m*a"}));
  EXPECT_EQ(SplitResultPrefix("a=b=c"), (std::pair<std::string, std::string>{"a=", "b=c"}));
  EXPECT_EQ(SplitResultPrefix("="), (std::pair<std::string, std::string>{"=", ""}));
}

TEST(Tokenize, CodesAndTexts) {
  using V = std::vector<gsnode>;
  struct Case {
    const char* expr;
    V tokens;
  } cases[] = {
      {"2.5+x1", V{{kNumber, "2.5"}, {kPlus, "+"}, {kName, "x1"}}},
      {"1.2.3", V{{kNumber, "1.2"}, {kName, ".3"}}},
      {".5*2", V{{kName, ".5"}, {kTimes, "*"}, {kNumber, "2"}}},
      {"Pi*pI", V{{kNumber, "3.1415926535"}, {kTimes, "*"}, {kNumber, "3.1415926535"}}},
      {"pix", V{{kNumber, "3.1415926535"}, {kName, "x"}}},
      {"api", V{{kName, "api"}}},
      {"sqrt(x)", V{{kSqrt, "sqrt"}, {kOpen, "("}, {kName, "x"}, {kClose, ")"}}},
      {"sqrx", V{{kSqr, "sqr"}, {kName, "x"}}},
      {"sqr t", V{{kSqr, "sqr"}, {kName, "t"}}},
      {"sinx", V{{kSin, "sin"}, {kName, "x"}}},
      {"cost", V{{kCos, "cos"}, {kName, "t"}}},
      {"lnA", V{{kLn, "ln"}, {kName, "A"}}},
      {"LN1", V{{kLn, "LN"}, {kNumber, "1"}}},
      {"lN 1", V{{kName, "lN 1"}}},
      {"SIN", V{{kName, "SIN"}}},
      {"arccot[y]", V{{kArccot, "arccot"}, {kOpen, "["}, {kName, "y"}, {kClose, "]"}}},
      {"arc", V{{kName, "arc"}}},
      {"exp abs tan cot", V{{kExp, "exp"}, {kAbs, "abs"}, {kTan, "tan"}, {kCot, "cot"}}},
      {"arcsin arccos arctan",
       V{{kArcsin, "arcsin"}, {kArccos, "arccos"}, {kArctan, "arctan"}}},
      {"x +1", V{{kName, "x "}, {kPlus, "+"}, {kNumber, "1"}}},
      {"d 2/ 4", V{{kName, "d 2"}, {kDivide, "/"}, {kNumber, "4"}}},
      {"-3+5", V{{kUnaryMinus, "-"}, {kNumber, "3"}, {kPlus, "+"}, {kNumber, "5"}}},
      {"2--3", V{{kNumber, "2"}, {kMinus, "-"}, {kUnaryMinus, "-"}, {kNumber, "3"}}},
      {"(-a)-b", V{{kOpen, "("}, {kUnaryMinus, "-"}, {kName, "a"}, {kClose, ")"},
                   {kMinus, "-"}, {kName, "b"}}},
      {"sin-x^+2", V{{kSin, "sin"}, {kUnaryMinus, "-"}, {kName, "x"}, {kPower, "^"},
                     {kUnaryPlus, "+"}, {kNumber, "2"}}},
      {"5-", V{{kNumber, "5"}, {kMinus, "-"}}},  // the last token stays infix
      {"-", V{{kMinus, "-"}}},
      {"{a}/[b]", V{{kOpen, "{"}, {kName, "a"}, {kClose, "}"}, {kDivide, "/"},
                    {kOpen, "["}, {kName, "b"}, {kClose, "]"}}},
      {"   ", V{}},
  };
  // ".5" is a name because numbers start with a digit. Blanks stay inside names ("x ", "d 2") but
  // not after a complete function word ("sqr t"). "lN" and "SIN" are not function words. kClose
  // before '-' keeps it infix in "(-a)-b".
  for (const Case& c : cases) EXPECT_EQ(Tokenize(c.expr), c.tokens) << c.expr;
}

TEST(Tokenize, ChineseNamesAreReadByCharacters) {
  // 0xB0 0x5B is one GBK character whose second byte is "["; 0xB0 0x5E
  // ends in "^", 0xB0 0x7D in "}".
  const std::string a = "\xB0\x5B", b = "\xB0\x5E", c = "\xB0\x7D";
  // Each name is taken whole even though its second byte equals an operator; b and c run together
  // into one name because nothing separates them.
  EXPECT_EQ(Tokenize(a + "*" + b + c),
            (std::vector<gsnode>{{kName, a}, {kTimes, "*"}, {kName, b + c}}));
  FakeScreen s;
  Evaluator ev;
  ev.PrepareFormula(s, "F=" + a + "^2+" + b);
  ASSERT_EQ(ev.variableRowCount, 2);
  // Row 1 is a (first in the formula) and row 2 is b, so the result is 3^2+1 = 10 after the
  // prefix.
  s.cells[1][1] = "3";
  s.cells[1][2] = "1";
  ev.RunFormula(s);
  EXPECT_EQ(s.result, "F=10");
  // Names in Chinese, Greek letters and the character π as a plain name.
  EXPECT_EQ(Listed("σ=许用τ*系数_k+π"), (std::vector<std::string>{"许用τ", "系数_k", "π"}));
}

TEST(Tokenize, RefusesMoreThanAHundredTokens) {
  std::string hundred = "1";
  for (int k = 0; k < 49; ++k) hundred += "+1";  // 99 tokens
  // A trailing '+' makes exactly 100 tokens, which is allowed; "+1" makes 101.
  EXPECT_EQ(Tokenize(hundred + "+").size(), 100u);
  EXPECT_THROW(Tokenize(hundred + "+1"), FormulaError);
  // The trailing '+' lacks its right operand, so Compute gives no outcome, and with no prefix the
  // field stays empty.
  EXPECT_EQ(RunText(hundred + "+"), "");
  // A refused formula's message replaces the prefix "S=".
  EXPECT_EQ(RunText("S=" + hundred + "+1"), "公式太长：最多100个单元，请分成几个公式计算");
  std::string opens(101, '(');
  // 101 opening brackets are 101 tokens.
  EXPECT_THROW(Tokenize(opens), FormulaError);
}

TEST(ListNames, RefusesMoreThanNineteenVariables) {
  std::string f = "v1";
  for (int k = 2; k <= 19; ++k) f += "+v" + std::to_string(k);
  EXPECT_EQ(ListNames(Tokenize(f)).size(), 19u);
  EXPECT_THROW(ListNames(Tokenize(f + "+v20")), FormulaError);
  // Repeats of known names don't count, so 21 name tokens with 19 distinct names pass.
  EXPECT_NO_THROW(ListNames(Tokenize(f + "+v19*v1")));
  FakeScreen s;
  EXPECT_EQ(RunText("S=" + f + "+v20", {}, true, &s), "变量太多：一个公式最多19个变量");
  EXPECT_EQ(s.cells[0][1], "");  // nothing listed
  std::vector<std::string> ones(19, "1");
  // Nineteen rows of 1 add up to 19.
  EXPECT_EQ(RunText("S=" + f, ones), "S=19");
}

TEST(Evaluator, ListsVariables) {
  using N = std::vector<std::string>;
  EXPECT_EQ(Listed("x+x*y"), (N{"x", "y"}));
  // The blank belongs to the first name, so "x " and "x" are two variables.
  EXPECT_EQ(Listed("x +x"), (N{"x ", "x"}));
  EXPECT_EQ(Listed("sinx"), (N{"x"}));
  EXPECT_EQ(Listed("cost"), (N{"t"}));
  EXPECT_EQ(Listed("pi*r"), (N{"r"}));
  EXPECT_EQ(Listed("lN 1"), (N{"lN 1"}));
  EXPECT_EQ(Listed("F=m*a"), (N{"m", "a"}));
  EXPECT_EQ(Listed("2+3"), (N{}));

  FakeScreen s;
  Evaluator ev;
  ev.PrepareFormula(s, G("A=π*r"));
  EXPECT_EQ(s.formula, G("A=π*r"));
  EXPECT_EQ(s.result, "A=");
  EXPECT_EQ(s.cells[0][1], G("π"));
  // Only π gets a value when preparing; r's value cell starts empty.
  EXPECT_EQ(s.cells[1][1], "3.1415926");
  EXPECT_EQ(s.cells[0][2], "r");
  EXPECT_EQ(s.cells[1][2], "");
  s.cells[1][2] = "2";
  ev.RunFormula(s);
  EXPECT_EQ(s.cells[0][1], G("π="));  // listed for the run
  EXPECT_EQ(s.cells[0][2], "r=");
  // 3.1415926 × 2 = 6.2831852, appended to the prefix "A=".
  EXPECT_EQ(s.result, "A=6.2831852");
  ASSERT_EQ(ev.bindings.size(), 2u);
  EXPECT_EQ(ev.bindings[0].name, G("π"));
  EXPECT_EQ(ev.bindings[0].value, "3.1415926");
  EXPECT_EQ(ev.bindings[1].name, "r");
  EXPECT_EQ(ev.bindings[1].value, "2");
}

struct EvalCase {
  const char* formula;
  std::vector<std::string> values;
  bool degrees;
  const char* result;
};

TEST(Evaluator, RulesAndMessages) {
  // All three opening brackets and all three closing ones are interchangeable, so "(2+3]" closes,
  // and an unclosed bracket closes at the end. Equal precedence reduces left first, so 2^3^2 = 64.
  // In "-2^2" the sign binds tighter than ^, making the base -2. A zero base gives 0 for any
  // exponent. "2*pi" multiplies the token 3.1415926535. An error message replaces the prefix,
  // while a missing operand leaves only the prefix.
  const std::vector<EvalCase> cases = {
      // Result prefix.
      {"F=m*a", {"2", "3"}, true, "F=6"},
      {"m*a", {"2", "3"}, true, "6"},
      // Precedence, associativity, brackets.
      {"2+3*4", {}, true, "14"},
      {"(2+3)*4", {}, true, "20"},
      {"[2+3]*{4}", {}, true, "20"},
      {"(2+3]*4", {}, true, "20"},
      {"2*(3+4", {}, true, "14"},
      {"((2", {}, true, "2"},
      {"2^3^2", {}, true, "64"},
      {"8/4/2", {}, true, "1"},
      {"10-4-3", {}, true, "3"},
      {"2*3^2", {}, true, "18"},
      {"-2^2", {}, true, "幂底数 <0 错误!"},
      {"-(2^2)", {}, true, "-4"},
      {"2^-1", {}, true, "0.5"},
      {"0^0", {}, true, "0"},
      {"0^-1", {}, true, "0"},
      {"4^0.5", {}, true, "2"},
      // Unary signs.
      {"-3+5", {}, true, "2"},
      {"2*-3", {}, true, "-6"},
      {"2--3", {}, true, "5"},
      {"+4", {}, true, "4"},
      {"--3", {}, true, "3"},
      {"-sqrt 9", {}, true, "-3"},
      {"x-y", {"-1", "-2"}, true, "1"},
      // Functions in degree and radian mode.
      {"sin 30", {}, true, "0.5"},
      {"sin(30)", {}, true, "0.5"},
      {"sin(30)^2", {}, true, "0.25"},
      {"sin -30", {}, true, "-0.5"},
      {"cos 60", {}, true, "0.5"},
      {"tan 45", {}, true, "1"},
      {"cot 45", {}, true, "1"},
      {"arctan 1", {}, true, "45"},
      {"arcsin 0.5", {}, true, "30"},
      {"arccos 0.5", {}, true, "60"},
      {"arccot 1", {}, true, "45"},
      {"arccot -1", {}, true, "-45"},
      {"arccot 0", {}, true, "90"},
      {"arccot 0", {}, false, "1.5707963267949"},
      {"arccot x", {"1e-17"}, false, "1.5707963267949"},
      {"arctan 1", {}, false, "0.785398163397448"},
      {"sin(pi/2)", {}, false, "1"},
      {"cos 0", {}, false, "1"},
      {"cot 0", {}, true, "角度是90度的偶数倍错误"},
      {"cot 0", {}, false, "角度是90度的偶数倍错误"},
      // cos π / sin π is exactly -8165619676597685: a tie rounds to even.
      {"cot 180", {}, true, "-8.16561967659768E15"},
      {"tan 90", {}, true, "1.63312393531954E16"},
      {"ln 0", {}, true, "真数<=0 错误!"},
      {"ln(-1)", {}, true, "真数<=0 错误!"},
      {"sqrt(-4)", {}, true, "被开方数 <0 错误"},
      {"arcsin 2", {}, true, "arcsin(x): |X|>1错误"},
      {"arccos -1.5", {}, true, "arccos(x): |X|>1错误"},
      {"arccos -1", {}, true, "180"},
      {"sqr 3", {}, true, "9"},
      {"sqr -3", {}, true, "9"},
      {"sqrt 9", {}, true, "3"},
      {"abs -5", {}, true, "5"},
      {"LN 1", {}, true, "0"},
      {"Ln 1", {}, true, "0"},
      {"ln 1", {}, true, "0"},
      {"exp 0", {}, true, "1"},
      {"exp(1)", {}, true, "2.71828182845905"},
      {"ln sin 90", {}, true, "0"},
      // A function binds one operand; a function after a weaker one needs
      // brackets: "sin ln 5" leaves sin without an operand.
      {"sin 30+1", {}, true, "1.5"},
      {"sin ln 5", {}, true, ""},
      {"sin(ln(1))", {}, true, "0"},
      // pi.
      {"2*pi", {}, true, "6.283185307"},
      {"pi*r", {"1"}, true, "3.1415926535"},
      {"S=PI", {}, true, "S=3.1415926535"},
      // Operands side by side: the first value is shown.
      {"2x", {"5"}, true, "2"},
      {"2(3)", {}, true, "2"},
      // Repeated and blank-bearing names.
      {"x+x*y", {"2", "3"}, true, "8"},
      {"x +x", {"1", "2"}, true, "3"},
      {"sinx", {"30"}, true, "0.5"},
      // Division and power failures replace the prefix.
      {"1/0", {}, true, "除数为0 错误!"},
      {"F=1/0", {}, true, "除数为0 错误!"},
      {"F=a/b", {"1", "0"}, true, "除数为0 错误!"},
      {"F=(-8)^(1/3)", {}, true, "幂底数 <0 错误!"},
      // Operators without operands and empty formulas: the prefix only.
      {"5+", {}, true, ""},
      {"F=5+", {}, true, "F="},
      {"*3", {}, true, ""},
      {"2*/3", {}, true, ""},
      {"", {}, true, ""},
      {"F=", {}, true, "F="},
      {"()", {}, true, ""},
      {"-", {}, true, ""},
      // A closing bracket without an opening one ends without a result.
      {"F=2)+3", {}, true, "F="},
      {"(1))", {}, true, ""},
      // Typed values in every form IsNumber takes.
      {"a*b", {" 7", ".5"}, true, "3.5"},
      {"a+b", {"1e3", "2.5E-3"}, true, "1000.0025"},
      // Results around the format's switch points.
      {"1/3", {}, true, "0.333333333333333"},
      {"x/10000", {"1"}, true, "0.0001"},
      {"x/100000", {"1"}, true, "1E-5"},
  };
  for (const EvalCase& c : cases) {
    // Each case runs on a fresh screen and evaluator, so values and modes don't carry over.
    EXPECT_EQ(RunText(c.formula, c.values, c.degrees), c.result)
        << c.formula << (c.degrees ? " (degrees)" : " (radians)");
  }
}

TEST(Evaluator, RejectedValueStopsTheBinding) {
  FakeScreen s;
  Evaluator ev;
  // b's value "abc" fails, so binding stops: the result field keeps only the prefix, and row 3 is
  // never read.
  EXPECT_EQ(RunText("F=a+b+c", {"1", "abc", "x"}, true, &s, &ev), "F=");
  EXPECT_EQ(s.cells[1][1], "1");
  EXPECT_EQ(s.cells[1][2], G("abc不是有效数字!"));
  EXPECT_EQ(s.cells[1][3], "x");  // not looked at
  ASSERT_EQ(ev.bindings.size(), 2u);
  EXPECT_EQ(ev.bindings[0].value, "1");
  // b's binding was pushed before its value was checked, so it stays with an empty value.
  EXPECT_EQ(ev.bindings[1].value, "");
  // An empty value is no number either.
  EXPECT_EQ(RunText("a*2", {""}, true, &s), "");
  // The message is appended to the empty text, so it stands alone.
  EXPECT_EQ(s.cells[1][1], G("不是有效数字!"));
}

TEST(Evaluator, ConversionOverflowAndInvalidOperationsThrow) {
  EXPECT_THROW(RunText("a+1", {"1e5e3"}), ArithmeticError);
  // exp(1000), 10^400, 1e200 squared and 1e300/1e-300 all leave the double range and reach
  // Checked's infinity test.
  EXPECT_THROW(RunText("exp 1000"), ArithmeticError);
  EXPECT_THROW(RunText("10^400"), ArithmeticError);
  EXPECT_THROW(RunText("a*a", {"1e200"}), ArithmeticError);
  EXPECT_THROW(RunText("sqr a", {"1e200"}), ArithmeticError);
  EXPECT_THROW(RunText("a/b", {"1e300", "1e-300"}), ArithmeticError);
  // The overflowing value already fails in ToNumber.
  EXPECT_THROW(RunText("a", {"1e999"}), ArithmeticError);
  try {
    RunText("F=a", {"1e5e3"});
    FAIL();
  } catch (const ArithmeticError& e) {
    // The conversion message quotes the typed text.
    EXPECT_NE(std::string(e.what()).find("1e5e3"), std::string::npos);
  }
  // Below the range is not an error.
  EXPECT_EQ(RunText("exp(-1000)"), "0");
}

TEST(Evaluator, ComputeOnTokenListsOfAnyShape) {
  // Unbound names and empty number texts, as other callers may hand over.
  EXPECT_EQ(Compute(Tokenize("x+1"), true).kind, Outcome::kNone);
  Outcome empty = Compute({{kNumber, ""}}, true);
  EXPECT_EQ(empty.kind, Outcome::kMessage);
  EXPECT_EQ(empty.message, G("空数字串错误"));
  // Code 77 lies between 10 and 99, so it is stacked; at the end it is reduced with no value,
  // giving no outcome.
  EXPECT_EQ(Compute({{77, "?"}}, true).kind, Outcome::kNone);
  std::vector<gsnode> many(101, gsnode{kNumber, "1"});
  // 101 tokens exceed kMaxTokens and come back as the too-long message, not as a throw.
  EXPECT_EQ(Compute(many, true).kind, Outcome::kMessage);
  // Operator and value stacks at their fullest: 50 brackets deep.
  std::string deep = std::string(49, '(') + "1" + std::string(49, ')');
  // 49 + 1 + 49 = 99 tokens, within the limit.
  Outcome o = Compute(Tokenize(deep), true);
  ASSERT_EQ(o.kind, Outcome::kValue);
  EXPECT_EQ(o.value, 1);
}

TEST(FormatNumber, FifteenDigitsAndTheSwitchPoints) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {100, "100"},
      {1234.5, "1234.5"},
      {0.5, "0.5"},
      {0.001, "0.001"},
      {-0.001, "-0.001"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1E-5"},
      {0.000099999, "9.9999E-5"},
      {-0.00001, "-1E-5"},
      {0.00009999999999999999, "0.0001"},  // rounds up into fixed notation
      {123456789012345.0, "123456789012345"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {9999999999999999.0, "1E16"},
      {1.5e20, "1.5E20"},
      {-1.5e20, "-1.5E20"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456.7890123456789, "123456.789012346"},
      {1e-300, "1E-300"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {4.9406564584124654e-324, "4.94065645841247E-324"},
  };
  // 0.00009999999999999999 rounds at 15 digits to 1.00000000000000e-04, so E = -3 and the fixed
  // "0.0001" results. 9999999999999999 rounds to 1e16 and switches to "1E16". 123456.7890123456789
  // keeps the 15 digits "123456789012346" with E = 6, giving "123456.789012346". -0.0 equals 0 and
  // prints "0".
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.v), c.text) << c.v;
}

// Every formula of the sample library computes its worked example to the
// text recorded beside it.
TEST(Evaluator, SampleLibraryExamples) {
  // Columns used: 0 for the failure message, 2 the formula, 4 the worked example as name=value
  // pairs separated by ';', and 5 the expected result field in UTF-8.
  auto rows = text::ParseCsv(files::ReadFile(std::string(CALVEX_SAMPLE_DIR) + "/formulas.csv"));
  ASSERT_GT(rows.size(), 80u);
  int checked = 0;
  // The first row is skipped, as is any row with an empty formula column.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const text::CsvRecord& row = rows[r];
    ASSERT_GE(row.size(), 6u);
    if (row[2].empty()) continue;
    std::map<std::string, std::string> example;
    std::string_view ex = row[4];
    while (!ex.empty()) {
      std::size_t semi = ex.find(';');
      std::string_view pair = ex.substr(0, semi);
      std::size_t eq = pair.find('=');
      // Names and values are converted to GBK to match the screen cells.
      example[G(pair.substr(0, eq))] = G(pair.substr(eq + 1));
      ex = semi == std::string_view::npos ? std::string_view() : ex.substr(semi + 1);
    }
    FakeScreen s;
    Evaluator ev;
    ev.PrepareFormula(s, G(row[2]));
    // Every listed name must have exactly one example value, looked up by the name in its row.
    ASSERT_EQ(static_cast<std::size_t>(ev.variableRowCount), example.size()) << row[2];
    for (int k = 1; k <= ev.variableRowCount; ++k) {
      ASSERT_TRUE(example.count(s.cells[0][k])) << row[2];
      s.cells[1][k] = example[s.cells[0][k]];
    }
    ev.RunFormula(s);
    EXPECT_EQ(text::GbkToUtf8(s.result), row[5]) << row[0] << " " << row[2];
    ++checked;
  }
  EXPECT_GE(checked, 264);
}

}  // namespace
}  // namespace calvex
