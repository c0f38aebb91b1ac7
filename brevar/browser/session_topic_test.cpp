// Topic display through the browser session on a fixture folder whose
// content packages are written by the package writer, without windows: the
// lower panel, the attached picture, each display kind's flags and content
// (the data table's copy, record picture, widths and titles; the page file;
// the picture; the program started), the user catalogue's folders and the
// clean-up of tmp\.
#include <gtest/gtest.h>

#include "brevar/testsupport/browser_fixtures.h"
#include "platform/files/files.h"
#include "brevar/browser/session.h"
#include "platform/text/text.h"

using namespace brevar;
using namespace brevar::testing;
using text::G;

namespace {

using Topic = TopicSession;

bool SameLayout(const topic::LowerPanel& a, const topic::LowerPanel& b) {
  return a.panelShown == b.panelShown && a.noteShown == b.noteShown && a.pictureShown == b.pictureShown &&
         a.split == b.split;
}

}  // namespace

TEST(SessionTopic, LowerPanelFollowsNoteAndPicture) {
  Topic x;
  struct Case {
    const char* picture;
    const char* note;
    topic::LowerPanel want;
    bool pictureFound;
  };
  const std::vector<Case> cases = {
      {"", "", {false, false, false, false}, false},
      {"", "  说明  ", {true, true, false, false}, false},
      {"att", "", {true, false, true, false}, true},
      {"att.bmp", "说明", {true, true, true, true}, true},
      {"wide", "说明", {true, true, true, true}, true},
      // An attached picture the package lacks, and one whose name climbs out:
      // the panel is laid out for it, but nothing is shown.
      {"missing", "", {true, false, true, false}, false},
      {"..\\att", "", {true, false, true, false}, false},
  };
  for (const Case& c : cases) {
    const Shown shown = x.Show(1, "7", "", c.picture, c.note);
    EXPECT_TRUE(SameLayout(shown.lower, c.want)) << c.picture << "/" << c.note;
    EXPECT_EQ(shown.attachedPicture.has_value(), c.pictureFound) << c.picture;
    if (shown.attachedPicture) {
      EXPECT_EQ(shown.attachedPicture->filename(), "ft.bmp") << c.picture;
    }
    EXPECT_EQ(shown.content, Content::NoteOnly);
    EXPECT_TRUE(x.s.topic().TopicPicture.empty()) << c.picture;
    EXPECT_EQ(x.f.TmpFiles(), 0) << c.picture;
  }
  // The user catalogue's pictures come from UserData\img.
  const Shown user = x.Show(1, "88", "", "u", "");
  ASSERT_TRUE(user.attachedPicture);
  EXPECT_EQ(*user.attachedPicture, x.f.app() / "UserData" / "img" / "u.bmp");
}

TEST(SessionTopic, AttachedPictureStepByStep) {
  Topic x;
  BrowserSession& s = x.s;
  s.topic().TopicKey = "7";
  s.topic().TopicPicture = "broken";
  s.BeginTopic("");
  // An undecodable picture is extracted like any other; the window finds
  // that it does not load and ends the display, leaving the rest undone.
  const std::optional<fs::path> file = s.ExtractAttachedPicture();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->filename(), "ft.jpg");
  EXPECT_TRUE(fs::exists(*file));
  EXPECT_EQ(s.topic().TopicPicture, "broken");
  s.AttachedPictureShown();
  EXPECT_EQ(x.f.TmpFiles(), 0);
  EXPECT_EQ(s.PrepareContent(3), Content::DataTable);
  EXPECT_TRUE(s.topic().TopicPicture.empty());
  EXPECT_FALSE(s.topic().DataTableShown);
}

TEST(SessionTopic, ContentOfEachKind) {
  BrowserSession first, second(true);
  struct Case {
    int kind;
    Content first, second;
  };
  const std::vector<Case> cases = {
      {0, Content::Cover, Content::Cover},         {1, Content::NoteOnly, Content::NoteOnly},
      {2, Content::NoteOnly, Content::NoteOnly},   {3, Content::DataTable, Content::DataTable},
      {4, Content::WebPage, Content::WebPage},     {6, Content::Picture, Content::Picture},
      {8, Content::Program, Content::Program},     {89, Content::Program, Content::Program},
      {95, Content::NoteOnly, Content::Program},   {97, Content::Program, Content::Program},
      {98, Content::Program, Content::Program},    {99, Content::NoteOnly, Content::NoteOnly},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first.PrepareContent(c.kind), c.first) << c.kind;
    EXPECT_EQ(second.PrepareContent(c.kind), c.second) << c.kind;
  }
}

TEST(SessionTopic, DataTableWithRecordPicture) {
  Topic x;
  BrowserSession& s = x.s;
  fs::create_directories(x.f.tmp() / "keep");
  files::WriteFileAtomic(x.f.tmp() / "keep" / "inner.txt", "x");
  const Shown shown = x.Show(3, "7", "withpic", "", "选用说明");
  EXPECT_TRUE(s.topic().DataTableShown);
  EXPECT_FALSE(s.topic().WebPageShown);
  const DataTableView& v = shown.table;
  ASSERT_TRUE(v.replaced);
  EXPECT_FALSE(v.previous);
  ASSERT_TRUE(s.CDTable());
  EXPECT_EQ(s.CDTable()->totalRows(), 2);
  EXPECT_EQ(s.CDTable()->fieldCount(), 3);
  // The picture column leaves the grid and shows beside it, the note on the
  // left.
  EXPECT_EQ(v.recordPictureField, 1);
  EXPECT_FALSE(s.CDTable()->fields()[1].visible);
  EXPECT_TRUE(s.CDTable()->fields()[0].visible);
  EXPECT_TRUE(SameLayout(v.recordPictureLayout, {true, true, true, true}));
  EXPECT_EQ(v.contentPanelHeight, 400);
  // The memo keeps its text; the second row has no picture.
  EXPECT_EQ(std::get<std::string>(s.CDTable()->value(1, 2)), G("较长的说明文字"));
  EXPECT_FALSE(std::get<std::string>(s.CDTable()->value(0, 1)).empty());
  EXPECT_TRUE(dataset::IsNull(s.CDTable()->value(1, 1)));
  // Every plain file of tmp\ is gone, the sub-folder stays.
  EXPECT_EQ(x.f.TmpFiles(), 0);
  EXPECT_TRUE(fs::exists(x.f.tmp() / "keep" / "inner.txt"));

  // Without a note only the picture shows below.
  EXPECT_TRUE(SameLayout(x.Show(3, "7", "withpic", "", "").table.recordPictureLayout, {true, false, true, false}));

  // The next table without a picture column gives the grid its full height;
  // the copy it replaces is handed back for the grid to let go of.
  const dataset::MemoryTable* before = s.CDTable();
  const Shown plain = x.Show(3, "7", "plain", "", "");
  EXPECT_EQ(plain.table.previous.get(), before);
  EXPECT_EQ(plain.table.recordPictureField, -1);
  EXPECT_EQ(plain.table.contentPanelHeight, 0);
  EXPECT_FALSE(plain.lower.panelShown);
}

TEST(SessionTopic, DataTableWidthsAndTitles) {
  Topic x;
  BrowserSession& s = x.s;
  const Shown plain = x.Show(3, "7", "plain", "", "");
  ASSERT_TRUE(s.CDTable());
  EXPECT_EQ(s.CDTable()->totalRows(), 2);
  // 规格: 4 bytes, width 4 -> 6; 尺寸|长度: number; alpha 80 -> 60; alpha 3 -> 6.
  ASSERT_EQ(plain.table.columnWidths.size(), 4u);
  EXPECT_EQ(plain.table.columnWidths[0], 6);
  EXPECT_EQ(plain.table.columnWidths[2], 60);
  EXPECT_EQ(plain.table.columnWidths[3], 6);
  EXPECT_EQ(plain.table.columnWidths, topic::ColumnWidths(*s.CDTable()));
  // Fewer title lines than columns: the rest keep their field names.
  EXPECT_EQ(plain.table.titles, (std::vector<std::string>{G("规格|代号"), G("尺寸|长度")}));
  EXPECT_EQ(x.f.TmpFiles(), 0);

  // More lines than columns: titles up to the last column, then the display
  // ends silently and the file stays in tmp\.
  const Shown longer = x.Show(3, "7", "long", "", "");
  EXPECT_TRUE(longer.table.replaced);
  EXPECT_EQ(longer.table.titles, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(fs::exists(x.f.tmp() / "long.txt"));
}

TEST(SessionTopic, DataTableFailuresEndSilently) {
  Topic x;
  BrowserSession& s = x.s;
  x.Show(3, "7", "plain", "", "");
  const dataset::MemoryTable* before = s.CDTable();
  ASSERT_TRUE(before);
  // Not a Paradox table, an entry the package lacks, a missing package, a
  // name with path parts: no error, the copy stays.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"7", "bad"}, {"7", "nothere"}, {"6", "plain"}, {"7", "..\\plain"}, {"7", "a/b"}};
  for (const auto& [key, table] : bad) {
    Shown shown;
    EXPECT_NO_THROW(shown = x.Show(3, key, table, "", "")) << table;
    EXPECT_FALSE(shown.table.replaced) << table;
    EXPECT_TRUE(shown.table.columnWidths.empty()) << table;
    EXPECT_EQ(s.CDTable(), before) << table;
    EXPECT_TRUE(s.topic().DataTableShown);
    EXPECT_FALSE(s.tblView().Active());
  }
  EXPECT_FALSE(fs::exists(x.f.app() / "plain.db"));
  // An empty table name shows the grid and stops.
  const Shown empty = x.Show(3, "7", "", "", "");
  EXPECT_TRUE(s.topic().DataTableShown);
  EXPECT_FALSE(empty.table.replaced);
}

TEST(SessionTopic, UserCatalogueTableFromUserData) {
  Topic x;
  BrowserSession& s = x.s;
  x.Show(3, "88", "mine", "", "");
  ASSERT_TRUE(s.CDTable());
  EXPECT_EQ(s.CDTable()->totalRows(), 3);
  EXPECT_EQ(std::get<std::string>(s.CDTable()->value(2, 0)), G("丙"));
  EXPECT_FALSE(fs::exists(x.f.tmp() / "aaa.db"));
  EXPECT_TRUE(fs::exists(x.f.app() / "UserData" / "dat" / "mine.db"));
}

TEST(SessionTopic, PictureTopic) {
  Topic x;
  BrowserSession& s = x.s;
  for (const char* name : {"pic", "pic.jpg"}) {
    const Shown shown = x.Show(6, "7", name, "", "");
    ASSERT_TRUE(shown.picture) << name;
    EXPECT_EQ(*shown.picture, SolidBmp({255, 0, 0}, 50, 40)) << name;
    EXPECT_FALSE(s.topic().DataTableShown);
    EXPECT_EQ(x.f.TmpFiles(), 0);
  }
  // A picture that does not decode is handed on like any other.
  const Shown broken = x.Show(6, "7", "broken", "", "");
  ASSERT_TRUE(broken.picture);
  EXPECT_EQ(*broken.picture, "no picture here");
  // Missing entry, missing package, unsafe name: nothing shown.
  for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
           {"7", "none"}, {"6", "pic"}, {"7", "../pic"}}) {
    EXPECT_FALSE(x.Show(6, key, name, "", "").picture) << name;
    EXPECT_EQ(x.f.TmpFiles(), 0) << name;
  }
}

TEST(SessionTopic, WebPageTopic) {
  Topic x;
  BrowserSession& s = x.s;
  for (const char* name : {"page", "page.htm", "page.mht"}) {
    const Shown shown = x.Show(4, "7", name, "", "");
    EXPECT_TRUE(s.topic().WebPageShown) << name;
    EXPECT_FALSE(s.topic().DataTableShown);
    EXPECT_TRUE(s.topic().TopicTable.empty());
    ASSERT_TRUE(shown.page) << name;
    EXPECT_EQ(*shown.page, x.f.tmp() / "page.mht") << name;
    EXPECT_TRUE(fs::exists(x.f.tmp() / "page.mht"));
  }
  // A page the package lacks: the path all the same, no file.
  const Shown other = x.Show(4, "7", "other", "", "");
  ASSERT_TRUE(other.page);
  EXPECT_FALSE(fs::exists(*other.page));
  // The user catalogue's pages come from UserData\txt.
  const Shown user = x.Show(4, "88", "mypage", "", "");
  ASSERT_TRUE(user.page);
  EXPECT_EQ(user.page->parent_path(), x.f.app() / "UserData" / "txt");
  // A page name with path parts is refused; nothing is restored.
  EXPECT_THROW(x.Show(4, "7", "..\\page", "", ""), files::UnsafeNameError);
  EXPECT_TRUE(s.topic().WebPageShown);
  EXPECT_FALSE(fs::exists(x.f.app() / "page.mht"));
  // Any other kind clears the flag.
  x.Show(1, "7", "", "", "");
  EXPECT_FALSE(s.topic().WebPageShown);
}

TEST(SessionTopic, ProgramKindsStartTheirPrograms) {
  Topic x;
  BrowserSession& s = x.s;
  struct Call {
    fs::path program, folder;
  };
  std::vector<Call> calls;
  bool installed = true;
  s.StartProgram = [&](const fs::path& program, const fs::path& folder) {
    calls.push_back({program, folder});
    return installed;
  };
  Shown shown = x.Show(8, "7", "mark", "", "");
  EXPECT_EQ(shown.content, Content::Program);
  EXPECT_TRUE(shown.program.started);
  EXPECT_EQ(shown.program.message, Message::None);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, fs::path("mark.exe"));
  EXPECT_EQ(calls[0].folder, x.f.app());

  // A missing program of kind 8 gives no message; of kind 89 the warning.
  installed = false;
  shown = x.Show(8, "7", "nosuch", "", "");
  EXPECT_FALSE(shown.program.started);
  EXPECT_EQ(shown.program.message, Message::None);
  s.topic().TopicProgramPath = "design";
  shown = x.Show(89, "7", "nosuch", "", "");
  EXPECT_EQ(shown.program.message, Message::ProgramNotInstalled);
  ASSERT_TRUE(s.lastProgramStart());
  EXPECT_EQ(s.lastProgramStart()->workingFolder, x.f.app() / "design");
  // A start that fails with an error counts as not started.
  s.StartProgram = [](const fs::path&, const fs::path&) -> bool { throw std::runtime_error("no shell"); };
  EXPECT_EQ(x.Show(89, "7", "nosuch", "", "").program.message, Message::ProgramNotInstalled);
  // A program name with path parts is never started.
  s.StartProgram = [&](const fs::path& program, const fs::path& folder) {
    calls.push_back({program, folder});
    return true;
  };
  const std::size_t made = calls.size();
  EXPECT_EQ(x.Show(89, "7", "..\\evil", "", "").program.message, Message::ProgramNotInstalled);
  EXPECT_EQ(calls.size(), made);
  // The dictionary.
  shown = x.Show(98, "0", "", "", "");
  EXPECT_TRUE(shown.program.started);
  EXPECT_EQ(s.lastProgramStart()->program, fs::path("lexdor"));
  EXPECT_EQ(calls.back().folder, x.f.app() / u8"字典");
  // Without a starter nothing starts.
  s.StartProgram = nullptr;
  EXPECT_FALSE(x.Show(97, "0", "", "", "").program.started);
}
