// Keyboard shortcuts of the programs' windows: an action that runs a handler
// on a key, the key shown in a tool tip, and small windows that close on Esc.
#pragma once

#include <QAction>
#include <QString>
#include <functional>
#include <string_view>

namespace ui {

// An action on host that runs handler (guarded: an error goes to the
// default error box) when keys are pressed within context. Keys are written
// as QKeySequence reads them ("Alt+Left").
QAction* KeyAction(QWidget* host, std::string_view keys, Qt::ShortcutContext context,
                   std::function<void()> handler);
// A caption with its key, for tool tips: "后退 (Alt+Left)".
QString WithKey(const QString& caption, std::string_view keys);
// Esc closes window (its close event runs, as for its own close button).
void CloseOnEscape(QWidget* window);

}  // namespace ui
