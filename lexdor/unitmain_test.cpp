// Wiring tests of the dictionary window FrmMain, offscreen, on a small
// fixture vocabulary: its controls reach the session, and the session's
// answers reach the controls. The rules themselves are tested over the
// session (session_test.cpp).
#include <QtTest>

#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "platform/files/files.h"
#include "lexdor/fixture.h"
#include "platform/text/text.h"
#include "lexdor/unitmain.h"

namespace {

// The sources hold Chinese as UTF-8 bytes, so they are read as UTF-8; a Latin-1 reading would not
// match the controls' text.
QString U(const char* s) { return QString::fromUtf8(s); }

// The Memo2 text expected for the fixture's "gear" entry: each circled meaning of
// "①齿轮②传动装置，机构③挡，挡位(变速器)" stands on its own line, indented two spaces, with a blank line after
// each.
const char* const kGearLayout = "\n  ①齿轮\n\n  ②传动装置，机构\n\n  ③挡，挡位(变速器)\n\n";

}  // namespace

// Each test runs on a fresh fixture folder and a fresh window, built in init and dropped in
// cleanup.
class FrmMainTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<lexdor::testing::FixtureFolder> dir_;
  std::unique_ptr<TFrmMain> form_;

  TFrmMain& F() { return *form_; }
  const lexdor::WordLookup& Lookup() { return F().Session().Lookup(); }
  // The session's running count of lookups; tests take it before an action and compare
  // differences, so lookups run while the window is built do not count.
  std::size_t Lookups() { return Lookup().LookupCount(); }

  QStringList ListItems() {
    QStringList items;
    // Column 0 of the top-level items, top to bottom, whichever side (English or Chinese) the list
    // shows.
    for (int i = 0; i < F().ListView1->topLevelItemCount(); ++i) items << F().ListView1->topLevelItem(i)->text(0);
    return items;
  }

  // A key pressed and released in Edit1, as the user types it.
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(F().Edit1, key, mods); }
  // Each character is pressed and released, so fuzzy mode sees one key-up per character: "gear"
  // gives four lookups.
  void Type(const char* ascii) { QTest::keyClicks(F().Edit1, QString::fromLatin1(ascii)); }
  // Chinese text arrives from the input method without key releases.
  void Commit(const QString& s) {
    // A committed input-method string enters the text without any key press or release, so nothing
    // keyed to key-up sees it.
    QInputMethodEvent e;
    e.setCommitString(s);
    QApplication::sendEvent(F().Edit1, &e);
  }
  void ClickItem(int row) {
    QTreeWidgetItem* item = F().ListView1->topLevelItem(row);
    QVERIFY(item);
    // Mouse input for item views goes to the viewport, at the centre of the item's rectangle.
    QRect r = F().ListView1->visualItemRect(item);
    QTest::mouseClick(F().ListView1->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  }
  void ClickHeader() {
    QHeaderView* h = F().ListView1->header();
    // Clicks the middle of the first header section, in the header's own viewport.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(h->sectionSize(0) / 2, h->height() / 2));
  }
  // The text colour of a memo: blue for a found entry, red for the not-found message.
  QColor Colour(QPlainTextEdit* memo) { return memo->palette().color(QPalette::Text); }

 private slots:
  // The word files and the application folder are in place before the window is constructed.
  void init() {
    dir_ = std::make_unique<lexdor::testing::FixtureFolder>();
    // "Gear" and "gear" differ only in case; "generator" shares the prefix but not the meaning 齿轮;
    // C.txt and S.txt add entries holding 齿轮 under other letters.
    dir_->WriteWordFile("G.txt", {"Gear&&齿轮(专名)", "gear&&①齿轮②传动装置，机构③挡，挡位(变速器)",
                            "gear box&&齿轮箱，变速箱", "gear ratio&&齿数比，传动比",
                            "gearbox&&齿轮箱，变速箱", "generator&&发电机"});
    dir_->WriteWordFile("C.txt", {"cogwheel&&齿轮", "cylindrical gear&&圆柱齿轮"});
    dir_->WriteWordFile("S.txt", {"spur gear&&直齿圆柱齿轮，直齿轮"});
    files::SetAppFolder(dir_->Root());
    form_ = std::make_unique<TFrmMain>();
    form_->show();
    // Waits until the window is shown and laid out, so the visibility checks and clicks hit real
    // geometry.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() {
    form_.reset();
    dir_.reset();
  }

  void startsEmptyWithThePictureAndFuzzyMode() {
    QCOMPARE(F().objectName(), QStringLiteral("FrmMain"));
    QCOMPARE(F().windowTitle(), QStringLiteral("Wordale"));
    QCOMPARE(F().size(), QSize(623, 430));
    // Each member is also found by its object name.
    for (const char* name : {"Panel1", "Label2", "Edit1", "SpeedButton2", "RadioGroup1", "Bevel1", "Panel2",
                             "ListView1", "Splitter1", "Panel4", "Image1", "Panel5", "Panel6", "Memo1",
                             "Panel7", "Memo2", "Timer1"})
      QVERIFY2(F().findChild<QObject*>(QString::fromLatin1(name)), name);
    QVERIFY(!F().Panel5->isVisible());
    QVERIFY(F().Image1->isVisible());
    QCOMPARE(F().Image1->pixmap().size(), QSize(744, 545));
    QCOMPARE(F().RadioGroupItemIndex(), 0);
    QCOMPARE(Lookup().GetMode(), lexdor::Mode::Fuzzy);
    QCOMPARE(F().ListView1->topLevelItemCount(), 0);
    QCOMPARE(F().ListView1->headerItem()->text(0), U("英  文  词  汇"));
    QCOMPARE(F().SpeedButton2->text(), U("查询(&S)"));
    QVERIFY(F().Timer1->isActive());
    QCOMPARE(F().Timer1->interval(), 4000);
  }

  void fuzzyModeLooksUpAtEveryKeyThatChangesTheText() {
    std::size_t before = Lookups();
    Type("gear");
    // Four typed characters change the text four times, so four lookups.
    QCOMPARE(Lookups(), before + 4);
    QCOMPARE(ListItems(), (QStringList{"gear", "gear box", "gear ratio", "gearbox"}));
    QVERIFY(F().Panel5->isVisible());
    QCOMPARE(F().Memo1->toPlainText(), U("\n  gear"));
    QCOMPARE(F().Memo2->toPlainText(), U(kGearLayout));
    QCOMPARE(Colour(F().Memo1), QColor(Qt::blue));
    QCOMPARE(Colour(F().Memo2), QColor(Qt::blue));
    // Keys that leave the text as it is run no lookup.
    Key(Qt::Key_Shift);
    Key(Qt::Key_Left);
    Key(Qt::Key_Right);
    QCOMPARE(Lookups(), before + 4);
  }

  void exactModeLooksUpOnlyOnEnterOrTheButton() {
    // The second radio button (index 1) selects exact mode.
    QTest::mouseClick(F().findChild<QRadioButton*>(QStringLiteral("RadioGroup1Item1")), Qt::LeftButton);
    QCOMPARE(Lookup().GetMode(), lexdor::Mode::Exact);
    std::size_t before = Lookups();
    Type("gear");
    QCOMPARE(Lookups(), before);
    QCOMPARE(F().ListView1->topLevelItemCount(), 0);
    QVERIFY(F().Panel5->isVisible());
    Key(Qt::Key_Return);
    QCOMPARE(Lookups(), before + 1);
    QCOMPARE(ListItems(), QStringList{"gear"});
    QTest::mouseClick(F().SpeedButton2, Qt::LeftButton);
    QCOMPARE(Lookups(), before + 2);
    QCOMPARE(F().Memo2->toPlainText(), U(kGearLayout));
    // Alt+S is the button's key.
    F().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    F().Edit1->setFocus();
    QTest::keyClick(F().Edit1, Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(Lookups(), before + 3);  // a shortcut clicks after a short delay
  }

  void chineseIsLookedUpOnlyOnEnterOrTheButton() {
    std::size_t before = Lookups();
    Commit(U("齿轮"));
    Key(Qt::Key_Shift);
    QCOMPARE(Lookups(), before);
    QTest::mouseClick(F().SpeedButton2, Qt::LeftButton);
    QCOMPARE(Lookups(), before + 1);
    // Fuzzy search on 齿轮 keeps the file order C, G, S; "generator" is left out because its
    // explanation lacks 齿轮.
    QCOMPARE(ListItems(), (QStringList{"cogwheel", "cylindrical gear", "Gear", "gear", "gear box", "gearbox",
                                       "spur gear"}));
    QCOMPARE(F().Memo1->toPlainText(), U("\n  cogwheel"));
    QCOMPARE(F().Memo2->toPlainText(), U("\n  齿轮"));
    // Exact mode, Enter: only entries holding 齿轮 as a meaning.
    QTest::mouseClick(F().findChild<QRadioButton*>(QStringLiteral("RadioGroup1Item1")), Qt::LeftButton);
    Key(Qt::Key_Return);
    QCOMPARE(ListItems(), (QStringList{"cogwheel", "Gear", "gear"}));
  }

  void headerClickShowsTheChineseSideAndAnItemCanBeLookedUpAgain() {
    // "gear b" holds a space, so "gearbox" drops out.
    Type("gear b");
    QCOMPARE(ListItems(), QStringList{"gear box"});
    ClickHeader();
    QVERIFY(F().ListShowsChinese());
    QCOMPARE(F().ListView1->headerItem()->text(0), U("中  文  词  汇"));
    QCOMPARE(ListItems(), QStringList{U("齿轮箱，变速箱")});
    QCOMPARE(F().Memo1->toPlainText(), U("\n  gear box"));  // memos unchanged
    // Clicking an item copies its shown (Chinese) text into the query box and makes it the last
    // query, without a new lookup.
    ClickItem(0);
    QCOMPARE(F().Edit1->text(), U("齿轮箱，变速箱"));
    QCOMPARE(Lookup().LastQuery(), text::G("齿轮箱，变速箱"));
    std::size_t before = Lookups();
    Key(Qt::Key_Return);
    QCOMPARE(Lookups(), before + 1);
    // "gear box" and "gearbox" share this explanation, so the Chinese side shows it twice.
    QCOMPARE(ListItems(), (QStringList{U("齿轮箱，变速箱"), U("齿轮箱，变速箱")}));
    ClickHeader();
    QCOMPARE(ListItems(), (QStringList{"gear box", "gearbox"}));
    QCOMPARE(F().ListView1->headerItem()->text(0), U("英  文  词  汇"));
  }

  void aFailedLookupLeavesTheListAndItsItemsCanBeChosen() {
    Type("gear");
    const QStringList items = ListItems();
    // The query becomes "gearx", which nothing matches.
    Type("x");
    QCOMPARE(F().Memo1->toPlainText(), U("\n  对不起，无法查到你所要的单词！"));
    QCOMPARE(Colour(F().Memo1), QColor(Qt::red));
    QCOMPARE(F().Memo2->toPlainText(), QString());
    QCOMPARE(ListItems(), items);
    QCOMPARE(Lookup().Count(), 0u);
    // The kept list stays usable: row 2 is "gear ratio" even though the session holds no results.
    ClickItem(2);
    QCOMPARE(F().Memo1->toPlainText(), U("\n  gear ratio"));
    QCOMPARE(F().Memo2->toPlainText(), U("\n  齿数比，传动比"));
    QCOMPARE(Colour(F().Memo1), QColor(Qt::blue));
    QCOMPARE(F().Edit1->text(), QStringLiteral("gear ratio"));
    // The arrow keys move through the list and show each entry.
    F().ListView1->setFocus();
    // From row 2 the Down key moves to row 3, "gearbox".
    QTest::keyClick(F().ListView1, Qt::Key_Down);
    QCOMPARE(F().Memo1->toPlainText(), U("\n  gearbox"));
    QCOMPARE(F().Edit1->text(), QStringLiteral("gearbox"));
  }

  void emptyingTheInputClearsEverythingButTheButtonOnlyTheList() {
    Type("gear");
    F().Edit1->selectAll();
    // Select-all and Backspace empty the box through a key, which clears list, memos and query.
    Key(Qt::Key_Backspace);
    QCOMPARE(F().ListView1->topLevelItemCount(), 0);
    QCOMPARE(F().Memo1->toPlainText(), QString());
    QCOMPARE(F().Memo2->toPlainText(), QString());
    QVERIFY(!F().Panel5->isVisible());
    QVERIFY(F().Image1->isVisible());
    QCOMPARE(Lookup().LastQuery(), std::string());

    Type("gear");
    // clear() sends no key, so the memos keep "gear"; the button with empty text then empties only
    // the list.
    F().Edit1->clear();
    QTest::mouseClick(F().SpeedButton2, Qt::LeftButton);
    QCOMPARE(F().ListView1->topLevelItemCount(), 0);
    QVERIFY(F().Panel5->isVisible());
    QCOMPARE(F().Memo1->toPlainText(), U("\n  gear"));
  }

  void theTimerReturnsTheFocusFromTheMemos() {
    F().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    Type("gear");
    F().Memo2->setFocus();
    QVERIFY(F().Memo2->hasFocus());
    // QTRY_VERIFY polls, so the ten-millisecond timer gets several chances to move the focus.
    F().Timer1->setInterval(10);  // instead of waiting 4 seconds
    QTRY_VERIFY(F().Edit1->hasFocus());
    F().ListView1->setFocus();
    // Five timer periods at the shortened interval, so a focus move would have happened by now.
    QTest::qWait(50);
    QVERIFY(F().ListView1->hasFocus());  // other controls keep it
  }

  // Ctrl+C in the list and "复制词条" copy the chosen entry; in a memo
  // Ctrl+C copies the selection, or the entry on display without one.
  void entriesCopyAsText() {
    F().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    Type("gear");
    ClickItem(2);
    // Cleared first, so each comparison below shows what this copy put there.
    QGuiApplication::clipboard()->clear();
    F().ListView1->setFocus();
    QTest::keyClick(F().ListView1, Qt::Key_C, Qt::ControlModifier);
    // An entry is copied as the term, a newline, the explanation and a newline.
    QCOMPARE(QGuiApplication::clipboard()->text(), U("gear ratio\n齿数比，传动比\n"));
    QVERIFY(F().ListView1->actions().contains(F().NCopyEntry));
    QCOMPARE(F().NCopyEntry->text(), U("复制词条"));
    F().Memo2->setFocus();
    // No selection in Memo2, so the whole entry is copied, the same text as from the list.
    QTest::keyClick(F().Memo2, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), U("gear ratio\n齿数比，传动比\n"));
    F().Memo2->selectAll();
    QTest::keyClick(F().Memo2, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), F().Memo2->toPlainText());
    // Ctrl+C in the query box stays the box's own.
    F().Edit1->setFocus();
    F().Edit1->selectAll();
    QTest::keyClick(F().Edit1, Qt::Key_C, Qt::ControlModifier);
    // The query box's Ctrl+C copies its own selection, the text set by the click on "gear ratio".
    QCOMPARE(QGuiApplication::clipboard()->text(), U("gear ratio"));
  }

  void closingFreesTheResults() {
    Type("gear");
    QVERIFY(Lookup().Count() > 0);
    // close() goes through closeEvent, after which the session holds no results or pairs.
    F().close();
    QCOMPARE(Lookup().Count(), 0u);
    QVERIFY(Lookup().Pairs().empty());
  }
};

QTEST_MAIN(FrmMainTest)
#include "unitmain_test.moc"
