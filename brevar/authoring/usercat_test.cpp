// The reader's own catalogue through the session, without windows: ids,
// the fields a grid gives, the data source dialog's "确定" rule, classes
// and data nodes added (from a page and from each spreadsheet format) and
// shown at once, the cancelled dialog, failures that write nothing, the
// deletion of a class with its whole subtree, and everything outside the
// user catalogue left byte for byte as it was.
#include "brevar/authoring/usercat.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "brevar/testsupport/browser_fixtures.h"
#include "platform/sheet/testing/sheet_writers.h"
#include "platform/text/text.h"

using namespace brevar;
using namespace brevar::authoring;
using namespace brevar::testing;
using text::G;

namespace {

// The started fixture handbook with the user catalogue's folders, a page
// and a picture to choose, and an index row of another book whose CID is
// also a user class's.
struct Authoring {
  HandbookFolder f;
  BrowserSession s;
  UserCatalogue u{s};
  TempFolder outside{"usercat_src"};
  Authoring() {
    BuildStartUpFolder(f);
    f.Index({{"13", "1", "另一本书的同号行", "1", "", "", "", std::nullopt, "1"}});
    for (const char* sub : {"img", "txt", "dat"}) fs::create_directories(f.app() / "UserData" / sub);
    s.TableEngine().SetSyncWrites(false);
    const StartUpResult r = s.StartUp(f.app());
    EXPECT_FALSE(r.error) << *r.error;
    Put(outside / "page.mht", "MIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n<html>螺纹</html>\r\n");
    Put(outside / "pic.bmp", SolidBmp({0, 0, 255}, 4, 4));
  }
  static void Put(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  int Node(const char* name) {
    const int id = FindNode(s.nodes(), name);
    EXPECT_GE(id, 0) << name;
    return id;
  }
  // Applies an outcome to the tree as the main window does.
  int Apply(const Outcome& o) {
    for (int id : o.removed) s.nodes().Remove(id);
    return o.added ? s.nodes().Add(o.added->parent, o.added->rec) : -1;
  }
  DataSource Page(const char* name, bool withPicture) {
    DataSource d;
    d.confirmed = true;
    d.webPage = true;
    d.nodeName = G(name);
    d.pageFile = outside / "page.mht";
    if (withPicture) d.pictureFile = outside / "pic.bmp";
    d.note = G("自己的附注");
    return d;
  }
  DataSource Table(const char* name, sheet::Rows grid) {
    DataSource d;
    d.confirmed = true;
    d.nodeName = G(name);
    d.grid = std::move(grid);
    return d;
  }
  // Every file of the application folder with its bytes, except the
  // user catalogue's tables and folder.
  std::map<std::string, std::string> Outside() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(f.app())) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), f.app()).generic_string();
      if (rel.starts_with("UserData/") || rel == "database/vt88.db" || rel == "database/vt.db") continue;
      std::ifstream in(e.path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
  }
  std::vector<std::string> UserFiles(const char* sub) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(f.app() / "UserData" / sub)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

catalog::TreeRow Row(const char* cid, const char* frame = "") { return {"0", cid, "x", frame}; }

}  // namespace

TEST(UserCatalogueIds, ClassAndDataIds) {
  struct Case {
    const char* what;
    std::vector<catalog::TreeRow> rows;
    const char* cls;
    const char* data;
  };
  std::vector<catalog::TreeRow> upTo99;
  for (int i = 10; i <= 99; ++i) upTo99.push_back(Row(std::to_string(i).c_str()));
  const Case cases[] = {
      {"none yet", {}, "10", "9910000000"},
      {"one of each", {Row("10"), Row("9910000000", "3")}, "11", "9910000001"},
      {"classes up to 99: the next is 100", upTo99, "100", "9910000000"},
      {"numbers, not text order: 100 after 99", {Row("99"), Row("100")}, "101", "9910000000"},
      {"a class id like 992 is no data id", {Row("992")}, "993", "9910000000"},
      {"an id in use is skipped", {Row("15"), Row("16", "4")}, "17", "9910000000"},
      {"old data ids below 9910000000 count as well", {Row("9900000001", "3")}, "10", "9910000000"},
      {"the largest data id, not the last", {Row("9910000007", "3"), Row("9910000002", "4")}, "10", "9910000008"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextClassId(c.rows), c.cls) << c.what;
    EXPECT_EQ(NextDataId(c.rows), c.data) << c.what;
  }
  EXPECT_THROW(NextDataId({Row("9999999999", "3")}), paradox::Error);
}

TEST(UserCatalogueGrid, FieldsByRunningMaximum) {
  using F = paradox::FieldType;
  struct Case {
    const char* what;
    sheet::Rows grid;
    std::vector<std::pair<std::string, int>> fields;
  };
  const std::string twelve = G("六角头螺栓六");  // 12 bytes
  const Case cases[] = {
      {"titles 名称, d, L with data of 12, 3 and 5 bytes: all 12",
       {{G("名称"), "d", "L"}, {twelve, "M10", "40"}, {"a", " 1 ", "100.5"}},
       {{G("名称"), 12}, {"d", 12}, {"L", 12}}},
      {"the maximum runs from the left only",
       {{"a", "b", "c"}, {"1", "12345", "1"}},
       {{"a", 1}, {"b", 5}, {"c", 5}}},
      {"a first column of empty cells gets width 1", {{"a", "b"}, {"  ", "xy"}}, {{"a", 1}, {"b", 2}}},
      {"repeated titles (ignoring case) are numbered", {{"d", "D", "d"}, {"1", "2", "3"}},
       {{"d", 1}, {"D_2", 1}, {"d_3", 1}}},
      {"a title over 25 bytes is cut at a whole character",
       {{G("公称直径与螺距系列及其允许偏差")}, {"1"}},
       {{G("公称直径与螺距系列及其允"), 1}}},
      {"titles are kept untrimmed", {{" d "}, {"1"}}, {{" d ", 1}}},
  };
  for (const Case& c : cases) {
    const std::vector<paradox::FieldDef> defs = GridFields(c.grid);
    ASSERT_EQ(defs.size(), c.fields.size()) << c.what;
    for (std::size_t i = 0; i < defs.size(); ++i) {
      EXPECT_EQ(defs[i].name, c.fields[i].first) << c.what << " " << i;
      EXPECT_EQ(defs[i].size, c.fields[i].second) << c.what << " " << i;
      EXPECT_EQ(defs[i].type, F::Alpha);
    }
  }
  try {
    GridFields({{"a", "b"}, {"1", std::string(256, 'x')}});
    ADD_FAILURE() << "a 256-byte text was taken";
  } catch (const TooWide& w) {
    EXPECT_EQ(w.row, 2);
    EXPECT_EQ(w.column, 2);
    EXPECT_EQ(w.bytes, 256u);
  }
}

TEST(UserCatalogueDialog, ConfirmRule) {
  struct Case {
    const char* name;
    bool table;
    const char* workbook;
    bool page;
    const char* pageFile;
    std::optional<std::string> say;
  };
  const Case cases[] = {
      {"  ", true, "a.xlsx", false, "", NameMissing()},
      {"n", true, "a.xlsx", false, "", std::nullopt},
      {"n", false, "", true, "p.mht", std::nullopt},
      // Only the visible panel counts: a page chosen earlier does not help
      // the table kind.
      {"n", true, "  ", false, "p.mht", LinkMissing()},
      {"n", false, "a.xlsx", true, "", LinkMissing()},
      {"n", false, "a.xlsx", false, "p.mht", LinkMissing()},  // no kind chosen
  };
  for (const Case& c : cases) {
    const std::optional<Say> say = ConfirmDataSource(c.name, c.table, c.workbook, c.page, c.pageFile);
    EXPECT_EQ(say.has_value(), c.say.has_value()) << c.name << c.workbook << c.pageFile;
    if (say && c.say) {
      EXPECT_TRUE(say->warning);
      EXPECT_EQ(say->text, *c.say);
    }
  }
}

TEST(UserCatalogueCommands, ClassesUnderRootAndClass) {
  Authoring a;
  const int root = a.Node("用户自定义数据");
  EXPECT_TRUE(a.u.BeginAddClass(root).ask);
  // Refused on a data node with a warning, silently on a book's node.
  const Begin onData = a.u.BeginAddClass(a.Node("我的数据"));
  EXPECT_FALSE(onData.ask);
  ASSERT_TRUE(onData.say);
  EXPECT_EQ(onData.say->text, ClassUnderData());
  const Begin onBook = a.u.BeginAddClass(a.Node("结构钢"));
  EXPECT_FALSE(onBook.ask);
  EXPECT_FALSE(onBook.say);
  EXPECT_EQ(a.u.BeginAddData(a.Node("我的数据")).say->text, DataNodeUnderData());

  // Cancelled or blank: nothing written.
  EXPECT_EQ(a.u.AddClass(root, false, G("标准件")).say->text, ClassCancelled());
  EXPECT_EQ(a.u.AddClass(root, true, G("   ")).say->text, ClassCancelled());
  EXPECT_EQ(a.f.RecordCount("vt88.db"), 2);

  const Outcome first = a.u.AddClass(root, true, G(" 标准件"));
  EXPECT_EQ(first.say, (Say{false, ClassCreated()}));
  const int std_ = a.Apply(first);
  const Outcome second = a.u.AddClass(std_, true, G("螺栓"));
  a.Apply(second);
  EXPECT_EQ(a.f.Column("vt88.db", "CID"), "13;9900000001;14;15;");
  EXPECT_EQ(a.f.Column("vt88.db", "ParentID"), "0;13;0;14;");
  EXPECT_EQ(a.f.Column("vt88.db", "CName"), "我的分类;我的数据; 标准件;螺栓;");
  EXPECT_EQ(a.f.RecordCount("vt.db"), 1) << "classes are not in the index";
  EXPECT_EQ(TreeShape(a.s.nodes(), root), "我的分类(我的数据)  标准件(螺栓)");

  // The next start shows them in the tree's order.
  BrowserSession again;
  again.StartUp(a.f.app());
  EXPECT_EQ(TreeShape(again.nodes(), FindNode(again.nodes(), "用户自定义数据")), "我的分类(我的数据)  标准件(螺栓)");
}

TEST(UserCatalogueCommands, PageNodeAddedAndShownAtOnce) {
  Authoring a;
  const auto before = a.Outside();
  const int cls = a.Node("我的分类");
  ASSERT_TRUE(a.u.BeginAddData(cls).ask);
  const Outcome o = a.u.AddData(cls, a.Page("D:\\资料\\螺纹.mht", true));
  EXPECT_EQ(o.say, (Say{false, DataAdded()}));
  const int node = a.Apply(o);
  ASSERT_GE(node, 0);
  EXPECT_EQ(a.s.nodes().Rec(node).CID, "9910000000");
  EXPECT_EQ(a.s.nodes().Rec(node).CName, G("螺纹.mht"));
  EXPECT_EQ(a.UserFiles("img"), std::vector<std::string>{"9910000000.bmp"});
  EXPECT_EQ(a.UserFiles("txt"), std::vector<std::string>{"9910000000.mht"});
  for (const char* table : {"vt88.db", "vt.db"}) {
    SCOPED_TRACE(table);
    const std::string last = std::string(table) == "vt.db" ? "" : "9900000001;";
    EXPECT_NE(a.f.Column(table, "CID").find("9910000000;"), std::string::npos);
    EXPECT_NE(a.f.Column(table, "Cframe").find("4;"), std::string::npos);
    EXPECT_NE(a.f.Column(table, "Cimage").find("9910000000;"), std::string::npos);
    EXPECT_NE(a.f.Column(table, "CMemo").find("自己的附注;"), std::string::npos);
  }
  EXPECT_EQ(a.f.Column("vt88.db", "ParentID"), "0;13;13;");

  // Shown through the topic display at once: the page and picture copies.
  const Shown shown = Show(a.s, a.s.ChooseTreeNode(node));
  EXPECT_EQ(shown.content, Content::WebPage);
  ASSERT_TRUE(shown.page);
  EXPECT_TRUE(fs::equivalent(*shown.page, a.f.app() / "UserData" / "txt" / "9910000000.mht"));
  ASSERT_TRUE(shown.attachedPicture);
  EXPECT_TRUE(fs::equivalent(*shown.attachedPicture, a.f.app() / "UserData" / "img" / "9910000000.bmp"));
  // History.DB records the visit; everything else outside the user
  // catalogue is as it was.
  auto after = a.Outside();
  after.erase("database/History.DB");
  auto b = before;
  b.erase("database/History.DB");
  EXPECT_EQ(after, b);
}

TEST(UserCatalogueCommands, TableNodeFromEverySpreadsheetFormat) {
  Authoring a;
  using namespace sheet::testing;
  std::vector<SheetSpec> book(1);
  book[0].name = "螺栓";
  book[0].rows = {{T("规格"), T("d"), T("L")}, {T("六角头螺栓"), N(10), N(40)}, {T("M12"), N(12), N(55.5)}};
  WriteXlsx(a.outside / "b.xlsx", book, 0);
  WriteOds(a.outside / "b.ods", book, 0);
  Authoring::Put(a.outside / "b.csv", "规格,d,L\r\n六角头螺栓,10,40\r\nM12,12,55.5\r\n");
  Authoring::Put(a.outside / "g.csv", text::G("规格,d,L\r\n六角头螺栓,10,40\r\nM12,12,55.5\r\n"));
  const auto before = a.Outside();
  const int root = a.Node("用户自定义数据");
  int n = 0;
  for (const char* file : {"b.xlsx", "b.ods", "b.csv", "g.csv"}) {
    SCOPED_TRACE(file);
    const Workbook w = LoadWorkbook(a.outside / file);
    ASSERT_TRUE(w.grid);
    const int node = a.Apply(a.u.AddData(root, a.Table(file, *w.grid)));
    ASSERT_GE(node, 0);
    const std::string id = "991000000" + std::to_string(n++);
    EXPECT_EQ(a.s.nodes().Rec(node).CID, id);
    const Shown shown = Show(a.s, a.s.ChooseTreeNode(node));
    EXPECT_EQ(shown.content, Content::DataTable);
    ASSERT_TRUE(shown.table.replaced);
    dataset::MemoryTable* t = a.s.CDTable();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->fieldCount(), 3);
    EXPECT_EQ(t->fields()[0].name, G("规格"));
    EXPECT_EQ(t->fields()[2].name, "L");
    EXPECT_EQ(t->fields()[2].size, 10) << "running maximum: 六角头螺栓 is 10 bytes";
    ASSERT_EQ(t->rowCount(), 2);
    EXPECT_EQ(dataset::ValueText(t->at(0, 0)), G("六角头螺栓"));
    EXPECT_EQ(dataset::ValueText(t->at(1, 2)), "55.5");
    EXPECT_EQ(dataset::ValueText(t->at(0, 1)), "10");
  }
  EXPECT_EQ(a.UserFiles("dat"), (std::vector<std::string>{"9910000000.db", "9910000001.db", "9910000002.db",
                                                           "9910000003.db"}));
  auto after = a.Outside();
  after.erase("database/History.DB");
  auto b = before;
  b.erase("database/History.DB");
  EXPECT_EQ(after, b);
}

TEST(UserCatalogueCommands, FailuresWriteNothing) {
  Authoring a;
  const int cls = a.Node("我的分类");
  const auto outside = a.Outside();
  const std::string vt88 = a.f.Bytes("vt88.db"), vt = a.f.Bytes("vt.db");
  auto nothingWritten = [&](const char* what) {
    EXPECT_EQ(a.f.Bytes("vt88.db"), vt88) << what;
    EXPECT_EQ(a.f.Bytes("vt.db"), vt) << what;
    EXPECT_TRUE(a.UserFiles("img").empty()) << what;
    EXPECT_TRUE(a.UserFiles("txt").empty()) << what;
    EXPECT_TRUE(a.UserFiles("dat").empty()) << what;
    EXPECT_EQ(a.Outside(), outside) << what;
  };

  // "取消" after a picture was chosen: no copy, no rows.
  DataSource cancelled = a.Page("p.mht", true);
  cancelled.confirmed = false;
  Outcome o = a.u.AddData(cls, cancelled);
  EXPECT_EQ(o.say, (Say{true, DataCancelled()}));
  EXPECT_FALSE(o.added);
  nothingWritten("cancelled");

  // A page that is gone after the picture was copied: the picture copy goes.
  DataSource gone = a.Page("p.mht", true);
  gone.pageFile = a.outside / "gone.mht";
  o = a.u.AddData(cls, gone);
  ASSERT_TRUE(o.say);
  EXPECT_TRUE(o.say->warning);
  EXPECT_NE(o.say->text.find(G("源文件不存在")), std::string::npos);
  EXPECT_FALSE(o.added);
  nothingWritten("missing page");

  // A missing UserData folder.
  fs::remove_all(a.f.app() / "UserData" / "txt");
  o = a.u.AddData(cls, a.Page("p.mht", true));
  EXPECT_NE(o.say->text.find(G("文件夹不存在")), std::string::npos);
  fs::create_directories(a.f.app() / "UserData" / "txt");
  nothingWritten("missing folder");

  // A text longer than a field can hold.
  o = a.u.AddData(cls, a.Table("t", {{"a"}, {std::string(300, 'x')}}));
  EXPECT_NE(o.say->text.find(G("255 字节")), std::string::npos);
  nothingWritten("too wide");

  // The catalogue cannot take the row after the index took it: the index
  // row, the table and the picture are taken back.
  a.u.AfterStep = [](std::string_view step) {
    if (step == "vt") throw paradox::Error("disk full");
  };
  DataSource table = a.Table("t", {{"a"}, {"1"}});
  table.pictureFile = a.outside / "pic.bmp";
  o = a.u.AddData(cls, table);
  a.u.AfterStep = nullptr;
  EXPECT_FALSE(o.added);
  ASSERT_TRUE(o.say);
  EXPECT_TRUE(o.say->warning);
  EXPECT_NE(o.say->text.find("disk full"), std::string::npos);
  EXPECT_EQ(a.f.Column("vt88.db", "CID"), "13;9900000001;");
  EXPECT_EQ(a.f.Column("vt.db", "CID"), "13;");
  EXPECT_TRUE(a.UserFiles("dat").empty());
  EXPECT_TRUE(a.UserFiles("img").empty());
  // Without an index table nothing is written either.
  fs::rename(a.f.db() / "vt.db", a.f.db() / "vt.keep");
  o = a.u.AddData(cls, a.Page("p.mht", true));
  fs::rename(a.f.db() / "vt.keep", a.f.db() / "vt.db");
  EXPECT_FALSE(o.added);
  EXPECT_EQ(a.f.Column("vt88.db", "CID"), "13;9900000001;");
  EXPECT_TRUE(a.UserFiles("img").empty());

  // Names from the dialog never lead out of UserData: only the file-name
  // part names the node, and the files are named by the id.
  o = a.u.AddData(cls, a.Page("..\\..\\database\\vtree", true));
  ASSERT_TRUE(o.added);
  EXPECT_EQ(o.added->rec.CName, "vtree");
  EXPECT_EQ(a.Outside(), outside);
}

TEST(UserCatalogueCommands, DeletingAClassDeletesItsWholeSubtree) {
  Authoring a;
  const int root = a.Node("用户自定义数据");
  const int top = a.Apply(a.u.AddClass(root, true, G("标准件")));
  const int mid = a.Apply(a.u.AddClass(top, true, G("螺栓")));
  a.Apply(a.u.AddData(mid, a.Page("grandchild.mht", false)));
  a.Apply(a.u.AddData(top, a.Page("child.mht", false)));
  EXPECT_EQ(a.f.Column("vt88.db", "CID"), "13;9900000001;14;15;9910000000;9910000001;");
  const auto outside = a.Outside();

  // Not on a book's node.
  EXPECT_TRUE(a.u.DeleteClass(a.Node("结构钢")).removed.empty());
  EXPECT_EQ(a.f.RecordCount("vt88.db"), 6);

  const Outcome o = a.u.DeleteClass(top);
  EXPECT_FALSE(o.say);
  a.Apply(o);
  EXPECT_EQ(a.f.Column("vt88.db", "CID"), "13;9900000001;");
  // The other book's index row with the CID of a user class stays.
  EXPECT_EQ(a.f.Column("vt.db", "CID"), "13;");
  EXPECT_EQ(TreeShape(a.s.nodes(), root), "我的分类(我的数据)");
  BrowserSession again;
  again.StartUp(a.f.app());
  EXPECT_EQ(TreeShape(again.nodes(), FindNode(again.nodes(), "用户自定义数据")), "我的分类(我的数据)");

  // A data node alone.
  const Outcome d = a.u.DeleteData(a.Node("我的数据"));
  a.Apply(d);
  EXPECT_EQ(a.f.Column("vt88.db", "CID"), "13;");
  EXPECT_EQ(a.Outside(), outside);
}

// A writer killed after each step of an addition and of a deletion: the
// next start finds the catalogue as it was before the command or as the
// command left it, the index in step with vt88.
TEST(UserCatalogueCommands, KilledWriterLeavesOldOrNewCatalogue) {
  struct Case {
    const char* command;
    const char* step;
    bool added;  // whether the new state is expected
  };
  const Case cases[] = {{"add", "files", false}, {"add", "vt", false}, {"add", "vt88", true},
                        {"delete", "vt88", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " killed after " + c.step);
    Authoring a;
    if (std::string(c.command) == "delete") {
      // A node to delete, added beforehand.
      a.Apply(a.u.AddData(a.Node("我的分类"), a.Page("old.mht", false)));
    }
    const std::string vt88Before = a.f.Column("vt88.db", "CID");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      a.u.AfterStep = [&](std::string_view step) {
        if (step == c.step) _exit(0);
      };
      if (std::string(c.command) == "add") a.u.AddData(a.Node("我的分类"), a.Page("new.mht", true));
      else a.u.DeleteClass(a.Node("我的分类"));
      _exit(1);  // the step was never reached
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    BrowserSession next;
    next.StartUp(a.f.app());
    UserCatalogue u(next);
    u.Recover();
    const std::string vt88 = a.f.Column("vt88.db", "CID"), vt = a.f.Column("vt.db", "CID");
    if (std::string(c.command) == "add") {
      EXPECT_EQ(vt88, c.added ? vt88Before + "9910000000;" : vt88Before);
      EXPECT_EQ(vt, c.added ? "13;9910000000;" : "13;");
    } else {
      EXPECT_EQ(vt88, "");
      EXPECT_EQ(vt, "13;");
    }
    EXPECT_TRUE(a.UserFiles("txt").empty() || a.UserFiles("txt").back().ends_with(".mht"));
  }
}
