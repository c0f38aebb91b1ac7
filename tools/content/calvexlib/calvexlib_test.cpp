// Builds the sample library into a temporary application folder and checks
// it as the calculator reads it: every row loads, the tree has its chapters
// and both roots, every attached table, picture and page is there, and the
// combination step tables hold their library formulas; the history of
// saved calculations is sound and its results are the worked examples'.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "calvex/core/evaluator.h"
#include "calvex/core/library.h"
#include "calvex/core/records.h"
#include "calvex/core/wh_picture.h"
#include "calvex/picture/wh_image.h"
#include "platform/files/files.h"
#include "platform/paradox/paradox.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/text/csv.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;
using namespace calvex;
using text::G;

namespace {

class SampleLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = std::make_unique<testsupport::TempFolder>("calvexlib_test");
    app = folder->path();
    const std::string cmd = std::string("QT_QPA_PLATFORM=offscreen '") + CALVEXLIB_EXE + "' '" +
                            CALVEX_SAMPLE_DIR + "' '" + app.string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    list = LoadFormulaList(app / "Gontra" / "data");
  }
  static void TearDownTestSuite() { folder.reset(); }
  static fs::path Gontra(std::string_view windowsPath) { return files::Resolve(app / "Gontra", windowsPath); }
  static inline std::unique_ptr<testsupport::TempFolder> folder;
  static inline fs::path app;
  static inline FormulaList list;
};

TEST_F(SampleLibrary, RowsAndTree) {
  const auto& e = list.entries;
  ASSERT_GE(e.size(), 300u);
  int formulas = 0;
  std::set<std::string> names;
  for (const jsnode& n : e) {
    ASSERT_EQ(n.number.size(), 11u) << n.number;
    if (!n.formula.empty()) {
      ++formulas;
      EXPECT_TRUE(names.insert(n.name).second) << "two formulas named " << text::GbkToUtf8(n.name);
      EXPECT_NO_THROW(ListNames(Tokenize(SplitResultPrefix(n.formula).second)));
    }
  }
  EXPECT_GE(formulas, 80);
  FormulaTree tree = BuildFormulaTree(e);
  int chapters = 0;
  for (const TreeNode& n : tree.nodes) chapters += n.parent < 0;
  EXPECT_EQ(chapters, 12);  // ten chapters, custom and combination roots
  ASSERT_GE(tree.customRoot, 0);
  ASSERT_GE(tree.combinationRoot, 0);
  EXPECT_EQ(e[tree.customRoot].number, "97.00.00.00");
  EXPECT_EQ(e[tree.combinationRoot].number, "98.00.00.00");
  std::set<std::string> fixed;
  for (int child : tree.nodes[tree.combinationRoot].children) fixed.insert(e[child].number);
  EXPECT_TRUE(fixed.count("98.01.00.00") && fixed.count("98.02.00.00") && fixed.count("98.03.00.00"));
  bool designer = false;
  for (const jsnode& n : e) designer |= n.name == G("新建组合公式");
  EXPECT_TRUE(designer);
}

TEST_F(SampleLibrary, AttachmentsExist) {
  auto ext = [](const std::string& s) {
    std::size_t dot = s.rfind('.');
    return dot == std::string::npos ? std::string() : s.substr(dot);
  };
  std::set<int> states;
  for (const jsnode& n : list.entries) {
    for (const std::string& f : {n.file, n.fifth}) {
      const std::string x = ext(f);
      const std::string u = text::GbkToUtf8(f);
      if (x == ".db") {
        EXPECT_TRUE(paradox::Table::Exists(Gontra("\\data\\"), f)) << u;
      } else if (x == ".bmp") {
        QImage image = LoadWhPicture(Gontra("\\data\\" + u + ".wh"));
        EXPECT_GT(image.width(), 100) << u;
      } else if (x == ".htm" || x == ".html") {
        EXPECT_TRUE(fs::exists(Gontra("\\html\\" + u))) << u;
      }
    }
    const std::string a = ext(n.file), b = ext(n.fifth);
    if (a == ".db" && b.empty()) states.insert(1);
    if (a == ".bmp" && b.empty()) states.insert(2);
    if (a == ".htm" && b.empty()) states.insert(3);
    if (a.empty() && b == ".htm") states.insert(4);
    if (a == ".db" && b == ".bmp") states.insert(5);
    if (a == ".db" && b == ".htm") states.insert(6);
  }
  EXPECT_EQ(states, (std::set<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_GT(LoadWhPicture(Gontra("\\DATA\\Bigsky.bmp.wh")).width(), 100);
  EXPECT_TRUE(QImage(QString::fromStdString(Gontra("\\about.bmp").string())).width() > 0);
  EXPECT_TRUE(fs::exists(Gontra("\\help.html")));
  EXPECT_TRUE(fs::is_directory(Gontra("\\temp\\")));
}

TEST_F(SampleLibrary, DataTablesAndStepTablesRead) {
  paradox::Engine engine;
  paradox::Table t(engine);
  t.Open(Gontra("\\data\\"), G("粗牙螺纹.db"));
  EXPECT_GT(t.RecordCount(), 20);
  EXPECT_EQ(t.FieldByName("d").AsFloat(), 1.0);  // M1
  // Every row carries the bolt drawing as a picture field and names it as a
  // bitmap of the picture folder.
  EXPECT_EQ(t.FieldByName(G("附图")).Type(), paradox::FieldType::Graphic);
  t.Last();
  const std::string graphic = t.FieldByName(G("附图")).AsBytes();
  QImage drawing;
  EXPECT_TRUE(drawing.loadFromData(reinterpret_cast<const uchar*>(graphic.data()), static_cast<int>(graphic.size())));
  EXPECT_GT(drawing.width(), 100);
  const std::string named = t.FieldByName(G("示意图")).AsString();
  EXPECT_EQ(named, G("螺栓.bmp"));
  EXPECT_TRUE(QImage(QString::fromStdString(Gontra("\\picture\\" + text::GbkToUtf8(named)).string()), "BMP").width() > 100);
  t.Close();
  t.Open(Gontra("\\data\\"), G("材料常数.db"));
  EXPECT_EQ(t.FieldByName(G("说明")).Type(), paradox::FieldType::Memo);
  EXPECT_FALSE(t.FieldByName(G("说明")).AsString().empty());
  t.Close();

  engine.AddPassword("1987 q t j ");
  t.Open(Gontra("\\user\\"), "zh");
  EXPECT_EQ(t.RecordCount(), 0);
  t.Close();
  std::map<std::string, std::string> formulaOf;
  for (const jsnode& n : list.entries) formulaOf[n.name] = n.formula;
  int combinations = 0;
  for (const jsnode& n : list.entries) {
    if (n.number.rfind("98.", 0) != 0 || n.number == "98.00.00.00" || n.number == "98.02.00.00") continue;
    ++combinations;
    t.Open(Gontra("\\user\\"), n.name);
    EXPECT_GE(t.RecordCount(), 2) << text::GbkToUtf8(n.name);
    int pictures = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      EXPECT_EQ(t.FieldByName(G("公式")).AsString(), formulaOf[t.FieldByName(G("公式名")).AsString()]);
      // Every step says what it does; the pictures are bitmaps.
      EXPECT_FALSE(t.FieldByName(G("备注")).AsString().empty());
      const std::string picture = t.FieldByName(G("附图")).AsBytes();
      if (picture.empty()) continue;
      EXPECT_EQ(picture.substr(0, 2), "BM");
      ++pictures;
    }
    EXPECT_GE(pictures, 1) << text::GbkToUtf8(n.name);
    t.Close();
  }
  EXPECT_GE(combinations, 3);
}

// Every saved calculation is named after a library formula (with its
// formula) or is the user's own expression; its block lists the values and
// the result. Where the values are the worked example of formulas.csv the
// result is the example's result, worked out apart from the calculator.
TEST_F(SampleLibrary, HistoryOfSavedCalculations) {
  const HistoryFile h = ParseHistory(files::ReadFile(Gontra("\\temp\\history.txt")));
  EXPECT_FALSE(h.Damaged());
  ASSERT_GE(h.records.size(), 8u);
  std::map<std::string, std::string> formulaOf;
  for (const jsnode& n : list.entries)
    if (!n.formula.empty()) formulaOf[n.name] = n.formula;
  // name -> (example values, example result), in GBK.
  std::map<std::string, std::pair<std::string, std::string>> examples;
  auto rows = text::ParseCsv(files::ReadFile(fs::path(CALVEX_SAMPLE_DIR) / "formulas.csv"));
  for (const auto& r : rows)
    if (r.size() >= 6 && !r[2].empty()) examples[G(r[1])] = {G(r[4]), G(r[5])};

  int blocks = 0, checkedAgainstExamples = 0, custom = 0;
  for (const HistoryRecord& r : h.records) {
    SCOPED_TRACE(text::GbkToUtf8(r.name));
    if (r.name == G("用户现场输入表达式")) {
      ++custom;
    } else {
      ASSERT_TRUE(formulaOf.count(r.name));
      EXPECT_EQ(r.formula, formulaOf[r.name].substr(0, 60));
    }
    const std::string detail = files::ReadFile(Gontra("\\temp\\detail" + std::to_string(r.number) + ".txt"));
    const std::vector<ReadBlock> read = ParseCalculationBlocks(detail);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.back().dateText, DateTimeText(r.date));  // the last save is the record's date
    for (const ReadBlock& b : read) {
      ++blocks;
      EXPECT_EQ(b.name, r.name);
      EXPECT_FALSE(b.bindings.empty());
      std::string values;
      for (const Binding& v : b.bindings) values += (values.empty() ? "" : ";") + v.name + "=" + v.value;
      auto ex = examples.find(r.name);
      if (ex != examples.end() && ex->second.first == values) {
        ++checkedAgainstExamples;
        // The example's result to the digits it gives.
        const auto [prefix, expected] = SplitResultPrefix(ex->second.second);
        const auto [shownPrefix, shown] = SplitResultPrefix(b.result);
        EXPECT_EQ(shownPrefix, prefix);
        EXPECT_NEAR(std::stod(shown), std::stod(expected), 1e-9 * std::fabs(std::stod(expected)) + 1e-12);
      }
    }
  }
  EXPECT_GE(blocks, 11);
  EXPECT_GE(checkedAgainstExamples, 7);
  EXPECT_EQ(custom, 1);
  // The date record file holds every block again.
  EXPECT_EQ(ParseCalculationBlocks(files::ReadFile(Gontra("\\temp\\daterecord.txt"))).size(),
            static_cast<std::size_t>(blocks));
}

// The user's own formulas of the sample stand under the custom root, just
// before the combination root, each with a picture the tree can show; a
// picture other than the default one is kept as a bitmap in the data
// folder with its compressed copy beside it.
TEST_F(SampleLibrary, CustomFormulas) {
  const auto& e = list.entries;
  const FormulaTree tree = BuildFormulaTree(e);
  ASSERT_GE(tree.customRoot, 0);
  const std::vector<int>& custom = tree.nodes[tree.customRoot].children;
  ASSERT_GE(custom.size(), 3u);
  EXPECT_EQ(custom.back() + 1, tree.combinationRoot);
  int ownPictures = 0;
  for (int i : custom) {
    const jsnode& n = e[i];
    EXPECT_EQ(n.number, "97.01.00.00");
    EXPECT_NO_THROW(ListNames(Tokenize(SplitResultPrefix(n.formula).second))) << text::GbkToUtf8(n.name);
    ASSERT_TRUE(n.file.ends_with(".bmp")) << text::GbkToUtf8(n.name);
    const std::string picture = text::GbkToUtf8(n.file);
    EXPECT_GT(LoadWhPicture(Gontra("\\data\\" + picture + ".wh")).width(), 100);
    if (n.file == "Bigsky.bmp") continue;
    ++ownPictures;
    EXPECT_EQ(calvex::ReadWhFile(Gontra("\\data\\" + picture + ".wh")), files::ReadFile(Gontra("\\data\\" + picture)));
  }
  EXPECT_GE(ownPictures, 2);
}

}  // namespace
