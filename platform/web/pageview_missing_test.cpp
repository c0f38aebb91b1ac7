// A program whose folder holds no browser engine module (this test is not
// told where the build put it): the page view says why in place of the
// page, and whoever waits for the page hears that it did not load.
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include "platform/web/pageview.h"

class PageViewMissingTest : public QObject {
  Q_OBJECT
 private slots:
  void withoutTheModuleThePageViewSaysWhy() {
    web::PageView view;
    QSignalSpy spy(&view, &web::PageView::loadFinished);
    view.Navigate(QStringLiteral("http://localhost/"));
    QVERIFY(!web::EngineLoaded());
    QVERIFY(view.view() == nullptr);
    auto* reason = view.findChild<QLabel*>(QStringLiteral("PageEngineMissing"));
    QVERIFY(reason != nullptr);
    QVERIFY2(reason->text().contains(QLatin1String("pageview.so")), qPrintable(reason->text()));
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.first().first().toBool(), false);
    QVERIFY(!view.showingMissingPage());
    // A second page says it again, without a second label; a missing file
    // is still known as missing.
    view.Navigate(QStringLiteral("/nonexistent/folder/page.mht"));
    QCOMPARE(view.findChildren<QLabel*>().size(), 1);
    QVERIFY(view.showingMissingPage());
    QCOMPARE(view.location(), QStringLiteral("/nonexistent/folder/page.mht"));
    QVERIFY(spy.wait(5000));
  }
};

int main(int argc, char** argv) {
  web::PrepareApplication();
  QApplication app(argc, argv);
  PageViewMissingTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "pageview_missing_test.moc"
