/*
 * Tokenizes a GBK formula, binds its variable names to values typed on a FormulaScreen, computes
 * the tokens with an operator-precedence machine and formats the result. Evaluator::RunFormula
 * drives the path: Load splits off the result prefix and calls Tokenize and ListNames,
 * BindVariables overwrites each name token with the typed number text, and Evaluate hands the
 * tokens to Compute and writes the Outcome back. The token list is the state these steps share.
 * Domain errors come back as GBK messages, while failed conversions, overflow and NaN throw
 * ArithmeticError.
 */
#include "calvex/core/evaluator.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "platform/text/text.h"

namespace calvex {
namespace {

// π as the long double the angle conversions use.
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// GBK texts shown in the screen cells, converted once.
struct Messages {
  std::string divideByZero = text::G("除数为0 错误!");
  std::string negativeBase = text::G("幂底数 <0 错误!");
  std::string lnDomain = text::G("真数<=0 错误!");
  std::string sqrtDomain = text::G("被开方数 <0 错误");
  std::string tanPole = text::G("角度是90度的奇数倍错误");
  std::string cotPole = text::G("角度是90度的偶数倍错误");
  std::string arcsinDomain = text::G("arcsin(x): |X|>1错误");
  std::string arccosDomain = text::G("arccos(x): |X|>1错误");
  std::string emptyNumber = text::G("空数字串错误");
  std::string notANumber = text::G("不是有效数字!");
  std::string pi = text::G("π");
  std::string tooManyTokens = text::G("公式太长：最多100个单元，请分成几个公式计算");
  std::string tooManyNames = text::G("变量太多：一个公式最多19个变量");
};

const Messages& Msg() {
  static const Messages m;
  return m;
}

bool IsOperatorChar(unsigned char c) {
  switch (c) {
    case '+': case '-': case '*': case '/': case '^':
    case '(': case '[': case '{': case ')': case ']': case '}':
      return true;
    default:
      return false;
  }
}

int OperatorCode(unsigned char c) {
  switch (c) {
    case '+': return kPlus;
    case '-': return kMinus;
    case '*': return kTimes;
    case '/': return kDivide;
    case '^': return kPower;
    case '(': case '[': case '{': return kOpen;
    default: return kClose;
  }
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The function word a growing word matches at its current length, or 0.
int FunctionAt(std::string_view word) {
  // Only lengths 2, 3 and 6 can match. Tokenize calls this after each added character, so a word
  // ends at the shortest prefix that spells a function: "sinx" stops at "sin". "ln" matches in
  // three spellings only, so "lN" stays part of a name.
  switch (word.size()) {
    case 2:
      if (word == "ln" || word == "LN" || word == "Ln") return kLn;
      return 0;
    case 3:
      if (word == "exp") return kExp;
      if (word == "abs") return kAbs;
      if (word == "sqr") return kSqr;
      if (word == "sin") return kSin;
      if (word == "cos") return kCos;
      if (word == "tan") return kTan;
      if (word == "cot") return kCot;
      return 0;
    case 6:
      if (word == "arcsin") return kArcsin;
      if (word == "arccos") return kArccos;
      if (word == "arctan") return kArctan;
      if (word == "arccot") return kArccot;
      return 0;
    default:
      return 0;
  }
}

[[noreturn]] void ThrowConversion(std::string_view s) {
  throw ArithmeticError("“" + text::GbkToUtf8(s) + "”不是有效的浮点数");
}

// A value that left the range of 64-bit floating point.
double Checked(double r) {
  // Underflow to zero or a subnormal passes; only NaN and infinity throw, e.g. exp(1000) overflows
  // to infinity.
  if (std::isnan(r)) throw ArithmeticError("无效的浮点运算");
  if (std::isinf(r)) throw ArithmeticError("浮点运算溢出：结果超出数值范围");
  return r;
}

double ToRadians(double x, bool degreeMode) {
  return degreeMode ? static_cast<double>(static_cast<long double>(x) * kPi / 180.0L) : x;
}

double ToDegrees(double r, bool degreeMode) {
  return degreeMode ? static_cast<double>(static_cast<long double>(r) * 180.0L / kPi) : r;
}

Outcome Message(const std::string& m) {
  Outcome o;
  o.kind = Outcome::kMessage;
  o.message = m;
  return o;
}

// Applies an infix operator; an empty optional result means a message.
bool ApplyInfix(int op, double a, double b, double& r, std::string& message) {
  switch (op) {
    case kPlus: r = a + b; break;
    case kMinus: r = a - b; break;
    case kTimes: r = a * b; break;
    case kDivide:
      if (b == 0) { message = Msg().divideByZero; return false; }
      r = a / b;
      break;
    case kPower:
      if (a < 0) { message = Msg().negativeBase; return false; }
      // A zero base yields 0 for any exponent, so 0^0 and 0^-1 are both 0. A negative base is
      // refused even for an integer exponent.
      r = a > 0 ? std::pow(a, b) : 0.0;
      break;
    default:
      // An unknown code reports false with an empty message, which Compute turns into an outcome
      // with no result.
      r = 0;
      return false;
  }
  r = Checked(r);
  return true;
}

bool ApplyFunction(int op, double x, bool deg, double& r, std::string& message) {
  switch (op) {
    case kUnaryPlus: r = x; break;
    case kUnaryMinus: r = -x; break;
    case kLn:
      if (x <= 0) { message = Msg().lnDomain; return false; }
      r = std::log(x);
      break;
    case kExp: r = std::exp(x); break;
    case kAbs: r = std::fabs(x); break;
    case kSqr: r = x * x; break;
    case kSqrt:
      if (x < 0) { message = Msg().sqrtDomain; return false; }
      r = std::sqrt(x);
      break;
    case kSin: r = std::sin(ToRadians(x, deg)); break;
    case kCos: r = std::cos(ToRadians(x, deg)); break;
    case kTan: {
      double a = ToRadians(x, deg);
      double c = std::cos(a);
      // The pole test is an exact comparison. In degree mode cos(90·π/180) is a tiny nonzero
      // value, so tan 90 yields about 1.633E16 rather than the message.
      if (c == 0) { message = Msg().tanPole; return false; }
      r = std::sin(a) / c;
      break;
    }
    case kCot: {
      double a = ToRadians(x, deg);
      double s = std::sin(a);
      // sin(0) is exactly 0, so cot 0 gives the message; at 180 degrees sin is tiny but nonzero
      // and the result is a huge negative number.
      if (s == 0) { message = Msg().cotPole; return false; }
      r = std::cos(a) / s;
      break;
    }
    case kArcsin:
      if (x < -1 || x > 1) { message = Msg().arcsinDomain; return false; }
      r = ToDegrees(std::asin(x), deg);
      break;
    case kArccos:
      if (x < -1 || x > 1) { message = Msg().arccosDomain; return false; }
      r = ToDegrees(std::acos(x), deg);
      break;
    case kArctan: r = ToDegrees(std::atan(x), deg); break;
    case kArccot:
      // |x| ≤ 1e-16 counts as zero and gives π/2 (90 in degree mode). Otherwise atan(1/x) is used,
      // so negative arguments give negative angles: arccot -1 → -45.
      r = (x >= -1e-16 && x <= 1e-16) ? static_cast<double>(kPi / 2) : std::atan(1 / x);
      r = ToDegrees(r, deg);
      break;
    default:
      r = 0;
      return false;
  }
  r = Checked(r);
  return true;
}

}  // namespace

bool IsNumber(std::string_view s) {
  const std::size_t n = s.size();
  if (n == 0) return false;
  // Leading blanks are skipped but never past the last character. For " ", p stays on a blank,
  // which then stops the loop and fails.
  std::size_t p = 0;
  while (s[p] == ' ' && p + 1 < n) ++p;
  if (s[p] == '+' || s[p] == '-') ++p;
  bool goOn = true, pointAllowed = true, digitSeen = false;
  while (p < n && goOn) {
    unsigned char c = s[p];
    if (IsDigit(c)) {
      ++p;
      digitSeen = true;
    } else if (c == ' ') {
      // A blank after the number also ends the scan with failure, so trailing blanks are refused.
      goOn = false;
    } else if (c == '.' && pointAllowed) {
      ++p;
      pointAllowed = false;
    } else if ((c == 'e' || c == 'E') && digitSeen) {
      ++p;
      pointAllowed = false;
      digitSeen = false;
      if (p < n && (s[p] == '+' || s[p] == '-')) ++p;
    } else {
      goOn = false;
    }
  }
  return goOn && digitSeen;
}

double ToNumber(std::string_view s) {
  std::size_t p = 0;
  while (p < s.size() && s[p] == ' ') ++p;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  // from_chars takes no sign and no leading blank; it is independent of the
  // process locale, which the window toolkit sets from the environment.
  if (p >= s.size() || !(IsDigit(s[p]) || s[p] == '.')) ThrowConversion(s);
  const char* first = s.data() + p;
  const char* last = s.data() + s.size();
  double v = 0;
  auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
  // The whole remainder must convert: for "1e5e3", from_chars stops at the second 'e' and this
  // throws.
  if (end != last) ThrowConversion(s);
  if (ec == std::errc::result_out_of_range) {
    // Either too large or too small; the C library tells which, in the C
    // locale so that "." is the point.
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string copy(first, last);
    v = strtod_l(copy.c_str(), nullptr, c);
    // Underflow is kept: "1e-400" comes back as 0 and is returned.
    if (std::isinf(v)) throw ArithmeticError("“" + text::GbkToUtf8(s) + "”超出浮点数范围");
  } else if (ec != std::errc()) {
    ThrowConversion(s);
  }
  return negative ? -v : v;
}

// Splits at the first '=', keeping it in the prefix, so "a=b=c" gives ("a=", "b=c").
std::pair<std::string, std::string> SplitResultPrefix(std::string_view formula) {
  std::size_t eq = formula.find('=');
  if (eq == std::string_view::npos) return {std::string(), std::string(formula)};
  return {std::string(formula.substr(0, eq + 1)), std::string(formula.substr(eq + 1))};
}

std::vector<gsnode> Tokenize(std::string_view e) {
  std::vector<gsnode> tokens;
  auto add = [&](int code, std::string_view t) {
    // The limit is checked before each push, so a list of exactly 100 tokens is accepted and the
    // 101st token throws.
    if (tokens.size() >= kMaxTokens)
      throw FormulaError("公式太长：最多100个单元", Msg().tooManyTokens);
    tokens.push_back(gsnode{code, std::string(t)});
  };
  const std::size_t n = e.size();
  std::size_t p = 0;
  while (p < n) {
    const unsigned char c = e[p];
    if (c == ' ') {
      ++p;
    } else if (IsDigit(c)) {
      // A number starts with a digit and takes at most one point. "1.2.3" gives 1.2 followed by
      // the name ".3", and ".5" becomes a name.
      std::size_t q = p + 1;
      bool point = false;
      while (q < n) {
        if (IsDigit(e[q])) {
          ++q;
        } else if (e[q] == '.' && !point) {
          point = true;
          ++q;
        } else {
          break;
        }
      }
      add(kNumber, e.substr(p, q - p));
      p = q;
    } else if ((c == 'p' || c == 'P') && p + 1 < n && (e[p + 1] == 'i' || e[p + 1] == 'I')) {
      // This applies only at the start of a token. Inside a word such as "api" the letters stay
      // part of the name, while "pix" gives this number and then the name "x".
      add(kNumber, "3.1415926535");
      p += 2;
    } else if (IsOperatorChar(c)) {
      add(OperatorCode(c), e.substr(p, 1));
      ++p;
    } else {
      // A word: up to the next operator character, walking GBK characters
      // so that a trail byte is never taken for an operator; it ends early
      // at the first function word it spells.
      std::size_t q = p;
      int function = 0;
      // Blanks are not operator characters, so a word runs on across them: "x +1" gives the name
      // "x ", and "lN 1" is one name.
      while (q < n && !IsOperatorChar(static_cast<unsigned char>(e[q]))) {
        q += text::CharLengthAt(e, q);
        function = FunctionAt(e.substr(p, q - p));
        // "sqr" followed directly by 't' becomes sqrt; with a blank between, "sqr t" gives sqr and
        // then the name "t".
        if (function == kSqr && q < n && e[q] == 't') {
          function = kSqrt;
          ++q;
        }
        if (function) break;
      }
      add(function ? function : kName, e.substr(p, q - p));
      p = q;
    }
  }
  // A sign at the start or after an operator, bracket, function or sign is
  // unary; the last token is left as it is.
  for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
    int& code = tokens[k].code;
    // Codes of 10 and above are operators, kOpen, functions and unary signs; numbers, names and
    // kClose are below 10. Adding 30 turns kPlus 10 into kUnaryPlus 40 and kMinus 11 into
    // kUnaryMinus 41. In "2--3" the second '-' follows kMinus and becomes unary.
    if ((code == kPlus || code == kMinus) && (k == 0 || tokens[k - 1].code >= 10)) code += 30;
  }
  return tokens;
}

std::vector<std::string> ListNames(const std::vector<gsnode>& tokens) {
  std::vector<std::string> names;
  for (const gsnode& t : tokens) {
    if (t.code != kName) continue;
    bool seen = false;
    for (const std::string& n : names) {
      if (n == t.text) {
        seen = true;
        break;
      }
    }
    if (seen) continue;
    // A linear search keeps first-occurrence order. Repeats never reach this check, so only the
    // 20th distinct name throws.
    if (names.size() >= kMaxVariables)
      throw FormulaError("变量太多：一个公式最多19个变量", Msg().tooManyNames);
    names.push_back(t.text);
  }
  return names;
}

std::string FormatNumber(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  if (v == 0) return "0";
  // d.dddddddddddddde±x: the value rounded to 15 significant digits.
  char buf[40];
  // Precision 14 after the point gives 15 significant digits; fabs keeps the sign out, and it is
  // added back below.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
  std::string_view sci(buf, r.ptr - buf);
  std::size_t e = sci.find('e');
  std::string digits;
  digits += sci[0];
  digits += sci.substr(2, e - 2);
  int exp10 = 0;
  // from_chars rejects a leading '+', so it is stepped over, while a '-' is parsed with the
  // exponent.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // Trailing zeros were stripped above: 1234.5 → "1.23450000000000e+03" → digits "12345", exp10 3.
  std::string out = v < 0 ? "-" : "";
  const int E = exp10 + 1;  // the value is 0.d1d2... × 10^E
  // Fixed notation for E in -3..15, i.e. 1E-4 ≤ |v| < 1E15 after rounding. 1234.5 has E = 4 and
  // splits as "1234" + "." + "5". 100 (digits "1", E = 3) is padded to "100", and 0.0001 (E = -3)
  // becomes "0." + "000" + "1".
  if (E >= -3 && E <= 15) {
    if (E <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-E), '0');
      out += digits;
    } else if (digits.size() <= static_cast<std::size_t>(E)) {
      out += digits;
      out.append(static_cast<std::size_t>(E) - digits.size(), '0');
    } else {
      out += digits.substr(0, E);
      out += '.';
      out += digits.substr(E);
    }
  } else {
    // Scientific form with an unpadded exponent and no '+': 1.5e20 → "1.5E20", 1e-5 → "1E-5".
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exp10);
  }
  return out;
}

Outcome Compute(const std::vector<gsnode>& tokens, bool deg) {
  Outcome none;
  const std::size_t n = tokens.size();
  if (n > kMaxTokens) return Message(Msg().tooManyTokens);
  // Every push consumes a token, so n + 1 entries always suffice.
  int ops[kMaxTokens + 2];
  double values[kMaxTokens + 2];
  std::size_t opCount = 1, valueCount = 0;
  // ops[0] is the sentinel 0, and token code 0 marks the end of input. The loop stops only when
  // both meet, that is, after every operator has been reduced.
  ops[0] = 0;
  std::size_t i = 0;
  std::string message;
  for (;;) {
    const int t = i < n ? tokens[i].code : 0;
    const int s = ops[opCount - 1];
    if (t == 0 && s == 0) break;
    if (t == kNumber) {
      if (tokens[i].text.empty()) return Message(Msg().emptyNumber);
      values[valueCount++] = ToNumber(tokens[i].text);
      ++i;
      continue;
    }
    // A name left unbound, or a code no token has: nothing to compute.
    if (t == kName || (t != 0 && t != kClose && (t < 10 || t > 99))) return none;
    // This is the precedence class of the stack top minus that of the incoming token: negative
    // pushes, positive reduces. An opening bracket is stored as 1 (class 0), so every token pushes
    // onto it, and only a closing bracket or the end removes it.
    const int d = s / 10 - t / 10;
    if (d < 0) {
      ops[opCount++] = t == kOpen ? 1 : t;
      ++i;
    } else if (d == 0 && t == kClose) {
      // A closing bracket without an opening one ends without a result.
      if (s != 1) return none;
      --opCount;
      ++i;
    } else if (s >= 10 && s <= 39) {
      if (valueCount < 2) return none;
      double b = values[--valueCount];
      double& a = values[valueCount - 1];
      double r;
      if (!ApplyInfix(s, a, b, r, message)) return message.empty() ? none : Message(message);
      a = r;
      --opCount;
    } else if (t == kUnaryPlus || t == kUnaryMinus) {
      // Reached when a sign meets a sign or function on top, so it is stacked: "sin -30" and "--3"
      // work.
      ops[opCount++] = t;
      ++i;
    } else if (s == 1) {
      // An opening bracket still open at the end closes.
      --opCount;
    } else {
      // Applies the unary sign or function on top to the last value. For "-2^2" the sign is
      // reduced when ^ arrives, so the base becomes -2 and ends in the negative-base message. A
      // function left without an operand, as in "sin ln 5", gives no result.
      if (s == 0 || valueCount == 0) return none;
      double r;
      if (!ApplyFunction(s, values[valueCount - 1], deg, r, message))
        return message.empty() ? none : Message(message);
      values[valueCount - 1] = r;
      --opCount;
    }
  }
  if (valueCount == 0) return none;
  Outcome o;
  o.kind = Outcome::kValue;
  // Only the bottom value is reported: for operands left side by side, as in "2x", the first is
  // shown.
  o.value = values[0];
  return o;
}

bool Evaluator::Load(FormulaScreen& screen, std::string_view formula, bool forRun) {
  auto [prefix, expression] = SplitResultPrefix(formula);
  // The prefix is written first so that a value appended by Evaluate follows it. A refused formula
  // then overwrites it with the message.
  screen.SetResultField(prefix);
  tokens.clear();
  variableRowCount = 0;
  std::vector<std::string> names;
  try {
    tokens = Tokenize(expression);
    names = ListNames(tokens);
  } catch (const FormulaError& e) {
    // Cleared so that a later BindVariables or Compute sees no tokens from the refused formula.
    tokens.clear();
    screen.SetResultField(e.ScreenMessage());
    return false;
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    const int row = static_cast<int>(k) + 1;
    if (forRun) {
      screen.SetVariableCell(0, row, names[k] + "=");
    } else {
      screen.SetVariableCell(0, row, names[k]);
      // The comparison is with the GBK π, so a variable written as π gets a default value when
      // prepared; a run keeps what was typed.
      if (names[k] == Msg().pi) screen.SetVariableCell(1, row, "3.1415926");
    }
  }
  variableRowCount = static_cast<int>(names.size());
  return true;
}

void Evaluator::PrepareFormula(FormulaScreen& screen, std::string_view formula) {
  screen.SetFormulaCell(std::string(formula));
  Load(screen, formula, false);
}

void Evaluator::RunFormula(FormulaScreen& screen) {
  std::string formula = screen.FormulaCell();
  screen.SetFormulaCell(formula);
  // Tokenizing again matters because BindVariables replaces name tokens in place, so a list from
  // an earlier run has no names left.
  if (!Load(screen, formula, true)) return;
  if (BindVariables(screen)) Evaluate(screen);
}

bool Evaluator::BindVariables(FormulaScreen& screen) {
  bindings.clear();
  int row = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].code != kName) continue;
    // Each token still of kName here is a new name, because every later copy of a bound name was
    // already replaced. The rows therefore count distinct names in order of first occurrence,
    // matching the rows Load listed.
    ++row;
    if (row >= kGridRows) {
      screen.SetResultField(Msg().tooManyNames);
      return false;
    }
    const std::string name = tokens[i].text;
    // The binding is pushed before the check, so a rejected value leaves a last entry with an
    // empty value.
    bindings.push_back(Binding{name, std::string()});
    std::string value = screen.VariableCell(1, row);
    if (!IsNumber(value)) {
      screen.SetVariableCell(1, row, value + Msg().notANumber);
      return false;
    }
    bindings.back().value = value;
    // Starting at i, every occurrence of this name (both x in "x+x*y") becomes a number token
    // holding the typed text, which Compute converts.
    for (std::size_t j = i; j < tokens.size(); ++j) {
      if (tokens[j].code == kName && tokens[j].text == name) tokens[j] = gsnode{kNumber, value};
    }
  }
  return true;
}

void Evaluator::Evaluate(FormulaScreen& screen) {
  Outcome o = Compute(tokens, degreeMode);
  // A value is appended after the prefix Load wrote, and a message replaces it; with no outcome
  // the prefix alone stays.
  if (o.kind == Outcome::kValue)
    screen.SetResultField(screen.ResultField() + FormatNumber(o.value));
  else if (o.kind == Outcome::kMessage)
    screen.SetResultField(o.message);
}

}  // namespace calvex
