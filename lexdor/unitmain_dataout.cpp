// Copying a dictionary entry: "复制词条" in the list's menu and on Ctrl+C in
// the list; in the entry's memos Ctrl+C copies the selected text as usual,
// and the whole entry when nothing is selected. The text is the session's.
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "lexdor/unitmain.h"
#include "platform/ui/keys.h"

namespace {

// Ctrl+C in a memo without a selection goes to the entry's copy.
class MemoCopy : public QObject {
 public:
  MemoCopy(QObject* parent, TFrmMain* form) : QObject(parent), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(e)->matches(QKeySequence::Copy)) return false;
    auto* memo = qobject_cast<QPlainTextEdit*>(watched);
    if (!memo || memo->textCursor().hasSelection()) return false;
    form_->ListView1Copy();
    return true;
  }

 private:
  TFrmMain* form_;
};

}  // namespace

void TFrmMain::BuildDataOut() {
  NCopyEntry = ui::KeyAction(ListView1, "Ctrl+C", Qt::WidgetWithChildrenShortcut, [this] { ListView1Copy(); });
  NCopyEntry->setObjectName(QStringLiteral("NCopyEntry"));
  NCopyEntry->setText(QStringLiteral("复制词条"));
  ListView1->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* memoCopy = new MemoCopy(this, this);
  Memo1->installEventFilter(memoCopy);
  Memo2->installEventFilter(memoCopy);
}

void TFrmMain::ListView1Copy() {
  const QTreeWidgetItem* item = ListView1->currentItem();
  const int index = item && item->isSelected() ? ListView1->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
  const std::string text = session_.EntryText(index);
  if (!text.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}
