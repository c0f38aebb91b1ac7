// Full-text search through the browser session on the full-text fixture,
// without windows: what a click on a result chooses (the topic's row, the
// topic state, the visit), and where the hit lies in the shown topic: the
// data table's row and field, or the page's text to find.
#include <gtest/gtest.h>

#include "brevar/browser/session.h"
#include "brevar/testsupport/browser_fixtures.h"
#include "platform/text/text.h"

using namespace brevar;
using namespace brevar::testing;
using text::G;

namespace {

struct FullText {
  HandbookFolder f;
  BrowserSession s;
  FullText() {
    BuildFullTextFolder(f);
    const StartUpResult r = s.StartUp(f.app());
    EXPECT_FALSE(r.error) << *r.error;
    EXPECT_FALSE(s.OpenFullText());  // not built yet
    EXPECT_TRUE(fulltext::BuildIndex(f.app()).complete);
    EXPECT_TRUE(s.OpenFullText());
    s.SwitchNavigatorPage(NavigatorPage::FullText);
  }
  // The result named name (UTF-8) of a search.
  fulltext::Hit Find(const char* query, const char* name) {
    for (const fulltext::Hit& h : s.SearchFullText(query).hits)
      if (h.name == name) return h;
    ADD_FAILURE() << name << " not found by " << query;
    return {};
  }
};

}  // namespace

TEST(SessionFullText, AClickChoosesTheTopicAndWhereItsHitLies) {
  FullText x;
  struct Case {
    const char* query;
    const char* name;
    int kind;
    const char* table;  // TopicTable (GBK from UTF-8)
    const char* key;
    int row, column;
    const char* findText;
  };
  const Case cases[] = {
      {"6205", "深沟球轴承尺寸", topic::kDataTable, "bearings", "1", 1, 0, ""},
      {"常用规格", "六角头螺栓规格", topic::kDataTable, "bolts", "2", 1, 2, ""},
      {"m12", "六角头螺栓规格", topic::kDataTable, "bolts", "2", 2, 0, ""},
      // The table found by its name or titles: no cell.
      {"公称直径", "六角头螺栓规格", topic::kDataTable, "bolts", "2", -1, -1, ""},
      {"脂润滑", "轴承的润滑", topic::kWebPage, "lube.htm", "1", -1, -1, "脂润滑"},
      // The find bar gets the text as the page has it.
      {"grease", "轴承的润滑", topic::kWebPage, "lube.htm", "1", -1, -1, "Grease"},
      {"c3组", "游隙说明", topic::kNote, "", "1", -1, -1, ""},
      {"装配示意", "轴承装配示意", topic::kPicture, "assy", "1", -1, -1, ""},
      {"自定义值", "我的表", topic::kDataTable, "9900000002", "88", 0, 0, ""},
      {"对中", "我的轴承笔记", topic::kWebPage, "9900000001", "88", -1, -1, "对中"},
  };
  for (const Case& c : cases) {
    const std::optional<FullTextChoice> choice = x.s.ChooseFullTextHit(x.Find(c.query, c.name), c.query);
    ASSERT_TRUE(choice) << c.query;
    EXPECT_EQ(choice->choice.kind, c.kind) << c.query;
    EXPECT_EQ(x.s.topic().TopicTable, G(c.table)) << c.query;
    EXPECT_EQ(x.s.topic().TopicKey, c.key) << c.query;
    EXPECT_EQ(x.s.topic().TopicTitle, G(c.name)) << c.query;
    EXPECT_EQ(choice->tableRow, c.row) << c.query;
    EXPECT_EQ(choice->tableColumn, c.column) << c.query;
    EXPECT_EQ(choice->findText, c.findText) << c.query;
    ASSERT_TRUE(choice->choice.visit) << c.query;
    EXPECT_EQ(choice->choice.visit->CName, G(c.name)) << c.query;
  }
}

TEST(SessionFullText, TheHitCellIsTheCellTheGridShows) {
  FullText x;
  for (const char* q : {"6206", "常用规格", "1.75"}) {
    const fulltext::Results r = x.s.SearchFullText(q);
    ASSERT_EQ(r.hits.size(), 1u) << q;
    const std::optional<FullTextChoice> c = x.s.ChooseFullTextHit(r.hits[0], q);
    ASSERT_TRUE(c && c->tableRow >= 0) << q;
    const Shown shown = Show(x.s, c->choice);
    ASSERT_TRUE(shown.table.replaced) << q;
    const dataset::MemoryTable* t = x.s.CDTable();
    ASSERT_LT(c->tableRow, t->rowCount()) << q;
    EXPECT_EQ(text::GbkToUtf8(dataset::ValueText(t->at(c->tableRow, c->tableColumn))), q) << q;
  }
  // The visit is recorded as for a found row.
  EXPECT_EQ(x.f.Column("History.DB", "CName"), "深沟球轴承尺寸;六角头螺栓规格;");
}

TEST(SessionFullText, NoteAndBookmarkFollowTheChosenTopic) {
  FullText x;
  const std::optional<FullTextChoice> c = x.s.ChooseFullTextHit(x.Find("c3组", "游隙说明"), "c3组");
  ASSERT_TRUE(c);
  EXPECT_EQ(x.s.NoteText(), G("径向游隙按C3组选取"));
  EXPECT_EQ(x.s.AddBookmarkFromPage(), Message::BookmarkAdded);
  EXPECT_EQ(x.f.Column("ibook.db", "CName"), "游隙说明;");
  EXPECT_EQ(x.f.Column("ibook.db", "IPID"), "1;");
  // A topic gone from its book's table is not shown.
  fulltext::Hit gone = x.Find("6205", "深沟球轴承尺寸");
  gone.cid = "19999";
  EXPECT_FALSE(x.s.ChooseFullTextHit(gone, "6205"));
  // The index closed: nothing is found.
  x.s.CloseFullText();
  EXPECT_TRUE(x.s.SearchFullText("6205").hits.empty());
}
