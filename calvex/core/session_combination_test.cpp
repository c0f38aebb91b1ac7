// Combination formulas through the session on fixture application
// folders: designing and saving (every refusal, the library row with the
// list, the table and the tree aligned, also after the library is read
// again), the library-picture rule and the designer's picture memory, the
// step moves, changing with and without a new name, cancelling back to
// the exact files, files in the way, and the combination-formula window
// worked step by step on the evaluator with its remembered values and
// records.
#include <gtest/gtest.h>

#include "calvex/core/session.h"
#include "calvex/core/wh_picture.h"
#include "calvex/testing/app_folder.h"
#include "calvex/testing/library_checks.h"
#include "platform/files/files.h"
#include "platform/paradox/paradox.h"
#include "platform/text/text.h"

namespace calvex {
namespace {
namespace fs = std::filesystem;
using testing::CustomFolder;
using testing::LibraryRow;
using text::G;

// Converts a GBK string from the session back to UTF-8, so that expectations can be written as
// UTF-8 literals; G converts the other way.
std::string U(const std::string& gbk) { return text::GbkToUtf8(gbk); }

// Columns are number, name, formula, picture file and two more. Rows under 01 are plain formulas
// and 97 holds a user formula. Rows under 98 are combination entries; of these only 轴组合 has a T in
// the last column, and only it gets a step table written by ComboFolder.
std::vector<LibraryRow> ComboLibrary() {
  return {
      {"01.00.00.00", "力学", "", "", "", ""},
      {"01.01.00.00", "牛顿第二定律", "F=m*a", "", "", ""},
      {"01.02.00.00", "重力", "G=m*g", "Bigsky.bmp", "", ""},
      {"01.03.00.00", "动能", "Ek=m*v^2/2", "动能.bmp", "", ""},
      {"01.04.00.00", "功率", "P=F*v", "功率.BMP", "", ""},
      {"01.05.00.00", "位移", "s=v*t", "", "", ""},
      {"97.00.00.00", "自定义公式", "", "", "", ""},
      {"97.01.00.00", "我的动能", "Ek=m*v^2/2", "Bigsky.bmp", "", ""},
      {"98.00.00.00", "组合公式", "", "", "", ""},
      {"98.01.00.00", "标准组合", "", "", "", ""},
      {"98.02.00.00", "新建组合公式", "", "", "", ""},
      {"98.03.00.00", "轴组合", "", "Bigsky.bmp", "", "T"},
  };
}

// The two pictures are named after library rows, one of them with an upper-case extension. The
// step table for 轴组合 has three steps, and only the first step carries a bitmap (8 by 6).
class ComboFolder : public CustomFolder {
 public:
  ComboFolder() : CustomFolder(ComboLibrary()) {
    Picture("动能.bmp", 40, 30, 0x102030);
    Picture("功率.BMP", 20, 10, 0x304050);
    testing::WriteStepTable(path(), "轴组合",
                            {{"牛顿第二定律", "F=m*a", testing::BitmapFile(8, 6), "第一步"},
                             {"位移", "s=v*t", {}, ""},
                             {"动能", "Ek=m*v^2/2", {}, "第三步"}});
  }
};

fs::path User(const fs::path& app) { return files::Resolve(app, "user"); }
std::string Bytes(const fs::path& p) { return files::ReadFile(p); }
// Looks the UTF-8 name plus extension up among the user folder's entries; a non-empty FindEntry
// result means the entry exists.
bool Has(const fs::path& app, std::string_view utf8Name, std::string_view ext) {
  return !files::FindEntry(User(app), std::string(utf8Name) + std::string(ext)).empty();
}

using testing::ExpectAligned;
using testing::LibraryTableRows;

// The files of the user folder, by name.
std::vector<std::string> UserFiles(const fs::path& app) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(User(app))) names.push_back(e.path().filename().string());
  // Sorted so that a before-and-after comparison does not depend on directory order.
  std::sort(names.begin(), names.end());
  return names;
}

struct Combination : ::testing::Test {
  ComboFolder app;
  CalculatorSession s{app.path()};
  testing::PlainScreen screen;

  void SetUp() override { s.SetSyncWrites(false); }

  // A new design with steps named by library formulas, each row clicked
  // so that it takes the library's formula.
  void Design(const std::vector<std::string>& utf8Names) {
    // PrepareDesign empties the working table, so the first AppendStep after it returns row 0.
    s.PrepareDesign();
    for (const std::string& n : utf8Names) {
      const int row = s.AppendStep();
      s.SetStepField(row, kStepName, G(n));
      // Clicking the name cell makes the step take the library formula of that name; the next test
      // relies on this.
      s.ClickStep(row, kStepName);
    }
  }
  // Returns the position in the session's formula list, matched on the GBK name, or -1 when the
  // name is absent. The tests compare it with the indexes that FindChange and ConfirmChange
  // return.
  int Index(const std::string& utf8Name) const {
    const auto& e = s.Formulas().entries;
    for (std::size_t i = 0; i < e.size(); ++i)
      if (e[i].name == G(utf8Name)) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(Combination, ADesignStartsFromAnEmptyWorkingTableWithTheLibrarysNames) {
  const std::vector<std::string> names = s.PrepareDesign();
  std::vector<std::string> expected;
  // Exactly the library rows that have a formula, in library order: headings and combination rows
  // drop out, and the user formula 我的动能 stays.
  for (const char* n : {"牛顿第二定律", "重力", "动能", "功率", "位移", "我的动能"}) expected.push_back(G(n));
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(s.Steps().empty());  // the fixture's zh held a step
  EXPECT_EQ(s.Editing(), StepEditing::kDesigner);
}

TEST_F(Combination, AMissingWorkingTableIsCreatedWithTheStepLayout) {
  // With both working-table files gone, the designer has to create the table itself before the
  // first step can be written.
  app.Remove("user/zh.db").Remove("user/zh.MB");
  s.PrepareDesign();
  s.SetStepField(s.AppendStep(), kStepName, G("位移"));
  s.ClickStep(0, kStepName);
  EXPECT_EQ(s.Steps().at(0).formula, "s=v*t");
  s.CloseDesigner();
  paradox::Engine engine;
  paradox::Table t(engine);
  EXPECT_THROW(t.Open(User(app.path()), "zh"), paradox::Error);  // encrypted with the user tables' password
  // The table opens only after the user tables' password has been added to the engine.
  engine.AddPassword(kUserPassword);
  t.Open(User(app.path()), "zh");
  // The fields follow Step's order: name (60), formula (150), picture as a graphic field, remark
  // as a memo.
  ASSERT_EQ(t.FieldCount(), 4);
  EXPECT_EQ(t.FieldDefs()[0].size, 60);
  EXPECT_EQ(t.FieldDefs()[1].size, 150);
  EXPECT_EQ(t.FieldDefs()[2].type, paradox::FieldType::Graphic);
  EXPECT_EQ(t.FieldDefs()[3].type, paradox::FieldType::Memo);
}

TEST_F(Combination, SavingRefusesEveryBadDesign) {
  // clearName is the flag that tells the window to empty the name box. In these cases it is true
  // only for names that clash with a step-table file or that fail NameRefusal. It is false for
  // blank names, for library names without a step table and for incomplete steps.
  struct Case {
    std::string name;                // UTF-8
    std::vector<Step> steps;         // UTF-8 names and formulas, typed as they are
    std::string message;
    bool clearName;
  };
  const std::vector<Step> good = {{"牛顿第二定律", "F=m*a", {}, {}}};
  // ZH is refused like zh, the working table. The bf_ prefix is refused because change backups use
  // it (see bf_轴组合 below). Blank names and blank formulas count as missing.
  const Case cases[] = {
      {"", good, "请填写组合计算名称!", false},
      {"   ", good, "请填写组合计算名称!", false},
      {"zh", good, "该公式名已经存在!", true},
      {"ZH", good, "该公式名已经存在!", true},
      {"轴组合", good, "该公式名已经存在!", true},  // its step table exists
      {"重力", good, "该公式名已经存在!", false},  // a library name without a step table
      {"标准组合", good, "该公式名已经存在!", false},
      {"a/b", good, U(NameRefusal()), true},
      {"a\\b", good, U(NameRefusal()), true},
      {"..", good, U(NameRefusal()), true},
      {"bf_新", good, U(NameRefusal()), true},
      {"新组合", {}, "请输入完整的信息!", false},
      {"新组合", {{"牛顿第二定律", "", {}, {}}, {"位移", "s=v*t", {}, {}}}, "请输入完整的信息!", false},
      {"新组合", {{"位移", "s=v*t", {}, {}}, {"", "F=m*a", {}, {}}}, "请输入完整的信息!", false},
      {"新组合", {{"位移", "  ", {}, {}}}, "请输入完整的信息!", false},
  };
  // Snapshots taken once: after every refusal, the library rows and the user folder must be
  // exactly as they were.
  const auto libraryBefore = LibraryTableRows(app.path());
  const auto filesBefore = UserFiles(app.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts a fresh design, and the design is closed before the next case.
    s.PrepareDesign();
    for (const Step& step : c.steps) {
      const int row = s.AppendStep();
      s.SetStepField(row, kStepName, G(step.name));
      s.SetStepField(row, kStepFormula, G(step.formula));
    }
    const DesignSave a = s.SaveDesign(G(c.name));
    EXPECT_EQ(a.outcome, DesignSave::kRefused);
    EXPECT_EQ(U(a.message), c.message);
    EXPECT_EQ(a.clearName, c.clearName);
    EXPECT_EQ(s.Steps().size(), c.steps.size());  // the design stays open
    s.CloseDesigner();
  }
  EXPECT_EQ(LibraryTableRows(app.path()), libraryBefore);
  EXPECT_EQ(UserFiles(app.path()), filesBefore);
}

TEST_F(Combination, ASavedDesignIsTheLastCombinationAlignedInListTableAndTree) {
  Design({"牛顿第二定律", "位移"});
  s.SetStepField(1, kStepRemark, G("再求位移"));
  const std::vector<Step> steps = s.Steps();
  // The spaces around the name are trimmed away before saving, as the place name checked below
  // shows.
  const DesignSave a = s.SaveDesign(G(" 运动组合 "));
  ASSERT_EQ(a.outcome, DesignSave::kSaved) << U(a.message);
  s.CloseDesigner();
  const int last = static_cast<int>(s.Formulas().entries.size()) - 1;
  EXPECT_EQ(a.place.index, last);
  EXPECT_EQ(U(a.place.name), "运动组合");
  EXPECT_EQ(s.Formulas().entries.back(), (jsnode{"98.03.00.00", G("运动组合"), "", "Bigsky.bmp", ""}));
  const FormulaTree& tree = s.Tree();
  EXPECT_EQ(a.place.parent, tree.combinationRoot);
  // The new node is appended as the last child of the combination root.
  EXPECT_EQ(a.place.childPosition, static_cast<int>(tree.nodes[tree.combinationRoot].children.size()) - 1);
  // ExpectAligned checks the session's list, the tree and the library table against each other.
  ExpectAligned(s, app.path());
  // The step table is a copy of the working table under the new name.
  EXPECT_EQ(Bytes(StepDbFile(User(app.path()), G("运动组合"))), Bytes(StepDbFile(User(app.path()), "zh")));
  EXPECT_EQ(Bytes(StepMbFile(User(app.path()), G("运动组合"))), Bytes(StepMbFile(User(app.path()), "zh")));
  auto read = testing::ReadStepTable(app.path(), "运动组合");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].formula, "F=m*a");
  EXPECT_EQ(read[1].remark, "再求位移");
  // Clicking its node opens the combination-formula window on it.
  s.ChooseInTree(last, G("运动组合"), screen);
  const ChoiceEnd end = s.CompleteChoice(screen);
  EXPECT_EQ(end.opens, ChoiceOpens::kCombination);
  EXPECT_EQ(U(end.windowCaption), "运动组合");
  // The name is taken now.
  Design({"位移"});
  EXPECT_EQ(U(s.SaveDesign(G("运动组合")).message), "该公式名已经存在!");
}

TEST_F(Combination, AFileInTheWayFailsTheSaveAndChangesNothing) {
  // A folder where the new step table's file would go: the copy is
  // refused, nothing is left, the library keeps its rows.
  fs::create_directories(User(app.path()) / "挡路.db" / "x");
  const auto libraryBefore = LibraryTableRows(app.path());
  const auto filesBefore = UserFiles(app.path());
  Design({"位移"});
  const DesignSave a = s.SaveDesign(G("挡路"));
  // kFailed, not kRefused: the name passed every check and only the file copy went wrong.
  EXPECT_EQ(a.outcome, DesignSave::kFailed);
  EXPECT_FALSE(a.message.empty());
  EXPECT_EQ(LibraryTableRows(app.path()), libraryBefore);
  EXPECT_EQ(UserFiles(app.path()), filesBefore);
  // The design is still open and saves under another name.
  EXPECT_EQ(s.Steps().size(), 1u);
  // After the failed save the same design is still open and saves under another name.
  EXPECT_EQ(s.SaveDesign(G("畅通")).outcome, DesignSave::kSaved);
  ExpectAligned(s, app.path());
}

TEST_F(Combination, TheLibraryPictureRule) {
  s.PrepareDesign();
  // Only the names are set and nothing is clicked yet; the last name is not in the library.
  for (const char* n : {"动能", "功率", "重力", "没有这个公式"}) s.SetStepField(s.AppendStep(), kStepName, G(n));
  // A bitmap other than the default picture: put in, the editor locked.
  StepClick c = s.ClickStep(0, kStepPicture);
  EXPECT_EQ(c.opens, StepClick::kPictureEditor);
  EXPECT_FALSE(c.editorButtons);
  EXPECT_EQ(s.Steps()[0].picture, ReadWhFile(files::Resolve(app.path(), "data/动能.bmp.wh")));
  EXPECT_EQ(s.Steps()[0].formula, "Ek=m*v^2/2");
  c = s.ClickStep(1, kStepRemark);  // "BMP" in capitals counts too
  EXPECT_EQ(c.opens, StepClick::kRemarkEditor);
  EXPECT_FALSE(c.editorButtons);
  // Width 20 is the size the fixture gave 功率.BMP.
  EXPECT_EQ(BitmapWidth(s.Steps()[1].picture), 20);
  c = s.ClickStep(2, kStepName);  // the default picture is not put in
  EXPECT_TRUE(c.editorButtons);
  // The formula was filled in, so the click counts as a change even though the default picture was
  // left out.
  EXPECT_TRUE(c.changed);
  EXPECT_TRUE(s.Steps()[2].picture.empty());
  EXPECT_EQ(s.Steps()[2].formula, "G=m*g");
  const Step before = s.Steps()[3];
  c = s.ClickStep(3, kStepName);  // no such formula: unchanged
  EXPECT_FALSE(c.changed);
  EXPECT_TRUE(c.editorButtons);
  EXPECT_EQ(s.Steps()[3], before);
}

TEST_F(Combination, TheDesignersPictureMemory) {
  s.PrepareDesign();
  s.SetStepField(s.AppendStep(), kStepName, G("动能"));
  s.SetStepField(s.AppendStep(), kStepName, G("功率"));
  // The first click puts 动能's picture in and locks the buttons.
  EXPECT_FALSE(s.ClickStep(0, kStepPicture).editorButtons);
  // 清除 marks 动能's picture: it is no longer put in, on any step.
  s.ClearStepPicture(0);
  EXPECT_TRUE(s.Steps()[0].picture.empty());
  // The marked name now gets free buttons, and no picture is put in.
  EXPECT_TRUE(s.ClickStep(0, kStepPicture).editorButtons);
  EXPECT_TRUE(s.Steps()[0].picture.empty());
  // 载入 and 确定 after 功率's picture went in mark 功率.
  EXPECT_FALSE(s.ClickStep(1, kStepPicture).editorButtons);
  const std::string own = testing::BitmapFile(5, 5);
  // Loading a picture and confirming it marks 功率 in the same way, and the loaded bitmap stays on
  // the step.
  s.LoadStepPicture(1, own);
  s.ConfirmPictureEditor();
  EXPECT_TRUE(s.ClickStep(1, kStepPicture).editorButtons);
  EXPECT_EQ(s.Steps()[1].picture, own);
  // A new design forgets the marks.
  s.PrepareDesign();
  s.SetStepField(s.AppendStep(), kStepName, G("动能"));
  EXPECT_FALSE(s.ClickStep(0, kStepPicture).editorButtons);
}

TEST_F(Combination, StepsMoveWithPictureAndRemarkAndNotPastTheEnds) {
  s.PrepareDesign();
  // The step at row 0 carries a 3 by 2 bitmap, so that a move is seen to carry the picture along.
  const std::string pic = testing::BitmapFile(3, 2, 0x112233);
  const std::vector<Step> steps = {{G("牛顿第二定律"), "F=m*a", pic, G("甲")},
                                   {G("位移"), "s=v*t", "", G("乙")},
                                   {G("重力"), "G=m*g", "", ""}};
  for (const Step& st : steps) {
    const int row = s.AppendStep();
    s.SetStepField(row, kStepName, st.name);
    s.SetStepField(row, kStepFormula, st.formula);
    s.SetStepField(row, kStepPicture, st.picture);
    s.SetStepField(row, kStepRemark, st.remark);
  }
  // These are the working-table files; a move that stays in place must not write them.
  const fs::path db = StepDbFile(User(app.path()), "zh");
  const fs::path mb = StepMbFile(User(app.path()), "zh");
  const std::string dbBefore = Bytes(db), mbBefore = Bytes(mb);
  // With three steps, moving up from row 0 or down from row 2 returns the same row, and the bytes
  // below show that nothing was written.
  EXPECT_EQ(s.MoveStepUp(0), 0);
  EXPECT_EQ(s.MoveStepDown(2), 2);
  EXPECT_EQ(Bytes(db), dbBefore);
  EXPECT_EQ(Bytes(mb), mbBefore);
  // Each move returns the step's new row.
  EXPECT_EQ(s.MoveStepDown(0), 1);
  EXPECT_EQ(s.Steps(), (std::vector<Step>{steps[1], steps[0], steps[2]}));
  EXPECT_EQ(s.MoveStepDown(1), 2);  // onto the last place: appended
  EXPECT_EQ(s.Steps(), (std::vector<Step>{steps[1], steps[2], steps[0]}));
  EXPECT_EQ(s.MoveStepUp(2), 1);
  EXPECT_EQ(s.MoveStepUp(1), 0);
  EXPECT_EQ(s.Steps(), (std::vector<Step>{steps[0], steps[1], steps[2]}));
  // InsertStep puts an empty step at the given row; deleting that row gives back the original
  // three steps.
  EXPECT_EQ(s.InsertStep(1), 1);
  EXPECT_EQ(s.Steps()[1], Step{});
  s.DeleteStep(1);
  EXPECT_EQ(s.Steps(), steps);
}

TEST_F(Combination, OnlyCombinationFormulasCanBeChanged) {
  // The refused names are a heading, a plain formula, a user formula, the user and combination
  // roots, the row 新建组合公式 and an unknown name. All of them get the same refusal text.
  for (const char* refused : {"牛顿第二定律", "力学", "我的动能", "自定义公式", "组合公式", "新建组合公式", "无此名"}) {
    const ChangeTarget t = s.FindChange(G(refused));
    EXPECT_FALSE(t.found) << refused;
    EXPECT_EQ(U(t.refusal), "此公式不能被修改!");
  }
  const ChangeTarget t = s.FindChange(G("轴组合"));
  ASSERT_TRUE(t.found);
  EXPECT_EQ(t.index, Index("轴组合"));
  EXPECT_EQ(U(t.confirmCaption), "确认信息");
  EXPECT_EQ(U(t.confirmText), "真的要修改当前记录吗?");
  // 标准组合 is a combination without a step table.
  const ChangeStart missing = s.BeginChange(s.FindChange(G("标准组合")));
  EXPECT_FALSE(missing.opened);
  EXPECT_EQ(U(missing.message), "此文件已被损坏!");
}

TEST_F(Combination, AStepTableWithoutItsMemoFileIsDamaged) {
  // Only the memo file is removed. BeginChange still refuses, and it leaves no backup behind.
  fs::remove(StepMbFile(User(app.path()), G("轴组合")));
  const auto before = UserFiles(app.path());
  const ChangeStart start = s.BeginChange(s.FindChange(G("轴组合")));
  EXPECT_FALSE(start.opened);
  EXPECT_EQ(U(start.message), "此文件已被损坏!");
  EXPECT_EQ(UserFiles(app.path()), before);
}

TEST_F(Combination, ARenameKeepsThePlaceAndOpensUnderTheNewName) {
  const int index = Index("轴组合");
  // Only the parent is recorded; after the rename the node must still sit under it.
  const LibraryPlace placeBefore = [&] {
    LibraryPlace p;
    p.parent = s.Tree().nodes[static_cast<std::size_t>(index)].parent;
    return p;
  }();
  // Opening a change writes the backup bf_轴组合 and loads the combination's steps into the session.
  const ChangeStart start = s.BeginChange(s.FindChange(G("轴组合")));
  ASSERT_TRUE(start.opened);
  EXPECT_EQ(U(start.name), "轴组合");
  EXPECT_EQ(start.names, s.StepFormulaNames());
  EXPECT_TRUE(Has(app.path(), "bf_轴组合", ".db"));
  s.SetStepField(1, kStepRemark, G("改过"));
  // The new name is trimmed; the row keeps its index, number and picture, and only the name
  // changes.
  const ChangeConfirm c = s.ConfirmChange(G("  传动轴组合 "));
  ASSERT_EQ(c.outcome, ChangeConfirm::kConfirmed) << U(c.message);
  EXPECT_TRUE(c.renamed);
  EXPECT_EQ(c.index, index);
  EXPECT_EQ(U(c.newName), "传动轴组合");
  // After a confirmed change, closing does not restore anything.
  EXPECT_FALSE(s.CloseChange().restored);
  EXPECT_EQ(s.Formulas().entries[static_cast<std::size_t>(index)],
            (jsnode{"98.03.00.00", G("传动轴组合"), "", "Bigsky.bmp", ""}));
  EXPECT_EQ(s.Tree().nodes[static_cast<std::size_t>(index)].parent, placeBefore.parent);
  ExpectAligned(s, app.path());
  std::vector<std::string> files;
  for (const std::string& f : UserFiles(app.path())) files.push_back(f);
  // No bf_ backup is left, and the table under the old name is gone.
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.starts_with("bf_"); }), 0);
  EXPECT_FALSE(Has(app.path(), "轴组合", ".db"));
  EXPECT_EQ(testing::ReadStepTable(app.path(), "传动轴组合").at(1).remark, "改过");
  s.ChooseInTree(index, G("传动轴组合"), screen);
  const ChoiceEnd end = s.CompleteChoice(screen);
  EXPECT_EQ(end.opens, ChoiceOpens::kCombination);
  EXPECT_EQ(U(end.windowCaption), "传动轴组合");
}

TEST_F(Combination, ConfirmingRefusesBadStepsAndNames) {
  // 别的表 is only a step-table file with no library row; the file alone makes the name count as
  // taken.
  testing::WriteStepTable(app.path(), "别的表", {{"位移", "s=v*t", {}, {}}});
  ASSERT_TRUE(s.BeginChange(s.FindChange(G("轴组合"))).opened);
  struct Case {
    std::string name;
    std::string message;
    bool clear;
  };
  // The blank-name message differs from the designer's. Unlike in the designer, a library name
  // without a step table (重力) sets clearName here.
  const Case cases[] = {{"", "请输入输入组合计算名称!", false},   {"  ", "请输入输入组合计算名称!", false},
                        {"别的表", "该公式名已经存在!", true},     {"zh", "该公式名已经存在!", true},
                        {"重力", "该公式名已经存在!", true},       {"x/y", U(NameRefusal()), true},
                        {"bf_y", U(NameRefusal()), true}};
  for (const Case& c : cases) {
    const ChangeConfirm a = s.ConfirmChange(G(c.name));
    EXPECT_EQ(a.outcome, ChangeConfirm::kRefused) << c.name;
    EXPECT_EQ(U(a.message), c.message) << c.name;
    EXPECT_EQ(a.clearName, c.clear) << c.name;
  }
  // A formula of blanks counts as incomplete, even when the name is unchanged.
  s.SetStepField(1, kStepFormula, " ");
  EXPECT_EQ(U(s.ConfirmChange(G("轴组合")).message), "请输入完整的信息!");
  s.SetStepField(1, kStepFormula, "s=v*t");
  EXPECT_EQ(s.ConfirmChange(G("轴组合")).outcome, ChangeConfirm::kConfirmed);  // the same name: no rename
  s.CloseChange();
  // Closing after a same-name confirm removes the backup.
  EXPECT_FALSE(Has(app.path(), "bf_轴组合", ".db"));
}

TEST_F(Combination, CancellingRestoresTheStepTableByteForByte) {
  const fs::path db = StepDbFile(User(app.path()), G("轴组合"));
  const fs::path mb = StepMbFile(User(app.path()), G("轴组合"));
  const std::string dbBefore = Bytes(db), mbBefore = Bytes(mb);
  const auto filesBefore = UserFiles(app.path());
  ASSERT_TRUE(s.BeginChange(s.FindChange(G("轴组合"))).opened);
  // The edits go straight into the combination's own step table, which is why its bytes differ
  // before any confirmation; restoring relies on the bf_ backup.
  s.DeleteStep(1);
  s.MoveStepUp(1);
  s.SetStepField(0, kStepRemark, G("一段很长的备注，写进备注文件里"));
  s.SetStepField(1, kStepPicture, testing::BitmapFile(50, 40));
  s.AppendStep();
  ASSERT_NE(Bytes(db), dbBefore);
  // A refused confirmation keeps the change open; cancelling then undoes all.
  EXPECT_EQ(s.ConfirmChange("").outcome, ChangeConfirm::kRefused);
  const ChangeEnd end = s.CloseChange();
  EXPECT_TRUE(end.restored);
  EXPECT_TRUE(end.message.empty());
  EXPECT_EQ(Bytes(db), dbBefore);
  EXPECT_EQ(Bytes(mb), mbBefore);
  EXPECT_EQ(UserFiles(app.path()), filesBefore);
}

TEST_F(Combination, CancellingWithoutTheBackupSaysSoAndChangesNoFile) {
  ASSERT_TRUE(s.BeginChange(s.FindChange(G("轴组合"))).opened);
  s.DeleteStep(0);
  // With the backup's memo file gone, closing cannot restore. It reports damage and leaves the
  // edited table and every file as they are.
  fs::remove(StepMbFile(User(app.path()), G("bf_轴组合")));
  const auto filesBefore = UserFiles(app.path());
  const std::string db = Bytes(StepDbFile(User(app.path()), G("轴组合")));
  const ChangeEnd end = s.CloseChange();
  EXPECT_FALSE(end.restored);
  EXPECT_EQ(U(end.message), "文件已被损坏!");
  EXPECT_EQ(UserFiles(app.path()), filesBefore);
  EXPECT_EQ(Bytes(StepDbFile(User(app.path()), G("轴组合"))), db);
}

TEST_F(Combination, ARenameOntoAFileInTheWayFailsAndChangesNothing) {
  // A directory named 挡路.db stands where the renamed table's file would go.
  fs::create_directories(User(app.path()) / "挡路.db" / "x");
  const auto libraryBefore = LibraryTableRows(app.path());
  ASSERT_TRUE(s.BeginChange(s.FindChange(G("轴组合"))).opened);
  const ChangeConfirm c = s.ConfirmChange(G("挡路"));
  EXPECT_EQ(c.outcome, ChangeConfirm::kFailed);
  EXPECT_FALSE(c.message.empty());
  EXPECT_EQ(LibraryTableRows(app.path()), libraryBefore);
  EXPECT_TRUE(Has(app.path(), "轴组合", ".db"));
  EXPECT_EQ(s.Steps().size(), 3u);  // the change stays open on the old name
  // The change stays open on the old name, so cancelling still restores from the backup.
  EXPECT_TRUE(s.CloseChange().restored);
  ExpectAligned(s, app.path());
}

// ---------------------------------------------------------------- the combination-formula window

struct Calculation : ::testing::Test {
  ComboFolder app;
  CalculatorSession s{app.path()};

  void SetUp() override {
    s.SetSyncWrites(false);
    // The record clock is fixed, so the saved records do not depend on the time the test runs.
    s.Records().syncWrites = false;
    s.Records().clock = [] { return OleDate(2024, 3, 5, 9, 7, 3); };
    // These step tables have no library rows; Open reaches them through the flag alone. Step 1 has
    // a picture and a remark, step 2 a remark of blanks, and step 3 shares variable a with step 1.
    testing::WriteStepTable(app.path(), "三步",
                            {{"面积", "A=a*b", testing::BitmapFile(16, 9), "先求面积"},
                             {"体积", "V=h*c", {}, "  "},
                             {"周长", "L=2*(a+d)", {}, {}}});
    testing::WriteStepTable(app.path(), "一步", {{"圆面积", "S=π*r^2", {}, {}}});
  }
  // The current combination name has to be set in the flags before OpenCombination reads it.
  const CombinationView& Open(const std::string& utf8) {
    s.flags.currentCombinationName = G(utf8);
    return s.OpenCombination();
  }
  const CombinationView& V() const { return s.Combination(); }
  // Grid is indexed by column, then row. Column 0 holds labels and column 1 values. Row 0 is the
  // formula, rows 1 to variableCount are variables, and after a calculation the result row is the
  // last of them.
  std::string Cell(int c, int r) const { return U(V().grid[c][r]); }
};

TEST_F(Calculation, OpeningShowsTheFirstStepWithOnlyItsButton) {
  Open("三步");
  EXPECT_EQ(V().buttons, (std::vector<std::string>{G("面积"), G("体积"), G("周长")}));
  // Only the first step's button is enabled until that step has been computed.
  EXPECT_EQ(V().enabled, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(V().current, 0);
  EXPECT_TRUE(V().calculateEnabled);
  EXPECT_EQ(Cell(0, 0), "计算公式:");
  EXPECT_EQ(Cell(1, 0), "A=a*b");
  EXPECT_EQ(V().variableCount, 2);
  EXPECT_EQ(Cell(0, 1), "a");
  EXPECT_EQ(Cell(0, 2), "b");
  EXPECT_TRUE(V().memoShown);
  EXPECT_EQ(U(V().remark), "先求面积");
  EXPECT_TRUE(V().pictureShown);
  // A remark of blanks and no picture: neither is shown.
  s.CalculateCombinationStep({"2", "3"});
  s.ShowCombinationStep(1);
  EXPECT_FALSE(V().memoShown);
  EXPECT_FALSE(V().pictureShown);
}

TEST_F(Calculation, AStepComputesAddsTheResultRowAndEnablesTheNext) {
  Open("三步");
  // 2 times 3.5 gives A=7. The labels gain "=", and the result row is added as row 3.
  const CombinationCalculation c = s.CalculateCombinationStep({"2", "3.5"});
  ASSERT_TRUE(c.done);
  EXPECT_EQ(V().variableCount, 3);
  EXPECT_EQ(Cell(0, 1), "a=");
  EXPECT_EQ(Cell(1, 1), "2");
  EXPECT_EQ(Cell(0, 3), "A=");
  EXPECT_EQ(Cell(1, 3), "7");
  EXPECT_FALSE(V().calculateEnabled);
  EXPECT_EQ(V().enabled, (std::vector<bool>{true, true, false}));
  // The result row is not remembered; the variables are, by name.
  int used = 0;
  // Counts the slots that have a name; the result A takes none of them.
  for (const auto& [name, value] : s.RememberedValues()) used += !name.empty();
  EXPECT_EQ(used, 2);
  EXPECT_EQ(s.RememberedValues()[0], (std::pair<std::string, std::string>{"a", "2"}));
  EXPECT_EQ(s.RememberedValues()[1], (std::pair<std::string, std::string>{"b", "3.5"}));
  // A second 计算 does nothing until the step is shown again.
  EXPECT_FALSE(s.CalculateCombinationStep({"9", "9"}).done);
  EXPECT_EQ(Cell(1, 3), "7");
}

TEST_F(Calculation, AValueFromStepOneIsFilledIntoStepThree) {
  Open("三步");
  // After step 1, a=2 and b=3 are remembered. Step 2 (h, c) has no a, so its first value stays
  // empty. Step 3 fills a with 2 and leaves d empty; with d=1 it gives 2*(2+1)=6.
  ASSERT_TRUE(s.CalculateCombinationStep({"2", "3"}).done);
  s.ShowCombinationStep(1);
  EXPECT_EQ(Cell(0, 1), "h");
  EXPECT_EQ(Cell(1, 1), "");  // step 2 has no a
  ASSERT_TRUE(s.CalculateCombinationStep({"4", "5"}).done);
  s.ShowCombinationStep(2);
  EXPECT_EQ(Cell(0, 1), "a");
  EXPECT_EQ(Cell(1, 1), "2");
  EXPECT_EQ(Cell(0, 2), "d");
  EXPECT_EQ(Cell(1, 2), "");
  ASSERT_TRUE(s.CalculateCombinationStep({"2", "1"}).done);
  EXPECT_EQ(Cell(1, 3), "6");
  EXPECT_EQ(V().enabled, (std::vector<bool>{true, true, true}));
}

TEST_F(Calculation, ClickingAnEarlierStepDisablesTheLaterOnes) {
  Open("三步");
  ASSERT_TRUE(s.CalculateCombinationStep({"2", "3"}).done);
  s.ShowCombinationStep(1);
  EXPECT_EQ(V().current, 1);
  // Going back to step 0 disables both later steps and enables 计算 again; a's remembered value 2 is
  // shown.
  s.ShowCombinationStep(0);
  EXPECT_EQ(V().current, 0);
  EXPECT_EQ(V().enabled, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(V().calculateEnabled);
  EXPECT_EQ(Cell(1, 1), "2");  // remembered
  s.ShowCombinationStep(1);  // disabled: nothing happens
  EXPECT_EQ(V().current, 0);
  ASSERT_TRUE(s.CalculateCombinationStep({"2", "3"}).done);
  EXPECT_TRUE(V().enabled[1]);
}

TEST_F(Calculation, ABadValueChangesNothing) {
  Open("三步");
  ASSERT_TRUE(s.CalculateCombinationStep({"1", "1"}).done);
  // Showing step 0 again enables 计算, so the bad inputs below really reach the check.
  s.ShowCombinationStep(0);
  const CombinationView before = V();
  const auto remembered = s.RememberedValues();
  for (const std::vector<std::string>& values :
       {std::vector<std::string>{"", "3"}, {"2", ""}, {"2"}, {"x", "3"}, {"2", "3..1"}}) {
    const CombinationCalculation c = s.CalculateCombinationStep(values);
    EXPECT_FALSE(c.done);
    EXPECT_EQ(U(c.message), "输入正确的变量值!");
    EXPECT_EQ(V().grid[0][1], before.grid[0][1]);
    EXPECT_EQ(V().grid[1][1], before.grid[1][1]);
    EXPECT_EQ(V().enabled, before.enabled);
    EXPECT_EQ(V().variableCount, before.variableCount);
    EXPECT_TRUE(V().calculateEnabled);
    EXPECT_EQ(s.RememberedValues(), remembered);
  }
  ASSERT_TRUE(s.CalculateCombinationStep({"2", "3"}).done);
  EXPECT_EQ(Cell(1, 3), "6");
}

TEST_F(Calculation, OneStepEnablesNothingMore) {
  Open("一步");
  // π arrives with its value already in the value column, ahead of r.
  EXPECT_EQ(Cell(0, 1), "π");
  EXPECT_EQ(Cell(1, 1), "3.1415926");
  EXPECT_EQ(Cell(0, 2), "r");
  ASSERT_TRUE(s.CalculateCombinationStep({"3.1415926", "1"}).done);
  // With a single step there is nothing further to enable.
  EXPECT_EQ(V().enabled, (std::vector<bool>{true}));
  EXPECT_EQ(Cell(0, 3), "S=");
}

TEST_F(Calculation, SavingAfterStepTwoRecordsUnderStepTwosName) {
  Open("三步");
  ASSERT_TRUE(s.CalculateCombinationStep({"2", "3"}).done);
  s.ShowCombinationStep(1);
  ASSERT_TRUE(s.CalculateCombinationStep({"4", "5"}).done);
  // The record is saved for the step on show, 体积, whose result is 4 times 5, so V=20.
  const RecordSave r = s.SaveCombinationStep();
  ASSERT_EQ(r.outcome, RecordSave::kSaved) << U(r.message);
  s.Records().ShowHistory();
  ASSERT_GE(s.Records().Count(), 1);
  // Row and BrowseRow take the count as the number of the last row.
  const HistoryRow& row = s.Records().Row(s.Records().Count());
  EXPECT_EQ(U(row.name), "体积");
  EXPECT_EQ(row.formula, "V=h*c");
  const auto blocks = ParseCalculationBlocks(JoinLines(s.Records().BrowseRow(s.Records().Count()).lines));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].result, "V=20");
  // Closing clears the step name, the library-choice flag and the buttons.
  s.CloseCombination();
  EXPECT_FALSE(s.combinationStepName);
  EXPECT_FALSE(s.flags.libraryChoice);
  EXPECT_TRUE(V().buttons.empty());
}

TEST_F(Calculation, AllRememberedSlotsTakenKeepNewNamesOut) {
  // 100 names through a step of 19 variables computed six times over
  // with new names each time is too slow to build; fill the slots of a
  // one-variable step by renaming the formula's variable instead.
  std::vector<Step> steps;
  // There is one more step than there are slots, each step with its own variable v0, v1 and so on.
  // The expectations on v99 and v100 assume kRememberedValues is 100.
  for (int i = 0; i < kRememberedValues + 1; ++i) {
    const std::string v = "v" + std::to_string(i);
    steps.push_back({"步" + std::to_string(i), "y=" + v, {}, {}});
  }
  testing::WriteStepTable(app.path(), "多步", steps);
  Open("多步");
  for (int i = 0; i < kRememberedValues + 1; ++i) {
    ASSERT_TRUE(s.CalculateCombinationStep({std::to_string(i)}).done) << i;
    // The next step is shown only while one exists.
    if (i + 1 < kRememberedValues + 1) s.ShowCombinationStep(i + 1);
  }
  EXPECT_EQ(s.RememberedValues().back().first, "v99");
  for (const auto& [name, value] : s.RememberedValues()) EXPECT_NE(name, "v100");
}

}  // namespace
}  // namespace calvex
