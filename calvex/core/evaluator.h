// The expression evaluator of the calculator: numbers, variable names, the
// infix operators + - * / ^, three kinds of brackets, unary signs and a fixed
// set of functions, computed by an operator-precedence machine with an
// operator stack and a value stack. Text is GBK bytes throughout.
//
// The windows reach the evaluator through FormulaScreen: the formula cell,
// the variable rows and the result field. Everything else is plain data, so
// the whole evaluator runs and is tested without a window.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calvex {

// Token codes; the code divided by ten is the precedence class.
enum TokenCode : int {
  kNumber = 1,
  kName = 2,
  kClose = 3,
  kPlus = 10,
  kMinus = 11,
  kTimes = 20,
  kDivide = 21,
  kPower = 30,
  kUnaryPlus = 40,
  kUnaryMinus = 41,
  kLn = 50,
  kExp = 51,
  kAbs = 52,
  kSqr = 53,
  kSqrt = 54,
  kSin = 60,
  kCos = 61,
  kTan = 62,
  kCot = 63,
  kArcsin = 64,
  kArccos = 65,
  kArctan = 66,
  kArccot = 67,
  kOpen = 90,
};

// One token: its code and its text (the digits of a number, a name, the
// operator, bracket or function word as written).
struct gsnode {
  int code = 0;
  std::string text;
  bool operator==(const gsnode&) const = default;
};

// Limits of one formula: the token list, the variable grid's rows.
inline constexpr std::size_t kMaxTokens = 100;
inline constexpr std::size_t kMaxVariables = 19;
// Rows of the variable grid: row 0 for the formula, 1 to 19 for variables.
inline constexpr int kGridRows = 20;

// A formula the evaluator refuses to take (too many tokens or names). The
// message is UTF-8; ScreenMessage() gives it as GBK for the result field.
class FormulaError : public std::runtime_error {
 public:
  FormulaError(const std::string& utf8, std::string gbk)
      : std::runtime_error(utf8), gbk_(std::move(gbk)) {}
  const std::string& ScreenMessage() const { return gbk_; }

 private:
  std::string gbk_;
};

// A number that passed IsNumber but does not convert, or an arithmetic
// overflow or invalid operation. Not caught by the evaluator: the action
// that ran it is abandoned and the message (UTF-8) shown in the default
// error box.
class ArithmeticError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether a typed text is an acceptable number: optional leading blanks, an
// optional sign, digits with at most one point, exponents "e"/"E" with an
// optional sign. «1e5e3» passes here and fails ToNumber.
bool IsNumber(std::string_view text);

// Converts a text that IsNumber accepted (or a number token's digits).
// Throws ArithmeticError when the text does not convert or overflows.
double ToNumber(std::string_view text);

// Splits "F=m*a" into ("F=", "m*a"); without "=" the prefix is empty.
std::pair<std::string, std::string> SplitResultPrefix(std::string_view formula);

// Turns an expression into tokens, unary signs marked. Names are read by
// GBK characters, so a trail byte equal to an operator never splits one.
// Throws FormulaError for more than kMaxTokens tokens.
std::vector<gsnode> Tokenize(std::string_view expression);

// The distinct variable names in order of first occurrence. Throws
// FormulaError for more than kMaxVariables names.
std::vector<std::string> ListNames(const std::vector<gsnode>& tokens);

// The general format with 15 significant digits: fixed notation for
// 1E-4 <= |value| < 1E15 (after rounding), scientific otherwise («1E-5»,
// «1.5E20»); "." as decimal separator.
std::string FormatNumber(double value);

// What a computation ended with.
struct Outcome {
  enum Kind {
    kValue,    // a result
    kMessage,  // an error message (GBK) that replaces the result field
    kNone,     // no result and no message (operands missing, no tokens)
  };
  Kind kind = kNone;
  double value = 0;
  std::string message;
};

// Computes a token list in which every name has been replaced by a number.
// degreeMode: trigonometric arguments in degrees and inverse results turned
// into degrees. Throws ArithmeticError on a number that does not convert,
// on overflow and on an invalid operation.
Outcome Compute(const std::vector<gsnode>& tokens, bool degreeMode);

// The screen cells the evaluator reads and writes (GBK texts). Rows 1 to
// 19 are the variable rows; column 0 holds the name, column 1 the value.
class FormulaScreen {
 public:
  virtual ~FormulaScreen() = default;
  virtual std::string FormulaCell() const = 0;
  virtual void SetFormulaCell(const std::string& text) = 0;
  virtual std::string VariableCell(int column, int row) const = 0;
  virtual void SetVariableCell(int column, int row, const std::string& text) = 0;
  virtual std::string ResultField() const = 0;
  virtual void SetResultField(const std::string& text) = 0;
};

// A name and the value text it was bound to (empty until bound).
struct Binding {
  std::string name;
  std::string value;
};

// The evaluator's state, living from one formula to the next: the token
// list, the variable-row count, the binding list (read when a calculation
// is recorded) and the degree mode.
class Evaluator {
 public:
  bool degreeMode = true;
  std::vector<gsnode> tokens;
  std::vector<Binding> bindings;
  int variableRowCount = 0;

  // Shows a formula for input: the formula cell, the result prefix in the
  // result field, the variable names in the rows ("π" prefilled).
  void PrepareFormula(FormulaScreen& screen, std::string_view formula);

  // Computes the formula in the formula cell with the values typed in the
  // variable rows; the result (or a message) goes into the result field
  // after the prefix. Throws ArithmeticError (see Compute).
  void RunFormula(FormulaScreen& screen);

  // Replaces every name token by the value typed in its row; false (and the
  // cell marked "不是有效数字!") when a value is not a number.
  bool BindVariables(FormulaScreen& screen);

  // Computes the bound token list and writes the outcome into the result
  // field (value after the prefix shown, a message in place of it).
  void Evaluate(FormulaScreen& screen);

 private:
  // Tokenizes the expression part of formula and lists its names; false
  // when the formula is refused (the message is in the result field).
  bool Load(FormulaScreen& screen, std::string_view formula, bool forRun);
};

}  // namespace calvex
