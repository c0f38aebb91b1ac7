/*
 * Tests the keypad. It covers the expression-mode texts of keys and shows that non-numeric input
 * returns the message without touching lastResult or pending. It checks which registers survive
 * domain errors and overflow, the unguarded tangent near 90°, and the radian and degree scaling of
 * inverse functions.
 */
#include "calvex/core/keypad.h"

#include <gtest/gtest.h>

#include <cmath>

#include "calvex/core/evaluator.h"
#include "platform/text/text.h"

namespace calvex {
namespace {
using text::G;

TEST(Keypad, ExpressionTextsOfTheKeys) {
  std::string typed;
  for (int k : {kKeySin, kKeyPlus, kKeyLn}) typed += KeyText(k);
  EXPECT_EQ(typed, "sin(+ln(");
  EXPECT_EQ(KeyText(kKeyPower), "^(");
  EXPECT_EQ(KeyText(kKeyArccot), "arccot(");
  EXPECT_EQ(KeyText(kKeySum), "");
}

TEST(Keypad, ArgumentsThatAreNoNumberLeaveEverythingAsItWas) {
  Keypad k;
  k.lastResult = 5;
  k.pending = kKeyMinus;
  // Infix, function and sum keys all check the text before doing anything else.
  for (int key : {kKeyPlus, kKeySqrt, kKeySin, kKeyArccot, kKeySum})
    EXPECT_EQ(k.Press(key, "abc", true), G("不是数字 请正确输入"));
  EXPECT_EQ(k.Equals("1e"), G("不是数字 请正确输入"));
  EXPECT_EQ(k.lastResult, 5);
  EXPECT_EQ(k.pending, kKeyMinus);
}

TEST(Keypad, FailuresKeepTheRegistersAndReportOverflow) {
  Keypad k;
  k.Press(kKeyArcsin, "0.5", true);
  EXPECT_EQ(k.pending, kKeyArcsin);
  // Arcsin 0.5 in degree mode set lastResult to 30; arccot of zero must keep both it and pending.
  EXPECT_EQ(k.Press(kKeyArccot, "0", true), G("数据绝对值=0错"));
  EXPECT_EQ(k.pending, kKeyArcsin);  // unchanged
  EXPECT_DOUBLE_EQ(k.lastResult, 30);
  EXPECT_EQ(k.Press(kKeyArccos, "-1.5", true), G("数据绝对值>1错"));
  EXPECT_EQ(k.pending, kKeyArcsin);
  // exp(1000) is infinite, so Checked throws before lastResult is assigned.
  EXPECT_THROW(k.Press(kKeyExp, "1000", true), ArithmeticError);
  // Makes 0 the base of a pending power, so pow(0, -1) is infinite.
  k.Press(kKeyPower, "0", true);
  EXPECT_THROW(k.Equals("-1"), ArithmeticError);  // 0 to a negative power
  EXPECT_DOUBLE_EQ(k.lastResult, 30);
}

TEST(Keypad, TanHasNoTestAndRadiansAreTakenAsTheyAre) {
  Keypad k;
  EXPECT_NO_THROW(k.Press(kKeyTan, "90", true));  // a huge number, no message
  EXPECT_GT(std::fabs(k.lastResult), 1e15);
  // arctan 1 in radians: π/4 = 0.78539816339744830..., to 15 significant
  // digits.
  EXPECT_EQ(k.Press(kKeyArctan, "1", false), "0.785398163397448");
  // arccot 2 in degrees: arctan(1/2) = 0.46364760900080611... rad, times
  // 180/π = 26.565051177077989...°, to 15 significant digits
  // 26.5650511770780, written without the trailing zero.
  EXPECT_EQ(k.Press(kKeyArccot, "2", true), "26.565051177078");
  // Arccot leaves the reciprocal of its argument, 1/2, in firstOperand.
  EXPECT_DOUBLE_EQ(k.firstOperand, 0.5);
}

}  // namespace
}  // namespace calvex
