/*
 * Holds the fixed command-to-shortcut table and two small constant lookups. KeyOf scans the table
 * in order and returns the first matching binding's keys, or an empty view when a command has
 * none.
 */
#include "calvex/core/keys.h"

#include "calvex/core/keypad.h"

namespace calvex {

const std::vector<KeyBinding>& KeyBindings() {
  static const std::vector<KeyBinding> bindings = {
      {KeyCommand::Copy, "Ctrl+C"}, {KeyCommand::CopyCalculation, "Ctrl+Shift+C"}, {KeyCommand::Print, "Ctrl+P"},
      {KeyCommand::Help, "F1"},     {KeyCommand::IndexBox, "Ctrl+L"},                  {KeyCommand::CloseSmall, "Esc"},
  };
  return bindings;
}

std::string_view KeyOf(KeyCommand command) {
  for (const KeyBinding& b : KeyBindings())
    if (b.command == command) return b.keys;
  return {};
}

std::string_view TypedCharacterOf(int keypadKey) {
  switch (keypadKey) {
    case kKeyPlus: return "+";
    case kKeyMinus: return "-";
    case kKeyTimes: return "*";
    case kKeyDivide: return "/";
    // Only the operator character, unlike KeyText, which gives "^(" for the power key.
    case kKeyPower: return "^";
    default: return {};
  }
}

}  // namespace calvex
