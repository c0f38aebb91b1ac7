// Taking the shown data table out through the browser session: what a copy
// of the grid gives, the export of all rows or of the filtered ones, and the
// keyboard's table.
#include <gtest/gtest.h>

#include <set>

#include "brevar/browser/keys.h"
#include "brevar/browser/session.h"
#include "brevar/testsupport/browser_fixtures.h"
#include "platform/sheet/sheet.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/text/text.h"

using namespace brevar;
using namespace brevar::testing;
using text::G;

namespace {

// A table topic of the folder shown under a title (UTF-8).
struct Table : TopicSession {
  void Show(int kind, const std::string& table, const char* title = "") {
    s.topic().TopicTitle = G(title);
    TopicSession::Show(kind, "7", table);
  }
};

TEST(SessionDataOut, CopyOfTheGridGivesTabSeparatedTextWithJoinedTitles) {
  Table x;
  EXPECT_EQ(x.s.CopyCells({}, 0), "");  // no table yet
  // Fields 规格, 尺寸|长度, note, k; the title file names the first two
  // "规格|代号" and "尺寸|长度".
  x.Show(3, "plain");
  struct Case {
    const char* what;
    std::vector<exporting::CellRef> cells;
    int current;
    std::string tsv;
  };
  const Case cases[] = {
      {"a block of two levels of titles", {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, 0,
       "规格/代号\t尺寸/长度\nM6\t1.5\nM8\t2\n"},
      {"one cell", {{1, 3}}, 0, "k\ny\n"},
      {"no selection: the current row", {}, 1, "规格/代号\t尺寸/长度\tnote\tk\nM8\t2\tb\ty\n"},
      {"no selection, no current row", {}, -1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(x.s.CopyCells(c.cells, c.current), c.tsv) << c.what;

  // The filter decides which rows the grid's rows are.
  x.s.CDTable()->setFilter("k='y'");
  x.s.CDTable()->setFiltered(true);
  EXPECT_EQ(x.s.CopyCells({{0, 0}}, 0), "规格/代号\nM8\n");

  // The record picture's field is not in the grid: its cells are not copied.
  x.Show(3, "withpic");
  EXPECT_EQ(x.s.CopyCells({}, 0), "型号\t说明\n6204\t深沟球轴承\n");
  EXPECT_EQ(x.s.CopyCells({{1, 1}, {1, 2}}, 0), "说明\n较长的说明文字\n");
}

TEST(SessionDataOut, ExportWritesTheShownRowsUnderTheTopicsName) {
  Table x;
  testsupport::TempFolder out("dataout_test");
  EXPECT_FALSE(x.s.CanExport());
  x.Show(3, "plain", "螺纹 M6/M8");
  ASSERT_TRUE(x.s.CanExport());
  EXPECT_EQ(x.s.ExportFileName(), "螺纹 M6_M8");

  // The reader ends a row at its last cell with text.
  const sheet::Rows header = {{G("规格"), G("尺寸"), "note", "k"}, {G("代号"), G("长度")}};
  sheet::Rows all = header;
  all.push_back({"M6", "1.5", "a", "x"});
  all.push_back({"M8", "2", "b", "y"});
  for (bool filtered : {false, true}) {
    x.s.CDTable()->setFilter(filtered ? "k='x'" : "");
    x.s.CDTable()->setFiltered(filtered);
    for (const char* name : {"t.csv", "t.xlsx"}) {
      x.s.ExportShownTable(out / name);
      sheet::Rows expected = all;
      if (filtered) expected.pop_back();
      EXPECT_EQ(sheet::ReadActiveSheet(out / name), expected) << name << " filtered " << filtered;
    }
  }

  // A page on display: nothing to export.
  x.Show(4, "page");
  EXPECT_FALSE(x.s.CanExport());
}

TEST(SessionDataOut, EveryCommandHasOneKeyAndNoKeyTwoCommands) {
  std::set<std::string_view> keys;
  for (const KeyBinding& b : KeyBindings()) {
    EXPECT_FALSE(b.keys.empty());
    EXPECT_TRUE(keys.insert(b.keys).second) << b.keys;
  }
  for (KeyCommand c : {KeyCommand::Back, KeyCommand::Forward, KeyCommand::Search, KeyCommand::IndexBox,
                       KeyCommand::Help, KeyCommand::Copy, KeyCommand::CloseSmall})
    EXPECT_FALSE(KeyOf(c).empty());
  // "数据查询" and "查询结果" keep no key; printing's Ctrl+P is not taken here.
  EXPECT_FALSE(keys.count("Ctrl+P"));
}

}  // namespace
