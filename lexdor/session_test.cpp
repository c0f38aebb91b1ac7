// The dictionary window's rules over its session, without a window: when a
// key runs a lookup, what the list, the memos and the entry area show, the
// column header, chosen items, the focus timer and closing.
#include "lexdor/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lexdor/fixture.h"
#include "platform/text/text.h"

using lexdor::Display;
using lexdor::EntryView;
using lexdor::Focus;
using lexdor::LookupSession;
using lexdor::Mode;
using text::G;

namespace {

using Strings = std::vector<std::string>;

// The layout of the entry "gear" as Memo2 shows it.
const char* const kGearLayout = "\r\n  ①齿轮\r\n\r\n  ②传动装置，机构\r\n\r\n  ③挡，挡位(变速器)\r\n\r\n";

// The memo texts of an entry, from UTF-8.
EntryView Found(const std::string& english, const std::string& chinese) {
  return {true, G("\r\n  " + english), G("\r\n" + chinese)};
}
EntryView NotFound() { return {false, G("\r\n  对不起，无法查到你所要的单词！"), ""}; }

std::string Utf8(const std::string& gbk) { return text::GbkToUtf8(gbk); }

// A dictionary window's session on the fixture vocabulary, driven as the
// user drives the window: the query box's text, each typed character
// followed by its key release.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    dir.WriteWordFile("G.txt", {"Gear&&齿轮(专名)", "gear&&①齿轮②传动装置，机构③挡，挡位(变速器)",
                                "gear box&&齿轮箱，变速箱", "gear ratio&&齿数比，传动比",
                                "gearbox&&齿轮箱，变速箱", "generator&&发电机"});
    dir.WriteWordFile("C.txt", {"cogwheel&&齿轮", "cylindrical gear&&圆柱齿轮"});
    dir.WriteWordFile("S.txt", {"spur gear&&直齿圆柱齿轮，直齿轮"});
    s = LookupSession(dir.Root());
  }

  std::size_t Lookups() const { return s.Lookup().LookupCount(); }
  // Types ASCII text at the end of the query box, one key at a time.
  Display Type(const std::string& ascii) {
    Display d;
    for (char c : ascii) {
      box += c;
      d = s.KeyReleased(G(box), false);
    }
    return d;
  }
  // Text from the input method: no key is released.
  void Commit(const std::string& utf8) { box += utf8; }
  // A key that leaves the text as it is (Shift, an arrow key), and Enter.
  Display Key() { return s.KeyReleased(G(box), false); }
  Display Enter() { return s.KeyReleased(G(box), true); }
  Display Search() { return s.SearchClicked(G(box)); }
  // Chooses the list item at index whose caption the list shows.
  Display Choose(int index) {
    Display d = s.ItemChosen(index, List().at(static_cast<std::size_t>(index)));
    if (d.query) box = Utf8(*d.query);
    return d;
  }
  // What the list shows since it was last filled (as the window keeps it).
  const Strings& List() const { return list; }
  Strings Items() const {
    Strings out;
    for (const auto& c : list) out.push_back(Utf8(c));
    return out;
  }
  // Takes an answer as the window does, for the list.
  Display Keep(Display d) {
    if (d.list == Display::List::Filled) list = s.ListCaptions();
    if (d.list == Display::List::Emptied) list.clear();
    return d;
  }

  lexdor::testing::FixtureFolder dir;
  LookupSession s;
  std::string box;  // UTF-8
  Strings list;     // GBK
};

}  // namespace

TEST_F(SessionTest, StartsInFuzzyModeWithNothingFound) {
  EXPECT_EQ(s.Lookup().GetMode(), Mode::Fuzzy);
  EXPECT_EQ(s.Lookup().WordFolder(), dir.Ini());
  EXPECT_FALSE(s.ListShowsChinese());
  EXPECT_TRUE(s.ListCaptions().empty());
  EXPECT_EQ(s.Lookup().Count(), 0u);
  EXPECT_EQ(s.Lookup().LastQuery(), "");
  EXPECT_FALSE(s.Lookup().Found());
  EXPECT_EQ(Lookups(), 0u);
}

TEST_F(SessionTest, FuzzyModeLooksUpAtEveryKeyThatChangesTheText) {
  Display d;
  for (char c : std::string("gear")) {
    d = Keep(Type(std::string(1, c)));
    EXPECT_EQ(d.list, Display::List::Filled) << box;
  }
  EXPECT_EQ(Lookups(), 4u);
  EXPECT_EQ(Items(), (Strings{"gear", "gear box", "gear ratio", "gearbox"}));
  EXPECT_EQ(d.area, Display::Area::Shown);
  EXPECT_EQ(d.memos, Display::Memos::Entry);
  EXPECT_EQ(d.entry, Found("gear", "  ①齿轮\r\n\r\n  ②传动装置，机构\r\n\r\n  ③挡，挡位(变速器)\r\n\r\n"));
  EXPECT_EQ(Utf8(d.entry.chinese), kGearLayout);
  EXPECT_EQ(Utf8(s.Lookup().Current().english), "gear");
  // Keys that leave the text as it is run no lookup and change nothing but
  // the entry area.
  for (int i = 0; i < 3; ++i) {
    d = Key();
    EXPECT_EQ(d.area, Display::Area::Shown);
    EXPECT_EQ(d.list, Display::List::Unchanged);
    EXPECT_EQ(d.memos, Display::Memos::Unchanged);
  }
  EXPECT_EQ(Lookups(), 4u);
}

TEST_F(SessionTest, ExactModeLooksUpOnlyOnEnterOrTheButton) {
  s.ModeChosen(1);
  EXPECT_EQ(s.Lookup().GetMode(), Mode::Exact);
  Display d = Keep(Type("gear"));
  EXPECT_EQ(Lookups(), 0u);
  EXPECT_EQ(d.list, Display::List::Unchanged);
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(d.area, Display::Area::Shown);
  Keep(Enter());
  EXPECT_EQ(Lookups(), 1u);
  EXPECT_EQ(Items(), Strings{"gear"});
  d = Keep(Search());
  EXPECT_EQ(Lookups(), 2u);
  EXPECT_EQ(Utf8(d.entry.chinese), kGearLayout);
  s.ModeChosen(0);
  EXPECT_EQ(s.Lookup().GetMode(), Mode::Fuzzy);
}

TEST_F(SessionTest, ChineseIsLookedUpOnlyOnEnterOrTheButton) {
  Commit("齿轮");
  Key();
  EXPECT_EQ(Lookups(), 0u);
  Display d = Keep(Search());
  EXPECT_EQ(Lookups(), 1u);
  EXPECT_EQ(Items(), (Strings{"cogwheel", "cylindrical gear", "Gear", "gear", "gear box", "gearbox", "spur gear"}));
  EXPECT_EQ(d.entry, Found("cogwheel", "  齿轮"));
  // Exact mode, Enter: only entries holding 齿轮 as a meaning.
  s.ModeChosen(1);
  Keep(Enter());
  EXPECT_EQ(Items(), (Strings{"cogwheel", "Gear", "gear"}));
}

TEST_F(SessionTest, ColumnClickShowsTheChineseSideAndAnItemCanBeLookedUpAgain) {
  Keep(Type("gear b"));
  EXPECT_EQ(Items(), Strings{"gear box"});
  Display d = Keep(s.ColumnClicked());
  EXPECT_TRUE(s.ListShowsChinese());
  EXPECT_EQ(d.list, Display::List::Filled);
  EXPECT_EQ(Items(), Strings{"齿轮箱，变速箱"});
  EXPECT_EQ(d.memos, Display::Memos::Unchanged);  // memos unchanged
  EXPECT_EQ(Utf8(s.Lookup().Current().english), "gear box");
  d = Choose(0);
  ASSERT_TRUE(d.query);
  EXPECT_EQ(box, "齿轮箱，变速箱");
  EXPECT_EQ(s.Lookup().LastQuery(), G("齿轮箱，变速箱"));
  Keep(Enter());
  EXPECT_EQ(Lookups(), 6u);  // "g", "ge", "gea", "gear", "gear b" and Enter
  EXPECT_EQ(Items(), (Strings{"齿轮箱，变速箱", "齿轮箱，变速箱"}));
  Keep(s.ColumnClicked());
  EXPECT_FALSE(s.ListShowsChinese());
  EXPECT_EQ(Items(), (Strings{"gear box", "gearbox"}));
}

TEST_F(SessionTest, AFailedLookupLeavesTheListAndItsItemsCanBeChosen) {
  Keep(Type("gear"));
  const Strings items = Items();
  Display d = Keep(Type("x"));
  EXPECT_EQ(d.memos, Display::Memos::Entry);
  EXPECT_EQ(d.entry, NotFound());  // red, Memo2 empty
  EXPECT_EQ(d.list, Display::List::Unchanged);
  EXPECT_EQ(Items(), items);
  EXPECT_EQ(s.Lookup().Count(), 0u);
  d = Choose(2);
  EXPECT_EQ(d.area, Display::Area::Shown);
  EXPECT_EQ(d.entry, Found("gear ratio", "  齿数比，传动比"));
  EXPECT_EQ(box, "gear ratio");
  EXPECT_EQ(s.Lookup().LastQuery(), "gear ratio");
  // The arrow keys move through the list and show each entry.
  d = Choose(3);
  EXPECT_EQ(d.entry, Found("gearbox", "  齿轮箱，变速箱"));
  EXPECT_EQ(box, "gearbox");
}

TEST_F(SessionTest, ChoosingNoItemDoesNothingAndAnItemBeyondTheResultsShowsNoEntry) {
  Keep(Type("gear"));
  const Display none = s.ItemChosen(-1, "");
  EXPECT_EQ(none.area, Display::Area::Unchanged);
  EXPECT_EQ(none.memos, Display::Memos::Unchanged);
  EXPECT_FALSE(none.query);
  EXPECT_EQ(s.Lookup().LastQuery(), "gear");
  const Display beyond = s.ItemChosen(4, "x");
  EXPECT_EQ(beyond.area, Display::Area::Shown);
  EXPECT_EQ(beyond.memos, Display::Memos::Unchanged);
  EXPECT_EQ(beyond.query, std::optional<std::string>("x"));
  EXPECT_TRUE(s.Lookup().Found());
  EXPECT_EQ(Utf8(s.Lookup().Current().english), "gear");
}

TEST_F(SessionTest, TheButtonShowsAFailureInRed) {
  Commit("蜗杆");
  const Display d = Keep(Search());
  EXPECT_EQ(d.area, Display::Area::Shown);
  EXPECT_EQ(d.memos, Display::Memos::Entry);
  EXPECT_EQ(d.entry, NotFound());
  EXPECT_EQ(d.list, Display::List::Unchanged);
  EXPECT_EQ(Utf8(s.Lookup().Current().english), "对不起，无法查到你所要的单词！");
}

TEST_F(SessionTest, EmptyingTheInputClearsEverythingButTheButtonOnlyTheList) {
  Keep(Type("gear"));
  box.clear();
  Display d = Keep(Key());  // all selected, Backspace
  EXPECT_EQ(d.list, Display::List::Emptied);
  EXPECT_EQ(d.memos, Display::Memos::Emptied);
  EXPECT_EQ(d.area, Display::Area::Hidden);
  EXPECT_EQ(s.Lookup().LastQuery(), std::string());
  // Blanks alone are an empty query.
  box = "   ";
  EXPECT_EQ(Key().area, Display::Area::Hidden);

  box.clear();
  Keep(Type("gear"));
  box.clear();
  d = Keep(Search());
  EXPECT_EQ(d.list, Display::List::Emptied);
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(d.area, Display::Area::Unchanged);
  EXPECT_EQ(d.memos, Display::Memos::Unchanged);
  EXPECT_EQ(Utf8(s.Lookup().Current().english), "gear");
}

TEST_F(SessionTest, TheListHoldsAtMost310Items) {
  std::vector<std::string> lines;
  for (int i = 0; i < 400; ++i) lines.push_back("w" + std::to_string(1000 + i) + "&&蜗轮");
  dir.WriteWordFile("W.txt", lines);
  Commit("蜗轮");
  const Display d = Keep(Search());
  EXPECT_EQ(s.Lookup().Count(), 400u);
  ASSERT_EQ(List().size(), 310u);
  EXPECT_EQ(List()[309], "w1309");
  EXPECT_EQ(d.entry.english, "\r\n  w1000");
  Keep(s.ColumnClicked());
  EXPECT_EQ(List().size(), 310u);
}

TEST(SessionFocusTest, TheTimerReturnsTheFocusFromTheMemosOnly) {
  EXPECT_TRUE(LookupSession::FocusReturnsToQuery(Focus::Memo));
  EXPECT_FALSE(LookupSession::FocusReturnsToQuery(Focus::QueryBox));
  EXPECT_FALSE(LookupSession::FocusReturnsToQuery(Focus::Other));
}

TEST_F(SessionTest, ClosingFreesTheResults) {
  Keep(Type("gear"));
  EXPECT_GT(s.Lookup().Count(), 0u);
  s.Close();
  EXPECT_EQ(s.Lookup().Count(), 0u);
  EXPECT_TRUE(s.Lookup().Pairs().empty());
  EXPECT_TRUE(s.ListCaptions().empty());
}

namespace {

// Ctrl+C on an entry: the English term and the explanation as text, the
// entry on display with its layout, a list item as stored.
TEST_F(SessionTest, EntriesCopyAsText) {
  EXPECT_EQ(s.EntryText(-1), "");  // nothing looked up yet
  s.KeyReleased(G("gear"), true);
  EXPECT_EQ(s.EntryText(-1), "gear\n①齿轮\n\n  ②传动装置，机构\n\n  ③挡，挡位(变速器)\n");
  const Strings captions = s.ListCaptions();
  const auto at = std::find(captions.begin(), captions.end(), G("gear box"));
  ASSERT_NE(at, captions.end());
  EXPECT_EQ(s.EntryText(static_cast<int>(at - captions.begin())), "gear box\n齿轮箱，变速箱\n");
  EXPECT_EQ(s.EntryText(static_cast<int>(captions.size())), "");
  // A lookup that finds nothing: no entry on display, the list stays.
  s.KeyReleased(G("zzz"), true);
  EXPECT_EQ(s.EntryText(-1), "");
  EXPECT_EQ(s.EntryText(static_cast<int>(at - captions.begin())), "gear box\n齿轮箱，变速箱\n");
}

}  // namespace
