// The navigator's page "全文" on the full-text fixture: the page beside the
// four pages, the index built by the worker while the window goes on, the
// search after a pause in typing, the count and the list, and a click that
// shows the topic with its hit cell current. The rules are tested without
// windows in session_fulltext_test.cpp and brevar/fulltext.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QTest>
#include <QTimer>

#include "brevar/browser/fulltextpage.h"
#include "brevar/browser/mainform.h"
#include "brevar/testsupport/browser_fixtures.h"
#include "platform/files/files.h"
#include "platform/text/text.h"
#include "brevar/browser/window_testing.h"

namespace fs = std::filesystem;
using brevar::testing::HandbookFolder;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

struct Window {
  HandbookFolder f;
  std::unique_ptr<TfrmMain> window;
  explicit Window(const std::function<void(HandbookFolder&)>& build = brevar::testing::BuildFullTextFolder) {
    build(f);
    window = brevar::testing::OpenMainWindow(f.app());
    EXPECT_TRUE(window->startupComplete());
  }
  TFullTextPage& page() { return *window->Ts_fulltext; }
  // Enters the page and waits for its index.
  void Enter() {
    window->PageControl->setCurrentWidget(window->Ts_fulltext);
    page().WaitForIndex();
  }
  // Types Chinese text as an input method commits it, then waits out the
  // pause.
  void Type(const QString& t) {
    page().E_fulltext->setFocus();
    page().E_fulltext->clear();
    QInputMethodEvent commit;
    commit.setCommitString(t);
    QCoreApplication::sendEvent(page().E_fulltext, &commit);
    QTest::qWait(TFullTextPage::kPauseMs + 100);
  }
  QStringList Listed() {
    QStringList names;
    for (int i = 0; i < page().dsFullText->rowCount(); ++i)
      names << page().dsFullText->index(i).data().toString();
    return names;
  }
};

}  // namespace

TEST(FullTextPage, IsAFifthPageBesideTheFourPages) {
  Window x;
  QTabWidget* pc = x.window->PageControl;
  ASSERT_EQ(pc->count(), 5);
  const char* captions[] = {"目录", "索引", "模糊", "书签", "全文"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pc->tabText(i), U(captions[i]));
  EXPECT_EQ(pc->widget(4), x.window->Ts_fulltext);
  EXPECT_EQ(x.window->findChild<QLineEdit*>("E_fulltext"), x.page().E_fulltext);
  EXPECT_EQ(x.window->findChild<QListView*>("LV_fulltext"), x.page().LV_fulltext);
  // The index is made when the page is first used.
  EXPECT_FALSE(fs::exists(x.f.app() / "fulltext.idx"));
  x.Enter();
  EXPECT_TRUE(fs::exists(x.f.app() / "fulltext.idx"));
  EXPECT_TRUE(x.window->session().FullTextOpen());
  EXPECT_EQ(x.window->session().page(), brevar::NavigatorPage::FullText);
}

TEST(FullTextPage, TypingListsTopicsFromPagesNotesAndTables) {
  Window x;
  x.Enter();
  x.Type(U("轴承"));
  const QStringList found = x.Listed();
  // Name hits first: the note that names 轴承 comes last.
  ASSERT_EQ(found.size(), 5);
  EXPECT_EQ(found.last(), U("紧固件备注"));
  EXPECT_EQ(x.page().Label_fulltextCount->text(), U("共找到 5 个主题。"));
  // The row's text holds the book and the marked words.
  const QString html = x.page().dsFullText->index(4).data(FullTextResultModel::kHtmlRole).toString();
  EXPECT_TRUE(html.contains(U("螺纹与紧固件"))) << html.toStdString();
  EXPECT_TRUE(html.contains(U(">轴承</span>"))) << html.toStdString();

  x.Type("M10");
  const QStringList m10 = x.Listed();
  EXPECT_EQ(QSet<QString>(m10.begin(), m10.end()), (QSet<QString>{U("六角头螺栓规格"), U("螺纹标记")}));
  x.Type(U("不存在的词"));
  EXPECT_TRUE(x.Listed().isEmpty());
  EXPECT_EQ(x.page().Label_fulltextCount->text(), U("没有找到。"));
  x.Type("");
  EXPECT_TRUE(x.Listed().isEmpty());
}

TEST(FullTextPage, SearchWaitsForAPauseInTyping) {
  Window x;
  x.Enter();
  QTest::keyClicks(x.page().E_fulltext, "620");
  EXPECT_TRUE(x.page().Timer_fulltext->isActive());
  EXPECT_TRUE(x.Listed().isEmpty());  // not yet: the user is typing
  QTest::keyClicks(x.page().E_fulltext, "5");
  QTest::qWait(TFullTextPage::kPauseMs + 100);
  EXPECT_EQ(x.Listed(), QStringList{U("深沟球轴承尺寸")});
}

TEST(FullTextPage, AClickShowsTheTopicWithItsHitCellCurrent) {
  Window x;
  x.Enter();
  x.Type(U("常用规格"));
  ASSERT_EQ(x.Listed(), QStringList{U("六角头螺栓规格")});
  const QRect r = x.page().LV_fulltext->visualRect(x.page().dsFullText->index(0));
  QTest::mouseClick(x.page().LV_fulltext->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_TRUE(x.window->session().topic().DataTableShown);
  EXPECT_EQ(x.window->itemtitle->text(), U("六角头螺栓规格"));
  const QModelIndex cur = x.window->DBview->currentIndex();
  EXPECT_EQ(cur.row(), 1);
  EXPECT_EQ(cur.column(), 2);
  EXPECT_TRUE(x.window->DBview->selectionModel()->isSelected(cur));
  EXPECT_EQ(cur.data().toString(), U("常用规格"));

  // A note: the note shows under the content.
  x.Type(U("C3组"));
  ASSERT_EQ(x.Listed(), QStringList{U("游隙说明")});
  QTest::mouseClick(x.page().LV_fulltext->viewport(), Qt::LeftButton, {},
                    x.page().LV_fulltext->visualRect(x.page().dsFullText->index(0)).center());
  EXPECT_EQ(x.window->DBMemo1->toPlainText(), U("径向游隙按C3组选取"));
}

namespace {

// A book of many topics with long notes, for a build that takes a while.
void BuildLargeFolder(HandbookFolder& f) {
  brevar::testing::BuildFullTextFolder(f);
  // Book 2 keeps its topics, one of them with the words looked for.
  std::vector<brevar::testing::CatalogueRow> rows = {{"201", "0", "第1章 螺纹", ""},
                                                     {"20101", "201", "六角头螺栓规格", "3", "bolts"},
                                                     {"20103", "201", "紧固件备注", "1", "", "拧紧力矩见表"}};
  std::string note;
  for (int i = 0; i < 20; ++i) note += "螺栓连接的预紧力与拧紧力矩";
  for (int i = 0; i < 4000; ++i)
    rows.push_back({std::to_string(30000 + i), "0", "主题" + std::to_string(i), "1", "", note + std::to_string(i)});
  f.Catalogue("vt2.db", rows);
}

}  // namespace

TEST(FullTextPage, TheWindowGoesOnWhileTheIndexIsBuilt) {
  Window x(BuildLargeFolder);
  int ticks = 0;
  int progressShown = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    ++ticks;
    if (x.page().ProgressBar_fulltext->isVisible()) ++progressShown;
  });
  tick.start(5);
  QElapsedTimer clock;
  clock.start();
  x.window->PageControl->setCurrentWidget(x.window->Ts_fulltext);
  ASSERT_TRUE(x.page().building());
  // The user types while the worker builds; the search waits for it.
  x.page().E_fulltext->setText(U("拧紧力矩"));
  while (x.page().building() && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  tick.stop();
  ASSERT_FALSE(x.page().building());
  EXPECT_GT(ticks, 3) << "the event loop stood still for " << clock.elapsed() << " ms";
  EXPECT_GT(progressShown, 0);
  QTest::qWait(TFullTextPage::kPauseMs + 100);
  EXPECT_FALSE(x.page().ProgressBar_fulltext->isVisible());
  EXPECT_EQ(x.page().Label_fulltextCount->text(), U("共找到 4001 个主题，列出前 300 个。"));
  EXPECT_EQ(x.Listed().size(), 300);
}

TEST(FullTextPage, CancelKeepsTheWindowUsableAndBuildsLater) {
  Window x(BuildLargeFolder);
  x.window->PageControl->setCurrentWidget(x.window->Ts_fulltext);
  ASSERT_TRUE(x.page().building());
  x.page().Btn_fulltextCancel->click();
  x.page().WaitForIndex();
  EXPECT_FALSE(x.page().building());
  EXPECT_TRUE(fulltext::NeedsBuild(x.f.app()));
  // Entering the page again finishes the work.
  x.window->PageControl->setCurrentIndex(0);
  x.Enter();
  EXPECT_FALSE(fulltext::NeedsBuild(x.f.app()));
  x.Type(U("拧紧力矩"));
  EXPECT_EQ(x.page().dsFullText->results().total, 4001u);
}
