// The session on fixture application folders: start-up from the library
// table, what a choice in the tree or a search list shows and opens, the
// search lists, the data cells, the page window's content.
#include "calvex/core/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "calvex/testing/app_folder.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace calvex {
namespace {
using testing::AppFolder;
using testing::BrowseFolder;
using testing::LibraryRow;
using testing::PlainScreen;
using text::G;

std::string U(const std::string& gbk) { return text::GbkToUtf8(gbk); }

// ---------------------------------------------------------------- start-up

const std::vector<LibraryRow> kStartRows = {
    {"04.09.09.09", "孤立的第四级", "k=G*d^4/(8*D^3*n)", "", "", ""},
    {"05.00.00.00", "齿轮传动", "", "", "", ""},
    {"05.01.00.00", "几何尺寸", "", "", "", ""},
    {"05.01.02.00", "分度圆", "", "", "", ""},
    {"05.01.02.03", "分度圆直径", "d=m*z", "齿轮.bmp", "", ""},
    {"06.00.00.00", "弹簧", "", "齿轮模数.db", "齿轮模数系列", ""},
    {"97.00.00.00", "自定义公式", "", "", "", ""},
    {"97.00.00.00", "自定义公式二", "", "", "", ""},
    {"98.00.00.00", "组合公式", "", "", "", ""},
    {"98.02.00.00", "新建组合公式", "", "", "", ""},
};

TEST(SessionStart, LoadsTheFormulaListRowForRowAndKeepsTheTableOpen) {
  AppFolder app(kStartRows);
  CalculatorSession s(app.path());
  const std::vector<jsnode>& list = s.Formulas().entries;
  ASSERT_EQ(list.size(), kStartRows.size());
  EXPECT_GE(list.capacity(), kStartRows.size() + 100);
  for (std::size_t i = 0; i < kStartRows.size(); ++i) {
    const LibraryRow& r = kStartRows[i];
    EXPECT_EQ(list[i], (jsnode{r.number, G(r.name), G(r.formula), G(r.file), G(r.fifth)})) << i;
  }
  EXPECT_TRUE(s.LibraryTable().Active());  // kept open for the choices
  EXPECT_EQ(s.Tree().nodes.size(), kStartRows.size());
  EXPECT_EQ(s.Tree().customRoot, 7);  // the later 97 row
  EXPECT_EQ(s.Tree().combinationRoot, 8);
}

TEST(SessionStart, InitialState) {
  AppFolder app(kStartRows);
  CalculatorSession s(app.path());
  EXPECT_TRUE(s.evaluator.degreeMode);
  EXPECT_TRUE(s.flags.firstShow);
  EXPECT_FALSE(s.flags.libraryChoice);
  EXPECT_FALSE(s.flags.calculated);
  EXPECT_EQ(s.flags.currentCombinationName, "zh");
  EXPECT_EQ(U(s.flags.currentPicturePath), (app.path() / "data" / "Bigsky.bmp").string());
  EXPECT_EQ(s.CurrentPictureFile(), app.path() / "data" / "Bigsky.bmp.wh");
  EXPECT_EQ(s.DefaultPictureFile(), app.path() / "data" / "Bigsky.bmp.wh");
  EXPECT_EQ(s.AboutPictureFile(), app.path() / "about.bmp");
  EXPECT_FALSE(s.DataTable().Active());
  const std::vector<std::filesystem::path> help = s.HelpDocuments();
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[0].filename(), "help.hlp");
  EXPECT_EQ(help[1], help[0].parent_path() / "help.html");
}

TEST(SessionStart, FailsWithAClearError) {
  struct Case {
    const char* broken;
    const char* mentions;
  } cases[] = {{"library", "工程.db"}, {"password", "password"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.broken);
    AppFolder app(kStartRows, std::string(c.broken) == "password" ? "another" : kLibraryPassword);
    if (std::string(c.broken) == "library") app.Remove("data/工程.db");
    try {
      CalculatorSession s(app.path());
      ADD_FAILURE() << "no error";
    } catch (const paradox::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}

// ---------------------------------------------------------------- choices

// A choice shown as the main window shows it: its table opened, its
// picture shown, its formula prepared, with the messages on the way.
struct Shown {
  Choice choice;
  std::vector<std::string> messages;  // UTF-8
  bool tableOpened = false;
  std::optional<PictureView> picture;
  ChoiceEnd end;
};

class Browsing : public ::testing::Test {
 protected:
  BrowseFolder app;
  std::optional<CalculatorSession> session_{std::in_place, app.path()};
  CalculatorSession& s() { return *session_; }
  // The session of a program started afresh on the same folder.
  void Restart() {
    session_.reset();
    session_.emplace(app.path());
    screen = PlainScreen();
  }
  PlainScreen screen;

  // The path shown as it exists on this system, whatever case the
  // library wrote its folder in.
  std::string Missing(const std::string& relative) const {
    return (app.path() / relative).string() + " 不存在！";
  }
  static int RowOf(const std::string& name) {
    const std::vector<LibraryRow> rows = testing::BrowseLibrary();
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].name == name) return static_cast<int>(i);
    return -1;
  }
  Shown Show(const Choice& c) {
    Shown r{c, {}, false, std::nullopt, {}};
    if (!c.found) return r;
    if (!c.display.table.empty()) {
      const TableOpen t = s().OpenDataTable(c.display.table);
      r.tableOpened = t.opened;
      if (!t.opened) r.messages.push_back(U(t.message));
    }
    if (!c.display.picture.empty()) {
      const PictureShow p = s().ShowDataPicture(c.display.picture, c.name);
      r.picture = p.picture;
      if (!p.picture) r.messages.push_back(U(p.message));
    }
    r.end = s().CompleteChoice(screen);
    return r;
  }
  // A node of the tree: node i stands for row i.
  Shown Tree(const std::string& name) { return Show(s().ChooseInTree(RowOf(name), G(name), screen)); }
  int IndexLine(const std::string& name) {
    const std::vector<std::string> lines = s().BuildIndexList();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == G(name)) return static_cast<int>(i);
    ADD_FAILURE() << name << " is not in the index";
    return -1;
  }
  Shown Index(const std::string& name) { return Show(s().ChooseInIndex(IndexLine(name), screen)); }
  std::vector<std::string> Fuzzy(const std::string& typed) {
    std::vector<std::string> names;
    for (const std::string& n : s().BuildFuzzyList(G(typed))) names.push_back(U(n));
    return names;
  }
  // A cell of the data table on display, as the grid gives it.
  DataCell Cell(int row, const std::string& field) {
    paradox::Table& t = s().DataTable();
    t.SetRecNo(row + 1);
    const int c = t.FindField(G(field));
    EXPECT_GE(c, 0) << field;
    DataCell cell;
    cell.field = t.FieldDefs()[static_cast<std::size_t>(c)].name;
    const paradox::FieldType type = t.FieldDefs()[static_cast<std::size_t>(c)].type;
    cell.kind = type == paradox::FieldType::Graphic ? DataCell::kPicture
                : type == paradox::FieldType::Memo  ? DataCell::kMemo
                                                    : DataCell::kText;
    if (cell.kind != DataCell::kPicture) cell.text = t.Fields(c).AsString();
    return cell;
  }
  std::string Variable(int row) const { return U(screen.cells[0][row]); }
  std::string Value(int row) const { return U(screen.cells[1][row]); }
};

// Each display state, chosen in the tree and in the index list.
TEST_F(Browsing, DisplayStates) {
  struct Case {
    const char *name, *treeCaption, *listCaption;
    int state;
    bool table;
    const char* page;     // the page window's page, empty when none
    const char* picture;  // the page window's picture, empty when none
  };
  const Case cases[] = {
      {"齿轮参数表", "齿轮参数", "齿轮参数", 1, true, "", ""},
      {"矩形面积", "矩形面积", "矩形面积", 2, false, "", ""},
      {"速度", "", "", 3, false, "page.htm", ""},
      {"牛顿第二定律", "", "", 4, false, "note.html", ""},
      {"表和附图", "a.db", "b.bmp", 5, true, "", "b.bmp.wh"},
      {"表和说明页", "gear.db", "note.html", 6, true, "note.html", ""},
      {"大写页名", "数  据  表  区 ", "数  据  表  区 ", 0, false, "", ""},
  };
  for (const Case& c : cases) {
    for (const bool fromTree : {true, false}) {
      SCOPED_TRACE(std::string(fromTree ? "tree " : "index ") + c.name);
      Restart();
      const Shown shown = fromTree ? Tree(c.name) : Index(c.name);
      const ChoiceDisplay& d = shown.choice.display;
      EXPECT_EQ(d.state, c.state);
      EXPECT_EQ(s().flags.displayState, c.state);
      EXPECT_EQ(U(d.caption), fromTree ? c.treeCaption : c.listCaption);
      EXPECT_EQ(shown.choice.side.label, ResultLabel::kResult);
      EXPECT_EQ(shown.choice.side.mode, KeypadMode::kNumber);
      EXPECT_EQ(shown.choice.side.resultReadOnly, true);
      EXPECT_EQ(s().flags.libraryChoice, !fromTree);
      EXPECT_FALSE(screen.result.empty());  // the result prefix
      EXPECT_FALSE(Variable(1).empty());
      EXPECT_EQ(shown.tableOpened, c.table);
      EXPECT_EQ(s().DataTable().Active(), c.table);
      if (c.table) {
        EXPECT_EQ(s().DataTable().RecordCount(), 2);
      }
      EXPECT_TRUE(shown.messages.empty());
      EXPECT_EQ(d.dataArea, c.state == 1 || c.state == 2 || c.state >= 5);
      const bool pageWindow = c.state >= 3;
      EXPECT_EQ(d.pageWindow, pageWindow);
      if (pageWindow) {
        const PageWindowView v = s().PageWindow();
        EXPECT_EQ(v.page.filename().string(), c.page);
        EXPECT_EQ(v.picturePanel, c.state == 5);
        EXPECT_EQ(v.picture.filename().string(), c.picture);
        EXPECT_EQ(v.caption, s().flags.secondName);
        EXPECT_TRUE(v.message.empty());
        // Pages over the data area, table companions over the left column.
        EXPECT_EQ(v.overDataArea, c.state <= 4);
      }
      if (c.state == 2) {
        // «p.BMP» at its own size, not stretched; the enlarged view follows.
        ASSERT_TRUE(shown.picture);
        EXPECT_EQ(shown.picture->file, app.path() / "data" / "p.BMP.wh");
        EXPECT_FALSE(shown.picture->stretch);
        EXPECT_EQ(U(shown.picture->enlargedCaption), "矩形面积");
        EXPECT_TRUE(U(s().flags.currentPicturePath).ends_with("/data/p.BMP"));
        EXPECT_EQ(s().CurrentPictureFile(), app.path() / "data" / "p.BMP.wh");
      }
    }
  }
}

TEST_F(Browsing, TheTreeRowsOwnPictureComesFirst) {
  Shown shown = Tree("矩形面积");
  ASSERT_TRUE(shown.choice.rowPicture);
  EXPECT_EQ(shown.choice.rowPicture->file, app.path() / "data" / "p.BMP.wh");
  EXPECT_FALSE(shown.choice.rowPicture->stretch);
  EXPECT_EQ(U(shown.choice.rowPicture->enlargedCaption), "矩形面积");
  // The default picture, named by a combination row, is stretched.
  shown = Tree("轴组合");
  ASSERT_TRUE(shown.choice.rowPicture);
  EXPECT_TRUE(shown.choice.rowPicture->stretch);
  EXPECT_EQ(U(s().flags.currentPicturePath), (app.path() / "data" / "Bigsky.bmp").string());
  // A row without a picture leaves the default picture as the current one.
  shown = Tree("齿轮参数表");
  EXPECT_FALSE(shown.choice.rowPicture);
  EXPECT_EQ(U(s().flags.currentPicturePath), (app.path() / "data" / "Bigsky.bmp").string());
}

TEST_F(Browsing, ANodeWithoutItsRowChoosesNothing) {
  Tree("齿轮参数表");
  ASSERT_TRUE(s().DataTable().Active());
  for (const auto& [index, text] : {std::pair{RowOf("速度"), std::string("速度x")}, std::pair{-1, std::string()},
                                    std::pair{100, std::string("速度")}}) {
    const Choice c = s().ChooseInTree(index, G(text), screen);
    EXPECT_FALSE(c.found);
    EXPECT_EQ(c.side.mode, KeypadMode::kNumber);
    EXPECT_EQ(s().CompleteChoice(screen).opens, ChoiceOpens::kNothing);
  }
  EXPECT_TRUE(s().DataTable().Active());  // only a found row closes it
  EXPECT_EQ(screen.FormulaCell(), "");
}

TEST_F(Browsing, ChapterRowClearsTheInputSide) {
  Tree("齿轮参数表");
  screen.cells[1][1] = "2";
  s().PressEquals(KeypadMode::kNumber, ResultLabel::kResult, screen);
  EXPECT_TRUE(s().flags.calculated);
  const Shown shown = Tree("齿轮传动");
  EXPECT_EQ(U(shown.choice.display.caption), "数  据  表  区 ");
  EXPECT_EQ(U(screen.cells[0][0]), "计算公式:");
  EXPECT_EQ(screen.FormulaCell(), "");
  for (int r = 1; r < kGridRows; ++r) {
    EXPECT_EQ(Variable(r), "") << r;
    EXPECT_EQ(Value(r), "") << r;
  }
  EXPECT_EQ(screen.result, "");
  EXPECT_EQ(shown.choice.side.resultReadOnly, true);
  EXPECT_FALSE(s().flags.calculated);
  EXPECT_FALSE(s().DataTable().Active());
}

TEST_F(Browsing, MissingAttachmentsAreReported) {
  EXPECT_EQ(Tree("缺表").messages, std::vector<std::string>{Missing("data/none.db")});
  // A missing picture: the message; from the tree the default picture
  // comes back, from a list the data area stays as it was.
  Shown shown = Tree("缺图");
  EXPECT_EQ(shown.messages, std::vector<std::string>{Missing("data/none.bmp")});
  EXPECT_TRUE(shown.choice.display.defaultPictureWhenMissing);
  EXPECT_EQ(U(s().flags.currentPicturePath), (app.path() / "data" / "Bigsky.bmp").string());
  Tree("矩形面积");
  shown = Index("缺图");
  EXPECT_EQ(shown.messages, std::vector<std::string>{Missing("data/none.bmp")});
  EXPECT_FALSE(shown.choice.display.defaultPictureWhenMissing);
  EXPECT_TRUE(U(s().flags.currentPicturePath).ends_with("/data/p.BMP"));
  // A name with path parts is never looked up.
  EXPECT_FALSE(s().OpenDataTable("../data/gear.db").opened);
  EXPECT_FALSE(s().ShowDataPicture("../data/p.BMP", "x").picture);
}

TEST_F(Browsing, MissingPictureOfThePageWindowIsReportedOnEveryShowing) {
  for (int showing = 1; showing <= 2; ++showing) {
    const Shown shown = Tree("表缺附图");
    EXPECT_TRUE(shown.messages.empty());
    EXPECT_TRUE(shown.tableOpened);
    const PageWindowView v = s().PageWindow();
    EXPECT_TRUE(v.picturePanel);
    EXPECT_TRUE(v.picture.empty());
    EXPECT_EQ(U(v.message), Missing("data/nob.bmp"));
    EXPECT_TRUE(s().DataTable().Active());
  }
}

TEST_F(Browsing, IndexListAndItsLocate) {
  const std::vector<std::string> lines = s().BuildIndexList();
  auto has = [&](const char* name) { return std::find(lines.begin(), lines.end(), G(name)) != lines.end(); };
  // Rows with a formula, 98.01 and Flag "T" take part; chapters do not.
  EXPECT_TRUE(has("齿轮参数表"));
  EXPECT_TRUE(has("轴组合"));
  EXPECT_TRUE(has("标准组合"));
  EXPECT_FALSE(has("齿轮传动"));
  EXPECT_FALSE(has("新建组合公式"));
  EXPECT_EQ(s().IndexList().size(), lines.size());
  auto lineOf = [&](const char* name) {
    return static_cast<int>(std::find(lines.begin(), lines.end(), G(name)) - lines.begin());
  };
  IndexLocation at = s().LocateInIndex(G("表和"));
  EXPECT_EQ(at.kind, IndexLocation::kLine);
  EXPECT_EQ(at.line, lineOf("表和附图"));
  EXPECT_EQ(s().LocateInIndex(G("表和说")).line, lineOf("表和说明页"));
  EXPECT_EQ(s().LocateInIndex(G("表和说x")).kind, IndexLocation::kSelectionStays);  // no line
  EXPECT_EQ(s().LocateInIndex("").kind, IndexLocation::kNoSelection);
  // The line after it, chosen.
  const Shown shown = Show(s().ChooseInIndex(lineOf("表和说明页"), screen));
  EXPECT_EQ(s().flags.displayState, 6);
  EXPECT_TRUE(s().flags.libraryChoice);
  EXPECT_EQ(shown.end.opens, ChoiceOpens::kNothing);
  // A line beyond the list chooses nothing.
  EXPECT_FALSE(s().ChooseInIndex(static_cast<int>(lines.size()), screen).found);
}

TEST_F(Browsing, FuzzyListTakesASingleCharacterOnlyOnCharacterBoundaries) {
  // «背荪系数» holds the bytes of «齿» across two characters.
  EXPECT_EQ(Fuzzy("齿"), std::vector<std::string>{"齿轮参数表"});
  EXPECT_EQ(Fuzzy("荪"), std::vector<std::string>{"背荪系数"});
  EXPECT_EQ(Fuzzy("表和"), (std::vector<std::string>{"表和附图", "表和说明页"}));
  EXPECT_EQ(s().FuzzyList().size(), 2u);
  Show(s().ChooseInFuzzy(1, screen));
  EXPECT_EQ(s().flags.displayState, 6);
  EXPECT_EQ(screen.FormulaCell(), "k=m-z");
  EXPECT_TRUE(Fuzzy("").empty());
  EXPECT_TRUE(s().FuzzyList().empty());
  Fuzzy("表和");
  s().ClearFuzzyList();
  EXPECT_TRUE(s().FuzzyList().empty());
}

TEST_F(Browsing, DataCellsFillVariablesAndOpenWhatTheyHold) {
  Tree("齿轮参数表");  // d=m*z
  EXPECT_EQ(Variable(1), "m");
  EXPECT_EQ(Variable(2), "z");
  const ResultLabel loaded = ResultLabel::kResult;
  const int currentRow = 1;
  s().ClickDataCell(Cell(0, "z"), loaded, currentRow, screen);  // the variable of its name, whatever row is current
  EXPECT_EQ(Value(2), "40");
  EXPECT_EQ(Value(1), "");
  s().ClickDataCell(Cell(1, "系列"), loaded, currentRow, screen);  // no such variable: the current row takes it
  EXPECT_EQ(Value(1), "");                                      // a null cell
  s().ClickDataCell(Cell(0, "系列"), loaded, currentRow, screen);
  EXPECT_EQ(Value(1), "第一系列");
  s().ClickDataCell(Cell(0, "m"), loaded, currentRow, screen);
  EXPECT_EQ(Value(1), "2.5");
  s().PressEquals(KeypadMode::kNumber, loaded, screen);
  EXPECT_EQ(screen.result, "d=100");  // 2.5 × 40
  // After a computation the rows read "m=", and still take their values.
  s().ClickDataCell(Cell(1, "z"), loaded, currentRow, screen);
  EXPECT_EQ(Value(2), "17");
  s().PressEquals(KeypadMode::kNumber, loaded, screen);
  EXPECT_EQ(screen.result, "d=42.5");  // 2.5 × 17
  // Without a loaded formula nothing is filled; a row beyond the formula's
  // tokens takes nothing either.
  s().ClickDataCell(Cell(0, "z"), ResultLabel::kEnterNumber, currentRow, screen);
  EXPECT_EQ(Value(2), "17");
  s().ClickDataCell(Cell(0, "系列"), loaded, 4, screen);
  EXPECT_EQ(Value(4), "");

  // Memo and picture cells open their windows.
  EXPECT_EQ(s().ClickDataCell(Cell(0, "备注"), loaded, currentRow, screen).opens, CellAnswer::kMemoWindow);
  EXPECT_EQ(s().ClickDataCell(Cell(0, "附图"), loaded, currentRow, screen).opens, CellAnswer::kPictureWindow);
  EXPECT_EQ(Value(1), "2.5");  // neither fills a variable
  // A named bitmap from the picture folder, and one that is missing.
  CellAnswer a = s().ClickDataCell(Cell(0, "图"), loaded, currentRow, screen);
  EXPECT_EQ(a.opens, CellAnswer::kBitmapWindow);
  EXPECT_EQ(a.file, app.path() / "picture" / "gear.bmp");
  EXPECT_EQ(U(a.caption), (app.path() / "picture" / "gear.bmp").string());
  a = s().ClickDataCell(Cell(1, "图"), loaded, currentRow, screen);
  EXPECT_EQ(a.opens, CellAnswer::kMissingBitmap);
  EXPECT_EQ(U(a.message), Missing("picture/none.bmp"));
  EXPECT_EQ(s().ClickDataCell(Cell(0, "m"), loaded, currentRow, screen).opens, CellAnswer::kNothing);
}

TEST_F(Browsing, CombinationRowsOpenTheirWindows) {
  Shown shown = Tree("轴组合");
  EXPECT_EQ(shown.end.opens, ChoiceOpens::kCombination);
  EXPECT_EQ(U(shown.end.windowCaption), "轴组合");
  EXPECT_TRUE(s().flags.libraryChoice);
  EXPECT_EQ(s().flags.currentCombinationName, G("轴组合"));
  ASSERT_TRUE(shown.end.dataAreaCaption);
  EXPECT_EQ(U(*shown.end.dataAreaCaption), "数  据  表  区 ");

  shown = Tree("新建组合公式");
  EXPECT_EQ(shown.end.opens, ChoiceOpens::kDesigner);
  ASSERT_TRUE(shown.end.dataAreaCaption);
  EXPECT_EQ(U(*shown.end.dataAreaCaption), "数  据  表  区 ");

  // From the tree the table of a stored combination must exist.
  for (const char* name : {"无表组合", "标准组合"}) {
    SCOPED_TRACE(name);
    s().flags.libraryChoice = false;
    shown = Tree(name);
    EXPECT_EQ(shown.end.opens, ChoiceOpens::kMissingCombination);
    EXPECT_EQ(U(shown.end.message), "您所选的文件不存在！");
    EXPECT_FALSE(s().flags.libraryChoice);
  }
  // From a list the window opens without a check of its table, for a Flag
  // "T" and for the number 98.01.00.00.
  for (const char* name : {"无表组合", "标准组合"}) {
    SCOPED_TRACE(name);
    shown = Index(name);
    EXPECT_EQ(shown.end.opens, ChoiceOpens::kCombination);
    EXPECT_EQ(U(shown.end.windowCaption), name);
    EXPECT_FALSE(shown.end.dataAreaCaption);
    EXPECT_EQ(U(s().flags.currentCombinationName), name);
  }
  // A formula opens nothing.
  EXPECT_EQ(Index("速度").end.opens, ChoiceOpens::kNothing);
  EXPECT_EQ(Tree("速度").end.opens, ChoiceOpens::kNothing);
}

TEST_F(Browsing, CompleteChoiceActsOnceOnAChoice) {
  Tree("轴组合");
  EXPECT_EQ(s().CompleteChoice(screen).opens, ChoiceOpens::kNothing);
}

}  // namespace
}  // namespace calvex
