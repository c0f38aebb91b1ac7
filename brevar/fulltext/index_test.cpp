#include "brevar/fulltext/index.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "brevar/testsupport/browser_fixtures.h"
#include "platform/text/text.h"

namespace {

namespace fs = std::filesystem;
using brevar::testing::HandbookFolder;
using fulltext::Where;

// The names of the topics found, in result order.
std::vector<std::string> Names(const fulltext::Results& r) {
  std::vector<std::string> names;
  for (const fulltext::Hit& h : r.hits) names.push_back(h.name);
  return names;
}

std::set<std::string> NameSet(const fulltext::Results& r) {
  const std::vector<std::string> n = Names(r);
  return {n.begin(), n.end()};
}

class FullTextIndex : public ::testing::Test {
 protected:
  void SetUp() override { brevar::testing::BuildFullTextFolder(f); }
  fulltext::BuildResult Build() { return fulltext::BuildIndex(f.app()); }
  fulltext::Searcher& Open() {
    EXPECT_TRUE(searcher.Open(fulltext::IndexFile(f.app()), f.app()));
    return searcher;
  }
  HandbookFolder f;
  fulltext::Searcher searcher;
};

TEST_F(FullTextIndex, FindsPagesNotesAndTableCells) {
  const fulltext::BuildResult built = Build();
  EXPECT_TRUE(built.complete);
  EXPECT_FALSE(built.discarded);
  EXPECT_EQ(built.rebuiltBooks, (std::vector<std::string>{"1", "2", "88"}));
  fulltext::Searcher& s = Open();
  EXPECT_EQ(s.TopicCount(), 9u);  // rows with a display kind

  struct Case {
    const char* query;
    std::set<std::string> names;  // every topic found
    Where where;                  // where the snippet of the topic "of" lies
    const char* match;            // the text marked in it
    int row = -1, column = -1;
    const char* of = nullptr;  // the topic whose snippet is checked; the first found when null
  };
  const Case cases[] = {
      // A table cell: its row and field.
      {"6205", {"深沟球轴承尺寸"}, Where::Cells, "6205", 1, 0},
      {"常用规格", {"六角头螺栓规格"}, Where::Cells, "常用规格", 1, 2},
      // A GBK page in base64, an entity decoded; scripts are not text.
      {"脂润滑适用", {"轴承的润滑"}, Where::Page, "脂润滑适用"},
      {"脚本文字", {}, Where::Name, ""},
      {"注释文字", {}, Where::Name, ""},
      {"GREASE & oil", {"轴承的润滑"}, Where::Page, "Grease"},
      // A UTF-8 page in quoted-printable, and a cell: ASCII in any case.
      {"m10", {"六角头螺栓规格", "螺纹标记"}, Where::Cells, "M10", 1, 0, "六角头螺栓规格"},
      {"m10", {"六角头螺栓规格", "螺纹标记"}, Where::Page, "M10", -1, -1, "螺纹标记"},
      {"m10×1.5", {"螺纹标记"}, Where::Page, "M10×1.5"},
      // Notes, column titles and names.
      {"C3组", {"游隙说明"}, Where::Note, "C3组"},
      {"GB/T 276", {"深沟球轴承尺寸"}, Where::Note, "GB/T"},
      {"公称直径", {"六角头螺栓规格"}, Where::Titles, "公称直径"},
      {"装配示意", {"轴承装配示意"}, Where::Name, "装配示意"},
      // The user catalogue's own page and table.
      {"轴承座要对中", {"我的轴承笔记"}, Where::Page, "轴承座要对中"},
      {"自定义值", {"我的表"}, Where::Cells, "自定义值", 0, 0},
      // Chinese substrings of longer words.
      {"球轴承", {"深沟球轴承尺寸"}, Where::Name, "球轴承"},
      {"较低的轴", {"轴承的润滑"}, Where::Page, "较低的轴"},
  };
  for (const Case& c : cases) {
    const fulltext::Results r = s.Search(c.query);
    EXPECT_EQ(NameSet(r), c.names) << c.query;
    EXPECT_EQ(r.total, c.names.size()) << c.query;
    EXPECT_FALSE(r.scanned) << c.query;
    if (r.hits.empty()) continue;
    const auto hit = std::find_if(r.hits.begin(), r.hits.end(),
                                  [&](const fulltext::Hit& h) { return !c.of || h.name == c.of; });
    ASSERT_NE(hit, r.hits.end()) << c.query;
    const std::optional<fulltext::Snippet> snip = s.SnippetOf(*hit, c.query);
    ASSERT_TRUE(snip) << c.query;
    EXPECT_EQ(snip->where, c.where) << c.query;
    EXPECT_EQ(snip->match, c.match) << c.query;
    EXPECT_EQ(snip->row, c.row) << c.query;
    EXPECT_EQ(snip->column, c.column) << c.query;
  }
}

TEST_F(FullTextIndex, ShortQueriesAreScannedAndStillCorrect) {
  Build();
  fulltext::Searcher& s = Open();
  struct Case {
    const char* query;
    std::set<std::string> names;
  };
  const Case cases[] = {
      {"轴", {"深沟球轴承尺寸", "轴承的润滑", "轴承装配示意", "我的轴承笔记", "紧固件备注"}},
      {"M8", {"六角头螺栓规格"}},
      {"m8", {"六角头螺栓规格"}},
      {"c3", {"游隙说明"}},
      {"油气", {"轴承的润滑"}},
      {"拧紧", {"紧固件备注"}},
      {"%", {}},
      {"_", {}},
      // A short word with a long one: both must be in the topic.
      {"M12 规格", {"六角头螺栓规格"}},
      {"M12 润滑", {}},
  };
  for (const Case& c : cases) {
    const fulltext::Results r = s.Search(c.query);
    EXPECT_EQ(NameSet(r), c.names) << c.query;
    EXPECT_EQ(r.total, c.names.size()) << c.query;
  }
  EXPECT_TRUE(s.Search("轴").scanned);
  EXPECT_FALSE(s.Search("M12 规格").scanned);
  EXPECT_TRUE(s.Search("   ").hits.empty());
}

TEST_F(FullTextIndex, NameHitsComeFirstAndTheListIsCut) {
  Build();
  fulltext::Searcher& s = Open();
  // "轴承" is in four names and in the note of one more topic.
  const fulltext::Results r = s.Search("轴承");
  ASSERT_GE(r.hits.size(), 4u);
  bool inText = false;
  for (const fulltext::Hit& h : r.hits) {
    const bool inName = h.name.find("轴承") != std::string::npos;
    EXPECT_EQ(h.nameHit, inName) << h.name;
    if (!inName) {
      inText = true;
    } else {
      EXPECT_FALSE(inText) << h.name << " comes after a topic without the word in its name";
    }
  }
  EXPECT_TRUE(inText);
  const fulltext::Results cut = s.Search("轴承", 2);
  EXPECT_EQ(cut.hits.size(), 2u);
  EXPECT_EQ(cut.total, r.total);
  EXPECT_EQ(cut.hits[0].bookName, r.hits[0].bookName);
  // Through the index as well: a list cut short is the head of the whole
  // list, with the same count.
  const fulltext::Results all = s.Search("M10");
  EXPECT_EQ(all.total, 2u);
  const fulltext::Results head = s.Search("M10", 1);
  EXPECT_EQ(head.total, all.total);
  ASSERT_EQ(head.hits.size(), 1u);
  ASSERT_FALSE(all.hits.empty());
  EXPECT_EQ(head.hits[0].id, all.hits[0].id);
  for (const fulltext::Hit& h : r.hits) {
    if (h.name == "我的轴承笔记") {
      EXPECT_EQ(h.bookName, "用户自定义数据");
    }
  }
}

TEST_F(FullTextIndex, AChangedPackageReindexesItsBookOnly) {
  Build();
  EXPECT_FALSE(fulltext::NeedsBuild(f.app()));
  EXPECT_TRUE(Build().rebuiltBooks.empty());
  // A new web page package for book 2 only.
  f.Package("mm2.dat", {{"mark.mht", brevar::testing::SavedHtmlPage("<p>梯形螺纹 Tr40×7</p>", "utf-8", true)}});
  EXPECT_TRUE(fulltext::NeedsBuild(f.app()));
  const fulltext::BuildResult again = Build();
  EXPECT_EQ(again.rebuiltBooks, std::vector<std::string>{"2"});
  EXPECT_EQ(again.topics, 3u);
  fulltext::Searcher& s = Open();
  EXPECT_EQ(Names(s.Search("tr40")), std::vector<std::string>{"螺纹标记"});
  EXPECT_TRUE(s.Search("m10×1.5").hits.empty());
  EXPECT_EQ(Names(s.Search("脂润滑")), std::vector<std::string>{"轴承的润滑"});  // book 1 kept
  // A new topic in the user catalogue's table: that book only.
  s.Close();
  f.Catalogue("vt88.db", {{"9900000003", "13", "新加的笔记", "1", "", "用户备注文字"}});
  EXPECT_EQ(Build().rebuiltBooks, std::vector<std::string>{"88"});
  Open();
  EXPECT_EQ(Names(searcher.Search("用户备注")), std::vector<std::string>{"新加的笔记"});
  EXPECT_TRUE(searcher.Search("自定义值").hits.empty());
  // vtree.DB changed: every book again; a book gone leaves the index.
  searcher.Close();
  f.Catalogue("vtree.DB", {{"1", "0", "滚动轴承（新）", "0"}, {"88", "0", "用户自定义数据", ""}});
  EXPECT_EQ(Build().rebuiltBooks, (std::vector<std::string>{"1", "88"}));
  Open();
  EXPECT_TRUE(searcher.Search("公称直径").hits.empty());
  const fulltext::Results r = searcher.Search("6205");
  ASSERT_EQ(r.hits.size(), 1u);
  EXPECT_EQ(r.hits[0].bookName, "滚动轴承（新）");
}

TEST_F(FullTextIndex, ADamagedOrForeignFileIsRebuilt) {
  const fs::path file = fulltext::IndexFile(f.app());
  EXPECT_EQ(file, f.app() / "fulltext.idx");
  auto expectRebuilt = [&](const char* why) {
    EXPECT_FALSE(searcher.Open(file, f.app())) << why;
    EXPECT_TRUE(fulltext::NeedsBuild(f.app())) << why;
    const fulltext::BuildResult r = Build();
    EXPECT_TRUE(r.discarded) << why;
    EXPECT_EQ(r.rebuiltBooks.size(), 3u) << why;
    Open();
    EXPECT_EQ(Names(searcher.Search("6205")), std::vector<std::string>{"深沟球轴承尺寸"}) << why;
    searcher.Close();
  };
  {
    std::ofstream out(file, std::ios::binary);
    out << "this is no index at all";
  }
  expectRebuilt("not an SQLite file");
  {
    fs::remove(file);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE meta(key TEXT, value TEXT); INSERT INTO meta VALUES('format', 'other 9')",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  expectRebuilt("another program's database");
  {
    // The first pages kept, the rest of the file overwritten.
    std::string bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 8192u * 4);
    for (std::size_t i = 8192 * 2; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  expectRebuilt("pages overwritten");
  // An index made for another application folder.
  HandbookFolder other;
  brevar::testing::BuildFullTextFolder(other);
  fs::copy_file(file, fulltext::IndexFile(other.app()));
  EXPECT_FALSE(searcher.Open(fulltext::IndexFile(other.app()), other.app()));
  EXPECT_TRUE(fulltext::BuildIndex(other.app()).discarded);
}

// A setting of the index's merging as the file keeps it ("automerge",
// "crisismerge"); -1 when it is not set.
int MergeSetting(const fs::path& file, const char* key) {
  sqlite3* db = nullptr;
  int value = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT v FROM ft_config WHERE k = ?1", -1, &s, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
      if (sqlite3_step(s) == SQLITE_ROW) value = sqlite3_column_int(s, 0);
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return value;
}

TEST_F(FullTextIndex, ACancelledBuildKeepsFinishedBooksAndGoesOnLater) {
  std::atomic<bool> cancel{false};
  std::vector<std::string> books;
  const fulltext::BuildResult first = fulltext::BuildIndex(
      f.app(),
      [&](const fulltext::BuildProgress& p) {
        EXPECT_LE(p.done, p.total);
        books.push_back(p.book);
        if (p.book == "螺纹与紧固件") cancel = true;
      },
      &cancel);
  EXPECT_FALSE(first.complete);
  EXPECT_EQ(first.rebuiltBooks, std::vector<std::string>{"1"});
  // A build merges the index's segments its own way while it writes; the
  // usual merging is back however it ended.
  const fs::path file = fulltext::IndexFile(f.app());
  EXPECT_EQ(MergeSetting(file, "automerge"), 4);
  EXPECT_EQ(MergeSetting(file, "crisismerge"), 16);
  EXPECT_EQ(books.front(), "滚动轴承");
  EXPECT_TRUE(fulltext::NeedsBuild(f.app()));
  Open();
  EXPECT_EQ(Names(searcher.Search("6205")), std::vector<std::string>{"深沟球轴承尺寸"});
  EXPECT_TRUE(searcher.Search("公称直径").hits.empty());
  searcher.Close();
  const fulltext::BuildResult second = Build();
  EXPECT_TRUE(second.complete);
  EXPECT_EQ(second.rebuiltBooks, (std::vector<std::string>{"2", "88"}));
  EXPECT_EQ(MergeSetting(file, "automerge"), 4);
  EXPECT_EQ(MergeSetting(file, "crisismerge"), 16);
  EXPECT_FALSE(fs::exists(f.app() / "tmp" / "fulltext"));
}

TEST(FullTextSnippet, MarksTheFirstPlaceAndCountsRowsAndFields) {
  fulltext::TopicText t;
  t.name = "名称";
  t.note = "note with ABC inside";
  t.cells = "a\tb\tc\nd\txAbCy\tf\ng\th\ti";
  const std::optional<fulltext::Snippet> s = fulltext::MakeSnippet(t, {"abc"}, 2);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->where, Where::Cells);
  EXPECT_EQ(s->row, 1);
  EXPECT_EQ(s->column, 1);
  EXPECT_EQ(s->match, "AbC");
  EXPECT_EQ(s->before, " x");  // within its row, tabs as blanks
  EXPECT_EQ(s->after, "y ");
  const std::optional<fulltext::Snippet> chinese = fulltext::MakeSnippet(t, {"称"}, 1);
  ASSERT_TRUE(chinese);
  EXPECT_EQ(chinese->where, Where::Name);
  EXPECT_EQ(chinese->before, "名");
  EXPECT_FALSE(fulltext::MakeSnippet(t, {"zzz"}));
  EXPECT_EQ(fulltext::QueryWords(" a  b\xE3\x80\x80" "c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(fulltext::FindIgnoringAsciiCase("xxM10", "m10"), 2u);
}

}  // namespace
