/*
 * Implements the number-mode keypad. Press checks and converts the shown text, then either stores
 * it as the first operand with a pending infix operation or computes a one-argument function at
 * once. Equals later combines that stored operand with a newly shown number. Both paths pass each
 * computed value through Checked before storing it in lastResult, so a NaN or infinite value
 * throws ArithmeticError and leaves lastResult as it was. Domain errors come back as message text,
 * not exceptions, and KeyText gives the characters a key types in expression mode.
 */
#include "calvex/core/keypad.h"

#include <cmath>
#include <numbers>

#include "calvex/core/evaluator.h"
#include "platform/text/text.h"

namespace calvex {
namespace {

struct Messages {
  std::string notANumber = text::G("不是数字 请正确输入");
  std::string negativeRoot = text::G("负数不能开平方，清重新输入数据!");
  std::string lnDomain = text::G("真值必需>0 !请重新输入");
  std::string beyondOne = text::G("数据绝对值>1错");
  std::string zero = text::G("数据绝对值=0错");
  std::string divideByZero = text::G("除数为0错!");
  std::string negativeBase = text::G("幂底数必需>=0!请重新输入");
};

// Built once on first call as a function-local static and shared by every later call, so each
// message string is converted only once.
const Messages& Msg() {
  static const Messages m;
  return m;
}

// Throwing here, before the caller assigns, is what keeps the previous lastResult when a value
// overflows, e.g. exp(1000).
double Checked(double r) {
  if (std::isnan(r)) throw ArithmeticError("无效的浮点运算");
  if (std::isinf(r)) throw ArithmeticError("浮点运算溢出：结果超出数值范围");
  return r;
}

constexpr double kDegree = std::numbers::pi / 180;

}  // namespace

std::string KeyText(int key) {
  switch (key) {
    case kKeyPlus: return "+";
    case kKeyMinus: return "-";
    case kKeyTimes: return "*";
    case kKeyDivide: return "/";
    case kKeySqrt: return "sqrt(";
    case kKeySin: return "sin(";
    case kKeyCos: return "cos(";
    case kKeyTan: return "tan(";
    case kKeyLn: return "ln(";
    case kKeyExp: return "exp(";
    case kKeyPower: return "^(";
    case kKeyArcsin: return "arcsin(";
    case kKeyArccos: return "arccos(";
    case kKeyArctan: return "arctan(";
    case kKeyArccot: return "arccot(";
    default: return "";
  }
}

std::string Keypad::Press(int key, std::string_view shown, bool deg) {
  if (!IsNumber(shown)) return Msg().notANumber;
  const double x = ToNumber(shown);
  // The factor is 1 in radian mode. It scales only the inverse trigonometric results; the forward
  // functions convert their argument with kDegree instead.
  const double toDegrees = deg ? 180 / std::numbers::pi : 1;
  // Checked runs before the assignment, so a failing value leaves lastResult untouched.
  auto result = [this](double r) {
    lastResult = Checked(r);
    return FormatNumber(lastResult);
  };
  switch (key) {
    case kKeyPlus:
    case kKeyMinus:
    case kKeyTimes:
    case kKeyDivide:
    case kKeyPower:
      // Infix keys only remember the operand and operation and clear the field; Equals does the
      // arithmetic.
      firstOperand = x;
      pending = key;
      return "";
    case kKeySqrt:
      firstOperand = x;
      pending = key;
      if (x < 0) return Msg().negativeRoot;
      return result(std::sqrt(x));
    case kKeySin:
    case kKeyCos:
    case kKeyTan:
      // In degree mode firstOperand holds the argument in radians, e.g. 90 becomes about 1.5708.
      firstOperand = deg ? x * kDegree : x;
      pending = key;
      return result(key == kKeySin   ? std::sin(firstOperand)
                    : key == kKeyCos ? std::cos(firstOperand)
                                     : std::tan(firstOperand));
    case kKeyLn:
      firstOperand = x;
      pending = key;
      if (x <= 0) return Msg().lnDomain;
      return result(std::log(x));
    case kKeyExp:
      firstOperand = x;
      pending = key;
      return result(std::exp(x));
    case kKeyArctan:
      firstOperand = x;
      pending = key;
      return result(std::atan(x) * toDegrees);
    case kKeyArcsin:
    case kKeyArccos:
      firstOperand = x;
      // The operand is stored even when out of range, but pending changes only for a valid
      // argument.
      if (std::fabs(x) > 1) return Msg().beyondOne;
      pending = key;
      return result((key == kKeyArcsin ? std::asin(x) : std::acos(x)) * toDegrees);
    case kKeyArccot:
      // Zero returns before any register changes. Otherwise firstOperand keeps the reciprocal,
      // e.g. 2 gives 0.5 and then arctan 0.5.
      if (x == 0) return Msg().zero;
      firstOperand = 1 / x;
      pending = key;
      return result(std::atan(firstOperand) * toDegrees);
    // Adds to the previous result and leaves pending as it was.
    case kKeySum:
      firstOperand = x;
      return result(lastResult + x);
    default:
      // Keys not handled above echo the field unchanged, once its text has passed the number
      // check.
      return std::string(shown);
  }
}

std::optional<std::string> Keypad::Equals(std::string_view shown) {
  // Only the five infix operations complete here. After a function key, or with nothing pending,
  // the caller gets nullopt.
  if (pending != kKeyPlus && pending != kKeyMinus && pending != kKeyTimes && pending != kKeyDivide &&
      pending != kKeyPower)
    return std::nullopt;
  if (!IsNumber(shown)) return Msg().notANumber;
  // secondOperand is stored before the zero-divisor and negative-base checks, so it changes even
  // when a message is returned.
  secondOperand = ToNumber(shown);
  double r = 0;
  switch (pending) {
    case kKeyPlus:
      r = firstOperand + secondOperand;
      break;
    case kKeyMinus:
      r = firstOperand - secondOperand;
      break;
    case kKeyTimes:
      r = firstOperand * secondOperand;
      break;
    case kKeyDivide:
      if (secondOperand == 0) return Msg().divideByZero;
      r = firstOperand / secondOperand;
      break;
    case kKeyPower:
      if (firstOperand < 0) return Msg().negativeBase;
      r = std::pow(firstOperand, secondOperand);
      break;
  }
  // Example: Press(kKeyPlus, "2") then Equals("3") gives 5 and makes 5 the first operand, so
  // Equals("3") again gives 8. For the other operations firstOperand stays, so a repeat gives the
  // same value.
  lastResult = Checked(r);
  // After ＋ the sum becomes the first operand: a second 〓 adds again.
  if (pending == kKeyPlus) firstOperand = lastResult;
  return FormatNumber(lastResult);
}

}  // namespace calvex
