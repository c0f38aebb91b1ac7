#include <QTableView>
#include <QtTest>

#include "dataset/tablemodel.h"
#include "text/text.h"

using namespace dataset;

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
};

QTEST_MAIN(TableModelTest)
#include "tablemodel_test.moc"
