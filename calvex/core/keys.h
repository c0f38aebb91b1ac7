// The calculator's keyboard: which key gives which command. Keys are written
// as Qt's portable key sequences read them ("Ctrl+P"); the windows make
// their shortcuts from this table and show them in their menus and tool
// tips. The keypad's own keys (digits, operators, Enter) are
// CalculatorSession::KeyTyped's.
#pragma once

#include <string_view>
#include <vector>

namespace calvex {

enum class KeyCommand {
  Copy,             // "复制" of the data area's grid; "复制结果" of the result field
  CopyCalculation,  // "复制计算": formula, values and result
  Print,            // "打印预览" of the picture window, "打印" of the print window,
                    // "确认打印" of the collection window
  Help,             // "帮助"
  IndexBox,         // the text box of the tab "索引查询"
  CloseSmall,       // closes the picture, page, record and memo windows
};

struct KeyBinding {
  KeyCommand command;
  std::string_view keys;
};

// Every binding; no key is given twice.
const std::vector<KeyBinding>& KeyBindings();
// The key of a command ("" for none).
std::string_view KeyOf(KeyCommand command);

// The keypad key's caption a typed character presses, for tool tips: "+"
// for ＋ and so on; "" for keys that have no character.
std::string_view TypedCharacterOf(int keypadKey);

}  // namespace calvex
