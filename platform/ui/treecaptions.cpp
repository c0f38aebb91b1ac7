#include "platform/ui/treecaptions.h"

#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QTreeView>

namespace ui {
namespace {

// Answers the tree's tooltip requests: the caption under the pointer when
// part of it is out of view, nothing otherwise.
class CaptionTips : public QObject {
 public:
  explicit CaptionTips(QTreeView* tree) : QObject(tree), tree_(tree) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::ToolTip) return false;
    auto* help = static_cast<QHelpEvent*>(e);
    const QModelIndex index = tree_->indexAt(help->pos());
    const QString caption = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
    const QRect item = tree_->visualRect(index);
    // Icon, its spacing and the item's margins, then the text.
    const int needed = tree_->iconSize().width() + 12 + tree_->fontMetrics().horizontalAdvance(caption);
    if (!caption.isEmpty() && (item.left() < 0 || item.left() + needed > tree_->viewport()->width()))
      QToolTip::showText(help->globalPos(), caption, tree_->viewport(), item);
    else
      QToolTip::hideText();
    return true;
  }

 private:
  QTreeView* tree_;
};

}  // namespace

void ShowWholeCaptions(QTreeView* tree) {
  QHeaderView* header = tree->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tree->setTextElideMode(Qt::ElideNone);
  tree->viewport()->installEventFilter(new CaptionTips(tree));
}

}  // namespace ui
