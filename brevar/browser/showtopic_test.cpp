// Topic display on a fixture application folder whose content packages are
// written by the package writer: the lower panel, every display kind's
// controls and flags, the data grid with its record picture, widths and
// titles, the user catalogue's folders, tmp\ clean-up, program starts, and
// the navigator after an error. Also the display rules without windows.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <filesystem>

#include "files/files.h"
#include "mainform.h"
#include "paradox/test_util.h"
#include "store/package_writer.h"
#include "tables.h"
#include "text/qtext.h"
#include "topic.h"
#include "ui/ui.h"

namespace fs = std::filesystem;
using text::G;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

std::string ImageBytes(QColor c, int w, int h, const char* format) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buf, format));
  return bytes.toStdString();
}

std::string Scrambled(std::string bytes) {
  store::ScrambleBytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  return bytes;
}

std::string ReadAll(const fs::path& p) { return files::ReadFile(p); }

// Writes a Paradox table into folder and returns the bytes of its .db and
// .mb files (the .mb empty when it has none).
std::pair<std::string, std::string> MakeTable(const fs::path& folder, const std::string& name,
                                              const std::vector<paradox::FieldDef>& defs,
                                              const std::vector<std::vector<paradox::Value>>& rows) {
  fs::create_directories(folder);
  paradox::Table::Create(paradox::testing::FixtureEngine(), folder, name, defs);
  paradox::Table t(paradox::testing::FixtureEngine());
  t.Open(folder, name);
  for (const auto& r : rows) {
    t.Append();
    for (size_t i = 0; i < r.size(); ++i) {
      if (r[i].kind() == paradox::Value::Kind::Bytes) t.Fields(int(i)).SetBytes(r[i].AsBytes());
      else t.Fields(int(i)).SetValue(r[i]);
    }
    t.Post();
  }
  t.Close();
  const fs::path mb = folder / (name + ".mb");
  return {ReadAll(folder / (name + ".db")), fs::exists(mb) ? ReadAll(mb) : std::string()};
}

void Pack(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
          store::PackMethod method = store::PackMethod::Ec2) {
  store::PackageWriter w(path);
  for (const auto& [name, data] : entries) w.Add(name, data, 0x5A210000u, method);
  w.Finish();
}

// A saved page with one picture part named by a Windows location.
std::string SavedPage() {
  const QByteArray png = QByteArray::fromStdString(ImageBytes(Qt::red, 40, 20, "PNG")).toBase64();
  return "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/related; boundary=\"----=_P\"; type=\"text/html\"\r\n\r\n"
         "------=_P\r\nContent-Type: text/html; charset=\"gbk\"\r\n"
         "Content-Location: file:///C:/Book/page.htm\r\n\r\n"
         "<html><body><img src=\"pic.png\"></body></html>\r\n\r\n"
         "------=_P\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Location: file:///C:/Book/pic.png\r\n\r\n" +
         png.toStdString() + "\r\n\r\n------=_P--\r\n";
}

// An application folder with one book (key "7") whose packages hold a
// picture, an attached picture, an undecodable picture, two data tables
// (one with a picture column and a memo), a damaged table, title files and
// a page; the user catalogue's folders with a table and a picture.
struct Fixture {
  fs::path app, db, tmp;
  explicit Fixture() {
    static int n = 0;
    app = fs::temp_directory_path() / ("brevar_topic_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::remove_all(app);
    db = app / "database";
    tmp = app / "tmp";
    fs::create_directories(db);
    fs::create_directories(app / "Cover");
    fs::create_directories(app / "bkdata");
    paradox::Table::Create(paradox::testing::FixtureEngine(), db, "vtree.DB", catalog::CatalogueFields(false, false));
    paradox::Table::Create(paradox::testing::FixtureEngine(), db, "History.DB", catalog::HistoryFields());
    paradox::Table::Create(paradox::testing::FixtureEngine(), db, "ibook.db", catalog::HistoryFields());
    paradox::Table::Create(paradox::testing::FixtureEngine(), db, "vt.db", catalog::CatalogueFields(true, true));
    files::WriteFileAtomic(app / "Cover" / "C00.bmp", ImageBytes(Qt::blue, 8, 8, "BMP"));

    const fs::path work = app / "work";
    using F = paradox::FieldType;
    const std::string bmp = ImageBytes(Qt::green, 30, 20, "BMP");
    auto [plainDb, plainMb] = MakeTable(
        work, "plain",
        {{G("规格"), F::Alpha, 4}, {G("尺寸|长度"), F::Number, 0}, {"note", F::Alpha, 80}, {"k", F::Alpha, 3}},
        {{G("M6"), 1.5, "a", "x"}, {G("M8"), 2.0, "b", "y"}});
    auto [picDb, picMb] = MakeTable(
        work, "withpic",
        {{G("型号"), F::Alpha, 10}, {G("简图"), F::Graphic, 10}, {G("说明"), F::Memo, 20}},
        {{G("6204"), paradox::Value::Bytes(bmp), G("深沟球轴承")}, {G("6205"), nullptr, G("较长的说明文字")}});
    Pack(app / "bkdata" / "dd7.dat",
         {{"plain.db", Scrambled(plainDb)},
          {"withpic.db", Scrambled(picDb)},
          {"withpic.mb", Scrambled(picMb)},
          {"long.db", Scrambled(plainDb)},
          {"bad.db", Scrambled("this is not a Paradox table")}},
         store::PackMethod::Ecs);
    Pack(app / "bkdata" / "hh7.dat",
         {{"plain.txt", G("规格|代号\r\n尺寸|长度\r\n")}, {"long.txt", "a\r\nb\r\nc\r\nd\r\ne\r\n"}});
    Pack(app / "bkdata" / "ii7.dat",
         {{"pic.jpg", Scrambled(ImageBytes(Qt::red, 50, 40, "JPG"))},
          {"att.bmp", Scrambled(ImageBytes(Qt::yellow, 12, 10, "BMP"))},
          {"wide.bmp", Scrambled(ImageBytes(Qt::yellow, 1600, 10, "BMP"))},
          {"broken.jpg", Scrambled("no picture here")}});
    Pack(app / "bkdata" / "mm7.dat", {{"page.mht", SavedPage()}});
    Pack(app / "bkdata" / "hh88.dat", {});
    MakeTable(app / "UserData" / "dat", "mine", {{G("名称"), F::Alpha, 8}}, {{G("甲")}, {G("乙")}, {G("丙")}});
    fs::create_directories(app / "UserData" / "img");
    files::WriteFileAtomic(app / "UserData" / "img" / "u.bmp", ImageBytes(Qt::cyan, 9, 9, "BMP"));
    fs::create_directories(app / "UserData" / "txt");
    fs::remove_all(work);
    files::SetAppFolder(app);
  }
  ~Fixture() { fs::remove_all(app); }
  int TmpFiles() const {
    int n = 0;
    if (fs::exists(tmp))
      for (const auto& e : fs::directory_iterator(tmp)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
};

// Shows a topic of the fixture's book with a note and a picture name.
void Show(TfrmMain& w, int kind, const std::string& key, const std::string& table,
          const std::string& picture = "", const char* note = "") {
  w.DBMemo1->setPlainText(U(note));
  w.topic.TopicKey = key;
  w.topic.TopicTable = table;
  w.topic.TopicPicture = picture;
  w.ShowTopic(kind);
}

struct Window {
  Fixture f;
  TfrmMain w;
  Window() {
    w.resize(1022, 740);
    w.show();
    EXPECT_TRUE(w.startupComplete());
  }
};

}  // namespace

TEST(TopicRules, NamesOfEntriesAndFiles) {
  struct Case {
    std::string in, attached, page, entry;
  } cases[] = {
      {"abc", "abc", "abc", "abc.jpg"},
      {"abc.jpg", "abc", "abc.jpg", "abc.jpg"},
      {"abc.bmp", "abc", "abc.bmp", "abc.bmp.jpg"},
      {"lwsy.htm", "lwsy.htm", "lwsy", "lwsy.htm.jpg"},
      {"lwsy.html", "lwsy.html", "lwsy.", "lwsy.html.jpg"},  // the last four characters go
      {"zc.mht", "zc.mht", "zc", "zc.mht.jpg"},
      {".jpg", "", ".jpg", ".jpg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(topic::AttachedPictureBase(c.in), c.attached) << c.in;
    EXPECT_EQ(topic::PageName(c.in), c.page) << c.in;
    EXPECT_EQ(topic::PictureEntryName(c.in), c.entry) << c.in;
  }
  EXPECT_EQ(topic::UnscrambledPictureName("tmp/x.jpg"), "ft.jpg");
  EXPECT_EQ(topic::UnscrambledPictureName("tmp/x.bmp"), "ft.bmp");
  EXPECT_EQ(topic::UnscrambledPictureName("tmp/jpgs.bmp"), "ft.jpg");  // the path is tested, as stored
}

TEST(TopicRules, LowerPanelAndBlankNotes) {
  struct Case {
    bool picture, note;
    topic::LowerPanel want;
  } cases[] = {
      {false, false, {false, false, false, false}},
      {false, true, {true, true, false, false}},
      {true, false, {true, false, true, false}},
      {true, true, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    const topic::LowerPanel l = topic::LowerPanelLayout(c.picture, c.note);
    EXPECT_EQ(l.panelShown, c.want.panelShown);
    EXPECT_EQ(l.noteShown, c.want.noteShown);
    EXPECT_EQ(l.pictureShown, c.want.pictureShown);
    EXPECT_EQ(l.split, c.want.split);
  }
  EXPECT_TRUE(topic::BlankText(" \r\n\t "));
  EXPECT_FALSE(topic::BlankText(G(" 注 ")));
}

TEST(TopicRules, TitleLinesAndColumnWidths) {
  using V = std::vector<std::string>;
  EXPECT_EQ(topic::SplitLines("a\r\nb\nc\rd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(topic::SplitLines("a\r\n\r\nb\r\n"), (V{"a", "", "b"}));
  EXPECT_EQ(topic::SplitLines(""), V{});

  dataset::MemoryTable t({{"abcdef", dataset::FieldType::String, 4},      // name longer: 6 + 2
                          {"x|abcdef", dataset::FieldType::String, 4},    // last title part counts
                          {"w", dataset::FieldType::String, 80},          // cut to 60
                          {"n", dataset::FieldType::String, 3},           // raised to 6
                          {G("长度"), dataset::FieldType::String, 4}});   // 4 bytes: 4 + 2
  EXPECT_EQ(topic::ColumnWidths(t), (std::vector<int>{8, 8, 60, 6, 6}));
}

TEST(TopicRules, ProgramsOfProgramKinds) {
  const fs::path app = fs::temp_directory_path() / "brevar_programs_app";
  catalog::TopicState s;
  s.TopicTable = "lsjs";
  s.TopicProgramPath = "design";
  struct Case {
    int kind;
    const char* program;
    fs::path folder;
    bool report;
  } cases[] = {
      {8, "lsjs.exe", app, false},
      {89, "lsjs.exe", app / "design", true},
      {97, "calvex.exe", app / "Gontra", false},
      {98, "lexdor", app / U("字典").toStdString(), false},
  };
  for (const Case& c : cases) {
    const auto p = topic::ProgramFor(c.kind, s, app, false);
    ASSERT_TRUE(p) << c.kind;
    EXPECT_EQ(p->program, fs::path(c.program)) << c.kind;
    EXPECT_EQ(p->workingFolder, c.folder) << c.kind;
    EXPECT_EQ(p->reportFailure, c.report) << c.kind;
    EXPECT_TRUE(topic::IsProgramKind(c.kind, false));
  }
  EXPECT_FALSE(topic::ProgramFor(95, s, app, false));
  EXPECT_FALSE(topic::IsProgramKind(95, false));
  EXPECT_EQ(topic::ProgramFor(95, s, app, true)->program, fs::path("dorvix.exe"));
  EXPECT_FALSE(topic::ProgramFor(1, s, app, false));
  // A program name with path parts is not started.
  s.TopicTable = "..\\evil";
  EXPECT_TRUE(topic::ProgramFor(8, s, app, false)->program.empty());
}

TEST(TopicDisplay, LowerPanelFollowsNoteAndPicture) {
  Window x;
  TfrmMain& w = x.w;
  Show(w, 1, "7", "", "", "");
  EXPECT_TRUE(w.Pan_M->isHidden());
  Show(w, 1, "7", "", "", "  说明  ");
  EXPECT_FALSE(w.Pan_M->isHidden());
  EXPECT_FALSE(w.Pan_fz->isHidden());
  EXPECT_TRUE(w.Pan_pic->isHidden());
  EXPECT_TRUE(w.topic.TopicPicture.empty());

  Show(w, 1, "7", "", "att", "");
  EXPECT_FALSE(w.Pan_M->isHidden());
  EXPECT_TRUE(w.Pan_fz->isHidden());
  EXPECT_FALSE(w.Pan_pic->isHidden());
  EXPECT_EQ(w.PageControl1->tabText(0), U("附图"));
  EXPECT_EQ(w.PageControl1->tabText(1), QString());
  EXPECT_FALSE(w.Image1->isHidden());
  EXPECT_EQ(w.Image1->pixmap().size(), QSize(12, 10));
  EXPECT_EQ(x.f.TmpFiles(), 0);
  EXPECT_TRUE(w.topic.TopicPicture.empty());

  // Both: the note takes half the content panel's width, also beside a
  // picture wider than the window.
  for (const char* picture : {"att.bmp", "wide"}) {
    Show(w, 1, "7", "", picture, "说明");
    QTest::qWait(10);
    EXPECT_FALSE(w.Pan_fz->isHidden());
    EXPECT_FALSE(w.Pan_pic->isHidden());
    EXPECT_NEAR(w.Splitter3->sizes().first(), w.Pan_Dat->width() / 2, 2) << picture;
  }

  // An attached picture the package lacks, and one whose name climbs out.
  for (const char* name : {"missing", "..\\att"}) {
    Show(w, 1, "7", "", name, "");
    EXPECT_TRUE(w.Image1->isHidden()) << name;
    EXPECT_EQ(w.PageControl1->tabText(0), QString()) << name;
  }
  // The user catalogue's pictures come from UserData\img.
  Show(w, 1, "88", "", "u", "");
  EXPECT_EQ(w.Image1->pixmap().size(), QSize(9, 9));
  // The title bar keeps the previous topic's text for kind 1.
  w.topic.TopicTitle = G("新标题");
  Show(w, 1, "7", "", "", "");
  EXPECT_NE(w.itemtitle->text(), U("新标题"));
}

TEST(TopicDisplay, UndecodableAttachedPictureReportsAndReenablesNavigator) {
  Window x;
  TfrmMain& w = x.w;
  try {
    Show(w, 3, "7", "plain", "broken", "");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("ft.jpg"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(w.PageControl->isEnabled());
  EXPECT_FALSE(w.topic.DataTableShown);  // the rest of the display was skipped
}

TEST(TopicDisplay, DataTableWithRecordPicture) {
  Window x;
  TfrmMain& w = x.w;
  fs::create_directories(x.f.tmp / "keep");
  files::WriteFileAtomic(x.f.tmp / "keep" / "inner.txt", "x");
  w.topic.TopicTitle = G("深沟球轴承");
  Show(w, 3, "7", "withpic", "", "选用说明");
  QTest::qWait(10);
  EXPECT_TRUE(w.topic.DataTableShown);
  EXPECT_FALSE(w.topic.WebPageShown);
  EXPECT_FALSE(w.DBview->isHidden());
  EXPECT_FALSE(w.P_title->isHidden());
  EXPECT_EQ(w.itemtitle->text(), U("深沟球轴承"));
  ASSERT_TRUE(w.CDTable);
  EXPECT_EQ(w.CDTable->totalRows(), 2);
  EXPECT_EQ(w.CDTable->fieldCount(), 3);
  // The picture column leaves the grid and shows on "记录图".
  EXPECT_TRUE(w.DBview->isColumnHidden(1));
  EXPECT_FALSE(w.DBview->isColumnHidden(0));
  EXPECT_EQ(w.dbImageField(), 1);
  EXPECT_EQ(w.Pan_Dat->height(), 400);
  EXPECT_FALSE(w.Pan_M->isHidden());
  EXPECT_FALSE(w.Pan_fz->isHidden());
  EXPECT_FALSE(w.Pan_pic->isHidden());
  EXPECT_EQ(w.PageControl1->tabText(1), U("记录图"));
  EXPECT_EQ(w.PageControl1->currentIndex(), 1);
  EXPECT_NEAR(w.Splitter3->sizes().first(), w.Pan_Dat->width() / 2, 2);
  EXPECT_FALSE(w.DBImage1->isHidden());
  EXPECT_EQ(w.DBImage1->pixmap().size(), QSize(30, 20));
  // The memo shows its text; the second row has no picture.
  EXPECT_EQ(w.dstblView->data(w.dstblView->index(1, 2)).toString(), U("较长的说明文字"));
  w.DBview->setCurrentIndex(w.dstblView->index(1, 0));
  EXPECT_TRUE(w.DBImage1->pixmap().isNull());
  // Every plain file of tmp\ is gone, the sub-folder stays.
  EXPECT_EQ(x.f.TmpFiles(), 0);
  EXPECT_TRUE(fs::exists(x.f.tmp / "keep" / "inner.txt"));
  // A page change to the empty first page is undone.
  w.PageControl1->setCurrentIndex(0);
  EXPECT_EQ(w.PageControl1->currentIndex(), 1);

  // The next table without a picture column gives the grid its full height
  // and unbinds the record picture.
  Show(w, 3, "7", "plain", "", "");
  QTest::qWait(10);
  EXPECT_EQ(w.dbImageField(), -1);
  EXPECT_TRUE(w.Pan_M->isHidden());
  EXPECT_GT(w.Pan_Dat->height(), 400);
}

TEST(TopicDisplay, DataTableWidthsAndTitles) {
  Window x;
  TfrmMain& w = x.w;
  Show(w, 3, "7", "plain", "", "");
  ASSERT_TRUE(w.CDTable);
  EXPECT_EQ(w.CDTable->totalRows(), 2);
  // Fewer title lines than columns: the rest keep their field names.
  EXPECT_EQ(w.dstblView->title(0), U("规格|代号"));
  EXPECT_EQ(w.dstblView->title(1), U("尺寸|长度"));
  EXPECT_EQ(w.dstblView->title(2), U("note"));
  EXPECT_EQ(w.dstblView->title(3), U("k"));
  EXPECT_EQ(w.DBviewHeader->levels(), 2);
  const int cw = QFontMetrics(w.DBview->font()).averageCharWidth();
  EXPECT_EQ(w.DBview->columnWidth(0), 6 * cw + 6);   // 规格: 4 bytes, width 4 -> 6
  EXPECT_EQ(w.DBview->columnWidth(2), 60 * cw + 6);  // alpha 80 -> 60
  EXPECT_EQ(w.DBview->columnWidth(3), 6 * cw + 6);   // alpha 3 -> 6
  EXPECT_EQ(x.f.TmpFiles(), 0);

  // More lines than columns: titles up to the last column, then the display
  // ends silently and the file stays in tmp\.
  Show(w, 3, "7", "long", "", "");
  EXPECT_EQ(w.dstblView->title(0), U("a"));
  EXPECT_EQ(w.dstblView->title(3), U("d"));
  EXPECT_TRUE(fs::exists(x.f.tmp / "long.txt"));
  EXPECT_TRUE(w.PageControl->isEnabled());
}

TEST(TopicDisplay, DataTableFailuresEndSilently) {
  Window x;
  TfrmMain& w = x.w;
  Show(w, 3, "7", "plain", "", "");
  dataset::MemoryTable* before = w.CDTable.get();
  ASSERT_TRUE(before);
  // Not a Paradox table, an entry the package lacks, a missing package, a
  // name with path parts: no message, the grid keeps what it showed.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"7", "bad"}, {"7", "nothere"}, {"6", "plain"}, {"7", "..\\plain"}, {"7", "a/b"}};
  for (const auto& [key, table] : bad) {
    ui::ModalAnswerer none;
    EXPECT_NO_THROW(Show(w, 3, key, table, "", "")) << table;
    EXPECT_EQ(none.answered(), 0) << table;
    EXPECT_EQ(w.CDTable.get(), before) << table;
    EXPECT_TRUE(w.topic.DataTableShown);
    EXPECT_FALSE(w.DBview->isHidden());
    EXPECT_TRUE(w.PageControl->isEnabled());
  }
  EXPECT_FALSE(fs::exists(x.f.app / "plain.db"));
  // An empty table name shows the grid and stops.
  Show(w, 3, "7", "", "", "");
  EXPECT_TRUE(w.topic.DataTableShown);
}

TEST(TopicDisplay, UserCatalogueTableFromUserData) {
  Window x;
  TfrmMain& w = x.w;
  Show(w, 3, "88", "mine", "", "");
  ASSERT_TRUE(w.CDTable);
  EXPECT_EQ(w.CDTable->totalRows(), 3);
  EXPECT_EQ(w.dstblView->data(w.dstblView->index(2, 0)).toString(), U("丙"));
  EXPECT_FALSE(fs::exists(x.f.tmp / "aaa.db"));
  EXPECT_TRUE(fs::exists(x.f.app / "UserData" / "dat" / "mine.db"));
}

TEST(TopicDisplay, PictureTopic) {
  Window x;
  TfrmMain& w = x.w;
  for (const char* name : {"pic", "pic.jpg"}) {
    Show(w, 6, "7", name, "", "");
    EXPECT_FALSE(w.imgPic->isHidden()) << name;
    EXPECT_EQ(w.imgPic->pixmap().size(), QSize(50, 40)) << name;
    EXPECT_EQ(w.imgPic->size(), QSize(50, 40)) << name;
    EXPECT_EQ(w.imgPic->pos(), QPoint(0, 0)) << name;
    EXPECT_TRUE(w.DBview->isHidden());
    EXPECT_FALSE(w.topic.DataTableShown);
    EXPECT_EQ(x.f.TmpFiles(), 0);
  }
  // A picture that does not decode shows empty, without a message.
  {
    ui::ModalAnswerer none;
    Show(w, 6, "7", "broken", "", "");
    EXPECT_EQ(none.answered(), 0);
    EXPECT_TRUE(w.imgPic->pixmap().isNull());
  }
  // Missing entry, missing package, unsafe name: nothing shown.
  for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
           {"7", "none"}, {"6", "pic"}, {"7", "../pic"}}) {
    Show(w, 6, key, name, "", "");
    EXPECT_TRUE(w.imgPic->isHidden()) << name;
  }
}

TEST(TopicDisplay, WebPageTopic) {
  Window x;
  TfrmMain& w = x.w;
  for (const char* name : {"page", "page.htm", "page.mht"}) {
    Show(w, 4, "7", name, "", "");
    EXPECT_TRUE(w.topic.WebPageShown) << name;
    EXPECT_FALSE(w.topic.DataTableShown);
    EXPECT_FALSE(w.Pan_web->isHidden());
    EXPECT_TRUE(w.DBview->isHidden());
    EXPECT_TRUE(w.topic.TopicTable.empty());
    EXPECT_EQ(fs::path(w.WebBrowser->location().toStdString()), x.f.tmp / "page.mht") << name;
    EXPECT_TRUE(fs::exists(x.f.tmp / "page.mht"));
    EXPECT_FALSE(w.WebBrowser->showingMissingPage());
  }
  // A page the package lacks shows the missing-page text.
  Show(w, 4, "7", "other", "", "");
  EXPECT_TRUE(w.WebBrowser->showingMissingPage());
  // The user catalogue's pages come from UserData\txt.
  Show(w, 4, "88", "mypage", "", "");
  EXPECT_EQ(fs::path(w.WebBrowser->location().toStdString()).parent_path(), x.f.app / "UserData" / "txt");
  // A page name with path parts is refused with a message; nothing is
  // restored and the navigator is enabled again.
  EXPECT_THROW(Show(w, 4, "7", "..\\page", "", ""), std::exception);
  EXPECT_TRUE(w.PageControl->isEnabled());
  EXPECT_FALSE(fs::exists(x.f.app / "page.mht"));
  // Any other kind hides the page and clears the flag.
  Show(w, 1, "7", "", "", "");
  EXPECT_FALSE(w.topic.WebPageShown);
  EXPECT_TRUE(w.Pan_web->isHidden());
}

TEST(TopicDisplay, ProgramKindsStartTheirProgramsOnTheCover) {
  Window x;
  TfrmMain& w = x.w;
  // A program in the application folder that leaves a mark in its working
  // folder.
  const fs::path prog = x.f.app / "mark";
  files::WriteFileAtomic(prog, "#!/bin/sh\necho started > started.txt\n");
  fs::permissions(prog, fs::perms::owner_all);
  Show(w, 3, "7", "plain", "", "说明");
  w.topic.TopicTable = "mark";
  w.ShowTopic(8);
  EXPECT_TRUE(w.P_title->isHidden());
  EXPECT_TRUE(w.Pan_M->isHidden());
  EXPECT_FALSE(w.img_cover->isHidden());
  EXPECT_TRUE(w.DBview->isHidden());
  QElapsedTimer t;
  t.start();
  while (!fs::exists(x.f.app / "started.txt") && t.elapsed() < 5000) QTest::qWait(20);
  EXPECT_TRUE(fs::exists(x.f.app / "started.txt"));

  // A missing program of kind 8 gives no message; of kind 89 the warning.
  {
    ui::ModalAnswerer none;
    Show(w, 8, "7", "nosuch", "", "");
    EXPECT_EQ(none.answered(), 0);
  }
  {
    ui::ModalAnswerer box;
    w.topic.TopicProgramPath = "design";
    Show(w, 89, "7", "nosuch", "", "");
    EXPECT_EQ(box.lastCaption(), U("警告"));
    EXPECT_EQ(box.lastText(), U("本程序没有安装，请安装后再运行"));
    EXPECT_EQ(w.lastProgramStart()->workingFolder, x.f.app / "design");
  }
  // The dictionary: no title bar, the cover stays.
  Show(w, 98, "0", "", "", "");
  EXPECT_EQ(w.lastProgramStart()->program, fs::path("lexdor"));
  EXPECT_TRUE(w.P_title->isHidden());
  EXPECT_FALSE(w.img_cover->isHidden());
  EXPECT_TRUE(w.PageControl->isEnabled());
}
