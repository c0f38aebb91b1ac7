// The main window on fixture application folders: its layout and names,
// and the wiring of start-up and the catalogue tree's handlers to the
// browser session (the session's rules are tested without windows in
// session_test.cpp).
#include <gtest/gtest.h>

#include <QImage>
#include <QMenuBar>
#include <QTest>

#include "brevar/testsupport/browser_fixtures.h"
#include "platform/files/files.h"
#include "brevar/browser/mainform.h"
#include "brevar/testsupport/read_only_folder.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;
using brevar::testing::HandbookFolder;

namespace {

// Tests the browser's main window against an application folder built for each test. It checks the
// window's object names, sizes, menus, toolbar and pages, and what showing it loads: caption,
// design-program menu, catalogue tree, cover and cursors. It also checks how tree clicks, the
// expand button, the context menu and page switches drive the session. Fixture builds the folder
// and makes it the application folder before the test constructs any TfrmMain. Shape flattens the
// tree model into one caption string for comparison, and Find locates a node by its exact caption
// anywhere in the tree. ui::ModalAnswerer counts and records the message boxes raised while it
// lives.
QString U(const char* s) { return QString::fromUtf8(s); }

// The start-up fixture, made the application folder.
struct Fixture {
  // The built folder; tests reach its path through f.f.app() and read its tables back with Column.
  HandbookFolder f;
  // The first line of `title` becomes the window caption, as the start-up test checks against
  // "Fixture handbook".
  explicit Fixture(bool withBook2 = true, const std::string& title = "Fixture handbook\r\n0\r\n") {
    brevar::testing::BuildStartUpFolder(f, withBook2, title);
    // Set after the build so that every TfrmMain made later in the test reads this folder.
    files::SetAppFolder(f.app());
  }
};

// The tree below an index as captions: "a(b c)".
std::string Shape(QAbstractItemModel* m, const QModelIndex& parent = {}) {
  // Rows are joined by spaces, and a node's children follow it in parentheses, recursively. For
  // example, a root A with children B and C, where B has child D, gives "A(B(D) C)". Only column
  // 0's display text is read.
  std::string out;
  for (int r = 0; r < m->rowCount(parent); ++r) {
    const QModelIndex i = m->index(r, 0, parent);
    // The space goes before every row but the first, so there is no trailing separator.
    if (r) out += " ";
    out += i.data().toString().toStdString();
    // Only nodes with children get parentheses; a leaf stays a bare caption.
    if (m->rowCount(i)) out += "(" + Shape(m, i) + ")";
  }
  return out;
}

// Searches recursively from the first top-level row for one exact display-text match. Returns an
// invalid index when there is none, which tests either assert against or hand straight to the
// handlers.
QModelIndex Find(TfrmMain& w, const char* caption) {
  const QModelIndexList l = w.treeModel()->match(w.treeModel()->index(0, 0), Qt::DisplayRole, U(caption), 1,
                                                 Qt::MatchExactly | Qt::MatchRecursive);
  return l.isEmpty() ? QModelIndex() : l.first();
}

}  // namespace

// No Fixture here, so this test sets no application folder and checks only what the constructor
// builds.
TEST(MainWindow, LayoutNamesAndSizes) {
  TfrmMain w;
  EXPECT_EQ(w.objectName(), "frmMain");
  EXPECT_EQ(w.windowTitle(), U("Norvane（软件版）2008"));
  EXPECT_EQ(w.size(), QSize(1022, 740));
  // The name is streamed into the failure message, so a missing widget is reported by name.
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
  // The constructor gives the timer its interval but does not start it.
  EXPECT_EQ(w.Timer1->interval(), 1000);
  EXPECT_FALSE(w.Timer1->isActive());

  QStringList menus;
  for (QAction* a : w.menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{U("文件"), U("视图"), U("常用公式计算"), U("常用英汉词汇"),
                                U("常用设计计算程序"), U("帮助")}));
  EXPECT_TRUE(w.N12->isChecked());
  EXPECT_TRUE(w.N13->isChecked());

  QStringList bar;
  // Separators are recorded as "|" so that the expected list shows the grouping. A tool button's
  // text is preferred over its action's text.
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
  // The four pages of the design, then full-text search.
  EXPECT_EQ(pages, (QStringList{U("目录"), U("索引"), U("模糊"), U("书签"), U("全文")}));

  // The windows are parented to w and compared in list order; none of them is shown yet.
  const QList<QWidget*> others = CreateSecondaryWindows(&w);
  QStringList names;
  for (QWidget* o : others) names << o->objectName() + ":" + o->windowTitle();
  EXPECT_EQ(names, (QStringList{"frm_cxjg:" + U("查询结果"), "frmcxls:" + U("查询结果"), "frm_find:" + U("数据查询"),
                                "frm_search:" + U("数据搜索"), "frmImage:" + U("图形浏览"), "frmMemo:" + U("备注"),
                                "frmabout:" + U("关于"), "frmDataSelect:" + U("选择数据源"),
                                "frmAddNewClass:" + U("子类名称")}));
  for (QWidget* o : others) EXPECT_FALSE(o->isVisible());
}

TEST(MainWindow, StartUpShowsCaptionMenuTreeAndWelcomeCover) {
  Fixture f;
  TfrmMain w;
  // No box is expected while showing; lastText in the failure message tells which one appeared.
  ui::ModalAnswerer none;
  w.show();
  EXPECT_EQ(none.answered(), 0) << none.lastText().toStdString();
  EXPECT_TRUE(w.startupComplete());
  EXPECT_EQ(w.windowTitle(), U("Fixture handbook"));
  ASSERT_TRUE(w.NDsgAction->isVisible());
  QStringList items;
  for (QAction* a : w.NDsg->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{U("齿轮设计"), U("带传动设计"), U("螺栓组设计")}));
  // Book 2 (螺纹与紧固件) has a chapter here. In the missing-book test the same node has no children.
  EXPECT_EQ(Shape(w.treeModel()),
            "常用工程材料(第1章 钢铁材料(结构钢(碳素结构钢 铁碳合金相图 坏的显示方式)) 无处可放的行) "
            "螺纹与紧固件(第1章 螺纹) 滚动轴承(第1章 分类(轴承寿命计算)) 用户自定义数据(我的分类(我的数据)) "
            "常用公式计算");
  EXPECT_EQ(w.itemtitle->text(), U("欢迎使用"));
  EXPECT_TRUE(w.img_cover->isVisibleTo(&w));
  EXPECT_TRUE(w.Pan_foot->isVisibleTo(&w));
  EXPECT_FALSE(w.Pan_M->isVisibleTo(&w));
  // The welcome cover is blue at (1,1), while a chapter's book cover shows green in the tree-click
  // test.
  EXPECT_EQ(w.img_cover->pixmap().toImage().pixelColor(1, 1), QColor(Qt::blue));
  // Both cursors are bitmaps with hot spot (1,0). Without hmove.cur, the missing-book test sees a
  // non-bitmap cursor.
  EXPECT_EQ(w.cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(w.cursor().hotSpot(), QPoint(1, 0));
  EXPECT_EQ(w.imgPic->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(w.DBMemo1->toPlainText(), U("材料卷"));
  // Button1Click adds the design programs again, as the menu's builder.
  w.Button1Click();
  // The menu held three programs, and Button1Click appends three more without clearing them: 3 + 3
  // = 6.
  EXPECT_EQ(w.NDsg->actions().size(), 6);
}

TEST(MainWindow, TitleFileReachesCaptionAndMenu) {
  struct Case {
    std::string title;  // empty: no title.txt
    const char* caption;
  };
  // "T\r\n 0\r\n" gives the caption "T", so only the first line reaches the caption.
  const std::vector<Case> cases = {{"", "Norvane（软件版）2008"}, {"T\r\n 0\r\n", "T"}};
  for (const Case& c : cases) {
    // Each case gets a fresh folder and a fresh window.
    Fixture f(true, c.title);
    TfrmMain w;
    w.show();
    EXPECT_EQ(w.windowTitle(), U(c.caption)) << c.title;
    // Neither case's title gives the design-program menu, whereas the default title in Fixture
    // does.
    EXPECT_FALSE(w.NDsgAction->isVisible()) << c.title;
    EXPECT_TRUE(w.NDsg->actions().isEmpty()) << c.title;
  }
}

TEST(MainWindow, MissingBookTableLeavesOnlyThatBookEmpty) {
  // Without book 2's table, and, on the next line, without the cursor file as well.
  Fixture f(false);
  fs::remove(f.f.app() / "hmove.cur");
  TfrmMain w;
  ui::ModalAnswerer box;
  w.show();
  EXPECT_TRUE(w.isVisible());
  // Start-up goes on after the one message, and the message names the missing table.
  ASSERT_EQ(box.answered(), 1);  // the book's message, once
  EXPECT_TRUE(box.lastText().contains("vt2")) << box.lastText().toStdString();
  EXPECT_TRUE(w.startupComplete());
  // The other books load in full; only 螺纹与紧固件 is left without children.
  EXPECT_EQ(Shape(w.treeModel()),
            "常用工程材料(第1章 钢铁材料(结构钢(碳素结构钢 铁碳合金相图 坏的显示方式)) 无处可放的行) 螺纹与紧固件 "
            "滚动轴承(第1章 分类(轴承寿命计算)) 用户自定义数据(我的分类(我的数据)) 常用公式计算");
  EXPECT_TRUE(w.img_cover->isVisibleTo(&w));  // the welcome cover
  EXPECT_NE(w.cursor().shape(), Qt::BitmapCursor);
}

TEST(MainWindow, ReadOnlyFolderSaysOnceThatHistoryAndBookmarksAreOff) {
  Fixture f;
  brevar::testing::ReadOnlyFolder readOnly(f.f.app());
  // The test is skipped with the helper's reason where the folder cannot be made read-only.
  if (!readOnly.available()) GTEST_SKIP() << "no read-only folder here: " << readOnly.reason();
  TfrmMain w;
  ui::ModalAnswerer box;
  w.show();
  // A single warning covers both history and bookmarks.
  ASSERT_EQ(box.answered(), 1);
  EXPECT_EQ(box.lastText(), U("应用程序文件夹只读：访问历史和书签不可用"));
  EXPECT_EQ(box.lastCaption(), U("警告"));
  EXPECT_TRUE(w.startupComplete());
  EXPECT_TRUE(w.img_cover->isVisibleTo(&w));
  for (QWidget* c : std::initializer_list<QWidget*>{w.ToolButton1, w.ToolButton2, w.BitBtn1, w.BitBtn2})
    EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
  EXPECT_FALSE(w.N45->isEnabled());
  // A tree click browses without a further message.
  w.m_Tree->setCurrentIndex(Find(w, "碳素结构钢"));
  w.m_TreeClick(Find(w, "碳素结构钢"));
  // The count stays at one: browsing works on a read-only folder.
  EXPECT_EQ(box.answered(), 1);
  EXPECT_EQ(w.itemtitle->text(), U("碳素结构钢"));
  w.close();
}

TEST(MainWindow, TreeClickShowsTheTopic) {
  Fixture f;
  TfrmMain w;
  w.show();
  ASSERT_TRUE(w.startupComplete());
  CatalogueTreeModel* m = w.treeModel();

  const QModelIndex table = Find(w, "碳素结构钢");
  ASSERT_TRUE(table.isValid());
  // A table node fills the title, the session topic, the grid and the note.
  w.m_TreeClick(table);
  EXPECT_EQ(w.itemtitle->text(), U("碳素结构钢"));
  EXPECT_EQ(w.session().topic().TopicTable, "gbt700");
  EXPECT_FALSE(w.DBview->isHidden());
  EXPECT_EQ(w.DBMemo1->toPlainText(), U("屈服强度按厚度分档"));
  // A visited node turns red, while an unvisited one has no ForegroundRole value and keeps the
  // view's default colour.
  EXPECT_EQ(m->data(table, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
  EXPECT_FALSE(m->data(Find(w, "铁碳合金相图"), Qt::ForegroundRole).isValid());
  auto image = [&](const QModelIndex& i) {
    return m->data(i, Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
  };
  // The icons tell a table node from 铁碳合金相图, whereas 结构钢 and 铁碳合金相图 share an icon.
  EXPECT_NE(image(table), image(Find(w, "铁碳合金相图")));
  EXPECT_EQ(image(Find(w, "结构钢")), image(Find(w, "铁碳合金相图")));
  // This single click has written its History.DB entry.
  EXPECT_EQ(f.f.Column("History.DB", "CID"), "1010101;");

  // A chapter of kind 0 shows its book's cover.
  w.m_TreeClick(Find(w, "第1章 钢铁材料"));
  EXPECT_TRUE(w.img_cover->isVisibleTo(&w));
  EXPECT_EQ(w.img_cover->pixmap().toImage().pixelColor(1, 1), QColor(Qt::green));

  // A design-program topic whose program is not installed: the warning.
  {
    // This box is scoped so that it is gone before the next one starts counting.
    ui::ModalAnswerer box;
    w.m_TreeClick(Find(w, "轴承寿命计算"));
    EXPECT_EQ(box.lastCaption(), U("警告"));
    EXPECT_EQ(box.lastText(), U("本程序没有安装，请安装后再运行"));
  }

  // CFrame that is not a number: the conversion error in a box; the note
  // follows the clicked row all the same.
  ui::ModalAnswerer box;
  const QModelIndex bad = Find(w, "坏的显示方式");
  // The mouse click goes through the view's own signal. If the row is off-screen, its rectangle's
  // centre hits nothing and no box appears.
  QTest::mouseClick(w.m_Tree->viewport(), Qt::LeftButton, {}, w.m_Tree->visualRect(bad).center());
  if (box.answered() == 0) {  // the row was not visible: click it directly
    // The direct call is wrapped in ui::Guarded; either route must yield exactly one box naming
    // the bad value.
    ui::Guarded([&] { w.m_TreeClick(bad); });
  }
  ASSERT_EQ(box.answered(), 1);
  EXPECT_TRUE(box.lastText().contains("abc"));
  // After the error, the navigator stays enabled and the note is cleared.
  EXPECT_TRUE(w.PageControl->isEnabled());
  EXPECT_EQ(w.DBMemo1->toPlainText(), QString());
}

TEST(MainWindow, ExpandCollapseButton) {
  Fixture f;
  TfrmMain w;
  w.show();
  {
    ui::ModalAnswerer box;
    // With no node selected, pressing the button only warns.
    w.TB_hide_mlClick();
    ASSERT_EQ(box.answered(), 1);
    EXPECT_EQ(box.lastCaption(), U("警告"));
    EXPECT_EQ(box.lastText(), U("请先选择树节点"));
  }
  const QModelIndex book = Find(w, "常用工程材料");
  // The press expands the clicked book and its descendants (结构钢 is nested two levels down), but
  // not sibling books.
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
  // A class node allows adding and deleting the class, and a data node allows only deleting data.
  // Adding a bookmark is enabled for both.
  for (const Case& c : std::vector<Case>{{"我的分类", true, true, false}, {"我的数据", false, false, true}}) {
    w.m_Tree->setCurrentIndex(Find(w, c.node));
    // Emitting aboutToShow runs the enabling code without opening the menu.
    w.PopupMenu_dh->aboutToShow();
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
  // Text is set first so that the clear on switching to the index page can be seen.
  w.s_index->setText("x");
  w.PageControl->setCurrentWidget(w.Ts_index);
  EXPECT_TRUE(w.session().Q_Tree().Active());
  EXPECT_EQ(w.session().page(), brevar::NavigatorPage::Index);
  EXPECT_TRUE(w.s_index->text().isEmpty());
  w.PageControl->setCurrentWidget(w.Ts_bookmark);
  // Opening the bookmark page opens tBook; the note is empty because the folder has no bookmarks.
  EXPECT_TRUE(w.session().tBook().Active());
  EXPECT_EQ(w.DBMemo1->toPlainText(), QString());  // no bookmarks
  w.PageControl->setCurrentWidget(w.Ts_ml);
  // Leaving the bookmark page closes tBook and brings back the catalogue note.
  EXPECT_FALSE(w.session().tBook().Active());
  EXPECT_EQ(w.DBMemo1->toPlainText(), U("材料卷"));
  // The result grids stay 10 pixels below their edit boxes.
  w.resize(900, 600);
  w.PageControl->setCurrentWidget(w.Ts_index);
  // Lets the resize and the page switch lay out before geometry is read.
  QApplication::processEvents();
  // QRect::bottom() is top + height - 1, so a 10-pixel gap puts the grid at bottom() + 1 + 10.
  EXPECT_EQ(w.DBGrid2->y(), w.s_index->geometry().bottom() + 11);
  // The grid ends on the page's last pixel row, height - 1.
  EXPECT_EQ(w.DBGrid2->geometry().bottom(), w.Ts_index->height() - 1);
  // Closing the window closes the lists.
  w.close();
  EXPECT_FALSE(w.session().Q_Tree().Active());
  EXPECT_FALSE(w.session().T_Tree().Active());
}
