/*
 * A fixed table pairs each keyboard command with its Qt key sequence. KeyOf scans it in order and
 * returns an empty view for a command that has no binding.
 */
#include "brevar/browser/keys.h"

namespace brevar {

const std::vector<KeyBinding>& KeyBindings() {
  static const std::vector<KeyBinding> bindings = {
      {KeyCommand::Back, "Alt+Left"},   {KeyCommand::Forward, "Alt+Right"}, {KeyCommand::Search, "Ctrl+F"},
      {KeyCommand::IndexBox, "Ctrl+L"}, {KeyCommand::Help, "F1"},           {KeyCommand::Copy, "Ctrl+C"},
      {KeyCommand::CloseSmall, "Esc"},
  };
  return bindings;
}

std::string_view KeyOf(KeyCommand command) {
  for (const KeyBinding& b : KeyBindings())
    if (b.command == command) return b.keys;
  return {};
}

}  // namespace brevar
