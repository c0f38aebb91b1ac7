// The browser session on fixture application folders, without windows:
// start-up, the catalogue tree's click, context menu and expand button, the
// navigator's pages and notes, the visit history, the bookmarks, the index
// and the fuzzy search. Topics are shown through the session step by step
// as the main window shows them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include "brevar/testsupport/browser_fixtures.h"
#include "brevar/testsupport/read_only_folder.h"
#include "brevar/browser/session.h"
#include "brevar/store/backup_file.h"
#include "platform/text/text.h"
#include "brevar/browser/visits.h"

using namespace brevar;
using namespace brevar::testing;
using text::G;

namespace {

// A session started on a fixture folder.
struct Started {
  HandbookFolder f;
  BrowserSession s;
  explicit Started(void (*build)(HandbookFolder&)) {
    build(f);
    const StartUpResult r = s.StartUp(f.app());
    EXPECT_FALSE(r.error) << *r.error;
  }
  // A click on the tree node with this caption (the n-th such), shown.
  Shown Click(const char* name, int n = 0) {
    const int id = FindNode(s.nodes(), name, n);
    EXPECT_GE(id, 0) << name;
    return Show(s, s.ChooseTreeNode(id));
  }
  // A click on the row of a list with this name, shown.
  Shown ClickRow(NavigatorPage list, const char* name) {
    const std::optional<TopicChoice> choice = s.ChooseFoundRow(list, Row(list, name));
    EXPECT_TRUE(choice) << name;
    return choice ? Show(s, *choice) : Shown{};
  }
  // The row of a list whose name is this, -1 when none.
  int Row(NavigatorPage list, const char* name) {
    paradox::Cursor& c = s.ListCursor(list);
    if (!c.Active()) return -1;
    const int field = c.FindField("CName");
    for (int r = 0; r < c.RecordCount(); ++r)
      if (catalog::PeekText(c, field, r) == G(name)) return r;
    return -1;
  }
  // The names of a list's rows, "a;b;", and the name of its current row.
  std::string Rows(NavigatorPage list) {
    paradox::Cursor& c = s.ListCursor(list);
    std::string out;
    if (!c.Active()) return out;
    const int field = c.FindField("CName");
    for (int r = 0; r < c.RecordCount(); ++r) out += text::GbkToUtf8(catalog::PeekText(c, field, r)) + ";";
    return out;
  }
  std::string Current(NavigatorPage list) {
    const int row = s.ListRow(list);
    if (row < 0) return "none";
    paradox::Cursor& c = s.ListCursor(list);
    return text::GbkToUtf8(catalog::PeekText(c, c.FindField("CName"), row));
  }
  std::string Title() const { return text::GbkToUtf8(s.topic().TopicTitle); }
  std::string Note() { return text::GbkToUtf8(s.NoteText()); }
};

void StartUpFolder(HandbookFolder& f) { BuildStartUpFolder(f); }

const char* kFullTree =
    "常用工程材料(第1章 钢铁材料(结构钢(碳素结构钢 铁碳合金相图 坏的显示方式)) 无处可放的行) "
    "螺纹与紧固件(第1章 螺纹) 滚动轴承(第1章 分类(轴承寿命计算)) 用户自定义数据(我的分类(我的数据)) "
    "常用公式计算";

}  // namespace

TEST(SessionMessages, TextsAndBoxes) {
  struct Case {
    Message message;
    const char* text;
    bool warning;
  };
  const std::vector<Case> cases = {
      {Message::None, "", false},
      {Message::CannotGoBack, "不能后退啦！", false},
      {Message::CannotGoForward, "不能前进啦！", false},
      {Message::BookmarkAdded, "添加完毕", false},
      {Message::BookmarkDeleted, "删除完成", false},
      {Message::BookmarksCleared, "清空完毕", false},
      {Message::BookmarkGone, "该书签已不存在，没有删除任何书签", false},
      {Message::SelectTreeNodeFirst, "请先选择树节点", true},
      {Message::ProgramNotInstalled, "本程序没有安装，请安装后再运行", true},
      {Message::ListsReadOnly, "应用程序文件夹只读：访问历史和书签不可用", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageText(c.message), G(c.text)) << c.text;
    EXPECT_EQ(IsWarning(c.message), c.warning) << c.text;
  }
}

TEST(SessionStartUp, EmptiesHistoryReadsTitleBuildsTreeAndShowsWelcome) {
  HandbookFolder f;
  BuildStartUpFolder(f);
  ASSERT_EQ(f.RecordCount("History.DB"), 1);
  BrowserSession s;
  const StartUpResult r = s.StartUp(f.app());
  EXPECT_FALSE(r.error) << *r.error;
  EXPECT_EQ(f.RecordCount("History.DB"), 0);
  EXPECT_EQ(s.dbFolder(), f.db());
  ASSERT_TRUE(r.caption);
  EXPECT_EQ(*r.caption, "Fixture handbook");
  EXPECT_TRUE(r.designMenuShown);
  EXPECT_EQ(r.designPrograms, (std::vector<std::string>{G("齿轮设计"), G("带传动设计"), G("螺栓组设计")}));
  EXPECT_EQ(TreeShape(s.nodes()), kFullTree);
  ASSERT_TRUE(r.dragCursor);
  EXPECT_EQ(r.dragCursor->hotSpot.x, 1);
  EXPECT_EQ(r.dragCursor->hotSpot.y, 0);
  EXPECT_EQ(r.dragCursor->bytes, CursorFile());
  EXPECT_TRUE(s.tBook().Active());
  EXPECT_TRUE(s.TreeM().Active());  // left open after the build
  EXPECT_EQ(s.TreeRow().CID.value_or(""), "1");
  EXPECT_EQ(text::GbkToUtf8(s.NoteText()), "材料卷");

  // The welcome cover: no topic yet, so the default cover picture.
  EXPECT_EQ(s.topic().TopicTitle, G("欢迎使用"));
  ASSERT_TRUE(r.show);
  EXPECT_EQ(r.show->kind, topic::kCover);
  EXPECT_FALSE(r.show->visit);
  const Shown shown = Show(s, *r.show);
  EXPECT_EQ(shown.content, Content::Cover);
  EXPECT_EQ(s.coverFile().filename(), "C00.bmp");
  EXPECT_EQ(f.RecordCount("History.DB"), 0);

  // A visit of this run is gone at the next start.
  Show(s, s.ChooseTreeNode(FindNode(s.nodes(), "碳素结构钢")));
  EXPECT_EQ(f.RecordCount("History.DB"), 1);
  s.Close();
  BrowserSession again;
  EXPECT_FALSE(again.StartUp(f.app()).error);
  EXPECT_EQ(f.RecordCount("History.DB"), 0);
}

TEST(SessionStartUp, TitleFileVariants) {
  struct Case {
    std::string title;    // empty: no title.txt
    const char* caption;  // nullptr: the window keeps its own caption
    bool menu;
  };
  const std::vector<Case> cases = {
      {"", nullptr, false},
      {"T\r\n 0\r\n", "T", false},
      {"T\r\n0 \r\n", "T", false},
      {"  T  \r\n1\r\n", "  T  ", false},
      {"T only", "T only", false},
      {"T\r\n0\r\n", "T", true},
  };
  for (const Case& c : cases) {
    HandbookFolder f;
    BuildStartUpFolder(f, true, c.title);
    BrowserSession s;
    const StartUpResult r = s.StartUp(f.app());
    EXPECT_FALSE(r.error) << c.title;
    EXPECT_EQ(r.caption.has_value(), c.caption != nullptr) << c.title;
    if (r.caption && c.caption) {
      EXPECT_EQ(*r.caption, c.caption) << c.title;
    }
    EXPECT_EQ(r.designMenuShown, c.menu) << c.title;
    EXPECT_EQ(r.designPrograms.size(), c.menu ? 3u : 0u) << c.title;
  }
}

TEST(SessionStartUp, MissingBookTableLeavesOnlyThatBookEmpty) {
  HandbookFolder f;
  BuildStartUpFolder(f, false);
  fs::remove(f.app() / "hmove.cur");
  BrowserSession s;
  const StartUpResult r = s.StartUp(f.app());
  EXPECT_FALSE(r.error) << *r.error;
  // The book's message once, naming its table.
  ASSERT_EQ(r.bookErrors.size(), 1u);
  EXPECT_NE(r.bookErrors[0].find("vt2"), std::string::npos) << r.bookErrors[0];
  ASSERT_TRUE(r.show);  // the welcome cover still comes
  EXPECT_FALSE(r.dragCursor);
  EXPECT_TRUE(r.caption);
  EXPECT_TRUE(r.designMenuShown);
  // Every later book and the companion program's entry are there.
  EXPECT_EQ(TreeShape(s.nodes()),
            "常用工程材料(第1章 钢铁材料(结构钢(碳素结构钢 铁碳合金相图 坏的显示方式)) 无处可放的行) 螺纹与紧固件 "
            "滚动轴承(第1章 分类(轴承寿命计算)) 用户自定义数据(我的分类(我的数据)) 常用公式计算");
  EXPECT_TRUE(s.coverFile().empty());
  Show(s, *r.show);
  EXPECT_EQ(s.coverFile().filename(), "C00.bmp");
}

// Read-only media: start-up completes and the handbook browses; the visit
// history and the bookmarks are off, which start-up says once.
TEST(SessionStartUp, ReadOnlyFolderBrowsesWithoutHistoryAndBookmarks) {
  HandbookFolder f;
  BuildStartUpFolder(f);
  f.Bookmarks({{"1010101", "10101", "碳素结构钢", "3"}});
  const std::string history = f.Bytes("History.DB"), bookmarks = f.Bytes("ibook.db");
  ReadOnlyFolder readOnly(f.app());
  if (!readOnly.available()) GTEST_SKIP() << "no read-only folder here: " << readOnly.reason();
  BrowserSession s;
  const StartUpResult r = s.StartUp(f.app());
  EXPECT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.notice, Message::ListsReadOnly);
  EXPECT_TRUE(s.ListsReadOnly());
  EXPECT_TRUE(r.bookErrors.empty());
  EXPECT_TRUE(r.caption);
  EXPECT_EQ(r.designPrograms.size(), 3u);
  EXPECT_EQ(TreeShape(s.nodes()), kFullTree);
  ASSERT_TRUE(r.show);
  Show(s, *r.show);
  EXPECT_EQ(s.coverFile().filename(), "C00.bmp");

  // Browsing: a tree click fills the topic and shows it, nothing recorded.
  const int node = FindNode(s.nodes(), "碳素结构钢");
  Show(s, s.ChooseTreeNode(node));
  EXPECT_EQ(s.topic().TopicTitle, G("碳素结构钢"));
  EXPECT_EQ(text::GbkToUtf8(s.NoteText()), "屈服强度按厚度分档");
  const HistoryStep back = s.Back(), forward = s.Forward();
  EXPECT_TRUE(back.atStart);
  EXPECT_EQ(back.message, Message::None);  // said once at start, not at every click
  EXPECT_TRUE(forward.atEnd);
  EXPECT_EQ(forward.message, Message::None);

  // The bookmarks are shown but cannot change.
  EXPECT_FALSE(s.PopupMenuFor(node).bookmark);
  EXPECT_FALSE(s.PopupMenuFor(-1).bookmark);
  EXPECT_EQ(s.AddBookmarkFromPage(), Message::None);
  s.SwitchNavigatorPage(NavigatorPage::Bookmarks);
  EXPECT_TRUE(s.ChooseBookmark(0));
  EXPECT_EQ(s.topic().TopicTitle, G("碳素结构钢"));
  EXPECT_EQ(s.DeleteBookmark(0), Message::None);
  EXPECT_EQ(s.ClearBookmarks(), Message::None);
  EXPECT_EQ(f.Bytes("History.DB"), history);
  EXPECT_EQ(f.Bytes("ibook.db"), bookmarks);
}

// Topics whose content is extracted for display still show: the working
// files go to a folder of the user's own when tmp\ cannot be written.
TEST(SessionStartUp, ReadOnlyFolderStillShowsExtractedTopics) {
  HandbookFolder f;
  BuildTopicFolder(f);
  ReadOnlyFolder readOnly(f.app());
  if (!readOnly.available()) GTEST_SKIP() << "no read-only folder here: " << readOnly.reason();
  BrowserSession s;
  const StartUpResult r = s.StartUp(f.app());
  EXPECT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.notice, Message::ListsReadOnly);
  s.topic().TopicKey = "7";
  s.topic().TopicTable = "pic";
  const Shown picture = ShowTopic(s, topic::kPicture);
  ASSERT_TRUE(picture.picture);
  EXPECT_EQ(*picture.picture, SolidBmp({255, 0, 0}, 50, 40));
  s.topic().TopicTable = "plain";
  const Shown table = ShowTopic(s, topic::kDataTable);
  EXPECT_TRUE(table.table.replaced);
  ASSERT_NE(s.CDTable(), nullptr);
  EXPECT_GT(s.CDTable()->rowCount(), 0);
  const fs::path own = topic::TempFolder(f.app());
  EXPECT_NE(own.parent_path(), f.app());
  std::error_code ec;
  fs::remove_all(own, ec);
}

namespace {

// A disk with no room left, for this process: no file may grow beyond a
// byte (the writes fail with "File too large" instead of a signal).
class FullDisk {
 public:
  FullDisk() {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old_;
    tiny.rlim_cur = 1;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }

 private:
  rlimit old_{};
  void (*oldSignal_)(int) = nullptr;
};

}  // namespace

// A full disk is said as such, naming the folder, once per action: the
// display of a data table with its attached picture, and the visit that
// follows it, give one message; nothing else changes.
TEST(SessionFaults, FullDiskIsSaidOncePerActionWithItsFolder) {
  HandbookFolder f;
  BuildTopicFolder(f);
  BrowserSession s;
  ASSERT_FALSE(s.StartUp(f.app()).error);
  std::vector<std::string> said;
  s.BackupFile1().ShowErrorMessage = [&](const std::string& m) { said.push_back(m); };
  catalog::CatalogueRecord row;
  row.CID = "701";
  row.ParentID = "0";
  row.CName = G("普通平键");
  row.CFrame = "3";
  const std::string history = f.Bytes("History.DB"), bookmarks = f.Bytes("ibook.db");
  const fs::path tmp = topic::TempFolder(f.app());
  {
    FullDisk full;
    s.topic().TopicKey = "7";
    s.topic().TopicTable = "plain";
    s.topic().TopicPicture = "att";
    const Shown shown = ShowTopic(s, topic::kDataTable);
    EXPECT_FALSE(shown.attachedPicture);
    EXPECT_FALSE(shown.table.replaced);
    EXPECT_EQ(said, std::vector<std::string>{store::DiskFullMessage(tmp)});
    EXPECT_NO_THROW(s.AddToHistory(row));  // said already for this topic
    // The next action says it again: a note-only topic whose visit is not
    // recorded for want of room in the database folder.
    ShowTopic(s, 1);
    try {
      s.AddToHistory(row);
      ADD_FAILURE() << "no error";
    } catch (const DiskFullError& e) {
      EXPECT_EQ(e.what(), store::DiskFullMessage(s.dbFolder()));
    }
    EXPECT_THROW(s.AddBookmark(row, "7"), DiskFullError);
    EXPECT_EQ(said.size(), 1u);
  }
  EXPECT_EQ(f.Bytes("History.DB"), history);
  EXPECT_EQ(f.Bytes("ibook.db"), bookmarks);
  // With room again the same topic shows.
  const Shown again = ShowTopic(s, topic::kDataTable);
  EXPECT_TRUE(again.table.replaced);
  EXPECT_EQ(said.size(), 1u);
}

// A disk too full to empty the history at start: start-up says so, naming
// the folder, and goes on with the history and bookmarks off.
TEST(SessionFaults, FullDiskAtStartLeavesTheHistoryOff) {
  HandbookFolder f;
  BuildStartUpFolder(f);
  const std::string history = f.Bytes("History.DB");
  BrowserSession s;
  StartUpResult r;
  {
    FullDisk full;
    r = s.StartUp(f.app());
  }
  EXPECT_FALSE(r.error) << *r.error;
  ASSERT_TRUE(r.diskFull);
  EXPECT_EQ(*r.diskFull, store::DiskFullMessage(s.dbFolder()));
  EXPECT_TRUE(s.ListsReadOnly());
  EXPECT_EQ(TreeShape(s.nodes()), kFullTree);
  ASSERT_TRUE(r.show);
  EXPECT_TRUE(s.Back().atStart);  // the earlier run's visit is not walked
  EXPECT_EQ(f.Bytes("History.DB"), history);
}

TEST(SessionStartUp, MissingHistoryTableStopsBeforeTheTables) {
  HandbookFolder f;
  BuildStartUpFolder(f);
  fs::remove(f.db() / "History.DB");
  BrowserSession s;
  const StartUpResult r = s.StartUp(f.app());
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.dragCursor);  // read before the history
  EXPECT_FALSE(r.caption);
  EXPECT_FALSE(s.tBook().Active());
  EXPECT_EQ(s.nodes().size(), 0u);
  EXPECT_EQ(s.NoteText(), "");
}

TEST(SessionTree, ClickFillsTopicStateAndShowsIt) {
  Started x(StartUpFolder);
  BrowserSession& s = x.s;
  s.topic().TopicProgramPath = "kept";
  const Shown table = x.Click("碳素结构钢");
  EXPECT_EQ(table.content, Content::DataTable);
  EXPECT_EQ(s.topic().TopicKey, "1");
  EXPECT_EQ(s.topic().TopicTable, "gbt700");
  EXPECT_EQ(s.topic().TopicPicture, "");  // consumed by the display
  EXPECT_EQ(s.topic().TopicKeyColumns, 2);
  EXPECT_EQ(x.Title(), "碳素结构钢");
  EXPECT_EQ(s.topic().TopicProgramPath, "kept");
  EXPECT_EQ(s.TreeRow().CID.value_or(""), "1010101");
  EXPECT_EQ(x.Note(), "屈服强度按厚度分档");
  EXPECT_TRUE(table.lower.panelShown);  // the note; the picture's package is absent
  EXPECT_FALSE(table.attachedPicture);

  // A chapter of kind 0 without its own cover shows its book's cover.
  EXPECT_EQ(x.Click("第1章 钢铁材料").content, Content::Cover);
  EXPECT_EQ(s.coverFile().filename(), "C01.bmp");
  EXPECT_EQ(s.topic().TopicTable, "C01");
  EXPECT_EQ(s.topic().TopicKeyColumns, 0);

  // A book whose cover file is missing, and one with no cover name.
  x.Click("螺纹与紧固件");
  EXPECT_EQ(s.coverFile().filename(), "C00.bmp");
  EXPECT_EQ(s.topic().TopicKey, "0");
  x.Click("滚动轴承");
  EXPECT_EQ(s.coverFile().filename(), "C00.bmp");

  // A design-program topic takes its folder; its program is not installed
  // in the fixture, which the display reports.
  const Shown design = x.Click("轴承寿命计算");
  EXPECT_EQ(design.content, Content::Program);
  EXPECT_EQ(design.program.message, Message::ProgramNotInstalled);
  EXPECT_EQ(s.topic().TopicProgramPath, "design");
  EXPECT_EQ(s.topic().TopicKey, "3");

  // A user data node reads its record from vt88.db.
  x.Click("我的数据");
  EXPECT_EQ(s.topic().TopicKey, "88");
  EXPECT_EQ(s.topic().TopicTable, "mine");

  // A node whose row has gone from its table: the topic comes from the
  // table's first row (a chapter of kind 0, so the book's cover).
  {
    paradox::Table t;
    t.Open(x.f.db(), "vt1.db");
    ASSERT_TRUE(t.Locate("CID", paradox::Value("1010102")));
    t.Delete();
  }
  x.Click("铁碳合金相图");
  EXPECT_EQ(s.topic().TopicKey, "1");
  EXPECT_EQ(x.Title(), "第1章 钢铁材料");
  EXPECT_EQ(s.TreeRow().CID.value_or(""), "101");
  EXPECT_EQ(s.coverFile().filename(), "C01.bmp");

  // CFrame that is not a number: the conversion error, after the state is
  // filled from the row.
  try {
    s.ChooseTreeNode(FindNode(s.nodes(), "坏的显示方式"));
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("abc"), std::string::npos) << e.what();
  }
  EXPECT_EQ(x.Title(), "坏的显示方式");
  EXPECT_EQ(s.TreeRow().CID.value_or(""), "1010103");
}

TEST(SessionTree, ContextMenuFollowsSelectedNode) {
  Started x(StartUpFolder);
  struct Case {
    const char* node;  // nullptr: none selected
    bool add, delClass, delData;
  };
  for (const Case& c : std::vector<Case>{{"用户自定义数据", true, false, false},
                                         {"我的分类", true, true, false},
                                         {"我的数据", false, false, true},
                                         {"常用工程材料", false, false, false},
                                         {nullptr, false, false, false}}) {
    const catalog::PopupEnable e = x.s.PopupMenuFor(c.node ? FindNode(x.s.nodes(), c.node) : -1);
    const char* what = c.node ? c.node : "none";
    EXPECT_EQ(e.addClass, c.add) << what;
    EXPECT_EQ(e.addData, c.add) << what;
    EXPECT_EQ(e.deleteClass, c.delClass) << what;
    EXPECT_EQ(e.deleteData, c.delData) << what;
    EXPECT_TRUE(e.bookmark) << what;
  }
}

TEST(SessionTree, ExpandButtonAlternates) {
  BrowserSession s;
  using A = ExpandStep::Action;
  struct Press {
    bool selected;
    A action;
    Message message;
  };
  // Without a selection: the warning, and the next press still expands. The
  // caption is shared: after an expansion the next press collapses.
  const std::vector<Press> presses = {{false, A::None, Message::SelectTreeNodeFirst},
                                      {true, A::Expand, Message::None},
                                      {false, A::None, Message::SelectTreeNodeFirst},
                                      {true, A::Collapse, Message::None},
                                      {true, A::Expand, Message::None}};
  for (std::size_t i = 0; i < presses.size(); ++i) {
    const ExpandStep step = s.PressExpandButton(presses[i].selected);
    EXPECT_EQ(step.action, presses[i].action) << i;
    EXPECT_EQ(step.message, presses[i].message) << i;
  }
}

TEST(SessionNavigator, PagesOpenAndCloseTheirLists) {
  Started x(StartUpFolder);
  BrowserSession& s = x.s;
  EXPECT_EQ(s.page(), NavigatorPage::Catalogue);
  s.SwitchNavigatorPage(NavigatorPage::Index);
  EXPECT_TRUE(s.Q_Tree().Active());
  EXPECT_FALSE(s.tBook().Active());
  s.SwitchNavigatorPage(NavigatorPage::Bookmarks);
  EXPECT_FALSE(s.Q_Tree().Active());
  EXPECT_TRUE(s.tBook().Active());
  s.SwitchNavigatorPage(NavigatorPage::Catalogue);
  EXPECT_FALSE(s.tBook().Active());
  EXPECT_EQ(x.Note(), "材料卷");
  EXPECT_EQ(s.ListRow(NavigatorPage::Bookmarks), -1);
  s.Close();
  EXPECT_FALSE(s.T_Tree().Active());
  EXPECT_EQ(x.Note(), "");
}

TEST(SessionHistory, TreeClicksAreRecordedOnce) {
  Started x(BuildListsFolder);
  x.Click("碳素结构钢（GB/T 700—2006）");
  x.Click("碳素结构钢（GB/T 700—2006）");
  // The same CID twice in the tree, with another parent: two records.
  ASSERT_GE(FindNode(x.s.nodes(), "铸铁牌号的表示", 1), 0);
  x.Click("铸铁牌号的表示", 0);
  x.Click("铸铁牌号的表示", 1);
  const Shown group = x.Click("结构钢");  // no display kind: the cover, no record
  EXPECT_EQ(group.content, Content::Cover);
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "1010301;1010303;1010303;");
  EXPECT_EQ(x.f.Column("History.DB", "ParentID"), "10103;10103;20102;");
  EXPECT_EQ(x.f.Column("History.DB", "IPID"), "1;1;2;");
  EXPECT_EQ(x.f.Column("History.DB", "CMemo"), "屈服强度按钢材厚度或直径分档;灰铸铁用HT加最低抗拉强度值表示;;");
}

TEST(SessionHistory, BackAndForwardShowTheRecordedTopics) {
  Started x(BuildListsFolder);
  BrowserSession& s = x.s;
  // Nothing visited: "后退" reports at once.
  HistoryStep step = s.Back();
  EXPECT_TRUE(step.atStart);
  EXPECT_EQ(step.message, Message::CannotGoBack);
  s.T_history().Close();
  x.Click("碳素结构钢（GB/T 700—2006）");
  s.topic().TopicTitle = "x";
  // One visit: shown again, then the message.
  step = s.Back();
  EXPECT_FALSE(step.atStart);
  EXPECT_EQ(step.message, Message::None);
  EXPECT_EQ(step.kind, topic::kDataTable);
  ShowTopic(s, step.kind);
  EXPECT_EQ(x.Title(), "碳素结构钢（GB/T 700—2006）");
  EXPECT_EQ(s.topic().TopicTable, "gbt700");
  EXPECT_EQ(s.topic().TopicKey, "1");
  step = s.Back();
  EXPECT_TRUE(step.atStart);
  EXPECT_EQ(step.message, Message::CannotGoBack);

  for (const char* n : {"低合金高强度结构钢（GB/T 1591—2018）", "普通螺纹基本尺寸（粗牙）", "梯形螺纹",
                        "普通螺纹基本尺寸（细牙）"})
    x.Click(n);
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "1010301;1010302;2010201;2010301;2010202;");

  // Three steps back, then a new visit from the tree.
  s.topic().TopicKeyColumns = 7;
  for (const char* want : {"梯形螺纹", "普通螺纹基本尺寸（粗牙）", "低合金高强度结构钢（GB/T 1591—2018）"}) {
    step = s.Back();
    ShowTopic(s, step.kind);
    EXPECT_EQ(x.Title(), want);
  }
  EXPECT_EQ(s.topic().TopicKey, "1");
  EXPECT_EQ(s.topic().TopicKeyColumns, 7);  // not taken from the history
  step = s.Forward();
  EXPECT_FALSE(step.atEnd);
  ShowTopic(s, step.kind);
  EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（粗牙）");
  EXPECT_EQ(s.topic().TopicKey, "2");
  x.Click("铸铁牌号的表示");
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "1010301;1010302;2010201;2010301;2010202;1010303;");
  step = s.Forward();
  EXPECT_TRUE(step.atEnd);
  EXPECT_EQ(step.message, Message::CannotGoForward);
  s.T_history().Close();
  step = s.Back();
  ShowTopic(s, step.kind);
  EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（细牙）");  // the newest before the walk back
  // History steps add no visit; the walk keeps the table open.
  EXPECT_TRUE(s.T_history().Active());
  s.T_history().Close();
  EXPECT_EQ(x.f.RecordCount("History.DB"), 6);
}

TEST(SessionHistory, TwentyFiveVisitsKeepTheNewestTwentyOne) {
  Started x(BuildListsFolder);
  x.s.SwitchNavigatorPage(NavigatorPage::Index);
  // Alternate between rows so that no visit repeats the one before it.
  const char* names[] = {"碳素结构钢（GB/T 700—2006）", "普通螺纹基本尺寸（粗牙）", "梯形螺纹"};
  for (int i = 0; i < 25; ++i) {
    ASSERT_GE(x.Row(NavigatorPage::Index, names[i % 3]), 0);
    x.ClickRow(NavigatorPage::Index, names[i % 3]);
  }
  std::string want;
  for (int i = 4; i < 25; ++i)
    want += std::string(i % 3 == 0 ? "1010301" : i % 3 == 1 ? "2010201" : "2010301") + ";";
  EXPECT_EQ(x.f.Column("History.DB", "CID"), want);
}

TEST(SessionBookmarks, AddedFromEachNavigatorPage) {
  Started x(BuildListsFolder);
  BrowserSession& s = x.s;
  int added = 0;
  auto add = [&] {
    const Message m = s.AddBookmarkFromPage();
    if (m == Message::BookmarkAdded) ++added;
    return m;
  };
  // Before any tree click: vtree.DB's first row, with the key of vtree.DB.
  EXPECT_EQ(add(), Message::BookmarkAdded);
  x.Click("碳素结构钢（GB/T 700—2006）");
  add();
  add();  // the same topic twice: two bookmarks

  s.SwitchNavigatorPage(NavigatorPage::Index);
  ASSERT_TRUE(s.LocateInIndex(G("梯形")));
  add();

  s.SwitchNavigatorPage(NavigatorPage::Fuzzy);
  EXPECT_EQ(add(), Message::None);  // nothing searched yet: nothing to add
  s.SearchFuzzy(G("细牙"));
  add();

  s.SwitchNavigatorPage(NavigatorPage::Bookmarks);
  EXPECT_EQ(add(), Message::None);  // the bookmark page adds nothing
  EXPECT_EQ(added, 5);
  EXPECT_EQ(x.f.Column("ibook.db", "CName"),
            "常用工程材料;碳素结构钢（GB/T 700—2006）;碳素结构钢（GB/T 700—2006）;梯形螺纹;普通螺纹基本尺寸（细牙）;");
  // IPID: the book of the bookmarked row, whatever topic was shown last.
  EXPECT_EQ(x.f.Column("ibook.db", "IPID"), "0;1;1;2;2;");
  EXPECT_EQ(s.topic().TopicKey, "1");
  EXPECT_EQ(x.f.Column("ibook.db", "COrder"), ";2;2;;1;");
  EXPECT_EQ(x.Rows(NavigatorPage::Bookmarks),
            "常用工程材料;碳素结构钢（GB/T 700—2006）;碳素结构钢（GB/T 700—2006）;梯形螺纹;普通螺纹基本尺寸（细牙）;");

  // The tree's row keeps its book also after a topic of another book was
  // shown from the index.
  s.SwitchNavigatorPage(NavigatorPage::Index);
  x.ClickRow(NavigatorPage::Index, "梯形螺纹");
  EXPECT_EQ(s.topic().TopicKey, "2");
  s.SwitchNavigatorPage(NavigatorPage::Catalogue);
  EXPECT_EQ(add(), Message::BookmarkAdded);
  EXPECT_EQ(x.f.Column("ibook.db", "IPID"), "0;1;1;2;2;1;");
  // A user row of the index has no book: the topic's key is kept.
  s.SwitchNavigatorPage(NavigatorPage::Fuzzy);
  s.SearchFuzzy("O'Ring");
  add();
  EXPECT_EQ(x.f.Column("ibook.db", "IPID"), "0;1;1;2;2;1;2;");
  EXPECT_EQ(added, 7);
  // AddBookmark takes the key it is given.
  EXPECT_EQ(s.AddBookmark(s.TreeRow(), "9"), Message::BookmarkAdded);
  EXPECT_EQ(x.f.Column("ibook.db", "IPID"), "0;1;1;2;2;1;2;9;");
}

TEST(SessionBookmarks, ClickShowsTheBookmarkedTopic) {
  Started x(BuildListsFolder);
  BrowserSession& s = x.s;
  x.Click("普通螺纹基本尺寸（粗牙）");
  EXPECT_EQ(s.AddBookmarkFromPage(), Message::BookmarkAdded);
  x.Click("普通螺纹");  // a grouping row: no display kind
  EXPECT_EQ(s.AddBookmarkFromPage(), Message::BookmarkAdded);
  const std::string history = x.f.Column("History.DB", "CID");
  s.SwitchNavigatorPage(NavigatorPage::Bookmarks);
  ASSERT_EQ(s.tBook().RecordCount(), 2);

  x.Click("碳素结构钢（GB/T 700—2006）");
  std::optional<TopicChoice> choice = s.ChooseBookmark(0);
  ASSERT_TRUE(choice);
  EXPECT_FALSE(choice->visit);
  Show(s, *choice);
  EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（粗牙）");
  EXPECT_EQ(s.topic().TopicKey, "2");
  EXPECT_EQ(s.topic().TopicTable, "cylw");
  EXPECT_EQ(s.topic().TopicKeyColumns, 0);  // the tree gave none
  EXPECT_EQ(x.Note(), "直径与螺距系列按GB/T 193");

  // Without a display kind: the cover page, the title kept.
  s.topic().TopicTitle = G("保留的标题");
  choice = s.ChooseBookmark(1);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->kind, topic::kCover);
  EXPECT_EQ(Show(s, *choice).content, Content::Cover);
  EXPECT_EQ(x.Title(), "保留的标题");
  // Clicks on bookmarks add nothing to the history.
  EXPECT_EQ(x.f.Column("History.DB", "CID"), history + "1010301;");
}

TEST(SessionBookmarks, DeleteAndClearTouchOnlyTheBookmarks) {
  Started x(BuildListsFolder);
  BrowserSession& s = x.s;
  for (const char* n : {"碳素结构钢（GB/T 700—2006）", "梯形螺纹", "普通螺纹基本尺寸（细牙）"}) {
    x.Click(n);
    ASSERT_EQ(s.AddBookmarkFromPage(), Message::BookmarkAdded);
  }
  auto others = [&] {
    return x.f.Bytes("vt.db") + x.f.Bytes("vtree.DB") + x.f.Bytes("History.DB") + x.f.Bytes("vt1.db") +
           x.f.Bytes("vt2.db");
  };
  const std::string before = others();
  s.SwitchNavigatorPage(NavigatorPage::Bookmarks);
  s.MoveList(NavigatorPage::Bookmarks, 1);
  EXPECT_EQ(x.Note(), "梯形螺纹牙型角为30°");
  EXPECT_EQ(s.DeleteBookmark(1), Message::BookmarkDeleted);
  EXPECT_EQ(x.f.Column("ibook.db", "CName"), "碳素结构钢（GB/T 700—2006）;普通螺纹基本尺寸（细牙）;");
  EXPECT_EQ(s.DeleteBookmark(0), Message::BookmarkDeleted);
  EXPECT_EQ(x.f.Column("ibook.db", "CName"), "普通螺纹基本尺寸（细牙）;");
  EXPECT_EQ(s.ClearBookmarks(), Message::BookmarksCleared);
  EXPECT_EQ(s.ClearBookmarks(), Message::BookmarksCleared);  // also with nothing left
  EXPECT_EQ(s.DeleteBookmark(-1), Message::None);            // nothing to delete: no message
  EXPECT_EQ(x.f.Column("ibook.db", "CName"), "");
  EXPECT_EQ(s.ListRow(NavigatorPage::Bookmarks), -1);
  EXPECT_FALSE(s.ChooseBookmark(0));
  EXPECT_EQ(others(), before);
}

// Two windows on one folder: each session has its own cursor on ibook.db.
// One deletes under the other, whose list is stale; the second deletion
// must take the bookmark that list showed, or nothing.
TEST(SessionBookmarks, DeleteUnderAStaleListTakesTheChosenBookmarkOrNothing) {
  const char* kCarbon = "碳素结构钢（GB/T 700—2006）";
  const char* kTrapezoid = "梯形螺纹";
  const char* kFine = "普通螺纹基本尺寸（细牙）";
  struct Case {
    const char* name;
    int deletedByA;           // row A deletes first, -1: none
    bool aAddsFine;           // A appends a third bookmark after its deletion
    int chosenInB;            // row of B's stale list that B deletes
    Message answer;
    const char* left;         // ibook.db afterwards
  };
  const std::vector<Case> cases = {
      {"same row deleted twice", 0, false, 0, Message::BookmarkGone, "梯形螺纹;"},
      {"later row moved up", 0, false, 1, Message::BookmarkDeleted, ""},
      {"row deleted, another appended", 0, true, 0, Message::BookmarkGone, "梯形螺纹;普通螺纹基本尺寸（细牙）;"},
      {"other row deleted, list shifted", 1, false, 0, Message::BookmarkDeleted, ""},
      {"nothing deleted, one appended", -1, true, 1, Message::BookmarkDeleted,
       "碳素结构钢（GB/T 700—2006）;普通螺纹基本尺寸（细牙）;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandbookFolder f;
    BuildListsFolder(f);
    BrowserSession a, b;
    ASSERT_FALSE(a.StartUp(f.app()).error);
    ASSERT_FALSE(b.StartUp(f.app()).error);
    // B keeps two bookmarks and shows them.
    for (const char* n : {kCarbon, kTrapezoid}) {
      Show(b, b.ChooseTreeNode(FindNode(b.nodes(), n)));
      ASSERT_EQ(b.AddBookmarkFromPage(), Message::BookmarkAdded);
    }
    b.SwitchNavigatorPage(NavigatorPage::Bookmarks);
    // A opens the same bookmarks (its page reads ibook.db afresh) and
    // changes them.
    a.SwitchNavigatorPage(NavigatorPage::Catalogue);
    a.SwitchNavigatorPage(NavigatorPage::Bookmarks);
    if (c.deletedByA >= 0) {
      ASSERT_EQ(a.DeleteBookmark(c.deletedByA), Message::BookmarkDeleted);
    }
    if (c.aAddsFine) {
      a.SwitchNavigatorPage(NavigatorPage::Catalogue);
      Show(a, a.ChooseTreeNode(FindNode(a.nodes(), kFine)));
      ASSERT_EQ(a.AddBookmarkFromPage(), Message::BookmarkAdded);
    }
    EXPECT_EQ(b.DeleteBookmark(c.chosenInB), c.answer);
    EXPECT_EQ(f.Column("ibook.db", "CName"), c.left);
  }
}

TEST(SessionBookmarks, MissingTableIsReported) {
  Started x(BuildListsFolder);
  x.s.SwitchNavigatorPage(NavigatorPage::Index);  // closes ibook.db
  fs::remove(x.f.db() / "ibook.db");
  try {
    x.s.AddBookmarkFromPage();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("ibook"), std::string::npos) << e.what();
  }
}

TEST(SessionIndex, PrefixLocateMovesTheCurrentRow) {
  Started x(BuildListsFolder);
  BrowserSession& s = x.s;
  EXPECT_FALSE(s.LocateInIndex(G("普通")));  // the index is closed
  s.SwitchNavigatorPage(NavigatorPage::Index);
  // Every row of vt.db, in name order, those without content included.
  ASSERT_EQ(s.Q_Tree().RecordCount(), 9);
  EXPECT_GE(x.Row(NavigatorPage::Index, "结构钢"), 0);
  {
    std::vector<std::string> names;
    for (int r = 0; r < 9; ++r) names.push_back(catalog::PeekText(s.Q_Tree(), s.Q_Tree().FindField("CName"), r));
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
  for (const Step& st : steps) {
    s.LocateInIndex(G(st.typed));
    EXPECT_EQ(x.Current(NavigatorPage::Index), st.current) << st.typed;
    EXPECT_EQ(text::GbkToUtf8(s.Q_Tree().FieldByName("CName").AsString()), st.current) << st.typed;
  }
  EXPECT_FALSE(s.LocateInIndex(G("蜗杆")));
  s.LocateInIndex(G("碳素"));
  EXPECT_EQ(x.Note(), "屈服强度按钢材厚度或直径分档");
  EXPECT_EQ(s.topic().TopicTitle, G("欢迎使用"));  // locating shows nothing
}

TEST(SessionIndex, ClickShowsTheRowAndRecordsTheVisit) {
  Started x(BuildListsFolder);
  BrowserSession& s = x.s;
  x.Click("梯形螺纹");
  s.SwitchNavigatorPage(NavigatorPage::Index);
  x.ClickRow(NavigatorPage::Index, "碳素结构钢（GB/T 700—2006）");
  EXPECT_EQ(x.Title(), "碳素结构钢（GB/T 700—2006）");
  EXPECT_EQ(s.topic().TopicKey, "1");
  EXPECT_EQ(s.topic().TopicTable, "gbt700");
  EXPECT_EQ(s.topic().TopicKeyColumns, 2);
  EXPECT_EQ(x.Note(), "屈服强度按钢材厚度或直径分档");
  // A row without a book key keeps the key of the topic before.
  x.ClickRow(NavigatorPage::Index, "O'Ring 密封圈选用");
  EXPECT_EQ(s.topic().TopicKey, "1");
  EXPECT_EQ(s.topic().TopicTable, "oring");
  EXPECT_EQ(s.topic().TopicKeyColumns, 0);
  // A row without a display kind: the cover page, no record.
  EXPECT_EQ(x.ClickRow(NavigatorPage::Index, "普通螺纹").content, Content::Cover);
  EXPECT_EQ(x.Title(), "普通螺纹");
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "2010301;1010301;9900000001;");
  EXPECT_EQ(x.f.Column("History.DB", "IPID"), "2;1;1;");
  // A display kind that is not a number: reported, no record; the list has
  // moved to the row.
  const int bad = x.Row(NavigatorPage::Index, "螺纹显示方式有误");
  try {
    s.ChooseFoundRow(NavigatorPage::Index, bad);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("abc"), std::string::npos) << e.what();
  }
  EXPECT_EQ(s.ListRow(NavigatorPage::Index), bad);
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "2010301;1010301;9900000001;");
}

TEST(SessionFuzzy, ListFollowsTheSearchText) {
  Started x(BuildListsFolder);
  BrowserSession& s = x.s;
  s.SwitchNavigatorPage(NavigatorPage::Fuzzy);
  EXPECT_FALSE(s.QF_tree().Active());
  // Rows without content (no Ctable) are left out, in table order.
  s.SearchFuzzy(G("螺纹"));
  EXPECT_EQ(x.Rows(NavigatorPage::Fuzzy), "普通螺纹基本尺寸（粗牙）;普通螺纹基本尺寸（细牙）;螺纹显示方式有误;");
  EXPECT_EQ(x.Current(NavigatorPage::Fuzzy), "普通螺纹基本尺寸（粗牙）");
  EXPECT_EQ(x.Note(), "直径与螺距系列按GB/T 193");
  s.SearchFuzzy(G("  GB/T "));
  EXPECT_EQ(x.Rows(NavigatorPage::Fuzzy), "碳素结构钢（GB/T 700—2006）;低合金高强度结构钢（GB/T 1591—2018）;");
  // A quote is searched for like any other character.
  EXPECT_NO_THROW(s.SearchFuzzy("O'Ring"));
  EXPECT_EQ(x.Rows(NavigatorPage::Fuzzy), "O'Ring 密封圈选用;");
  s.SearchFuzzy(G("蜗杆"));
  EXPECT_EQ(x.Rows(NavigatorPage::Fuzzy), "");
  EXPECT_TRUE(s.QF_tree().Active());
  // Deleting the whole text empties the list.
  s.SearchFuzzy(G("钢"));
  EXPECT_EQ(s.QF_tree().RecordCount(), 2);
  s.SearchFuzzy(" ");
  EXPECT_FALSE(s.QF_tree().Active());
  EXPECT_EQ(x.Note(), "");
  // Narrowed key by key.
  s.SearchFuzzy("GB/T 1");
  EXPECT_EQ(x.Rows(NavigatorPage::Fuzzy), "低合金高强度结构钢（GB/T 1591—2018）;");
  s.SearchFuzzy("GB/T ");
  EXPECT_EQ(s.QF_tree().RecordCount(), 2);
  // Leaving the page and coming back: an empty list.
  s.SwitchNavigatorPage(NavigatorPage::Index);
  EXPECT_FALSE(s.QF_tree().Active());
  s.SwitchNavigatorPage(NavigatorPage::Fuzzy);
  EXPECT_FALSE(s.QF_tree().Active());
  EXPECT_EQ(x.Rows(NavigatorPage::Fuzzy), "");
}

TEST(SessionFuzzy, ClickShowsTheRowAndRecordsTheVisit) {
  Started x(BuildListsFolder);
  BrowserSession& s = x.s;
  s.SwitchNavigatorPage(NavigatorPage::Fuzzy);
  EXPECT_FALSE(s.ChooseFoundRow(NavigatorPage::Fuzzy, 0));  // nothing searched
  s.SearchFuzzy(G("细牙"));
  ASSERT_EQ(s.QF_tree().RecordCount(), 1);
  const std::optional<TopicChoice> choice = s.ChooseFoundRow(NavigatorPage::Fuzzy, 0);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->kind, topic::kDataTable);
  ASSERT_TRUE(choice->visit);
  Show(s, *choice);
  EXPECT_EQ(x.Title(), "普通螺纹基本尺寸（细牙）");
  EXPECT_EQ(s.topic().TopicKey, "2");
  EXPECT_EQ(s.topic().TopicTable, "xylw");
  EXPECT_EQ(s.topic().TopicKeyColumns, 1);
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "2010202;");
  // The same row again: still one record.
  x.ClickRow(NavigatorPage::Fuzzy, "普通螺纹基本尺寸（细牙）");
  EXPECT_EQ(x.f.Column("History.DB", "CID"), "2010202;");
}
