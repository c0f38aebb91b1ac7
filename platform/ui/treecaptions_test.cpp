// Tree captions readable in full: a tree narrower than its widest caption
// in view scrolls sideways instead of cutting captions, and a caption cut
// by the edge of the view shows itself whole as a tooltip.
#include <QHelpEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>

#include "platform/ui/treecaptions.h"

class TreeCaptionsTest : public QObject {
  Q_OBJECT
 private slots:
  void longCaptionsScrollAndShowThemselvesWhole() {
    const QString longCaption = QStringLiteral("普通螺纹的基本尺寸、公差与配合以及旋合长度的选用（GB/T 196—2003 等）");
    QStandardItemModel model;
    auto* book = new QStandardItem(QStringLiteral("螺纹与紧固件"));
    auto* topic = new QStandardItem(longCaption);
    book->appendRow(topic);
    book->appendRow(new QStandardItem(QStringLiteral("短")));
    model.appendRow(book);
    QTreeView tree;
    tree.setHeaderHidden(true);
    tree.setModel(&model);
    ui::ShowWholeCaptions(&tree);
    tree.resize(160, 200);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    // Collapsed: the widest caption in view fits, no scrolling.
    QTRY_COMPARE(tree.horizontalScrollBar()->maximum(), 0);
    tree.expand(book->index());
    QTRY_VERIFY(tree.horizontalScrollBar()->maximum() > 0);
    QVERIFY(tree.columnWidth(0) >= tree.fontMetrics().horizontalAdvance(longCaption));

    auto tipAt = [&](QStandardItem* item) -> QString {
      QToolTip::hideText();
      for (int i = 0; i < 300 && QToolTip::isVisible(); ++i) QTest::qWait(10);
      const QRect r = tree.visualRect(item->index());
      const QPoint at(r.left() + 10, r.center().y());
      QHelpEvent help(QEvent::ToolTip, at, tree.viewport()->mapToGlobal(at));
      QCoreApplication::sendEvent(tree.viewport(), &help);
      return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipAt(topic), longCaption);
    QCOMPARE(tipAt(book->child(1)), QString());
    // Widened so that every caption is in view: no tooltip.
    tree.resize(tree.columnWidth(0) + 60, 200);
    QTRY_COMPARE(tree.horizontalScrollBar()->maximum(), 0);
    QCOMPARE(tipAt(topic), QString());
  }
};

QTEST_MAIN(TreeCaptionsTest)
#include "treecaptions_test.moc"
