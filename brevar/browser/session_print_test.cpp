// What "打印" and "导出PDF" print of the topic on display, decided by the
// browser session on the topic fixture folder, without windows: the parts of
// each display kind with and without a note and an attached picture, a table
// that could not be read, the proposed file name, and the table as the grid
// shows it (filtered rows, hidden picture column, title file, widths).
#include <gtest/gtest.h>

#include "brevar/browser/session.h"
#include "brevar/testsupport/browser_fixtures.h"
#include "platform/text/text.h"

using namespace brevar;
using namespace brevar::testing;
using text::G;

namespace {

struct Topic : TopicSession {
  // Shows a topic; the window shows the note it was given and the attached
  // picture the session extracted.
  PrintPlan ShowAndPlan(int kind, const std::string& table, const std::string& picture, const char* note,
                        const std::string& key = "7") {
    const Shown shown = Show(kind, key, table, picture, note);
    return s.PlanPrint(G(note), shown.attachedPicture.has_value());
  }
};

using P = PrintPart;

}  // namespace

TEST(SessionPrint, EachKindPrintsWhatTheContentAndLowerPanelShow) {
  struct Case {
    const char* what;
    int kind;
    std::string table, picture;
    const char* note;
    std::vector<PrintPart> parts;
  };
  const std::vector<Case> cases = {
      {"a table", 3, "plain", "", "", {P::DataTable}},
      {"a table with note and attached picture", 3, "plain", "att", "螺纹规格", {P::DataTable, P::Note, P::AttachedPicture}},
      {"a table with a record picture and a note", 3, "withpic", "", "轴承", {P::DataTable, P::Note}},
      {"a page prints alone", 4, "page", "att", "说明", {P::WebPage}},
      {"a picture", 6, "pic", "", "", {P::Picture}},
      {"a picture and its note", 6, "pic", "", "  说明 ", {P::Picture, P::Note}},
      {"a picture that does not decode is the window's to find", 6, "broken", "", "", {P::Picture}},
      {"a missing picture", 6, "none", "", "", {}},
      {"the cover hides the lower panel", 0, "", "att", "说明", {P::Cover}},
      {"a note", 1, "", "", "梯形螺纹牙型角为30°", {P::Note}},
      {"a note of blanks", 1, "", "", "   ", {}},
      {"an attached picture without note", 1, "", "att", "", {P::AttachedPicture}},
      {"an attached picture the package lacks", 1, "", "missing", "", {}},
      {"a program topic leaves the cover", 8, "", "", "说明", {P::Cover}},
  };
  for (const Case& c : cases) {
    Topic x;
    const PrintPlan plan = x.ShowAndPlan(c.kind, c.table, c.picture, c.note);
    EXPECT_EQ(plan.parts, c.parts) << c.what;
    EXPECT_EQ(plan.message, c.parts.empty() ? Message::NothingToPrint : Message::None) << c.what;
  }
  EXPECT_EQ(MessageText(Message::NothingToPrint), G("没有可打印的内容。"));
  EXPECT_FALSE(IsWarning(Message::NothingToPrint));
}

TEST(SessionPrint, ATableThatCannotBeReadLeavesTheGridsTableToPrint) {
  Topic x;
  EXPECT_TRUE(x.ShowAndPlan(3, "bad", "", "").parts.empty()) << "no table shown yet";
  EXPECT_EQ(x.ShowAndPlan(3, "plain", "", "").parts, std::vector<PrintPart>{P::DataTable});
  // The grid keeps the plain table: that is what prints.
  EXPECT_EQ(x.ShowAndPlan(3, "bad", "", "").parts, std::vector<PrintPart>{P::DataTable});
  EXPECT_EQ(x.s.PrintedTable().titles.front(), G("规格|代号"));
  // A page of the program's own in the page view replaces the topic.
  x.ShowAndPlan(1, "", "", "说明");
  x.s.OwnPageShown();
  EXPECT_EQ(x.s.PlanPrint(G("说明"), false).parts, std::vector<PrintPart>{P::WebPage});
}

TEST(SessionPrint, TheJobAndTheFileAreNamedAfterTheTopic) {
  struct Case {
    const char* title;
    const char* file;
  };
  const Case cases[] = {
      {"标准直齿圆柱齿轮几何尺寸表", "标准直齿圆柱齿轮几何尺寸表.pdf"},
      {"螺纹 M10/M12: 粗牙?", "螺纹 M10_M12_ 粗牙_.pdf"},
      {"表 ", "表.pdf"},
      // GBK characters whose second byte is a backslash (0x5C) or a bar
      // (0x7C) stay whole.
      {"墊圈 淺槽", "墊圈 淺槽.pdf"},
      {"", "brevar.pdf"},
  };
  for (const Case& c : cases) {
    Topic x;
    x.s.topic().TopicTitle = G(c.title);
    const PrintPlan plan = x.ShowAndPlan(3, "plain", "", "");
    EXPECT_EQ(plan.title, G(c.title));
    EXPECT_EQ(plan.fileName, G(c.file)) << c.title;
  }
  ASSERT_EQ(G("淺")[1], '\x5c');
  ASSERT_EQ(G("墊")[1], '\x7c');
}

TEST(SessionPrint, TheTablePrintsAsTheGridShowsIt) {
  Topic x;
  EXPECT_TRUE(x.s.PrintedTable().titles.empty());
  x.s.topic().TopicKeyColumns = 1;
  x.ShowAndPlan(3, "plain", "", "");
  x.s.topic().TopicKeyColumns = 3;  // a later topic's: not the table's
  print::TableText t = x.s.PrintedTable();
  EXPECT_EQ(t.keyColumns, 1u);
  // The title file names the first two columns; the others keep their
  // field names.
  EXPECT_EQ(t.titles, (std::vector<std::string>{G("规格|代号"), G("尺寸|长度"), "note", "k"}));
  EXPECT_EQ(t.widths, (std::vector<int>{6, 10, 60, 6}));
  EXPECT_EQ(t.numeric, (std::vector<bool>{false, true, false, false}));
  ASSERT_EQ(t.rows, 2u);
  EXPECT_EQ(t.cell(0, 0), "M6");
  EXPECT_EQ(t.cell(1, 1), "2");
  EXPECT_EQ(t.cell(1, 2), "b");
  // Only the rows the filter lets through.
  x.s.CDTable()->setFilter(G("规格 = 'M8'"));
  x.s.CDTable()->setFiltered(true);
  t = x.s.PrintedTable();
  ASSERT_EQ(t.rows, 1u);
  EXPECT_EQ(t.cell(0, 0), "M8");
  EXPECT_EQ(t.cell(0, 1), "2");

  // The record picture's column is not in the grid, nor on paper, nor
  // among the key columns.
  x.s.topic().TopicKeyColumns = 2;
  x.ShowAndPlan(3, "withpic", "", "");
  t = x.s.PrintedTable();
  EXPECT_EQ(t.titles, (std::vector<std::string>{G("型号"), G("说明")}));
  EXPECT_EQ(t.keyColumns, 1u);
  ASSERT_EQ(t.rows, 2u);
  EXPECT_EQ(t.cell(0, 1), G("深沟球轴承"));
  EXPECT_EQ(t.cell(1, 0), "6205");
}
