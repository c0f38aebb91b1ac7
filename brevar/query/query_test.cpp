/*
 * Tests QuerySession on a five-field table of text, number, integer, memo and picture cells. The
 * tests cover condition building and filtering by the chosen field index, and the search walk over
 * records then fields with its resume point. They also cover number matching in shown text, the
 * result table in a temporary application folder, and line-file reading, writing and import
 * framing. Each case builds a fresh table, and mostly a fresh session, so no filter or last hit
 * column carries over.
 */
#include "brevar/query/query.h"

#include <gtest/gtest.h>

#include "platform/files/files.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/text/text.h"

using namespace brevar::query;
using dataset::FieldType;
using text::G;

namespace {

// 名称 (text), d (number), n (integer), note (memo), pic (picture).
std::unique_ptr<dataset::MemoryTable> Table() {
  auto t = dataset::CreateMemoryTable({{G("名称"), FieldType::String, 20},
                                       {"d", FieldType::Float},
                                       {"n", FieldType::Integer},
                                       {"note", FieldType::Memo},
                                       {"pic", FieldType::Graphic}});
  // Row 0 holds "abc" in a picture field and "Abc" in the memo, so a search for "abc" must skip
  // the picture and respect case.
  t->appendRow({std::string("abc"), 6.0, std::int64_t{1}, std::string("Abc"), std::string("abc")});
  t->appendRow({G("螺栓"), 10.0, std::int64_t{2}, std::monostate{}, std::monostate{}});
  t->appendRow({std::monostate{}, 12.5, std::int64_t{310}, G("螺栓abc")});
  t->appendRow({std::string("x"), 20.0, std::int64_t{4}, std::string("y")});
  return t;
}

// Seen rows mapped to their table rows, so a test can tell which rows a filter left.
std::vector<int> Seen(const dataset::MemoryTable& t) {
  std::vector<int> rows;
  for (int i = 0; i < t.rowCount(); ++i) rows.push_back(t.sourceRow(i));
  return rows;
}

}  // namespace

TEST(QueryDialog, ConditionQuotingFollowsTheChosenField) {
  struct Case {
    int chosen;
    const char *name, *op, *value;
    std::string filter;  // UTF-8; empty: the index names no field
  };
  // The empty filter marks the cases where the chosen index (-1, or 5 with five fields) names no
  // field and ConditionText throws.
  const Case cases[] = {
      {0, "名称", "=", "abc", "名称='abc'"},
      {1, "d", ">=", "10", "d>=10"},
      {1, " d ", " >= ", " 10 ", "d>=10"},       // each box trimmed, joined without blanks
      {0, "n", "=", "2", "n='2'"},               // typed name, quoting by the chosen field
      {2, "名称", "=", "abc", "名称=abc"},
      {0, "名称", "", "abc", "名称'abc'"},       // the empty operator item
      {0, "名称", "=", "O'Neil", "名称='O'Neil'"},
      {-1, "名称", "=", "abc", ""},
      {5, "名称", "=", "abc", ""},
  };
  for (const auto& c : cases) {
    QuerySession s;
    s.ChooseField(c.chosen);
    auto t = Table();
    if (c.filter.empty())
      EXPECT_THROW(s.ConditionText(*t, G(c.name), c.op, c.value), dataset::FilterError) << c.chosen;
    else
      EXPECT_EQ(s.ConditionText(*t, G(c.name), c.op, G(c.value)), G(c.filter)) << c.filter;
  }
  QuerySession fresh;
  // A fresh session's chosen field is 0, so quoting follows the first field until a choice is
  // made.
  EXPECT_EQ(fresh.selectedField(), 0);  // no choice yet: the first field
}

TEST(QueryDialog, ApplyFiltersOrSaysTheConditionIsBad) {
  struct Case {
    int chosen;
    const char *name, *op, *value;
    QueryMessage message;
    std::vector<int> rows;
  };
  // The value joins the condition unchanged: d<10 or n=4 keeps rows 0 (d 6) and 3 (n 4).
  const Case cases[] = {
      {0, "名称", "=", "abc", QueryMessage::None, {0}},
      {1, "d", ">=", "10", QueryMessage::None, {1, 2, 3}},
      {1, "d", "<", "10 or n=4", QueryMessage::None, {0, 3}},  // the value goes in unchanged
      {0, "名称", "", "abc", QueryMessage::BadCondition, {0, 1, 2, 3}},
      {0, "名称", "=", "O'Neil", QueryMessage::BadCondition, {0, 1, 2, 3}},
      {0, "n", "=", "2", QueryMessage::None, {1}},             // '2' read as a number for n
      {1, "d", ">=", "abc", QueryMessage::BadCondition, {0, 1, 2, 3}},
      {-1, "d", ">=", "10", QueryMessage::BadCondition, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    QuerySession s;
    s.ChooseField(c.chosen);
    auto t = Table();
    EXPECT_EQ(s.ApplyCondition(t.get(), G(c.name), c.op, G(c.value)), c.message) << c.name << c.op << c.value;
    EXPECT_EQ(Seen(*t), c.rows) << c.name << c.op << c.value;
    // Removing the condition restores all four rows, whatever the case did.
    QuerySession::RemoveCondition(t.get());
    EXPECT_EQ(t->rowCount(), 4);
  }
  QuerySession s;
  EXPECT_EQ(s.ApplyCondition(nullptr, "d", "=", "1"), QueryMessage::BadCondition);
  EXPECT_EQ(MessageText(QueryMessage::BadCondition), G("输入查询条件有误"));
  EXPECT_TRUE(IsWarning(QueryMessage::BadCondition));
}

TEST(SearchDialog, SearchAndNextWalkRecordsThenFields) {
  QuerySession s;
  auto t = Table();
  // "abc" in 名称 of row 0, then (pic skipped, note "Abc" differs in case)
  // note of row 2.
  SearchResult r = s.Search(*t, " abc ");
  EXPECT_EQ(r.row, 0);
  EXPECT_EQ(r.field, 0);
  EXPECT_EQ(s.lastHitColumn(), 0);
  // Next from row 0 after field 0: note "Abc" differs in case and pic is skipped, so row 1 is
  // searched, then row 2 hits at note.
  r = s.SearchNext(*t, "abc", r.row);
  EXPECT_EQ(r.row, 2);
  EXPECT_EQ(r.field, 3);
  EXPECT_EQ(s.lastHitColumn(), 3);
  // The last SearchNext misses: it reports the last row and keeps lastHitColumn at 3.
  r = s.SearchNext(*t, "abc", r.row);  // nothing more: the last row, the hit column kept
  EXPECT_FALSE(r.found());
  EXPECT_EQ(r.row, 3);
  EXPECT_EQ(s.lastHitColumn(), 3);
  // Next continues in the same record after the last hit column.
  r = s.Search(*t, "1");
  EXPECT_EQ(r.row, 0);
  EXPECT_EQ(r.field, 2);  // n = 1
  r = s.SearchNext(*t, "1", 0);
  EXPECT_EQ(r.row, 1);
  EXPECT_EQ(r.field, 1);  // d = 10
  r = s.SearchNext(*t, "1", 1);
  EXPECT_EQ(r.row, 2);
  EXPECT_EQ(r.field, 1);  // 12.5
  r = s.SearchNext(*t, "1", 2);
  EXPECT_EQ(r.row, 2);
  EXPECT_EQ(r.field, 2);  // 310, the same record
  // The user moved the grid: next starts from the row shown, after the
  // last hit column (2).
  r = s.SearchNext(*t, G("螺"), 1);
  EXPECT_EQ(r.row, 2);  // row 1 has only nulls after field 2
  EXPECT_EQ(r.field, 3);
  // From row 0 after field 2, only pic remains and is skipped; row 1's name then hits.
  r = s.SearchNext(*t, G("螺"), 0);
  EXPECT_EQ(r.row, 1);
  EXPECT_EQ(r.field, 0);
}

TEST(SearchDialog, NothingFound) {
  const char* texts[] = {"", "   ", "ABC", "zzz", "\xD3\xC3", "True"};
  for (const char* text : texts) {
    QuerySession s;
    auto t = Table();
    const SearchResult r = s.Search(*t, text);
    EXPECT_FALSE(r.found()) << text;
    // A miss leaves the last row current and the hit column at its start of 0.
    EXPECT_EQ(r.row, 3) << text;
    EXPECT_EQ(s.lastHitColumn(), 0);
  }
  // A byte pair that straddles two characters is not a hit: 螺栓 is
  // C2DD CBA8, so DDCB occurs only across them.
  QuerySession s;
  auto t = Table();
  EXPECT_FALSE(s.Search(*t, "\xDD\xCB").found());
  auto empty = dataset::CreateMemoryTable({{"a", FieldType::String, 4}});
  // An empty table gives row -1, since no row exists to fall back on.
  EXPECT_EQ(s.Search(*empty, "a").row, -1);
  EXPECT_EQ(MessageText(QueryMessage::NothingFound), G("没有搜索结果"));
}

// Numbers are searched in the text the grid shows for them, integers and
// floating numbers alike.
TEST(SearchDialog, NumbersAreFoundInTheirShownText) {
  auto t = dataset::CreateMemoryTable({{"n", FieldType::Integer}, {"d", FieldType::Float}});
  t->appendRow({std::int64_t{-310}, 12.5});
  t->appendRow({std::int64_t{42}, -0.001});
  t->appendRow({std::int64_t{7}, 1e20});
  t->appendRow({std::monostate{}, 100000.0 / 7});
  struct Case {
    const char* text;
    int row, field;  // -1: not found
  };
  // "+" skips the integers and appears only in 1e+20. "10" hits -310 in the integer column first.
  // The shown text of 100000/7 stops at "…7142857143", so the longer digit run is absent.
  const Case cases[] = {
      {"-31", 0, 0},   {"31", 0, 0},       {"31.", -1, -1},   {"2.5", 0, 1},  {"0.00", 1, 1},
      {"-0.001", 1, 1}, {"1e+20", 2, 1},   {"e+2", 2, 1},      {"42", 1, 0},   {"14285.7142857143", 3, 1},
      {"7142857143", 3, 1}, {"71428571429", -1, -1}, {"+", 2, 1}, {"10", 0, 0},
  };
  for (const Case& c : cases) {
    QuerySession s;
    const SearchResult r = s.Search(*t, c.text);
    EXPECT_EQ(r.found() ? r.row : -1, c.row) << c.text;
    EXPECT_EQ(r.found() ? r.field : -1, c.field) << c.text;
  }
}

TEST(SearchDialog, SearchesOnlyTheSeenRows) {
  QuerySession s;
  auto t = Table();
  // d>=10 hides row 0, so the "abc" in its name is not seen; seen row 1 is table row 2.
  t->setFilter("d>=10");
  t->setFiltered(true);
  const SearchResult r = s.Search(*t, "abc");
  EXPECT_EQ(r.row, 1);  // seen row 1 is table row 2
  EXPECT_EQ(r.field, 3);
}

TEST(ResultTable, SavingTwiceGivesTwoRecordsAndMakesTheTableWhenMissing) {
  testsupport::TempFolder app;
  QuerySession s;
  s.SetAppFolder(app.path());
  // Nineteen two-byte characters plus "x" make 39 bytes; "十" would pass 40.
  const std::string longTitle = G("一二三四五六七八九十一二三四五六七八九") + "x" + G("十");  // 39 bytes + 2
  const paradox::DateTime day{2024, 5, 1};
  EXPECT_EQ(s.SaveResult(longTitle, "line 1\r\nline 2\r\n", day), QueryMessage::Saved);
  EXPECT_EQ(s.SaveResult(longTitle, "line 1\r\nline 2\r\n", day), QueryMessage::Saved);
  // Saving made the table under database, which did not exist before.
  EXPECT_TRUE(paradox::Table::Exists(app.path() / "database", "cx_jl.db"));
  const auto records = s.ListResults();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) {
    EXPECT_EQ(r.topic, longTitle.substr(0, 39));  // cut before the character that would pass 40 bytes
    EXPECT_EQ(r.condition, G("双击"));
    EXPECT_EQ(r.date, "2024-05-01");
    EXPECT_EQ(r.result, "line 1\r\nline 2\r\n");
  }
  EXPECT_EQ(MessageText(QueryMessage::Saved), G("保存完毕"));
}

TEST(ResultTable, DeleteAndClear) {
  testsupport::TempFolder app;
  QuerySession s;
  s.SetAppFolder(app.path());
  const paradox::DateTime day{2024, 5, 1};
  for (const char* topic : {"a", "b", "c"}) s.SaveResult(topic, "t", day);
  // Deleting list row 1 removes "b", and the remaining records keep their order.
  EXPECT_EQ(s.DeleteResult(1), QueryMessage::RecordDeleted);
  auto records = s.ListResults();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].topic, "a");
  EXPECT_EQ(records[1].topic, "c");
  // With two records left, row 2 is out of range and nothing is deleted.
  EXPECT_EQ(s.DeleteResult(2), QueryMessage::None);
  EXPECT_EQ(s.ClearResults(), QueryMessage::RecordsCleared);
  EXPECT_TRUE(s.ListResults().empty());
  EXPECT_EQ(s.DeleteResult(0), QueryMessage::None);
  // Clearing an empty table still reports RecordsCleared.
  EXPECT_EQ(s.ClearResults(), QueryMessage::RecordsCleared);
  EXPECT_EQ(MessageText(QueryMessage::RecordDeleted), G("已删除所选中的记录"));
  EXPECT_EQ(MessageText(QueryMessage::RecordsCleared), G("已清空所有记录"));
  EXPECT_EQ(DeleteQuestion(), G("确认删除吗?"));
  EXPECT_EQ(ClearQuestion(), G("确认清空吗?"));
}

TEST(ResultTable, TheSecondEditionListsTheResultFolder) {
  testsupport::TempFolder app;
  QuerySession first(false), second(true);
  first.SetAppFolder(app.path());
  second.SetAppFolder(app.path());
  EXPECT_EQ(first.ListFolder(), app.path() / "database");
  EXPECT_EQ(second.ListFolder(), app.path() / "result");
  EXPECT_EQ(second.SaveFolder(), app.path() / "database");
  second.SaveResult("saved", "t", paradox::DateTime{2024, 5, 1});
  // The second edition saves into database but lists result, where a new empty table is made.
  EXPECT_TRUE(second.ListResults().empty());  // result\cx_jl.db, made empty
  EXPECT_EQ(first.ListResults().size(), 1u);
  fs::rename(app.path() / "result", app.path() / "RESULT");
  // After the rename, ListFolder returns the existing entry under its new spelling.
  EXPECT_EQ(second.ListFolder(), app.path() / "RESULT");  // found ignoring case
}

TEST(ListFile, ReadWriteAndImport) {
  testsupport::TempFolder app;
  QuerySession s;
  s.SetAppFolder(app.path());
  EXPECT_EQ(s.ListFilePath(), app.path() / "cx_jg.rst");
  EXPECT_TRUE(QuerySession::ReadLines(s.ListFilePath()).empty());  // missing: empty
  QuerySession::WriteLines(s.ListFilePath(), {G("螺栓"), "", "end"});
  EXPECT_EQ(files::ReadFile(s.ListFilePath()), G("螺栓") + "\r\n\r\nend\r\n");
  EXPECT_EQ(QuerySession::ReadLines(s.ListFilePath()), (std::vector<std::string>{G("螺栓"), "", "end"}));
  // The one-step write must leave no extra file in the folder.
  for (const auto& entry : fs::directory_iterator(app.path()))
    EXPECT_EQ(entry.path().filename(), "cx_jg.rst");  // nothing left beside it
  QuerySession::WriteLines(s.ListFilePath(), {});
  // An empty line list writes an empty file.
  EXPECT_EQ(files::ReadFile(s.ListFilePath()), "");

  struct Split {
    std::string text;
    std::vector<std::string> lines;
  };
  const Split splits[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\nb\rc\r\n\r\nd", {"a", "b", "c", "", "d"}},
      {"\xFF\x80\r\n", {"\xFF\x80"}},  // not GBK: kept as bytes for the window to replace
  };
  for (const auto& c : splits) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;

  const std::string result = "A" + std::string(30, ' ') + "B\r\n" + std::string(24, ' ') + "\r\n";
  // The result's trailing CR LF adds no empty line inside the block.
  const std::vector<std::string> block = {"    ", kImportRule, "A" + std::string(30, ' ') + "B",
                                          std::string(24, ' '), kImportRule};
  EXPECT_EQ(QuerySession::ImportLines(result), block);
  EXPECT_EQ(std::string(kImportRule), std::string(43, '-'));
}
