// The history and bookmark rules on real History.DB tables, the topic state
// each list fills, the fuzzy statement, the index's prefix locate and the
// reading of list rows without moving the cursor.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paradox/test_util.h"
#include "brevar/browser/tables.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/text/text.h"
#include "brevar/browser/visits.h"

using namespace catalog;
namespace fs = std::filesystem;
using text::G;

namespace {

// Each fixture gets its own temporary folder holding an empty History.DB; T_history is the table
// the history functions open, walk and close.
struct HistoryFolder {
  testsupport::TempFolder folder{"brevar_visits"};
  fs::path db = folder.path();
  paradox::Table T_history;
  HistoryFolder() { paradox::Table::Create(db, "History.DB", HistoryFields()); }
  // Closes the walked table, which HistoryBack and HistoryForward leave open.
  ~HistoryFolder() { T_history.Close(); }
  // CID/ParentID of every record, oldest first: "1/0 2/0".
  std::string Ids() {
    // A separate table reads the file, so it sees what AddToHistory posted whatever the state of
    // T_history.
    paradox::Table t;
    t.Open(db, "History.DB");
    std::string out;
    for (t.First(); !t.Eof(); t.Next()) {
      if (!out.empty()) out += " ";
      out += t.FieldByName("CID").AsString() + "/" + t.FieldByName("ParentID").AsString();
    }
    return out;
  }
  // Visits one topic, under parent 0 with topic key 1 unless given, with CFrame set so the record
  // is complete.
  void Visit(const std::string& cid, const std::string& parent = "0", const std::string& key = "1") {
    CatalogueRecord r;
    r.CID = cid;
    r.ParentID = parent;
    r.CName = G("主题") + cid;
    r.CFrame = "1";
    AddToHistory(T_history, db, r, key);
  }
};

// Turns a walk step into its CID, or "end" for nullopt, so a whole walk reads as one string.
std::string Cid(const std::optional<CatalogueRecord>& r) {
  return r ? r->CID.value_or("?") : "end";
}

}  // namespace

TEST(History, KeepsTheTwentyOneMostRecentVisits) {
  HistoryFolder h;
  // 25 visits against a limit of 21: each visit after the 21st first drops the oldest, so visits 1
  // to 4 are gone and 5 to 25 remain.
  for (int i = 1; i <= 25; ++i) h.Visit(std::to_string(i));
  std::string want;
  for (int i = 5; i <= 25; ++i) want += (i > 5 ? " " : "") + std::to_string(i) + "/0";
  EXPECT_EQ(h.Ids(), want);
  EXPECT_FALSE(h.T_history.Active());  // closed after every visit
}

TEST(History, RepeatOfTheNewestVisitIsNotRecorded) {
  HistoryFolder h;
  h.Visit("101");
  // This visit matches the newest record on CID and ParentID and is skipped; 101 under parent 77
  // differs in ParentID, and the last 101 follows 102, so both of those are kept.
  h.Visit("101");
  EXPECT_EQ(h.Ids(), "101/0");
  h.Visit("101", "77");  // same CID under another parent
  h.Visit("102");
  h.Visit("101");        // not the newest any more
  EXPECT_EQ(h.Ids(), "101/0 101/77 102/0 101/0");
}

TEST(History, RecordCopiesTheRowWithTheTopicKey) {
  HistoryFolder h;
  CatalogueRecord r;
  r.CID = "1010301";
  r.ParentID = "10103";
  r.CName = G("碳素结构钢（GB/T 700—2006）");
  r.CFrame = "3";
  r.COrder = 2;
  r.Ctable = "gbt700";
  r.CMemo = G("屈服强度按钢材厚度或直径分档");
  r.Cimage = "gbt700t";
  // EPath has no place in the copy and must not show up in History.DB.
  r.EPath = "not copied";
  r.IPID = "9";  // the topic's key wins over the row's
  AddToHistory(h.T_history, h.db, r, "1");
  paradox::Table t;
  t.Open(h.db, "History.DB");
  const CatalogueRecord got = ReadRecord(t);
  EXPECT_EQ(got.CID, r.CID);
  EXPECT_EQ(got.ParentID, r.ParentID);
  EXPECT_EQ(got.CName, r.CName);
  EXPECT_EQ(got.CFrame, r.CFrame);
  EXPECT_EQ(got.COrder, 2);
  EXPECT_EQ(got.Ctable, r.Ctable);
  EXPECT_EQ(got.CMemo, r.CMemo);
  EXPECT_EQ(got.Cimage, r.Cimage);
  EXPECT_EQ(got.IPID, "1");
  t.Close();

  // Nulls stay null; an empty topic key leaves IPID null.
  HistoryFolder h2;
  CatalogueRecord bare;
  bare.CID = "1";
  AddToHistory(h2.T_history, h2.db, bare, "");
  // t is closed above and reused on the second fixture's folder.
  t.Open(h2.db, "History.DB");
  const CatalogueRecord got2 = ReadRecord(t);
  EXPECT_FALSE(got2.CFrame);
  EXPECT_FALSE(got2.COrder);
  EXPECT_FALSE(got2.IPID);
}

TEST(History, BackAndForwardWalkWithTheMarks) {
  HistoryFolder h;
  // Nothing visited yet: both ends reached at once.
  EXPECT_EQ(Cid(HistoryBack(h.T_history, h.db)), "end");
  // Closing after each end puts the next step back at the newest record.
  h.T_history.Close();
  EXPECT_EQ(Cid(HistoryForward(h.T_history, h.db)), "end");
  h.T_history.Close();

  // One visit: shown again once, then the end.
  h.Visit("A");
  // One record: Back opens on it, Prior stays on it and sets the beginning mark, so A is shown;
  // the next Back finds the mark and reports the end.
  EXPECT_EQ(Cid(HistoryBack(h.T_history, h.db)), "A");
  EXPECT_EQ(Cid(HistoryBack(h.T_history, h.db)), "end");

  // The three visits close the table, so the walk below starts again at the newest record.
  for (const char* c : {"B", "C", "D"}) h.Visit(c);
  // Forward from the newest: the end at once.
  EXPECT_EQ(Cid(HistoryForward(h.T_history, h.db)), "end");
  EXPECT_TRUE(h.T_history.Active());  // stays open while walked
  h.T_history.Close();
  std::string walk;
  // The forward steps continue on the same open table from the oldest record A, which is why they
  // begin at B rather than at the newest.
  for (int i = 0; i < 5; ++i) walk += Cid(HistoryBack(h.T_history, h.db)) + " ";
  for (int i = 0; i < 5; ++i) walk += Cid(HistoryForward(h.T_history, h.db)) + " ";
  // Back: C B A, A again at the oldest, then the end; forward likewise.
  EXPECT_EQ(walk, "C B A A end B C D D end ");
}

TEST(History, NewVisitAfterWalkingBackIsAppended) {
  HistoryFolder h;
  for (const char* c : {"A", "B", "C", "D", "E"}) h.Visit(c);
  // Three steps back from E leave the cursor on B with the table still open.
  for (int i = 0; i < 3; ++i) HistoryBack(h.T_history, h.db);
  ASSERT_TRUE(h.T_history.Active());
  // The visit appends F after E whatever the cursor position, then closes the table.
  h.Visit("F");
  EXPECT_FALSE(h.T_history.Active());
  EXPECT_EQ(h.Ids(), "A/0 B/0 C/0 D/0 E/0 F/0");
  // A freshly opened table is already at its end going forward; going back shows E, the visit
  // before F.
  EXPECT_EQ(Cid(HistoryForward(h.T_history, h.db)), "end");
  h.T_history.Close();
  EXPECT_EQ(Cid(HistoryBack(h.T_history, h.db)), "E");
}

TEST(History, LockedOrMissingTableReportsAnError) {
  HistoryFolder h;
  {
    paradox::Table other;
    // other keeps History.DB open, so the exclusive open inside Visit and HistoryBack fails with
    // paradox::Error.
    other.Open(h.db, "History.DB");
    EXPECT_THROW(h.Visit("A"), paradox::Error);
    EXPECT_THROW(HistoryBack(h.T_history, h.db), paradox::Error);
  }
  // Nothing was written while the table was held by the other cursor.
  EXPECT_EQ(h.Ids(), "");
  // With the file removed, the open inside Visit fails as well.
  fs::remove(h.db / "History.DB");
  EXPECT_THROW(h.Visit("A"), paradox::Error);
}

TEST(TopicFill, EachListFillsTheTopicState) {
  CatalogueRecord full;
  full.CName = G("六角头螺栓");
  full.CFrame = "3";
  full.Ctable = "ljls";
  full.Cimage = "ljlst";
  full.COrder = 1;
  full.IPID = "2";
  CatalogueRecord bare;  // every field null
  bare.CName = G("第1章 螺纹");

  // Every case starts from the same filled state, so a field a fill keeps shows its old value.
  auto before = [] {
    TopicState s;
    s.TopicKey = "5";
    s.TopicTable = "old";
    s.TopicPicture = "oldpic";
    s.TopicTitle = "old title";
    s.TopicKeyColumns = 4;
    s.TopicProgramPath = "design";
    return s;
  };
  struct Case {
    const char* what;
    void (*fill)(TopicState&, const CatalogueRecord&);
    const CatalogueRecord* rec;
    std::string key, table, picture, title;
    int columns;
  };
  // History keeps TopicKeyColumns at 4 and a null Cimage keeps oldpic; a bookmark keeps the old
  // title when CFrame is null; bookmark and found row set the columns from COrder or 0.
  const std::vector<Case> cases = {
      {"history, full", FillTopicFromHistory, &full, "2", "ljls", "ljlst", G("六角头螺栓"), 4},
      {"history, nulls", FillTopicFromHistory, &bare, "5", "", "oldpic", G("第1章 螺纹"), 4},
      {"bookmark, full", FillTopicFromBookmark, &full, "2", "ljls", "ljlst", G("六角头螺栓"), 1},
      {"bookmark, nulls", FillTopicFromBookmark, &bare, "5", "", "", "old title", 0},
      {"found row, full", FillTopicFromFoundRow, &full, "2", "ljls", "ljlst", G("六角头螺栓"), 1},
      {"found row, nulls", FillTopicFromFoundRow, &bare, "5", "", "", G("第1章 螺纹"), 0},
  };
  for (const Case& c : cases) {
    TopicState s = before();
    c.fill(s, *c.rec);
    EXPECT_EQ(s.TopicKey, c.key) << c.what;
    EXPECT_EQ(s.TopicTable, c.table) << c.what;
    EXPECT_EQ(s.TopicPicture, c.picture) << c.what;
    EXPECT_EQ(s.TopicTitle, c.title) << c.what;
    EXPECT_EQ(s.TopicKeyColumns, c.columns) << c.what;
    // TopicProgramPath is kept by every fill.
    EXPECT_EQ(s.TopicProgramPath, "design") << c.what;
  }
  EXPECT_EQ(KindOrCover(full), 3);
  EXPECT_EQ(KindOrCover(bare), 0);
  CatalogueRecord bad;
  bad.CFrame = "abc";
  // Text that is not a number makes KindOrCover throw std::invalid_argument.
  EXPECT_THROW(KindOrCover(bad), std::invalid_argument);
}

TEST(FuzzySearch, StatementForTheSearchText) {
  const std::string base = "select * from vt where ctable is not null and cname like '%";
  struct Case {
    std::string text, pattern;  // pattern empty: no statement
  };
  // Blanks and tabs are trimmed, an empty or all-blank text gives no statement, and each quote is
  // doubled, so two quotes become four.
  const std::vector<Case> cases = {
      {G("螺纹"), G("螺纹")},
      {"  M10 \t", "M10"},
      {"   ", ""},
      {"", ""},
      {"O'Ring", "O''Ring"},
      {"'", "''"},
      {"a''b", "a''''b"},
      {"50%_x", "50%_x"},  // like's wildcards keep their meaning
  };
  for (const Case& c : cases) {
    const std::string got = FuzzyStatement(c.text);
    if (c.pattern.empty()) EXPECT_EQ(got, "") << c.text;
    else EXPECT_EQ(got, base + c.pattern + "%'") << c.text;
  }
}

TEST(FuzzySearch, QuotedTextFindsItsRowsThroughTheQuery) {
  HistoryFolder h;
  paradox::Table::Create(paradox::testing::FixtureEngine(), h.db, "vt.db", CatalogueFields(true, true));
  paradox::Table t(paradox::testing::FixtureEngine());
  t.Open(h.db, "vt.db");
  struct Row {
    const char* name;
    const char* table;
  };
  // The rows test quoting through the engine: a single quote, a row with an empty Ctable, a row
  // without a quote, and a name holding quotes and a percent sign.
  for (const Row& r : std::vector<Row>{{"O'Ring seals", "oring"},
                                       {"O'Ring grooves", ""},  // no content: left out
                                       {"Oring", "x"},
                                       {"it's '%' and ''", "q"}}) {
    t.Append();
    t.FieldByName("CName").SetString(r.name);
    t.FieldByName("Ctable").SetString(r.table);
    t.Post();
  }
  t.Close();
  paradox::Query q;
  q.SetDatabase(h.db);
  // Runs the fuzzy statement for a text and lists the matching names, each followed by a
  // semicolon.
  auto names = [&](const std::string& text) {
    q.SetSql(FuzzyStatement(text));
    q.Open();
    std::string out;
    for (q.First(); !q.Eof(); q.Next()) out += q.FieldByName("CName").AsString() + ";";
    return out;
  };
  // O'Ring grooves never appears, so the row with an empty Ctable is left out; "''" matches only
  // the name with two quotes in a row, and "Ring" misses "Oring", so letter case counts here.
  EXPECT_EQ(names("O'Ring"), "O'Ring seals;");
  EXPECT_EQ(names("'"), "O'Ring seals;it's '%' and '';");
  EXPECT_EQ(names("''"), "it's '%' and '';");
  EXPECT_EQ(names("Ring"), "O'Ring seals;");
}

TEST(IndexLocate, FirstNameBeginningWithThePrefix) {
  // Sorted byte-wise as the index statement orders them; the empty name is
  // a null name.
  std::vector<std::string> names = {"", "Q235", "Q235A", "Q275", "q345", G("滚动轴承"), G("滚针轴承"),
                                    G("螺栓"), G("螺纹"), G("螺纹连接")};
  // std::string sorts byte by byte, which puts the empty name first and capital Q names before
  // q345, the order LocatePrefix expects.
  std::sort(names.begin(), names.end());
  auto at = [&](int i) { return names[static_cast<std::size_t>(i)]; };
  auto locate = [&](const std::string& p) {
    const int i = LocatePrefix(static_cast<int>(names.size()), at, p);
    return i < 0 ? std::string("none") : names[static_cast<std::size_t>(i)];
  };
  // Q23 and Q2 both land on Q235, the first of several names they begin; Q235AB is longer than
  // Q235A and begins no name.
  EXPECT_EQ(locate("Q23"), "Q235");
  EXPECT_EQ(locate("Q235A"), "Q235A");
  EXPECT_EQ(locate("Q2"), "Q235");
  EXPECT_EQ(locate("q"), "q345");      // letter case counts
  EXPECT_EQ(locate("Q3"), "none");
  EXPECT_EQ(locate("Q235AB"), "none");  // longer than every name it begins
  EXPECT_EQ(locate(G("螺纹")), G("螺纹"));
  EXPECT_EQ(locate(G("螺")), G("螺栓"));
  EXPECT_EQ(locate(G("滚针")), G("滚针轴承"));
  EXPECT_EQ(locate(G("蜗杆")), "none");
  EXPECT_EQ(locate("zzz"), "none");     // after every name
  EXPECT_EQ(locate(""), "");            // every name begins with nothing
  // With n = 0 the search never runs, and lo = 0 >= n gives -1.
  EXPECT_EQ(LocatePrefix(0, at, "Q"), -1);
}

TEST(ListRows, PeekingLeavesTheCursorAndItsMarks) {
  HistoryFolder h;
  // History.DB holds A, B and C; t is opened apart from T_history so its cursor can be placed
  // freely.
  for (const char* c : {"A", "B", "C"}) h.Visit(c);
  paradox::Table t;
  t.Open(h.db, "History.DB");
  const int cid = t.FindField("CID");
  struct Case {
    const char* what;
    void (*place)(paradox::Table&);
    int recNo;
    bool bof, eof;
  };
  // Each case sets a position and the marks it must keep: First sets the beginning mark, Last the
  // end mark, a middle record neither; two Priors from record 2 end on record 1 with the beginning
  // mark set.
  const std::vector<Case> cases = {
      {"first", [](paradox::Table& x) { x.First(); }, 1, true, false},
      {"last", [](paradox::Table& x) { x.Last(); }, 3, false, true},
      {"middle", [](paradox::Table& x) { x.SetRecNo(2); }, 2, false, false},
      {"before the first", [](paradox::Table& x) { x.First(); x.Next(); x.Prior(); x.Prior(); }, 1, true, false},
  };
  for (const Case& c : cases) {
    c.place(t);
    std::string seen;
    // Rows -1 and 3 lie outside the three records and read as empty, giving the dots around A, B
    // and C.
    for (int r = -1; r <= 3; ++r) seen += PeekText(t, cid, r) + ".";
    EXPECT_EQ(seen, ".A.B.C..") << c.what;
    EXPECT_EQ(t.RecNo(), c.recNo) << c.what;
    EXPECT_EQ(t.Bof(), c.bof) << c.what;
    EXPECT_EQ(t.Eof(), c.eof) << c.what;
  }
  // A field position past the last field reads as empty.
  EXPECT_EQ(PeekText(t, 99, 0), "");
  t.Edit();  // a move would post the edit: nothing is read
  EXPECT_EQ(PeekText(t, cid, 2), "");
  // The edit is still under way, so PeekText did not move the cursor and post it.
  EXPECT_EQ(t.GetState(), paradox::Table::State::Edit);
  t.Cancel();
  t.Close();
  // A closed cursor reads as empty.
  EXPECT_EQ(PeekText(t, cid, 0), "");
}
