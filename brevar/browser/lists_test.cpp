// The wiring of the main window's visit history, bookmarks, index and fuzzy
// search to the browser session, on a fixture application folder: the
// buttons, menus, edits and grids reach the session, and its answers reach
// the title bar, the grids, the note and the message boxes (the rules are
// tested without windows in session_test.cpp).
#include <gtest/gtest.h>

#include <QTest>

#include "brevar/testsupport/browser_fixtures.h"
#include "platform/files/files.h"
#include "brevar/browser/mainform.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;
using brevar::testing::HandbookFolder;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

QModelIndex Node(TfrmMain& w, const char* caption) {
  if (w.treeModel()->rowCount() == 0) return {};
  const QModelIndexList l = w.treeModel()->match(w.treeModel()->index(0, 0), Qt::DisplayRole, U(caption), 1,
                                                 Qt::MatchExactly | Qt::MatchRecursive);
  return l.isEmpty() ? QModelIndex() : l.first();
}

// The rows a grid shows, "a;b;".
std::string GridRows(QTableView* g) {
  std::string out;
  for (int r = 0; r < g->model()->rowCount(); ++r)
    out += g->model()->index(r, 0).data().toString().toStdString() + ";";
  return out;
}

std::string Current(QTableView* g) { return g->currentIndex().data().toString().toStdString(); }

QModelIndex RowNamed(QTableView* g, const char* name) {
  for (int r = 0; r < g->model()->rowCount(); ++r)
    if (g->model()->index(r, 0).data().toString() == U(name)) return g->model()->index(r, 0);
  return {};
}

struct Window {
  HandbookFolder f;
  std::unique_ptr<TfrmMain> w;
  Window() {
    brevar::testing::BuildListsFolder(f);
    files::SetAppFolder(f.app());
    w = std::make_unique<TfrmMain>();
    ui::ModalAnswerer none;
    w->show();
    EXPECT_EQ(none.answered(), 0) << none.lastText().toStdString();
    EXPECT_TRUE(w->startupComplete());
  }
  std::string Title() { return w->itemtitle->text().toStdString(); }
};

}  // namespace

TEST(VisitHistory, ButtonsWalkAndReportTheEnds) {
  Window x;
  TfrmMain& w = *x.w;
  {
    // Nothing visited: "后退" reports at once.
    ui::ModalAnswerer box;
    w.ToolButton1Click();
    ASSERT_EQ(box.answered(), 1);
    EXPECT_EQ(box.lastCaption(), U("提示"));
    EXPECT_EQ(box.lastText(), U("不能后退啦！"));
  }
  w.session().T_history().Close();
  // Data tables: each shows its title (a note keeps the title bar's text).
  for (const char* n : {"碳素结构钢（GB/T 700—2006）", "普通螺纹基本尺寸（粗牙）", "普通螺纹基本尺寸（细牙）"})
    w.m_TreeClick(Node(w, n));
  {
    ui::ModalAnswerer box;
    w.ToolButton1Click();
    EXPECT_EQ(box.answered(), 0);
    EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（粗牙）");
    w.ToolButton2Click();
    EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（细牙）");
    // A new visit ends the walk: "前进" reports at once.
    w.m_TreeClick(Node(w, "低合金高强度结构钢（GB/T 1591—2018）"));
    w.ToolButton2Click();
    ASSERT_EQ(box.answered(), 1);
    EXPECT_EQ(box.lastCaption(), U("提示"));
    EXPECT_EQ(box.lastText(), U("不能前进啦！"));
    EXPECT_EQ(x.Title(), "低合金高强度结构钢（GB/T 1591—2018）");
  }
  // The buttons of the tool bar run the walk.
  w.session().T_history().Close();
  w.ToolButton1->click();
  EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（细牙）");
  w.ToolButton1->click();
  EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（粗牙）");
  w.ToolButton2->click();
  EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（细牙）");
}

TEST(Bookmarks, AddedFromEachNavigatorPage) {
  Window x;
  TfrmMain& w = *x.w;
  ui::ModalAnswerer box(ui::Answer::Ok, 10);
  w.NAddtoBookClick();
  EXPECT_EQ(box.lastCaption(), U("提示"));
  EXPECT_EQ(box.lastText(), U("添加完毕"));
  w.m_TreeClick(Node(w, "碳素结构钢（GB/T 700—2006）"));
  w.NAddtoBook->trigger();

  w.PageControl->setCurrentWidget(w.Ts_index);
  w.s_index->setText(U("梯形"));
  w.NAddtoBookClick();

  w.PageControl->setCurrentWidget(w.Ts_search);
  w.NAddtoBookClick();  // nothing searched yet: nothing to add, no message
  w.E_search->setText(U("细牙"));
  w.NAddtoBookClick();

  w.PageControl->setCurrentWidget(w.Ts_bookmark);
  w.NAddtoBookClick();  // the bookmark page adds nothing
  EXPECT_EQ(box.answered(), 4);
  EXPECT_EQ(GridRows(w.DBGrid1), "常用工程材料;碳素结构钢（GB/T 700—2006）;梯形螺纹;普通螺纹基本尺寸（细牙）;");
  EXPECT_EQ(w.DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), U("名       称"));
  EXPECT_EQ(x.f.Column("ibook.db", "IPID"), "0;1;2;2;");
}

TEST(Bookmarks, ClickShowsTheBookmarkedTopic) {
  Window x;
  TfrmMain& w = *x.w;
  ui::ModalAnswerer box(ui::Answer::Ok, 10);
  w.m_TreeClick(Node(w, "普通螺纹基本尺寸（粗牙）"));
  w.NAddtoBookClick();
  w.m_TreeClick(Node(w, "普通螺纹"));  // a grouping row: no display kind
  w.NAddtoBookClick();
  w.m_TreeClick(Node(w, "碳素结构钢（GB/T 700—2006）"));
  w.PageControl->setCurrentWidget(w.Ts_bookmark);
  ASSERT_EQ(w.DBGrid1->model()->rowCount(), 2);

  w.DBGrid1CellClick(w.DBGrid1->model()->index(0, 0));
  EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（粗牙）");
  EXPECT_EQ(Current(w.DBGrid1), "普通螺纹基本尺寸（粗牙）");
  EXPECT_EQ(w.DBMemo1->toPlainText(), U("直径与螺距系列按GB/T 193"));
  EXPECT_FALSE(w.DBview->isHidden());

  // Without a display kind: the cover page, the title kept.
  w.session().topic().TopicTitle = text::G("保留的标题");
  w.DBGrid1CellClick(w.DBGrid1->model()->index(1, 0));
  EXPECT_EQ(x.Title(), "保留的标题");
  EXPECT_TRUE(w.img_cover->isVisibleTo(&w));
  EXPECT_EQ(box.answered(), 2);
}

TEST(Bookmarks, DeleteAndClear) {
  Window x;
  TfrmMain& w = *x.w;
  {
    ui::ModalAnswerer adds(ui::Answer::Ok, 3);
    for (const char* n : {"碳素结构钢（GB/T 700—2006）", "梯形螺纹", "普通螺纹基本尺寸（细牙）"}) {
      w.m_TreeClick(Node(w, n));
      w.NAddtoBookClick();
    }
    ASSERT_EQ(adds.answered(), 3);
  }
  w.PageControl->setCurrentWidget(w.Ts_bookmark);
  w.DBGrid1->setCurrentIndex(w.DBGrid1->model()->index(1, 0));
  EXPECT_EQ(w.DBMemo1->toPlainText(), U("梯形螺纹牙型角为30°"));
  {
    ui::ModalAnswerer box;
    w.BitBtn1->click();
    ASSERT_EQ(box.answered(), 1);
    EXPECT_EQ(box.lastCaption(), U("提示"));
    EXPECT_EQ(box.lastText(), U("删除完成"));
  }
  EXPECT_EQ(GridRows(w.DBGrid1), "碳素结构钢（GB/T 700—2006）;普通螺纹基本尺寸（细牙）;");
  {
    // The grid's context menu deletes the current bookmark too.
    ui::ModalAnswerer box;
    w.DBGrid1->setCurrentIndex(w.DBGrid1->model()->index(0, 0));
    w.N45->trigger();
    ASSERT_EQ(box.answered(), 1);
    EXPECT_EQ(box.lastText(), U("删除完成"));
  }
  EXPECT_EQ(GridRows(w.DBGrid1), "普通螺纹基本尺寸（细牙）;");
  {
    ui::ModalAnswerer box(ui::Answer::Ok, 3);
    w.BitBtn2->click();
    w.BitBtn2->click();  // also with nothing left
    w.BitBtn1->click();  // nothing to delete: no message
    EXPECT_EQ(box.texts(), (QStringList{U("清空完毕"), U("清空完毕")}));
  }
  EXPECT_EQ(w.DBGrid1->model()->rowCount(), 0);
  EXPECT_EQ(w.DBMemo1->toPlainText(), QString());
}

TEST(Bookmarks, MissingTableIsReported) {
  Window x;
  TfrmMain& w = *x.w;
  w.PageControl->setCurrentWidget(w.Ts_index);  // closes ibook.db
  fs::remove(x.f.db() / "ibook.db");
  ui::ModalAnswerer box;
  w.NAddtoBook->trigger();
  ASSERT_EQ(box.answered(), 1);
  EXPECT_NE(box.lastText(), U("添加完毕"));
  EXPECT_TRUE(box.lastText().contains("ibook"));
}

TEST(IndexPage, TypedTextMovesTheGridRow) {
  Window x;
  TfrmMain& w = *x.w;
  w.PageControl->setCurrentWidget(w.Ts_index);
  QTableView* g = w.DBGrid2;
  EXPECT_EQ(g->model()->headerData(0, Qt::Horizontal).toString(), U("索引结果"));
  ASSERT_EQ(g->model()->rowCount(), 9);
  struct Step {
    const char* typed;
    const char* current;  // row after the change
  };
  const std::vector<Step> steps = {
      {"普通螺纹基本尺寸（细", "普通螺纹基本尺寸（细牙）"},
      {"蜗杆", "普通螺纹基本尺寸（细牙）"},  // no name begins with it: the row stays
      {" 碳素 ", "碳素结构钢（GB/T 700—2006）"},
  };
  for (const Step& s : steps) {
    w.s_index->setText(U(s.typed));
    EXPECT_EQ(Current(g), s.current) << s.typed;
  }
  EXPECT_EQ(w.DBMemo1->toPlainText(), U("屈服强度按钢材厚度或直径分档"));
  EXPECT_EQ(x.Title(), "欢迎使用");  // locating shows nothing
  // Typed key by key.
  w.s_index->clear();
  w.s_index->setFocus();
  QTest::keyClicks(w.s_index, "O'R");
  EXPECT_EQ(Current(g), "O'Ring 密封圈选用");
  // A row chosen with the keys becomes the index's current row.
  g->setCurrentIndex(RowNamed(g, "梯形螺纹"));
  EXPECT_EQ(w.DBMemo1->toPlainText(), U("梯形螺纹牙型角为30°"));
  EXPECT_EQ(w.session().ListRow(brevar::NavigatorPage::Index), RowNamed(g, "梯形螺纹").row());
}

TEST(IndexPage, ClickShowsTheRow) {
  Window x;
  TfrmMain& w = *x.w;
  w.PageControl->setCurrentWidget(w.Ts_index);
  QTableView* g = w.DBGrid2;
  w.DBGrid2CellClick(RowNamed(g, "碳素结构钢（GB/T 700—2006）"));
  EXPECT_EQ(x.Title(), "碳素结构钢（GB/T 700—2006）");
  EXPECT_EQ(Current(g), "碳素结构钢（GB/T 700—2006）");
  EXPECT_EQ(w.DBMemo1->toPlainText(), U("屈服强度按钢材厚度或直径分档"));
  EXPECT_FALSE(w.DBview->isHidden());
  // A row without a display kind: the cover page.
  w.DBGrid2CellClick(RowNamed(g, "普通螺纹"));
  EXPECT_EQ(x.Title(), "普通螺纹");
  EXPECT_TRUE(w.img_cover->isVisibleTo(&w));
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "1010301;");
  {
    // A display kind that is not a number: reported; the grid is on the row.
    ui::ModalAnswerer box;
    ui::Guarded([&] { w.DBGrid2CellClick(RowNamed(g, "螺纹显示方式有误")); });
    ASSERT_EQ(box.answered(), 1);
    EXPECT_TRUE(box.lastText().contains("abc"));
  }
  EXPECT_EQ(Current(g), "螺纹显示方式有误");
  EXPECT_TRUE(w.PageControl->isEnabled());
}

TEST(FuzzyPage, ListFollowsTheSearchText) {
  Window x;
  TfrmMain& w = *x.w;
  w.PageControl->setCurrentWidget(w.Ts_search);
  QTableView* g = w.DBGrid3;
  EXPECT_EQ(g->model()->headerData(0, Qt::Horizontal).toString(), U("查找结果"));
  EXPECT_EQ(g->model()->rowCount(), 0);
  w.E_search->setText(U("螺纹"));
  EXPECT_EQ(GridRows(g), "普通螺纹基本尺寸（粗牙）;普通螺纹基本尺寸（细牙）;螺纹显示方式有误;");
  EXPECT_EQ(Current(g), "普通螺纹基本尺寸（粗牙）");
  EXPECT_EQ(w.DBMemo1->toPlainText(), U("直径与螺距系列按GB/T 193"));
  {
    ui::ModalAnswerer none;
    w.E_search->setText(U("O'Ring"));
    QApplication::processEvents();
    EXPECT_EQ(none.answered(), 0) << none.lastText().toStdString();
  }
  EXPECT_EQ(GridRows(g), "O'Ring 密封圈选用;");
  // Deleting the whole text empties the list.
  w.E_search->setText(U(" "));
  EXPECT_EQ(g->model()->rowCount(), 0);
  EXPECT_EQ(w.DBMemo1->toPlainText(), QString());

  // Typed key by key, the list narrows on every key.
  w.E_search->clear();
  w.E_search->setFocus();
  QTest::keyClicks(w.E_search, "GB/T 1");
  EXPECT_EQ(GridRows(g), "低合金高强度结构钢（GB/T 1591—2018）;");
  QTest::keyClick(w.E_search, Qt::Key_Backspace);
  EXPECT_EQ(g->model()->rowCount(), 2);

  // Leaving the page and coming back: empty text, empty list.
  w.PageControl->setCurrentWidget(w.Ts_index);
  w.PageControl->setCurrentWidget(w.Ts_search);
  EXPECT_TRUE(w.E_search->text().isEmpty());
  EXPECT_EQ(g->model()->rowCount(), 0);
}

TEST(FuzzyPage, MouseClickShowsTheRowAndRecordsTheVisit) {
  Window x;
  TfrmMain& w = *x.w;
  w.PageControl->setCurrentWidget(w.Ts_search);
  w.E_search->setText(U("细牙"));
  QTableView* g = w.DBGrid3;
  ASSERT_EQ(g->model()->rowCount(), 1);
  g->resize(300, 200);
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(0, 0)).center());
  EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（细牙）");
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "2010202;");
}
