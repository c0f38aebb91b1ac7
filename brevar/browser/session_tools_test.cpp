// The browser session's tools menu, help, about box, slideshow and the
// differences of the second edition, on fixture application folders,
// without windows.
#include <gtest/gtest.h>

#include <stdexcept>

#include "brevar/testsupport/browser_fixtures.h"
#include "brevar/browser/session.h"
#include "platform/text/text.h"

using namespace brevar;
using namespace brevar::testing;
using text::G;

namespace {

struct Call {
  fs::path program, folder;
};

// A started session whose program starts are recorded; programs named in
// installed start, others do not.
struct Tools {
  HandbookFolder f;
  BrowserSession s;
  std::vector<Call> calls;
  std::vector<fs::path> installed;
  explicit Tools(bool secondEdition = false, std::vector<DesignProgramRow> design = {})
      : s(secondEdition) {
    BuildStartUpFolder(f);
    if (!design.empty()) f.DesignPrograms(design);
    const StartUpResult r = s.StartUp(f.app());
    EXPECT_FALSE(r.error) << *r.error;
    s.StartProgram = [this](const fs::path& program, const fs::path& folder) {
      calls.push_back({program, folder});
      return std::find(installed.begin(), installed.end(), program) != installed.end();
    };
  }
};

}  // namespace

TEST(SessionTools, DesignProgramMenuInTableOrderAndItsStarts) {
  Tools x(false, {{"圆柱齿轮传动设计计算", "design", "clsj.exe"},
                  {"普通V带传动设计计算", "design", "dcsj.exe"},
                  {"螺栓组连接设计计算", "tools\\calc", "lszsj.exe"}});
  BrowserSession& s = x.s;
  EXPECT_EQ(s.DesignProgramNames(),
            (std::vector<std::string>{G("圆柱齿轮传动设计计算"), G("普通V带传动设计计算"), G("螺栓组连接设计计算")}));

  // Each item starts its row's program in its row's folder.
  x.installed = {"clsj.exe", "dcsj.exe", "lszsj.exe"};
  struct Case {
    const char* item;
    const char* program;
    fs::path folder;
  };
  const Case cases[] = {
      {"圆柱齿轮传动设计计算", "clsj.exe", x.f.app() / "design"},
      {"普通V带传动设计计算", "dcsj.exe", x.f.app() / "design"},
      {"螺栓组连接设计计算", "lszsj.exe", x.f.app() / "tools" / "calc"},
      // The first row whose name begins with the item's text.
      {"普通", "dcsj.exe", x.f.app() / "design"},
  };
  for (const Case& c : cases) {
    x.calls.clear();
    const ProgramOutcome out = s.StartDesignProgram(G(c.item));
    EXPECT_TRUE(out.started) << c.item;
    EXPECT_EQ(out.message, Message::None) << c.item;
    ASSERT_EQ(x.calls.size(), 1u) << c.item;
    EXPECT_EQ(x.calls[0].program, fs::path(c.program)) << c.item;
    EXPECT_EQ(x.calls[0].folder, c.folder) << c.item;
  }
  EXPECT_TRUE(s.MenuDsg().Active());  // left open after the first click

  // A program that is not installed: the warning.
  x.installed = {"clsj.exe"};
  EXPECT_EQ(s.StartDesignProgram(G("螺栓组连接设计计算")).message, Message::ProgramNotInstalled);
  // A start that fails with an error: the same warning.
  s.StartProgram = [](const fs::path&, const fs::path&) -> bool { throw std::runtime_error("no shell"); };
  EXPECT_EQ(s.StartDesignProgram(G("圆柱齿轮传动设计计算")).message, Message::ProgramNotInstalled);
  // No row with that name: nothing starts, nothing is said.
  x.calls.clear();
  s.StartProgram = [&](const fs::path& p, const fs::path& d) {
    x.calls.push_back({p, d});
    return true;
  };
  const ProgramOutcome none = s.StartDesignProgram(G("蜗杆传动设计计算"));
  EXPECT_FALSE(none.start);
  EXPECT_EQ(none.message, Message::None);
  EXPECT_TRUE(x.calls.empty());
}

TEST(SessionTools, DesignProgramNamesFromTheTableAreNotFollowedOutside) {
  Tools x(false, {{"越界程序", "..\\..", "calc.exe"}, {"带路径的程序", "design", "..\\calc.exe"}});
  x.installed = {"calc.exe", "..\\calc.exe"};
  for (const char* item : {"越界程序", "带路径的程序"}) {
    const ProgramOutcome out = x.s.StartDesignProgram(G(item));
    EXPECT_FALSE(out.started) << item;
    EXPECT_EQ(out.message, Message::ProgramNotInstalled) << item;
  }
  EXPECT_TRUE(x.calls.empty());
}

TEST(SessionTools, MenuProgramsAndTheEditions) {
  // First edition: "常用公式计算" on the menu bar, kind 95 starts nothing.
  Tools first;
  EXPECT_FALSE(first.s.secondEdition());
  EXPECT_TRUE(first.s.CalculatorMenuShown());
  ProgramOutcome out = first.s.StartMenuProgram(MenuProgram::Calculator);
  ASSERT_TRUE(out.start);
  EXPECT_EQ(out.start->program, fs::path("calvex.exe"));
  EXPECT_EQ(out.start->workingFolder, first.f.app() / "Gontra");
  EXPECT_EQ(out.message, Message::None);  // not installed, and no message
  out = first.s.StartMenuProgram(MenuProgram::Dictionary);
  ASSERT_TRUE(out.start);
  EXPECT_EQ(out.start->program, fs::path("lexdor.exe"));
  EXPECT_EQ(out.start->workingFolder, first.f.app() / u8"字典");
  EXPECT_EQ(out.message, Message::None);
  first.calls.clear();
  EXPECT_EQ(first.s.PrepareContent(topic::kPartsLibrary), Content::NoteOnly);
  EXPECT_FALSE(first.s.StartTopicProgram(topic::kPartsLibrary).start);
  EXPECT_TRUE(first.calls.empty());

  // Second edition: no "常用公式计算" (the calculator still starts from a
  // topic of kind 97); kind 95 starts dorvix in Feldmar.
  Tools second(true);
  EXPECT_TRUE(second.s.secondEdition());
  EXPECT_FALSE(second.s.CalculatorMenuShown());
  EXPECT_FALSE(second.s.StartMenuProgram(MenuProgram::Calculator).start);
  EXPECT_TRUE(second.calls.empty());
  second.installed = {"calvex.exe", "dorvix.exe"};
  EXPECT_TRUE(second.s.StartTopicProgram(topic::kCalculator).started);
  EXPECT_EQ(second.calls.back().folder, second.f.app() / "Gontra");
  EXPECT_EQ(second.s.PrepareContent(topic::kPartsLibrary), Content::Program);
  out = second.s.StartTopicProgram(topic::kPartsLibrary);
  EXPECT_TRUE(out.started);
  EXPECT_EQ(second.calls.back().program, fs::path("dorvix.exe"));
  EXPECT_EQ(second.calls.back().folder, second.f.app() / "Feldmar");
  // Not installed: no message.
  second.installed.clear();
  EXPECT_EQ(second.s.StartTopicProgram(topic::kPartsLibrary).message, Message::None);
  EXPECT_EQ(second.s.StartMenuProgram(MenuProgram::Dictionary).message, Message::None);
}

TEST(SessionTools, HelpOpensTheHelpFileOrElseThePage) {
  Tools x;
  BrowserSession& s = x.s;
  std::vector<fs::path> opened;
  bool viewer = true;
  s.OpenDocument = [&](const fs::path& doc) {
    opened.push_back(doc);
    return viewer;
  };
  x.f.File("help.html", "<html><body>help</body></html>");
  // A program for help.chm takes it: nothing is shown in the window.
  HelpOutcome h = s.OpenHelp();
  EXPECT_TRUE(h.openedByDesktop);
  EXPECT_TRUE(h.page.empty());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], x.f.app() / "help.chm");
  // None: the help page, in the window.
  viewer = false;
  h = s.OpenHelp();
  EXPECT_FALSE(h.openedByDesktop);
  EXPECT_EQ(h.page, x.f.app() / "help.html");
  // A desktop that fails with an error: the same.
  s.OpenDocument = [](const fs::path&) -> bool { throw std::runtime_error("no desktop"); };
  EXPECT_EQ(s.OpenHelp().page, x.f.app() / "help.html");
  // No help page either: nothing.
  fs::remove(x.f.app() / "help.html");
  h = s.OpenHelp();
  EXPECT_FALSE(h.openedByDesktop);
  EXPECT_TRUE(h.page.empty());
}

TEST(SessionTools, OnlineSiteHasAnAddressAndALocalPageForNoNetwork) {
  Tools x;
  const OnlineSite site = x.s.Online();
  EXPECT_TRUE(site.address.starts_with("http://"));
  EXPECT_GT(site.timeoutMs, 0);
  EXPECT_NE(site.unreachablePage.find(site.address), std::string::npos);
  EXPECT_NE(site.unreachablePage.find("无法连接"), std::string::npos);
  // The site does not change the display flags.
  x.s.topic().WebPageShown = false;
  (void)x.s.Online();
  EXPECT_FALSE(x.s.topic().WebPageShown);
}

TEST(SessionTools, AboutBoxWithAndWithoutItsFiles) {
  Tools x;
  AboutContent a = x.s.About();
  EXPECT_FALSE(a.picture);
  EXPECT_FALSE(a.text);
  x.f.File("Cover/about.bmp", SolidBmp({1, 2, 3}, 4, 4));
  x.f.File("about.txt", G("编委会：Mirabel\r\n第二行"));
  a = x.s.About();
  ASSERT_TRUE(a.picture);
  EXPECT_EQ(*a.picture, x.f.app() / "Cover" / "about.bmp");
  ASSERT_TRUE(a.text);
  EXPECT_EQ(*a.text, G("编委会：Mirabel\r\n第二行"));
  // The text alone.
  fs::remove(x.f.app() / "Cover" / "about.bmp");
  a = x.s.About();
  EXPECT_FALSE(a.picture);
  EXPECT_TRUE(a.text);
}

TEST(SessionTools, SlideshowDrawsFromTheFoldersAdPictures) {
  Tools x;
  // The fixture has no ad folder: ticks leave the cover as it is.
  x.s.slideshow().ChooseStopItem();
  x.s.slideshow().ChooseStopItem();
  ASSERT_TRUE(x.s.slideshow().state().running);
  EXPECT_FALSE(x.s.NextSlide());
  // Pictures put there are found at the next start.
  x.f.File("ad/C01.bmp", SolidBmp({1, 1, 1}, 2, 2));
  x.f.File("ad/C02.bmp", SolidBmp({2, 2, 2}, 2, 2));
  x.s.slideshow().ChooseStopItem();
  x.s.slideshow().ChooseStopItem();
  for (int i = 0; i < 20; ++i) {
    const std::optional<fs::path> p = x.s.NextSlide();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->parent_path(), x.f.app() / "ad");
  }
}

TEST(SessionTools, DragCursorIsReadAgainForTheViewer) {
  Tools x;
  std::optional<DragCursor> c = x.s.ReadDragCursor();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->bytes, CursorFile());
  fs::remove(x.f.app() / "hmove.cur");
  EXPECT_FALSE(x.s.ReadDragCursor());
}
