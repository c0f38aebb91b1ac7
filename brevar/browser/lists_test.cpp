// The main window's visit history, bookmarks, index and fuzzy search on a
// fixture application folder: the topic state and the History.DB and
// ibook.db tables after each user action, the lists shown by the grids, and
// the messages.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <unistd.h>

#include "files/files.h"
#include "mainform.h"
#include "paradox/test_util.h"
#include "tables.h"
#include "text/qtext.h"
#include "ui/ui.h"

namespace fs = std::filesystem;
using text::G;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

struct Row {
  const char* cid;
  const char* parent;
  const char* name;  // UTF-8
  const char* frame;
  const char* table = "";
  const char* memo = "";
  const char* ipid = "";
  int order = -1;
};

void WriteTable(const fs::path& db, const std::string& name, const std::vector<Row>& rows, bool ipid = false) {
  paradox::Table::Create(paradox::testing::FixtureEngine(), db, name, catalog::CatalogueFields(ipid, ipid));
  paradox::Table t(paradox::testing::FixtureEngine());
  t.Open(db, name);
  for (const Row& r : rows) {
    t.Append();
    t.FieldByName("CID").SetString(r.cid);
    t.FieldByName("ParentID").SetString(r.parent);
    t.FieldByName("CName").SetString(G(r.name));
    t.FieldByName("CFrame").SetString(r.frame);
    t.FieldByName("Ctable").SetString(r.table);
    t.FieldByName("CMemo").SetString(G(r.memo));
    if (r.order >= 0) t.FieldByName("COrder").SetInt(r.order);
    if (ipid) t.FieldByName("IPID").SetString(r.ipid);
    t.Post();
  }
  t.Close();
}

// Two books, the user catalogue, and the index vt.db over them. Topics are
// notes (kind 1) and data tables (kind 3) whose packages are absent, which
// the display passes over silently.
struct Fixture {
  fs::path app, db;
  Fixture() {
    static int n = 0;
    app = fs::temp_directory_path() / ("brevar_lists_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::remove_all(app);
    db = app / "database";
    fs::create_directories(db);
    fs::create_directories(app / "Cover");
    WriteTable(db, "vtree.DB", {{"1", "0", "常用工程材料", "0", "", "材料卷"}, {"2", "0", "螺纹与紧固件", "0"}});
    WriteTable(db, "vt1.db",
               {{"101", "0", "第1章 钢铁材料", "0"},
                {"10103", "101", "结构钢", ""},
                {"1010301", "10103", "碳素结构钢（GB/T 700—2006）", "3", "gbt700", "屈服强度按钢材厚度或直径分档", "", 2},
                {"1010302", "10103", "低合金高强度结构钢（GB/T 1591—2018）", "3", "gbt1591"},
                {"1010303", "10103", "铸铁牌号的表示", "1", "", "灰铸铁用HT加最低抗拉强度值表示"}});
    WriteTable(db, "vt2.db",
               {{"201", "0", "第1章 螺纹", "0"},
                {"20102", "201", "普通螺纹", ""},
                {"2010201", "20102", "普通螺纹基本尺寸（粗牙）", "3", "cylw", "直径与螺距系列按GB/T 193"},
                {"2010202", "20102", "普通螺纹基本尺寸（细牙）", "3", "xylw"},
                {"2010301", "20102", "梯形螺纹", "1", "", "梯形螺纹牙型角为30°"},
                {"1010303", "20102", "铸铁牌号的表示", "1"}});
    WriteTable(db, "vt.db",
               {{"10103", "101", "结构钢", "", "", "", "1"},
                {"1010301", "10103", "碳素结构钢（GB/T 700—2006）", "3", "gbt700", "屈服强度按钢材厚度或直径分档", "1", 2},
                {"1010302", "10103", "低合金高强度结构钢（GB/T 1591—2018）", "3", "gbt1591", "", "1", 2},
                {"20102", "201", "普通螺纹", "", "", "", "2"},
                {"2010201", "20102", "普通螺纹基本尺寸（粗牙）", "3", "cylw", "直径与螺距系列按GB/T 193", "2", 1},
                {"2010202", "20102", "普通螺纹基本尺寸（细牙）", "3", "xylw", "", "2", 1},
                {"2010301", "20102", "梯形螺纹", "1", "", "梯形螺纹牙型角为30°", "2"},
                {"9900000001", "13", "O'Ring 密封圈选用", "3", "oring", "", ""},
                {"2010299", "20102", "螺纹显示方式有误", "abc", "bad", "", "2"}},
               true);
    paradox::Table::Create(paradox::testing::FixtureEngine(), db, "History.DB", catalog::HistoryFields());
    paradox::Table::Create(paradox::testing::FixtureEngine(), db, "ibook.db", catalog::HistoryFields());
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::blue);
    img.save(QString::fromStdString((app / "Cover" / "C00.bmp").string()), "BMP");
    files::SetAppFolder(app);
  }
  ~Fixture() { fs::remove_all(app); }
  // One field of every record of a table, in table order: "a;b;".
  std::string Column(const char* table, const char* field) {
    paradox::Table t;
    t.Open(db, table);
    std::string out;
    for (t.First(); !t.Eof(); t.Next()) out += text::GbkToUtf8(t.FieldByName(field).AsString()) + ";";
    return out;
  }
  std::string Bytes(const char* file) { return files::ReadFile(db / file); }
};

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
  Fixture f;
  TfrmMain w;
  Window() {
    ui::ModalAnswerer none;
    w.show();
    EXPECT_EQ(none.answered(), 0) << none.lastText().toStdString();
    EXPECT_TRUE(w.startupComplete());
  }
  std::string Title() const { return text::GbkToUtf8(w.topic.TopicTitle); }
};

}  // namespace

TEST(VisitHistory, TreeClicksAreRecordedOnce) {
  Window x;
  x.w.m_TreeClick(Node(x.w, "碳素结构钢（GB/T 700—2006）"));
  x.w.m_TreeClick(Node(x.w, "碳素结构钢（GB/T 700—2006）"));
  // The same CID twice in the tree, with another parent: two records.
  const QModelIndexList cast = x.w.treeModel()->match(x.w.treeModel()->index(0, 0), Qt::DisplayRole,
                                                      U("铸铁牌号的表示"), 2, Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(cast.size(), 2);
  x.w.m_TreeClick(cast[0]);
  x.w.m_TreeClick(cast[1]);
  x.w.m_TreeClick(Node(x.w, "结构钢"));  // no display kind: no record
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "1010301;1010303;1010303;");
  EXPECT_EQ(x.f.Column("History.DB", "ParentID"), "10103;10103;20102;");
  EXPECT_EQ(x.f.Column("History.DB", "IPID"), "1;1;2;");
  EXPECT_EQ(x.f.Column("History.DB", "CMemo"), "屈服强度按钢材厚度或直径分档;灰铸铁用HT加最低抗拉强度值表示;;");
}

TEST(VisitHistory, BackAndForwardShowTheRecordedTopics) {
  Window x;
  {
    // Nothing visited: "后退" reports at once.
    ui::ModalAnswerer box;
    x.w.ToolButton1Click();
    ASSERT_EQ(box.answered(), 1);
    EXPECT_EQ(box.lastCaption(), U("提示"));
    EXPECT_EQ(box.lastText(), U("不能后退啦！"));
  }
  x.w.T_history.Close();
  x.w.m_TreeClick(Node(x.w, "碳素结构钢（GB/T 700—2006）"));
  x.w.topic.TopicTitle = "x";
  {
    // One visit: shown again, then the message.
    ui::ModalAnswerer box;
    x.w.ToolButton1Click();
    EXPECT_EQ(box.answered(), 0);
    EXPECT_EQ(x.Title(), "碳素结构钢（GB/T 700—2006）");
    EXPECT_EQ(x.w.topic.TopicTable, "gbt700");
    EXPECT_EQ(x.w.topic.TopicKey, "1");
    EXPECT_EQ(x.w.itemtitle->text(), U("碳素结构钢（GB/T 700—2006）"));
    x.w.ToolButton1Click();
    ASSERT_EQ(box.answered(), 1);
    EXPECT_EQ(box.lastText(), U("不能后退啦！"));
  }
  for (const char* n : {"低合金高强度结构钢（GB/T 1591—2018）", "普通螺纹基本尺寸（粗牙）", "梯形螺纹",
                        "普通螺纹基本尺寸（细牙）"})
    x.w.m_TreeClick(Node(x.w, n));
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "1010301;1010302;2010201;2010301;2010202;");

  // Three steps back, then a new visit from the tree.
  x.w.topic.TopicKeyColumns = 7;
  for (const char* want : {"梯形螺纹", "普通螺纹基本尺寸（粗牙）", "低合金高强度结构钢（GB/T 1591—2018）"}) {
    x.w.ToolButton1Click();
    EXPECT_EQ(x.Title(), want);
  }
  EXPECT_EQ(x.w.topic.TopicKey, "1");
  EXPECT_EQ(x.w.topic.TopicKeyColumns, 7);  // not taken from the history
  x.w.ToolButton2Click();
  EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（粗牙）");
  EXPECT_EQ(x.w.topic.TopicKey, "2");
  x.w.m_TreeClick(Node(x.w, "铸铁牌号的表示"));
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "1010301;1010302;2010201;2010301;2010202;1010303;");
  {
    ui::ModalAnswerer box;
    x.w.ToolButton2Click();
    ASSERT_EQ(box.answered(), 1);
    EXPECT_EQ(box.lastCaption(), U("提示"));
    EXPECT_EQ(box.lastText(), U("不能前进啦！"));
  }
  x.w.T_history.Close();
  x.w.ToolButton1Click();
  EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（细牙）");  // the newest before the walk back

  // The buttons of the tool bar run the walk.
  x.w.ToolButton1->click();
  EXPECT_EQ(x.Title(), "梯形螺纹");
  x.w.ToolButton2->click();
  EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（细牙）");
}

TEST(VisitHistory, TwentyFiveVisitsKeepTheNewestTwentyOne) {
  Window x;
  x.w.PageControl->setCurrentWidget(x.w.Ts_index);
  QTableView* g = x.w.DBGrid2;
  std::vector<std::string> seen;
  // Alternate between rows so that no visit repeats the one before it.
  const char* names[] = {"碳素结构钢（GB/T 700—2006）", "普通螺纹基本尺寸（粗牙）", "梯形螺纹"};
  for (int i = 0; i < 25; ++i) {
    const QModelIndex row = RowNamed(g, names[i % 3]);
    ASSERT_TRUE(row.isValid());
    x.w.DBGrid2CellClick(row);
  }
  std::string want;
  for (int i = 4; i < 25; ++i)
    want += std::string(i % 3 == 0 ? "1010301" : i % 3 == 1 ? "2010201" : "2010301") + ";";
  EXPECT_EQ(x.f.Column("History.DB", "CID"), want);
}

TEST(Bookmarks, AddedFromEachNavigatorPage) {
  Window x;
  ui::ModalAnswerer box(ui::Answer::Ok, 10);
  // Before any tree click: vtree.DB's first row, with the key of vtree.DB.
  x.w.NAddtoBookClick();
  EXPECT_EQ(box.lastCaption(), U("提示"));
  EXPECT_EQ(box.lastText(), U("添加完毕"));
  x.w.m_TreeClick(Node(x.w, "碳素结构钢（GB/T 700—2006）"));
  x.w.NAddtoBookClick();
  x.w.NAddtoBookClick();  // the same topic twice: two bookmarks

  x.w.PageControl->setCurrentWidget(x.w.Ts_index);
  x.w.s_index->setText(U("梯形"));
  x.w.NAddtoBookClick();

  x.w.PageControl->setCurrentWidget(x.w.Ts_search);
  x.w.NAddtoBookClick();  // nothing searched yet: nothing to add
  x.w.E_search->setText(U("细牙"));
  x.w.NAddtoBookClick();

  x.w.PageControl->setCurrentWidget(x.w.Ts_bookmark);
  x.w.NAddtoBookClick();  // the bookmark page adds nothing
  EXPECT_EQ(box.answered(), 5);
  EXPECT_EQ(x.f.Column("ibook.db", "CName"),
            "常用工程材料;碳素结构钢（GB/T 700—2006）;碳素结构钢（GB/T 700—2006）;梯形螺纹;普通螺纹基本尺寸（细牙）;");
  // IPID: the book of the bookmarked row, whatever topic was shown last.
  EXPECT_EQ(x.f.Column("ibook.db", "IPID"), "0;1;1;2;2;");
  EXPECT_EQ(x.w.topic.TopicKey, "1");
  EXPECT_EQ(x.f.Column("ibook.db", "COrder"), ";2;2;;1;");
  EXPECT_EQ(GridRows(x.w.DBGrid1),
            "常用工程材料;碳素结构钢（GB/T 700—2006）;碳素结构钢（GB/T 700—2006）;梯形螺纹;普通螺纹基本尺寸（细牙）;");
  EXPECT_EQ(x.w.DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), U("名       称"));

  // The context menu's entry does the same. The tree's row keeps its book
  // also after a topic of another book was shown from the index.
  x.w.PageControl->setCurrentWidget(x.w.Ts_index);
  x.w.DBGrid2CellClick(RowNamed(x.w.DBGrid2, "梯形螺纹"));
  EXPECT_EQ(x.w.topic.TopicKey, "2");
  x.w.PageControl->setCurrentWidget(x.w.Ts_ml);
  x.w.NAddtoBook->trigger();
  EXPECT_EQ(box.answered(), 6);
  EXPECT_EQ(x.f.Column("ibook.db", "IPID"), "0;1;1;2;2;1;");
  // A user row of the index has no book: the topic's key is kept.
  x.w.PageControl->setCurrentWidget(x.w.Ts_search);
  x.w.E_search->setText(U("O'Ring"));
  x.w.NAddtoBookClick();
  EXPECT_EQ(x.f.Column("ibook.db", "IPID"), "0;1;1;2;2;1;2;");
}

TEST(Bookmarks, ClickShowsTheBookmarkedTopic) {
  Window x;
  ui::ModalAnswerer box(ui::Answer::Ok, 10);
  x.w.m_TreeClick(Node(x.w, "普通螺纹基本尺寸（粗牙）"));
  x.w.NAddtoBookClick();
  x.w.m_TreeClick(Node(x.w, "普通螺纹"));  // a grouping row: no display kind
  x.w.NAddtoBookClick();
  const std::string history = x.f.Column("History.DB", "CID");
  x.w.PageControl->setCurrentWidget(x.w.Ts_bookmark);
  ASSERT_EQ(x.w.DBGrid1->model()->rowCount(), 2);

  x.w.m_TreeClick(Node(x.w, "碳素结构钢（GB/T 700—2006）"));
  x.w.PageControl->setCurrentWidget(x.w.Ts_bookmark);
  x.w.DBGrid1CellClick(x.w.DBGrid1->model()->index(0, 0));
  EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（粗牙）");
  EXPECT_EQ(x.w.topic.TopicKey, "2");
  EXPECT_EQ(x.w.topic.TopicTable, "cylw");
  EXPECT_EQ(x.w.topic.TopicKeyColumns, 0);  // the tree gave none
  EXPECT_EQ(x.w.DBMemo1->toPlainText(), U("直径与螺距系列按GB/T 193"));

  // Without a display kind: the cover page, the title kept.
  x.w.topic.TopicTitle = G("保留的标题");
  x.w.DBGrid1CellClick(x.w.DBGrid1->model()->index(1, 0));
  EXPECT_EQ(x.Title(), "保留的标题");
  EXPECT_TRUE(x.w.img_cover->isVisibleTo(&x.w));
  // Clicks on bookmarks add nothing to the history.
  EXPECT_EQ(x.f.Column("History.DB", "CID"), history + "1010301;");
  EXPECT_EQ(box.answered(), 2);
}

TEST(Bookmarks, DeleteAndClearTouchOnlyTheBookmarks) {
  Window x;
  {
    ui::ModalAnswerer adds(ui::Answer::Ok, 3);
    for (const char* n : {"碳素结构钢（GB/T 700—2006）", "梯形螺纹", "普通螺纹基本尺寸（细牙）"}) {
      x.w.m_TreeClick(Node(x.w, n));
      x.w.NAddtoBookClick();
    }
    ASSERT_EQ(adds.answered(), 3);
  }
  const std::string others = x.f.Bytes("vt.db") + x.f.Bytes("vtree.DB") + x.f.Bytes("History.DB") +
                             x.f.Bytes("vt1.db") + x.f.Bytes("vt2.db");
  x.w.PageControl->setCurrentWidget(x.w.Ts_bookmark);
  x.w.DBGrid1->setCurrentIndex(x.w.DBGrid1->model()->index(1, 0));
  EXPECT_EQ(x.w.DBMemo1->toPlainText(), U("梯形螺纹牙型角为30°"));
  {
    ui::ModalAnswerer box;
    x.w.BitBtn1->click();
    ASSERT_EQ(box.answered(), 1);
    EXPECT_EQ(box.lastCaption(), U("提示"));
    EXPECT_EQ(box.lastText(), U("删除完成"));
  }
  EXPECT_EQ(x.f.Column("ibook.db", "CName"), "碳素结构钢（GB/T 700—2006）;普通螺纹基本尺寸（细牙）;");
  EXPECT_EQ(GridRows(x.w.DBGrid1), "碳素结构钢（GB/T 700—2006）;普通螺纹基本尺寸（细牙）;");
  {
    // The grid's context menu deletes the current bookmark too.
    ui::ModalAnswerer box;
    x.w.DBGrid1->setCurrentIndex(x.w.DBGrid1->model()->index(0, 0));
    x.w.N45->trigger();
    ASSERT_EQ(box.answered(), 1);
    EXPECT_EQ(box.lastText(), U("删除完成"));
  }
  EXPECT_EQ(x.f.Column("ibook.db", "CName"), "普通螺纹基本尺寸（细牙）;");
  {
    ui::ModalAnswerer box(ui::Answer::Ok, 3);
    x.w.BitBtn2->click();
    x.w.BitBtn2->click();  // also with nothing left
    x.w.BitBtn1->click();  // nothing to delete: no message
    EXPECT_EQ(box.texts(), (QStringList{U("清空完毕"), U("清空完毕")}));
  }
  EXPECT_EQ(x.f.Column("ibook.db", "CName"), "");
  EXPECT_EQ(x.w.DBGrid1->model()->rowCount(), 0);
  EXPECT_EQ(x.f.Bytes("vt.db") + x.f.Bytes("vtree.DB") + x.f.Bytes("History.DB") + x.f.Bytes("vt1.db") +
                x.f.Bytes("vt2.db"),
            others);
}

TEST(Bookmarks, MissingTableIsReported) {
  Window x;
  x.w.PageControl->setCurrentWidget(x.w.Ts_index);  // closes ibook.db
  fs::remove(x.f.db / "ibook.db");
  ui::ModalAnswerer box;
  x.w.NAddtoBook->trigger();
  ASSERT_EQ(box.answered(), 1);
  EXPECT_NE(box.lastText(), U("添加完毕"));
  EXPECT_TRUE(box.lastText().contains("ibook"));
}

TEST(IndexPage, PrefixLocateMovesTheCurrentRow) {
  Window x;
  x.w.PageControl->setCurrentWidget(x.w.Ts_index);
  QTableView* g = x.w.DBGrid2;
  EXPECT_EQ(g->model()->headerData(0, Qt::Horizontal).toString(), U("索引结果"));
  // Every row of vt.db, in name order, those without content included.
  ASSERT_EQ(g->model()->rowCount(), 9);
  EXPECT_NE(RowNamed(g, "结构钢"), QModelIndex());
  std::string sorted;
  {
    std::vector<std::string> names;
    for (int r = 0; r < 9; ++r) names.push_back(text::FromQ(g->model()->index(r, 0).data().toString()));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  }
  struct Step {
    const char* typed;
    const char* current;  // row after the change
  };
  const std::vector<Step> steps = {
      {"普通螺纹", "普通螺纹"},
      {"普通螺纹基本尺寸（细", "普通螺纹基本尺寸（细牙）"},
      {"蜗杆", "普通螺纹基本尺寸（细牙）"},  // no name begins with it: the row stays
      {" 碳素 ", "碳素结构钢（GB/T 700—2006）"},
      {"o'", "碳素结构钢（GB/T 700—2006）"},  // letter case counts
      {"O'", "O'Ring 密封圈选用"},
  };
  for (const Step& s : steps) {
    x.w.s_index->setText(U(s.typed));
    EXPECT_EQ(Current(g), s.current) << s.typed;
    EXPECT_EQ(text::GbkToUtf8(x.w.Q_Tree.FieldByName("CName").AsString()), s.current) << s.typed;
  }
  x.w.s_index->setText(U("碳素"));
  EXPECT_EQ(x.w.DBMemo1->toPlainText(), U("屈服强度按钢材厚度或直径分档"));
  EXPECT_EQ(x.w.topic.TopicTitle, G("欢迎使用"));  // locating shows nothing
  // Typed key by key.
  x.w.s_index->clear();
  x.w.s_index->setFocus();
  QTest::keyClicks(x.w.s_index, "O'R");
  EXPECT_EQ(Current(g), "O'Ring 密封圈选用");
}

TEST(IndexPage, ClickShowsTheRowAndRecordsTheVisit) {
  Window x;
  x.w.m_TreeClick(Node(x.w, "梯形螺纹"));
  x.w.PageControl->setCurrentWidget(x.w.Ts_index);
  QTableView* g = x.w.DBGrid2;
  x.w.DBGrid2CellClick(RowNamed(g, "碳素结构钢（GB/T 700—2006）"));
  EXPECT_EQ(x.Title(), "碳素结构钢（GB/T 700—2006）");
  EXPECT_EQ(x.w.topic.TopicKey, "1");
  EXPECT_EQ(x.w.topic.TopicTable, "gbt700");
  EXPECT_EQ(x.w.topic.TopicKeyColumns, 2);
  EXPECT_EQ(x.w.DBMemo1->toPlainText(), U("屈服强度按钢材厚度或直径分档"));
  // A row without a book key keeps the key of the topic before.
  x.w.DBGrid2CellClick(RowNamed(g, "O'Ring 密封圈选用"));
  EXPECT_EQ(x.w.topic.TopicKey, "1");
  EXPECT_EQ(x.w.topic.TopicTable, "oring");
  EXPECT_EQ(x.w.topic.TopicKeyColumns, 0);
  // A row without a display kind: the cover page, no record.
  x.w.DBGrid2CellClick(RowNamed(g, "普通螺纹"));
  EXPECT_EQ(x.Title(), "普通螺纹");
  EXPECT_TRUE(x.w.img_cover->isVisibleTo(&x.w));
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "2010301;1010301;9900000001;");
  EXPECT_EQ(x.f.Column("History.DB", "IPID"), "2;1;1;");
  {
    // A display kind that is not a number: reported, no record.
    ui::ModalAnswerer box;
    ui::Guarded([&] { x.w.DBGrid2CellClick(RowNamed(g, "螺纹显示方式有误")); });
    ASSERT_EQ(box.answered(), 1);
    EXPECT_TRUE(box.lastText().contains("abc"));
  }
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "2010301;1010301;9900000001;");
  EXPECT_TRUE(x.w.PageControl->isEnabled());
}

TEST(FuzzyPage, ListFollowsTheSearchText) {
  Window x;
  x.w.PageControl->setCurrentWidget(x.w.Ts_search);
  QTableView* g = x.w.DBGrid3;
  EXPECT_EQ(g->model()->headerData(0, Qt::Horizontal).toString(), U("查找结果"));
  EXPECT_EQ(g->model()->rowCount(), 0);
  // Rows without content (no Ctable) are left out, in table order.
  x.w.E_search->setText(U("螺纹"));
  EXPECT_EQ(GridRows(g), "普通螺纹基本尺寸（粗牙）;普通螺纹基本尺寸（细牙）;螺纹显示方式有误;");
  EXPECT_EQ(Current(g), "普通螺纹基本尺寸（粗牙）");
  EXPECT_EQ(x.w.DBMemo1->toPlainText(), U("直径与螺距系列按GB/T 193"));
  x.w.E_search->setText(U("  GB/T "));
  EXPECT_EQ(GridRows(g), "碳素结构钢（GB/T 700—2006）;低合金高强度结构钢（GB/T 1591—2018）;");
  // A quote is searched for like any other character.
  {
    ui::ModalAnswerer none;
    x.w.E_search->setText(U("O'Ring"));
    QApplication::processEvents();
    EXPECT_EQ(none.answered(), 0) << none.lastText().toStdString();
  }
  EXPECT_EQ(GridRows(g), "O'Ring 密封圈选用;");
  x.w.E_search->setText(U("蜗杆"));
  EXPECT_EQ(GridRows(g), "");
  EXPECT_TRUE(x.w.QF_tree.Active());
  // Deleting the whole text empties the list.
  x.w.E_search->setText(U("钢"));
  EXPECT_EQ(g->model()->rowCount(), 2);
  x.w.E_search->setText(U(" "));
  EXPECT_FALSE(x.w.QF_tree.Active());
  EXPECT_EQ(g->model()->rowCount(), 0);
  EXPECT_EQ(x.w.DBMemo1->toPlainText(), QString());

  // Typed key by key, the list narrows on every key.
  x.w.E_search->clear();
  x.w.E_search->setFocus();
  QTest::keyClicks(x.w.E_search, "GB/T 1");
  EXPECT_EQ(GridRows(g), "低合金高强度结构钢（GB/T 1591—2018）;");
  QTest::keyClick(x.w.E_search, Qt::Key_Backspace);
  EXPECT_EQ(g->model()->rowCount(), 2);

  // Leaving the page and coming back: empty text, empty list.
  x.w.PageControl->setCurrentWidget(x.w.Ts_index);
  EXPECT_FALSE(x.w.QF_tree.Active());
  x.w.PageControl->setCurrentWidget(x.w.Ts_search);
  EXPECT_TRUE(x.w.E_search->text().isEmpty());
  EXPECT_EQ(g->model()->rowCount(), 0);
}

TEST(FuzzyPage, ClickShowsTheRowAndRecordsTheVisit) {
  Window x;
  x.w.PageControl->setCurrentWidget(x.w.Ts_search);
  x.w.E_search->setText(U("细牙"));
  QTableView* g = x.w.DBGrid3;
  ASSERT_EQ(g->model()->rowCount(), 1);
  // A real click on the row.
  g->resize(300, 200);
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(0, 0)).center());
  EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（细牙）");
  EXPECT_EQ(x.w.topic.TopicKey, "2");
  EXPECT_EQ(x.w.topic.TopicTable, "xylw");
  EXPECT_EQ(x.w.topic.TopicKeyColumns, 1);
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "2010202;");
  // The same row again: still one record.
  x.w.DBGrid3CellClick(g->model()->index(0, 0));
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "2010202;");
}
