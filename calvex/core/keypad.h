// The keypad's arithmetic in its number mode (公式): three registers, the
// pending operation, and what each key shows in the result field. Its
// messages differ from the evaluator's, its tan has no test for 90° and its
// arccot of 0 is an error. Text is GBK bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calvex {

// Key codes; the codes of the operations are also the pending codes.
enum KeypadKey : int {
  kKeyPlus = 1,
  kKeyMinus = 2,
  kKeyTimes = 3,
  kKeyDivide = 4,
  kKeySqrt = 5,
  kKeySin = 6,
  kKeyCos = 7,
  kKeyTan = 8,
  kKeyLn = 9,
  kKeyExp = 10,
  kKeyPower = 11,
  kKeySum = 12,  // never pending
  kKeyArcsin = 64,
  kKeyArccos = 65,
  kKeyArctan = 66,
  kKeyArccot = 67,
};

// What a key appends to the result field in the expression mode (自定义):
// "+", "sin(", "^(", ... and nothing for ∑.
std::string KeyText(int key);

struct Keypad {
  double firstOperand = 0;
  double secondOperand = 0;
  double lastResult = 0;
  int pending = 0;  // not reset by ClearRegisters

  // Zeroes the three registers.
  void ClearRegisters() { firstOperand = secondOperand = lastResult = 0; }

  // A key pressed in number mode with shown in the result field: the new
  // text of the field (GBK; a result, a message, or empty after an infix
  // key). Throws ArithmeticError when a number that passed the check does
  // not convert, or a result overflows.
  std::string Press(int key, std::string_view shown, bool degreeMode);

  // The evaluate key in number mode: completes a pending ＋ － × ÷ x^y with
  // the number shown (the operation stays pending, so a second press
  // repeats it). Nothing (nullopt) for other pending operations. Throws
  // like Press.
  std::optional<std::string> Equals(std::string_view shown);
};

}  // namespace calvex
