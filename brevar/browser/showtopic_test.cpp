// The main window's display of a topic on a fixture application folder
// whose packages are written by the package writer: what each display kind
// puts on the controls (the lower panel and its pictures, the grid with its
// record picture, widths and titles, the page view, the picture, the cover
// layout of program starts) and the navigator after an error. The display's
// rules are tested without windows in session_topic_test.cpp.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include "brevar/testsupport/browser_fixtures.h"
#include "platform/files/files.h"
#include "brevar/browser/mainform.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"
#include "brevar/browser/window_testing.h"

namespace fs = std::filesystem;
using brevar::testing::HandbookFolder;
using text::G;

namespace {

using brevar::testing::QtPicture;

QString U(const char* s) { return QString::fromUtf8(s); }

// Shows a topic of the fixture's book with a note and a picture name.
void Show(TfrmMain& w, int kind, const std::string& key, const std::string& table,
          const std::string& picture = "", const char* note = "") {
  w.DBMemo1->setPlainText(U(note));
  w.session().topic().TopicKey = key;
  w.session().topic().TopicTable = table;
  w.session().topic().TopicPicture = picture;
  w.ShowTopic(kind);
}

struct Window {
  HandbookFolder f;
  std::unique_ptr<TfrmMain> window;
  Window() {
    brevar::testing::BuildTopicFolder(f, QtPicture);
    window = brevar::testing::OpenMainWindow(f.app());
    EXPECT_TRUE(window->startupComplete());
  }
};

}  // namespace

TEST(TopicDisplay, LowerPanelFollowsNoteAndPicture) {
  Window x;
  TfrmMain& w = *x.window;
  Show(w, 1, "7", "", "", "");
  EXPECT_TRUE(w.Pan_M->isHidden());
  Show(w, 1, "7", "", "", "  说明  ");
  EXPECT_FALSE(w.Pan_M->isHidden());
  EXPECT_FALSE(w.Pan_fz->isHidden());
  EXPECT_TRUE(w.Pan_pic->isHidden());

  Show(w, 1, "7", "", "att", "");
  EXPECT_FALSE(w.Pan_M->isHidden());
  EXPECT_TRUE(w.Pan_fz->isHidden());
  EXPECT_FALSE(w.Pan_pic->isHidden());
  EXPECT_EQ(w.PageControl1->tabText(0), U("附图"));
  EXPECT_EQ(w.PageControl1->tabText(1), QString());
  EXPECT_FALSE(w.Image1->isHidden());
  EXPECT_EQ(w.Image1->pixmap().size(), QSize(12, 10));
  EXPECT_EQ(x.f.TmpFiles(), 0);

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
  w.session().topic().TopicTitle = G("新标题");
  Show(w, 1, "7", "", "", "");
  EXPECT_NE(w.itemtitle->text(), U("新标题"));
}

TEST(TopicDisplay, UndecodableAttachedPictureReportsAndReenablesNavigator) {
  Window x;
  TfrmMain& w = *x.window;
  try {
    Show(w, 3, "7", "plain", "broken", "");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("ft.jpg"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(w.PageControl->isEnabled());
  EXPECT_FALSE(w.session().topic().DataTableShown);  // the rest of the display was skipped
  EXPECT_EQ(w.session().topic().TopicPicture, "broken");
  EXPECT_GT(x.f.TmpFiles(), 0);  // its working files stay until the next clean-up
}

TEST(TopicDisplay, DataTableWithRecordPicture) {
  Window x;
  TfrmMain& w = *x.window;
  w.session().topic().TopicTitle = G("深沟球轴承");
  Show(w, 3, "7", "withpic", "", "选用说明");
  QTest::qWait(10);
  EXPECT_FALSE(w.DBview->isHidden());
  EXPECT_FALSE(w.P_title->isHidden());
  EXPECT_EQ(w.itemtitle->text(), U("深沟球轴承"));
  EXPECT_EQ(w.dstblView->table(), w.session().CDTable());
  EXPECT_EQ(w.dstblView->rowCount(), 2);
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
  EXPECT_FALSE(w.DBview->isColumnHidden(1));
}

TEST(TopicDisplay, DataTableWidthsAndTitles) {
  Window x;
  TfrmMain& w = *x.window;
  Show(w, 3, "7", "plain", "", "");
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

  // More lines than columns: titles up to the last column, then the display
  // ends silently.
  ui::ModalAnswerer none;
  Show(w, 3, "7", "long", "", "");
  EXPECT_EQ(none.answered(), 0);
  EXPECT_EQ(w.dstblView->title(0), U("a"));
  EXPECT_EQ(w.dstblView->title(3), U("d"));
  EXPECT_TRUE(w.PageControl->isEnabled());
}

TEST(TopicDisplay, DataTableFailuresEndSilently) {
  Window x;
  TfrmMain& w = *x.window;
  Show(w, 3, "7", "plain", "", "");
  const dataset::MemoryTable* before = w.dstblView->table();
  ASSERT_TRUE(before);
  // Not a Paradox table, an entry the package lacks, a missing package, a
  // name with path parts: no message, the grid keeps what it showed.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"7", "bad"}, {"7", "nothere"}, {"6", "plain"}, {"7", "..\\plain"}, {"7", "a/b"}};
  for (const auto& [key, table] : bad) {
    ui::ModalAnswerer none;
    EXPECT_NO_THROW(Show(w, 3, key, table, "", "")) << table;
    EXPECT_EQ(none.answered(), 0) << table;
    EXPECT_EQ(w.dstblView->table(), before) << table;
    EXPECT_EQ(w.dstblView->rowCount(), 2) << table;
    EXPECT_FALSE(w.DBview->isHidden());
    EXPECT_TRUE(w.PageControl->isEnabled());
  }
  // An empty table name shows the grid and stops.
  Show(w, 3, "7", "", "", "");
  EXPECT_FALSE(w.DBview->isHidden());
}

TEST(TopicDisplay, UserCatalogueTable) {
  Window x;
  TfrmMain& w = *x.window;
  Show(w, 3, "88", "mine", "", "");
  EXPECT_EQ(w.dstblView->rowCount(), 3);
  EXPECT_EQ(w.dstblView->data(w.dstblView->index(2, 0)).toString(), U("丙"));
}

TEST(TopicDisplay, PictureTopic) {
  Window x;
  TfrmMain& w = *x.window;
  for (const char* name : {"pic", "pic.jpg"}) {
    Show(w, 6, "7", name, "", "");
    EXPECT_FALSE(w.imgPic->isHidden()) << name;
    EXPECT_EQ(w.imgPic->pixmap().size(), QSize(50, 40)) << name;
    EXPECT_EQ(w.imgPic->size(), QSize(50, 40)) << name;
    EXPECT_EQ(w.imgPic->pos(), QPoint(0, 0)) << name;
    EXPECT_TRUE(w.DBview->isHidden());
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
  TfrmMain& w = *x.window;
  for (const char* name : {"page", "page.htm"}) {
    Show(w, 4, "7", name, "", "");
    EXPECT_FALSE(w.Pan_web->isHidden());
    EXPECT_TRUE(w.DBview->isHidden());
    EXPECT_EQ(fs::path(w.WebBrowser->location().toStdString()), x.f.tmp() / "page.mht") << name;
    EXPECT_FALSE(w.WebBrowser->showingMissingPage());
  }
  // A page the package lacks shows the missing-page text.
  Show(w, 4, "7", "other", "", "");
  EXPECT_TRUE(w.WebBrowser->showingMissingPage());
  // The user catalogue's pages come from UserData\txt.
  Show(w, 4, "88", "mypage", "", "");
  EXPECT_EQ(fs::path(w.WebBrowser->location().toStdString()).parent_path(), x.f.app() / "UserData" / "txt");
  // A page name with path parts is refused with an error; the navigator is
  // enabled again.
  EXPECT_THROW(Show(w, 4, "7", "..\\page", "", ""), std::exception);
  EXPECT_TRUE(w.PageControl->isEnabled());
  // Any other kind hides the page.
  Show(w, 1, "7", "", "", "");
  EXPECT_TRUE(w.Pan_web->isHidden());
}

TEST(TopicDisplay, ProgramKindsStartTheirProgramsOnTheCover) {
  Window x;
  TfrmMain& w = *x.window;
  // A program in the application folder that leaves a mark in its working
  // folder, started through the shell.
  const fs::path prog = x.f.app() / "mark";
  files::WriteFileAtomic(prog, "#!/bin/sh\necho started > started.txt\n");
  fs::permissions(prog, fs::perms::owner_all);
  Show(w, 3, "7", "plain", "", "说明");
  w.session().topic().TopicTable = "mark";
  w.ShowTopic(8);
  EXPECT_TRUE(w.P_title->isHidden());
  EXPECT_TRUE(w.Pan_M->isHidden());
  EXPECT_FALSE(w.img_cover->isHidden());
  EXPECT_TRUE(w.DBview->isHidden());
  QElapsedTimer t;
  t.start();
  while (!fs::exists(x.f.app() / "started.txt") && t.elapsed() < 5000) QTest::qWait(20);
  EXPECT_TRUE(fs::exists(x.f.app() / "started.txt"));

  // A missing program of kind 8 gives no message; of kind 89 the warning.
  {
    ui::ModalAnswerer none;
    Show(w, 8, "7", "nosuch", "", "");
    EXPECT_EQ(none.answered(), 0);
  }
  {
    ui::ModalAnswerer box;
    w.session().topic().TopicProgramPath = "design";
    Show(w, 89, "7", "nosuch", "", "");
    EXPECT_EQ(box.lastCaption(), U("警告"));
    EXPECT_EQ(box.lastText(), U("本程序没有安装，请安装后再运行"));
  }
  // The dictionary: no title bar, the cover stays.
  Show(w, 98, "0", "", "", "");
  EXPECT_TRUE(w.P_title->isHidden());
  EXPECT_FALSE(w.img_cover->isHidden());
  EXPECT_TRUE(w.PageControl->isEnabled());
}

// "帮助": help.chm through the desktop's program for it; on a desktop with
// no program for any type (its opener failing as well), the help page in
// the content area's page view; without that page nothing is shown and
// nothing is said.
TEST(TopicDisplay, HelpOpensTheHelpFileOrShowsTheHelpPage) {
  Window x;
  TfrmMain& w = *x.window;
  const fs::path tools = x.f.app() / "desktop";
  fs::create_directories(tools);
  const fs::path log = tools / "opened.txt";
  const auto desktop = [&](const char* handledType) {
    files::WriteFileAtomic(tools / "xdg-mime", std::string("#!/bin/sh\n[ \"$3\" = '") + handledType +
                                                   "' ] && echo viewer.desktop\nexit 0\n");
    files::WriteFileAtomic(tools / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + log.string() + "'\nexit 3\n");
    fs::permissions(tools / "xdg-mime", fs::perms::owner_all);
    fs::permissions(tools / "xdg-open", fs::perms::owner_all);
  };
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(tools.string()) + ":" + oldPath);
  files::WriteFileAtomic(x.f.app() / "help.chm", "chm");
  files::WriteFileAtomic(x.f.app() / "help.html", "<html><body>help</body></html>");
  Show(w, 3, "7", "plain", "", "note");
  ASSERT_FALSE(w.DBview->isHidden());

  desktop("no/type");
  {
    ui::ModalAnswerer none;
    w.ToolButton10->click();
    EXPECT_EQ(none.answered(), 0);
  }
  EXPECT_FALSE(fs::exists(log));
  EXPECT_FALSE(w.Pan_web->isHidden());
  EXPECT_TRUE(w.DBview->isHidden());
  EXPECT_TRUE(w.Pan_M->isHidden());
  EXPECT_FALSE(w.P_title->isHidden());
  EXPECT_EQ(w.itemtitle->text(), U("帮助"));
  EXPECT_EQ(fs::path(w.WebBrowser->location().toStdString()), x.f.app() / "help.html");

  // The menu's "帮助" does the same; a desktop with a program for the help
  // file opens it there instead.
  Show(w, 1, "7", "", "", "note");
  desktop("application/vnd.ms-htmlhelp");
  w.N38->trigger();
  QElapsedTimer t;
  t.start();
  // The stand-in viewer's shell makes its log file before it writes the
  // line: wait for the whole line.
  const auto logged = [&] { return fs::exists(log) && files::ReadFile(log).find('\n') != std::string::npos; };
  while (!logged() && t.elapsed() < 10000) QTest::qWait(20);
  ASSERT_TRUE(logged());
  EXPECT_EQ(fs::path(QString::fromStdString(files::ReadFile(log)).trimmed().toStdString()), x.f.app() / "help.chm");

  fs::remove(log);
  desktop("no/type");
  fs::remove(x.f.app() / "help.html");
  Show(w, 1, "7", "", "", "note");
  {
    ui::ModalAnswerer none;
    w.ToolButton10->click();
    EXPECT_EQ(none.answered(), 0);
  }
  EXPECT_TRUE(w.Pan_web->isHidden());
  qputenv("PATH", oldPath);
}
