/*
 * Turns key names written as text into Qt shortcuts. Sequence parses the portable spelling
 * ("Alt+Left"), KeyAction hangs a shortcut action on a widget, WithKey adds the native spelling to
 * a caption, and CloseOnEscape builds its Esc action on KeyAction.
 */
#include "platform/ui/keys.h"

#include <QKeySequence>
#include <QWidget>

#include "platform/ui/ui.h"

namespace ui {

namespace {

QKeySequence Sequence(std::string_view keys) {
  return QKeySequence(QString::fromUtf8(keys.data(), static_cast<qsizetype>(keys.size())), QKeySequence::PortableText);
}

}  // namespace

QAction* KeyAction(QWidget* host, std::string_view keys, Qt::ShortcutContext context,
                   std::function<void()> handler) {
  // The action is parented to host, so it lives and dies with it. Running the handler through
  // Guarded keeps a thrown error from leaving the slot.
  auto* a = new QAction(host);
  a->setShortcut(Sequence(keys));
  a->setShortcutContext(context);
  QObject::connect(a, &QAction::triggered, host, [handler = std::move(handler)] { Guarded(handler); });
  host->addAction(a);
  return a;
}

QString WithKey(const QString& caption, std::string_view keys) {
  return caption + QStringLiteral(" (") + Sequence(keys).toString(QKeySequence::NativeText) + QLatin1Char(')');
}

void CloseOnEscape(QWidget* window) {
  QAction* esc = KeyAction(window, "Esc", Qt::WidgetWithChildrenShortcut, [window] { window->close(); });
  esc->setObjectName(window->objectName() + QStringLiteral("_Esc"));
}

}  // namespace ui
