// The rules of topic display without windows: entry and file names, the
// lower panel, blank notes, title lines, column widths and the programs of
// program kinds.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testsupport/temp_folder.h"
#include "platform/text/text.h"
#include "brevar/browser/topic.h"

namespace fs = std::filesystem;
using text::G;

// Each row pins the three name rules on one input: AttachedPictureBase drops four characters only
// when ".jpg" or ".bmp" appears, PageName only when ".htm" or ".mht" appears, and PictureEntryName
// appends ".jpg" unless ".jpg" is already somewhere in the name, so "abc.bmp" becomes
// "abc.bmp.jpg" and ".jpg" alone leaves an empty attached base.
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
  // The whole path is searched for "jpg", not the extension: "tmp/jpgs.bmp" finds it in the
  // folder-like part and so gives ft.jpg although the file ends in .bmp.
  EXPECT_EQ(topic::UnscrambledPictureName("tmp/jpgs.bmp"), "ft.jpg");  // the path is tested, as stored
}

// The panel shows when either a picture or a note is present, and splits only when both are, with
// the note on the left.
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
  // Every byte up to 32 is trimmed, so CR, LF and tab all count as blank; G turns the note into
  // GBK so the check runs on the stored encoding.
  EXPECT_TRUE(topic::BlankText(" \r\n\t "));
  EXPECT_FALSE(topic::BlankText(G(" 注 ")));
}

TEST(TopicRules, TitleLinesAndColumnWidths) {
  using V = std::vector<std::string>;
  EXPECT_EQ(topic::SplitLines("a\r\nb\nc\rd"), (V{"a", "b", "c", "d"}));
  // An empty line between two breaks is kept, while the final CR LF ends "b" and adds no empty
  // line after it.
  EXPECT_EQ(topic::SplitLines("a\r\n\r\nb\r\n"), (V{"a", "", "b"}));
  EXPECT_EQ(topic::SplitLines(""), V{});

  // Width is the longer of the title's last '|' part and the field size, plus 2, then held between
  // 6 and 60; "n" of size 3 gives 5, raised to 6.
  dataset::MemoryTable t({{"abcdef", dataset::FieldType::String, 4},      // name longer: 6 + 2
                          {"x|abcdef", dataset::FieldType::String, 4},    // last title part counts
                          {"w", dataset::FieldType::String, 80},          // cut to 60
                          {"n", dataset::FieldType::String, 3},           // raised to 6
                          {G("长度"), dataset::FieldType::String, 4}});   // 4 bytes: 4 + 2
  EXPECT_EQ(topic::ColumnWidths(t), (std::vector<int>{8, 8, 60, 6, 6}));
}

TEST(TopicRules, ProgramsOfProgramKinds) {
  const testsupport::TempFolder folder("brevar_programs");
  const fs::path app = folder.path();
  catalog::TopicState s;
  // TopicTable names the program of kinds 8 and 89; TopicProgramPath is the subfolder that kind 89
  // runs in.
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
      {98, "lexdor", app / u8"字典", false},
  };
  for (const Case& c : cases) {
    const auto p = topic::ProgramFor(c.kind, s, app, false);
    ASSERT_TRUE(p) << c.kind;
    EXPECT_EQ(p->program, fs::path(c.program)) << c.kind;
    EXPECT_EQ(p->workingFolder, c.folder) << c.kind;
    EXPECT_EQ(p->reportFailure, c.report) << c.kind;
    EXPECT_TRUE(topic::IsProgramKind(c.kind, false));
  }
  // Kind 95 starts a program only in the second edition, so the same state gives nullopt here and
  // "dorvix.exe" below.
  EXPECT_FALSE(topic::ProgramFor(95, s, app, false));
  EXPECT_FALSE(topic::IsProgramKind(95, false));
  EXPECT_EQ(topic::ProgramFor(95, s, app, true)->program, fs::path("dorvix.exe"));
  EXPECT_FALSE(topic::ProgramFor(1, s, app, false));
  // A program name with path parts is not started.
  s.TopicTable = "..\\evil";
  // A name with path parts still yields a start, but with an empty program, so the caller reaches
  // a start that cannot succeed.
  EXPECT_TRUE(topic::ProgramFor(8, s, app, false)->program.empty());
}
