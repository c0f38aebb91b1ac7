// The main window on a fixture application folder: layout and names,
// start-up, the catalogue tree and its handlers, the cover page.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenuBar>
#include <QTest>
#include <filesystem>
#include <fstream>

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
  const char* image = "";
  const char* memo = "";
  int order = -1;
  const char* epath = "";
};

void WriteTable(const fs::path& db, const std::string& name, const std::vector<Row>& rows,
                bool epath = false) {
  paradox::Table::Create(paradox::testing::FixtureEngine(), db, name, catalog::CatalogueFields(epath, false));
  paradox::Table t(paradox::testing::FixtureEngine());
  t.Open(db, name);
  for (const Row& r : rows) {
    t.Append();
    t.FieldByName("CID").SetString(r.cid);
    t.FieldByName("ParentID").SetString(r.parent);
    t.FieldByName("CName").SetString(G(r.name));
    t.FieldByName("CFrame").SetString(r.frame);
    t.FieldByName("Ctable").SetString(r.table);
    t.FieldByName("Cimage").SetString(r.image);
    t.FieldByName("CMemo").SetString(G(r.memo));
    if (r.order >= 0) t.FieldByName("COrder").SetInt(r.order);
    if (epath) t.FieldByName("EPath").SetString(r.epath);
    t.Post();
  }
  t.Close();
}

void Picture(const fs::path& p, QColor c) {
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(c);
  ASSERT_TRUE(img.save(QString::fromStdString(p.string()), "BMP"));
}

// A 2 x 2 cursor file with its hot spot at (1, 0).
std::string CursorBytes() {
  std::string b;
  auto u16 = [&](int v) { b += char(v & 0xFF); b += char((v >> 8) & 0xFF); };
  auto u32 = [&](unsigned v) { for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF); };
  u16(0); u16(2); u16(1);
  b += char(2); b += char(2); b += char(0); b += char(0);
  u16(1); u16(0); u32(40 + 16 + 8); u32(22);
  u32(40); u32(2); u32(4); u16(1); u16(32); u32(0); u32(16 + 8); u32(0); u32(0); u32(0); u32(0);
  for (int i = 0; i < 4; ++i) u32(0xFF000000u);
  b.append(8, '\0');
  return b;
}

// An application folder with three books (the second one's table can be
// left out), the user catalogue and a "9" entry.
struct Fixture {
  fs::path app;
  fs::path db;
  explicit Fixture(bool withBook2 = true, std::string title = "Fixture handbook\r\n0\r\n") {
    static int n = 0;
    app = fs::temp_directory_path() / ("brevar_main_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::remove_all(app);
    db = app / "database";
    fs::create_directories(db);
    fs::create_directories(app / "Cover");
    WriteTable(db, "vtree.DB",
               {{"1", "0", "常用工程材料", "0", "C01", "", "材料卷"},
                {"2", "0", "螺纹与紧固件", "0", "C02"},
                {"3", "0", "滚动轴承", "0", ""},
                {"88", "0", "用户自定义数据", ""},
                {"97", "0", "常用公式计算", "97"}});
    WriteTable(db, "vt1.db",
               {{"101", "0", "第1章 钢铁材料", "0"},
                {"10101", "101", "结构钢", ""},
                {"1010101", "10101", "碳素结构钢", "3", "gbt700", "gbt700t", "屈服强度按厚度分档", 2},
                {"1010102", "10101", "铁碳合金相图", "6", "ttxt"},
                {"1010103", "10101", "坏的显示方式", "abc"},
                {"1010104", "77", "无处可放的行", "1"}});
    if (withBook2) WriteTable(db, "vt2.db", {{"201", "0", "第1章 螺纹", ""}});
    WriteTable(db, "vt3.db", {{"301", "0", "第1章 分类", "0"},
                               {"30101", "301", "轴承寿命计算", "89", "zcsm", "", "", -1, "design"}},
               true);
    WriteTable(db, "vt88.db", {{"13", "0", "我的分类", ""}, {"9900000001", "13", "我的数据", "3", "mine"}});
    WriteTable(db, "vt97.db", {{"971", "0", "不应读入", "1"}});
    paradox::Table::Create(paradox::testing::FixtureEngine(), db, "vt.db", catalog::CatalogueFields(true, true));
    paradox::Table::Create(paradox::testing::FixtureEngine(), db, "vt89.DB", catalog::DesignProgramFields());
    paradox::Table t(paradox::testing::FixtureEngine());
    t.Open(db, "vt89.DB");
    for (const char* name : {"齿轮设计", "带传动设计", "螺栓组设计"}) {
      t.Append();
      t.FieldByName("CName").SetString(G(name));
      t.FieldByName("EPath").SetString("design");
      t.FieldByName("CTable").SetString("x.exe");
      t.Post();
    }
    t.Close();
    paradox::Table::Create(paradox::testing::FixtureEngine(), db, "History.DB", catalog::HistoryFields());
    t.Open(db, "History.DB");
    t.Append();
    t.FieldByName("CID").SetString("1010101");
    t.Post();
    t.Close();
    paradox::Table::Create(paradox::testing::FixtureEngine(), db, "ibook.db", catalog::HistoryFields());
    Picture(app / "Cover" / "C00.bmp", Qt::blue);
    Picture(app / "Cover" / "C01.bmp", Qt::green);
    if (!title.empty()) files::WriteFileAtomic(app / "title.txt", G(title));
    files::WriteFileAtomic(app / "hmove.cur", CursorBytes());
    files::SetAppFolder(app);
  }
  ~Fixture() { fs::remove_all(app); }
  int HistoryCount() {
    paradox::Table t;
    t.Open(db, "History.DB");
    return t.RecordCount();
  }
};

// The tree below an index as captions: "a(b c)".
std::string Shape(QAbstractItemModel* m, const QModelIndex& parent = {}) {
  std::string out;
  for (int r = 0; r < m->rowCount(parent); ++r) {
    const QModelIndex i = m->index(r, 0, parent);
    if (r) out += " ";
    out += i.data().toString().toStdString();
    if (m->rowCount(i)) out += "(" + Shape(m, i) + ")";
  }
  return out;
}

QModelIndex Find(TfrmMain& w, const char* caption) {
  const QModelIndexList l = w.treeModel()->match(w.treeModel()->index(0, 0), Qt::DisplayRole, U(caption), 1,
                                                 Qt::MatchExactly | Qt::MatchRecursive);
  return l.isEmpty() ? QModelIndex() : l.first();
}

}  // namespace

TEST(MainWindow, LayoutNamesAndSizes) {
  TfrmMain w;
  EXPECT_EQ(w.objectName(), "frmMain");
  EXPECT_EQ(w.windowTitle(), U("Norvane（软件版）2008"));
  EXPECT_EQ(w.size(), QSize(1022, 740));
  for (const char* name :
       {"CoolBar1", "ToolBar1", "Panel1", "PageControl", "Ts_ml", "m_Tree", "Ts_index", "s_index", "DBGrid2",
        "Ts_search", "E_search", "DBGrid3", "Ts_bookmark", "DBGrid1", "BitBtn1", "BitBtn2", "Splitter1",
        "Panel3", "SpeedButton1", "P_title", "itemtitle", "Pan_Dat", "img_cover", "imgPic", "DBview",
        "Pan_web", "Pan_foot", "Memo1", "spimg1", "spimg2", "Pan_M", "Pan_fz", "DBMemo1", "Splitter3",
        "Pan_pic", "PageControl1", "TabSheet1", "Image1", "TabSheet2", "DBImage1", "TB_hide_ml"})
    EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;
  EXPECT_EQ(w.CoolBar1->height(), 49);
  EXPECT_EQ(w.P_title->maximumHeight(), 32);
  EXPECT_EQ(w.Pan_M->maximumHeight(), 150);
  EXPECT_EQ(w.Pan_foot->maximumHeight(), 33);
  EXPECT_EQ(w.Panel3->maximumWidth(), 11);
  EXPECT_EQ(w.SpeedButton1->size(), QSize(11, 81));
  EXPECT_EQ(w.m_Tree->indentation(), 19);
  EXPECT_EQ(w.Timer1->interval(), 1000);
  EXPECT_FALSE(w.Timer1->isActive());

  QStringList menus;
  for (QAction* a : w.menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{U("文件"), U("视图"), U("常用公式计算"), U("常用英汉词汇"),
                                U("常用设计计算程序"), U("帮助")}));
  EXPECT_TRUE(w.N12->isChecked());
  EXPECT_TRUE(w.N13->isChecked());

  QStringList bar;
  for (QAction* a : w.ToolBar1->actions()) {
    if (a->isSeparator()) { bar << "|"; continue; }
    auto* b = qobject_cast<QToolButton*>(w.ToolBar1->widgetForAction(a));
    bar << (b ? b->text() : a->text());
  }
  EXPECT_EQ(bar, (QStringList{U("后退"), U("前进"), "|", U("展开目录树"), "|", U("数据查询"), U("数据检索"),
                              U("查询结果"), "|", U("帮助"), U("手册在线")}));

  QStringList popup;
  for (QAction* a : w.PopupMenu_dh->actions()) popup << (a->isSeparator() ? "|" : a->text());
  EXPECT_EQ(popup, (QStringList{U("增加新分类"), U("添加新数据"), "|", U("删除分类节点"), U("删除数据节点"), "|",
                                U("加入书签")}));
  QStringList pages;
  for (int i = 0; i < w.PageControl->count(); ++i) pages << w.PageControl->tabText(i);
  EXPECT_EQ(pages, (QStringList{U("目录"), U("索引"), U("模糊"), U("书签")}));

  const QList<QWidget*> others = CreateSecondaryWindows(&w);
  QStringList names;
  for (QWidget* o : others) names << o->objectName() + ":" + o->windowTitle();
  EXPECT_EQ(names, (QStringList{"frm_cxjg:" + U("查询结果"), "frmcxls:" + U("查询结果"), "frm_find:" + U("数据查询"),
                                "frm_search:" + U("数据搜索"), "frmImage:" + U("图形浏览"), "frmMemo:" + U("备注"),
                                "frmabout:" + U("关于"), "frmDataSelect:" + U("选择数据源"),
                                "frmAddNewClass:" + U("子类名称")}));
  for (QWidget* o : others) EXPECT_FALSE(o->isVisible());
}

TEST(MainWindow, StartUpBuildsTreeAndShowsWelcomeCover) {
  Fixture f;
  ASSERT_EQ(f.HistoryCount(), 1);
  TfrmMain w;
  ui::ModalAnswerer none;
  w.show();
  EXPECT_EQ(none.answered(), 0) << none.lastText().toStdString();
  EXPECT_TRUE(w.startupComplete());
  EXPECT_EQ(f.HistoryCount(), 0);
  EXPECT_EQ(w.windowTitle(), U("Fixture handbook"));
  ASSERT_TRUE(w.NDsgAction->isVisible());
  QStringList items;
  for (QAction* a : w.NDsg->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{U("齿轮设计"), U("带传动设计"), U("螺栓组设计")}));
  EXPECT_EQ(Shape(w.treeModel()),
            "常用工程材料(第1章 钢铁材料(结构钢(碳素结构钢 铁碳合金相图 坏的显示方式)) 无处可放的行) "
            "螺纹与紧固件(第1章 螺纹) 滚动轴承(第1章 分类(轴承寿命计算)) 用户自定义数据(我的分类(我的数据)) "
            "常用公式计算");
  EXPECT_EQ(w.itemtitle->text(), U("欢迎使用"));
  EXPECT_TRUE(w.img_cover->isVisibleTo(&w));
  EXPECT_TRUE(w.Pan_foot->isVisibleTo(&w));
  EXPECT_FALSE(w.Pan_M->isVisibleTo(&w));
  EXPECT_EQ(w.coverFile().filename(), "C00.bmp");
  EXPECT_EQ(w.img_cover->pixmap().toImage().pixelColor(1, 1), QColor(Qt::blue));
  EXPECT_EQ(w.cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(w.imgPic->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(w.DBMemo1->toPlainText(), U("材料卷"));
}

TEST(MainWindow, TitleFileVariants) {
  struct Case {
    std::string title;  // empty: no title.txt
    const char* caption;
    bool menu;
  };
  const std::vector<Case> cases = {
      {"", "Norvane（软件版）2008", false},
      {"T\r\n 0\r\n", "T", false},
      {"T\r\n0 \r\n", "T", false},
      {"  T  \r\n1\r\n", "  T  ", false},
      {"T only", "T only", false},
  };
  for (const Case& c : cases) {
    Fixture f(true, c.title);
    if (c.title.empty()) fs::remove(f.app / "title.txt");
    TfrmMain w;
    w.show();
    EXPECT_EQ(w.windowTitle(), U(c.caption)) << c.title;
    EXPECT_EQ(w.NDsgAction->isVisible(), c.menu) << c.title;
    EXPECT_TRUE(w.NDsg->actions().isEmpty()) << c.title;
  }
}

TEST(MainWindow, MissingBookTableStopsStartUp) {
  Fixture f(false);
  fs::remove(f.app / "hmove.cur");
  TfrmMain w;
  ui::ModalAnswerer box;
  w.show();
  EXPECT_TRUE(w.isVisible());
  ASSERT_EQ(box.answered(), 1);
  EXPECT_FALSE(box.lastText().isEmpty());
  EXPECT_FALSE(w.startupComplete());
  EXPECT_EQ(Shape(w.treeModel()),
            "常用工程材料(第1章 钢铁材料(结构钢(碳素结构钢 铁碳合金相图 坏的显示方式)) 无处可放的行) 螺纹与紧固件");
  EXPECT_TRUE(w.coverFile().empty());  // the welcome cover was skipped
  EXPECT_NE(w.cursor().shape(), Qt::BitmapCursor);
}

TEST(MainWindow, TreeClickFillsTopicState) {
  Fixture f;
  TfrmMain w;
  w.show();
  ASSERT_TRUE(w.startupComplete());
  CatalogueTreeModel* m = w.treeModel();

  const QModelIndex table = Find(w, "碳素结构钢");
  ASSERT_TRUE(table.isValid());
  w.topic.TopicProgramPath = "kept";
  w.m_TreeClick(table);
  EXPECT_EQ(w.topic.TopicKey, "1");
  EXPECT_EQ(w.topic.TopicTable, "gbt700");
  EXPECT_EQ(w.topic.TopicPicture, "");  // consumed by the display
  EXPECT_EQ(w.topic.TopicKeyColumns, 2);
  EXPECT_EQ(w.topic.TopicTitle, G("碳素结构钢"));
  EXPECT_EQ(w.topic.TopicProgramPath, "kept");
  EXPECT_EQ(w.itemtitle->text(), U("碳素结构钢"));
  EXPECT_EQ(w.treeRow().CID.value_or(""), "1010101");
  EXPECT_EQ(w.DBMemo1->toPlainText(), U("屈服强度按厚度分档"));
  EXPECT_EQ(m->data(table, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
  EXPECT_FALSE(m->data(Find(w, "铁碳合金相图"), Qt::ForegroundRole).isValid());
  auto image = [&](const QModelIndex& i) {
    return m->data(i, Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
  };
  EXPECT_NE(image(table), image(Find(w, "铁碳合金相图")));
  EXPECT_EQ(image(Find(w, "结构钢")), image(Find(w, "铁碳合金相图")));

  // A chapter of kind 0 without its own cover shows its book's cover.
  w.m_TreeClick(Find(w, "第1章 钢铁材料"));
  EXPECT_EQ(w.coverFile().filename(), "C01.bmp");
  EXPECT_EQ(w.topic.TopicTable, "C01");
  EXPECT_EQ(w.topic.TopicKeyColumns, 0);

  // A book whose cover file is missing, and one with no cover name.
  w.m_TreeClick(Find(w, "螺纹与紧固件"));
  EXPECT_EQ(w.coverFile().filename(), "C00.bmp");
  EXPECT_EQ(w.topic.TopicKey, "0");
  w.m_TreeClick(Find(w, "滚动轴承"));
  EXPECT_EQ(w.coverFile().filename(), "C00.bmp");

  // A design-program topic takes its folder (its program is not installed
  // in the fixture, which the display reports).
  {
    ui::ModalAnswerer box;
    w.m_TreeClick(Find(w, "轴承寿命计算"));
    EXPECT_EQ(box.lastText(), U("本程序没有安装，请安装后再运行"));
  }
  EXPECT_EQ(w.topic.TopicProgramPath, "design");
  EXPECT_EQ(w.topic.TopicKey, "3");

  // A user data node reads its record from vt88.db.
  w.m_TreeClick(Find(w, "我的数据"));
  EXPECT_EQ(w.topic.TopicKey, "88");
  EXPECT_EQ(w.topic.TopicTable, "mine");

  // A node whose row has gone from its table: the topic comes from the
  // table's first row (a chapter of kind 0, so the book's cover).
  {
    paradox::Table t;
    t.Open(f.db, "vt1.db");
    ASSERT_TRUE(t.Locate("CID", paradox::Value("1010102")));
    t.Delete();
  }
  w.m_TreeClick(Find(w, "铁碳合金相图"));
  EXPECT_EQ(w.topic.TopicKey, "1");
  EXPECT_EQ(w.topic.TopicTitle, G("第1章 钢铁材料"));
  EXPECT_EQ(w.treeRow().CID.value_or(""), "101");
  EXPECT_EQ(w.coverFile().filename(), "C01.bmp");

  // CFrame that is not a number: the conversion error in a box.
  ui::ModalAnswerer box;
  const QModelIndex bad = Find(w, "坏的显示方式");
  QTest::mouseClick(w.m_Tree->viewport(), Qt::LeftButton, {}, w.m_Tree->visualRect(bad).center());
  if (box.answered() == 0) {  // the row was not visible: click it directly
    ui::Guarded([&] { w.m_TreeClick(bad); });
  }
  ASSERT_EQ(box.answered(), 1);
  EXPECT_TRUE(box.lastText().contains("abc"));
  EXPECT_TRUE(w.PageControl->isEnabled());
}

TEST(MainWindow, ExpandCollapseButton) {
  Fixture f;
  TfrmMain w;
  w.show();
  {
    ui::ModalAnswerer box;
    w.TB_hide_mlClick();
    ASSERT_EQ(box.answered(), 1);
    EXPECT_EQ(box.lastCaption(), U("警告"));
    EXPECT_EQ(box.lastText(), U("请先选择树节点"));
  }
  const QModelIndex book = Find(w, "常用工程材料");
  w.m_TreeClick(book);
  w.TB_hide_mlClick();
  EXPECT_EQ(w.TB_hide_ml->text(), U("折叠目录树"));
  EXPECT_TRUE(w.m_Tree->isExpanded(book));
  EXPECT_TRUE(w.m_Tree->isExpanded(Find(w, "结构钢")));
  EXPECT_FALSE(w.m_Tree->isExpanded(Find(w, "螺纹与紧固件")));
  // The caption is shared: the next press collapses whichever node is selected.
  const QModelIndex section = Find(w, "结构钢");
  w.m_TreeClick(section);
  w.TB_hide_mlClick();
  EXPECT_EQ(w.TB_hide_ml->text(), U("展开目录树"));
  EXPECT_FALSE(w.m_Tree->isExpanded(section));
  EXPECT_TRUE(w.m_Tree->isExpanded(book));
}

TEST(MainWindow, ContextMenuFollowsSelectedNode) {
  Fixture f;
  TfrmMain w;
  w.show();
  struct Case {
    const char* node;
    bool add, delClass, delData;
  };
  for (const Case& c : std::vector<Case>{{"用户自定义数据", true, false, false},
                                         {"我的分类", true, true, false},
                                         {"我的数据", false, false, true},
                                         {"常用工程材料", false, false, false}}) {
    w.m_Tree->setCurrentIndex(Find(w, c.node));
    w.PopupMenu_dhPopup();
    EXPECT_EQ(w.NAddNewClass->isEnabled(), c.add) << c.node;
    EXPECT_EQ(w.NAddData->isEnabled(), c.add) << c.node;
    EXPECT_EQ(w.N22->isEnabled(), c.delClass) << c.node;
    EXPECT_EQ(w.N18->isEnabled(), c.delData) << c.node;
    EXPECT_TRUE(w.NAddtoBook->isEnabled()) << c.node;
  }
}

TEST(MainWindow, NavigatorPagesSwitchTheirLists) {
  Fixture f;
  TfrmMain w;
  w.show();
  w.s_index->setText("x");
  w.PageControl->setCurrentWidget(w.Ts_index);
  EXPECT_TRUE(w.Q_Tree.Active());
  EXPECT_TRUE(w.s_index->text().isEmpty());
  EXPECT_FALSE(w.tBook.Active());
  w.PageControl->setCurrentWidget(w.Ts_bookmark);
  EXPECT_FALSE(w.Q_Tree.Active());
  EXPECT_TRUE(w.tBook.Active());
  w.PageControl->setCurrentWidget(w.Ts_ml);
  EXPECT_FALSE(w.tBook.Active());
  EXPECT_EQ(w.DBMemo1->toPlainText(), U("材料卷"));
  // The result grids stay 10 pixels below their edit boxes.
  w.resize(900, 600);
  w.PageControl->setCurrentWidget(w.Ts_index);
  QApplication::processEvents();
  EXPECT_EQ(w.DBGrid2->y(), w.s_index->geometry().bottom() + 11);
  EXPECT_EQ(w.DBGrid2->geometry().bottom(), w.Ts_index->height() - 1);
}
