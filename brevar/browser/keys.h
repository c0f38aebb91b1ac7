// The handbook's keyboard: which key gives which command. Keys are written
// as Qt's portable key sequences read them ("Alt+Left"); the window makes
// its shortcuts from this table and shows them in its menus and tool tips.
#pragma once

#include <string_view>
#include <vector>

namespace brevar {

enum class KeyCommand {
  Back,       // "后退"
  Forward,    // "前进"
  Search,     // "数据检索" on a data table, the find bar on a page
  IndexBox,   // the index page's text box
  Help,       // "帮助"
  Copy,       // "复制" of the data grid
  CloseSmall, // closes the query, result and viewer windows
};

struct KeyBinding {
  KeyCommand command;
  std::string_view keys;
};

// Every binding; no key is given twice.
const std::vector<KeyBinding>& KeyBindings();
// The key of a command ("" for none).
std::string_view KeyOf(KeyCommand command);

}  // namespace brevar
