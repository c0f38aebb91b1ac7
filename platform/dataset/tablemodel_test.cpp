#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>

#include "platform/dataset/tablemodel.h"
#include "platform/text/text.h"

using namespace dataset;

namespace {

// A widget's pixels as they are on the screen (what the last paintings and
// scrolls left there), not a fresh painting of it.
QImage OnScreen(QWidget* w) {
  QWidget* top = w->window();
  const QPoint at = w->mapTo(top, QPoint(0, 0));
  return QGuiApplication::primaryScreen()
      ->grabWindow(top->winId(), at.x(), at.y(), w->width(), w->height())
      .toImage();
}

// Dark pixels (text) in a rectangle of an image.
int Ink(const QImage& img, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && qGray(img.pixel(x, y)) < 110) ++n;
  return n;
}

// A table of eight text columns of the given width, titled as given, in a
// view 300 pixels wide with the multi-level header, shown.
struct TitledGrid {
  std::unique_ptr<MemoryTable> table;
  TableModel model;
  QTableView view;
  MultiLevelHeaderView* header;
  TitledGrid(const QStringList& titles, int width) {
    std::vector<Field> fields;
    for (int c = 0; c < 8; ++c) fields.push_back({"f" + std::to_string(c), FieldType::String, 4});
    table = CreateMemoryTable(fields);
    table->appendRow({std::string("1")});
    model.setTable(table.get());
    for (int c = 0; c < titles.size(); ++c) model.setTitle(c, titles[c]);
    header = new MultiLevelHeaderView(&view);
    view.setHorizontalHeader(header);
    view.setModel(&model);
    view.verticalHeader()->hide();
    view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    for (int c = 0; c < 8; ++c) view.setColumnWidth(c, width);
    view.resize(300, 150);
    view.show();
  }
  void ScrollTo(int x) {
    view.horizontalScrollBar()->setValue(x);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
};

}  // namespace

class TableModelTest : public QObject {
  Q_OBJECT
 private slots:
  void modelFollowsTheFilter() {
    auto t = CreateMemoryTable({{"d", FieldType::Float}, {"n", FieldType::Integer}});
    for (int i = 0; i < 10; ++i) t->appendRow({i * 1.5, std::int64_t{i}});
    TableModel m;
    m.setTable(t.get());
    QCOMPARE(m.rowCount(), 10);
    QCOMPARE(m.data(m.index(3, 0)).toString(), QStringLiteral("4.5"));
    t->setFilter("n>=7");
    t->setFiltered(true);
    m.refresh();
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(m.data(m.index(0, 1)).toString(), QStringLiteral("7"));
  }

  void headerDrawsOneRowPerTitleLevel() {
    auto t = CreateMemoryTable({{"a", FieldType::String, 4}, {"b", FieldType::String, 4},
                                {"c", FieldType::String, 4}, {"pic", FieldType::Graphic}});
    t->appendRow({std::string("1"), std::string("2"), std::string("3")});
    TableModel m;
    m.setTable(t.get());
    m.setTitle(0, QStringLiteral("螺纹|公称直径"));
    m.setTitle(1, QStringLiteral("螺纹|螺距|粗牙"));
    m.setTitle(2, QStringLiteral("小径"));
    QTableView view;
    auto* header = new MultiLevelHeaderView(&view);
    view.setHorizontalHeader(header);
    view.setModel(&m);
    QCOMPARE(header->levels(), 3);
    view.setColumnHidden(1, true);
    QCOMPARE(header->levels(), 2);
    m.setTitle(3, QStringLiteral("a|b|c|d"));
    view.setColumnHidden(3, true);
    QCOMPARE(header->levels(), 2);  // hidden columns do not add title rows
    view.setColumnHidden(1, false);
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(header->sizeHint().height() >= 3 * header->fontMetrics().height());
    QImage shot = view.grab().toImage();
    QVERIFY(!shot.isNull());
  }

  // A group whose first columns have scrolled out of view keeps its title
  // over the part of its span still in view.
  void groupTitleStaysOverTheVisiblePartOfItsSpan() {
    TitledGrid g({"材料", "弹性常数|弹性模量", "弹性常数|切变模量", "弹性常数|泊松比", "密度", "热导率", "说明", "备注"},
                 100);
    QVERIFY(QTest::qWaitForWindowExposed(&g.view));
    const int row = g.header->height() / g.header->levels();
    const QRect firstColumnTop(4, 2, 92, row - 4);
    QVERIFY(Ink(OnScreen(g.header->viewport()), QRect(104, 2, 292, row - 4)) > 20);
    // The span runs from -200 to 100: its middle is out of view.
    g.ScrollTo(300);
    QCOMPARE(g.header->sectionViewportPosition(3), 0);
    QVERIFY2(Ink(OnScreen(g.header->viewport()), firstColumnTop) > 20, "no group title in view");
    QVERIFY(Ink(g.header->viewport()->grab().toImage(), firstColumnTop) > 20);
  }

  // A title wider than its column stays inside its cell, and the pixels
  // left on the screen by sideways scrolling (moved, then drawn where they
  // were uncovered) are what a fresh painting gives, also for a group whose
  // span crosses the edge of the view.
  void titlesStayInTheirCellsWhileScrollingSideways() {
    TitledGrid g({"", "组|一", "组|二", "组|三", "热导率 λ/(W/(m·K))", "", "", ""}, 40);
    QVERIFY(QTest::qWaitForWindowExposed(&g.view));
    const int h = g.header->height();
    QCOMPARE(Ink(OnScreen(g.header->viewport()), QRect(204, 2, 32, h - 4)), 0);
    QVERIFY(Ink(OnScreen(g.header->viewport()), QRect(162, 2, 36, h - 4)) > 0);
    for (int x : {7, 14, 23, 31, 40, 52, 67, 80, 95, 110, 96, 73, 61, 48, 33, 21, 12, 5, 9}) g.ScrollTo(x);
    const QImage scrolled = OnScreen(g.header->viewport());
    g.header->viewport()->repaint();
    QCOMPARE(scrolled, OnScreen(g.header->viewport()));
  }
};

QTEST_MAIN(TableModelTest)
#include "tablemodel_test.moc"
