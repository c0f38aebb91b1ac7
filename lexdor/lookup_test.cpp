// Tests of the dictionary core: word file lines, the four lookups on a small
// fixture vocabulary, the meaning test, the layout, and the sample
// vocabulary the build assembles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files/files.h"
#include "lexdor/fixture.h"
#include "lexdor/lookup.h"
#include "lexdor/meaning.h"
#include "platform/text/text.h"
#include "lexdor/wordfile.h"

namespace fs = std::filesystem;
using lexdor::Mode;
using lexdor::WordLookup;
using lexdor::WordPair;
using text::G;
using lexdor::testing::FixtureFolder;

namespace {

// The English terms of the first count results, as UTF-8.
std::vector<std::string> Terms(const WordLookup& w) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < w.Count(); ++i) out.push_back(text::GbkToUtf8(w.Pairs()[i].english));
  return out;
}

// Runs a lookup as the window does: the last query follows every lookup.
bool Type(WordLookup& w, const std::string& utf8Query) {
  std::string q = G(utf8Query);
  bool found = w.RunLookup(q);
  w.SetLastQuery(q);
  return found;
}

using Strings = std::vector<std::string>;

// The fixture vocabulary: terms sharing a beginning stand together.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.WriteWordFile("G.txt", {"Gear&&齿轮(专名)", "gear&&①齿轮②传动装置，机构③挡，挡位(变速器)",
                        "gear box&&齿轮箱，变速箱", "gear ratio&&齿数比，传动比",
                        "gearbox&&齿轮箱，变速箱", "generator&&发电机"});
    dir.WriteWordFile("S.txt", {"spur gear&&直齿圆柱齿轮，直齿轮", "spur rack&&直齿齿条"});
    dir.WriteWordFile("A.txt", {"a && b && c", "abc"});
    dir.WriteWordFile("C.txt", {"CAD 3D model&&三维CAD模型", "cogwheel&&齿轮", "cylindrical gear&&圆柱齿轮"});
    dir.WriteWordFile("T.txt", {"three-dimensional model&&三维模型，3D模型",
                        "toothed wheel&&(一)齿轮(二)", "transmission&&(N)传动，变速器"});
    dir.WriteWordFile("M.txt", {"module&&模数，齿轮(m=2)"});
    w.SetWordFolder(dir.Ini());
  }
  FixtureFolder dir;
  WordLookup w;
};

}  // namespace

TEST(WordFileTest, LinesAreTrimmedAndCutAtTheFirstSeparator) {
  struct Case {
    std::string line, english, chinese;
  } cases[] = {
      {"gear&&齿轮", "gear", "齿轮"},
      {"abc", "abc", ""},
      {"a && b && c", "a", "b && c"},
      {"  \t gear box  &&  齿轮箱 \r", "gear box", "齿轮箱"},
      {"&&齿轮", "", "齿轮"},
      {"gear&&", "gear", ""},
      {"gear&&&&x", "gear", "&&x"},
  };
  for (const auto& c : cases) {
    WordPair p = lexdor::ParseWordLine(G(c.line));
    EXPECT_EQ(text::GbkToUtf8(p.english), c.english) << c.line;
    EXPECT_EQ(text::GbkToUtf8(p.chinese), c.chinese) << c.line;
  }
}

TEST(WordFileTest, EmptyLinesAreSkippedAndAllLineEndsCount) {
  std::vector<WordPair> out;
  lexdor::ParseWordFile("a&&1\r\n\r\n   \r\nb&&2\nc&&3\rd&&4", out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1], (WordPair{"b", "2"}));
  EXPECT_EQ(out[3], (WordPair{"d", "4"}));
}

TEST(WordFileTest, AFileOfLoneCrLineEndsReadsInLinearTime) {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += "t" + std::to_string(i) + "&&x\r";
  std::vector<WordPair> out;
  lexdor::ParseWordFile(bytes, out);  // quadratic rescanning would take minutes
  ASSERT_EQ(out.size(), 200000u);
  EXPECT_EQ(out.back().english, "t199999");
}

TEST(WordFileTest, CollectingFindsTheQueryAtEveryOffsetOfALongBuffer) {
  // Matches at every position relative to the 16-byte blocks of the search,
  // near misses (first and last byte right, middle wrong), and the tail.
  std::string query = G("齿轮箱");
  std::string nearMiss = query;
  nearMiss[2] = 'x';
  std::string bytes;
  Strings expected;
  for (int offset = 0; offset < 40; ++offset) {
    std::string pad(static_cast<std::size_t>(offset), 'p');
    bytes += "m" + pad + "&&" + query + "\r\n";
    expected.push_back("m" + pad);
    bytes += "n" + pad + "&&" + nearMiss + "\r\n";
  }
  bytes += "t&&" + query;  // the last bytes of the buffer, no line end
  expected.push_back("t");
  std::vector<lexdor::WordView> out;
  lexdor::CollectMatchingLines(bytes, query, out, 1000);
  Strings got;
  for (const auto& v : out) got.emplace_back(v.english);
  EXPECT_EQ(got, expected);
}

TEST(WordFileTest, CollectingFindsOnlyLinesHoldingTheQuery) {
  // The buffer search must agree with a line-by-line test, also when the
  // query would run over a line end or sits at the edges of a line.
  std::string bytes = G("gear&&齿轮\r\n  齿轮 &&x\r\nspur&&直齿\r\n齿\r\n轮&&y\r\nlast齿轮");
  struct Case {
    std::string query;
    Strings english;
  } cases[] = {
      {"齿轮", {"gear", "齿轮", "last齿轮"}},
      {"齿", {"gear", "齿轮", "spur", "齿", "last齿轮"}},
      {"齿\r\n轮", {}},
      {"r&&", {"gear", "spur"}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    std::vector<lexdor::WordView> out;
    EXPECT_FALSE(lexdor::CollectMatchingLines(bytes, G(c.query), out, 100));
    Strings got;
    for (const auto& p : out) got.push_back(text::GbkToUtf8(p.english));
    EXPECT_EQ(got, c.english) << c.query;
  }
  std::vector<lexdor::WordView> out;
  EXPECT_TRUE(lexdor::CollectMatchingLines(bytes, G("齿"), out, 2));
  EXPECT_EQ(out.size(), 2u);
}

TEST_F(LookupTest, FuzzyEnglishIsACaseSensitivePrefixMatch) {
  struct Case {
    std::string query;
    bool found;
    Strings terms;
  } cases[] = {
      {"gear", true, {"gear", "gear box", "gear ratio", "gearbox"}},
      {"Gear", true, {"Gear"}},
      {"gen", true, {"generator"}},
      {"GEAR", false, {}},
      {"spur", true, {"spur gear", "spur rack"}},
      {"a", true, {"a", "abc"}},
      {"zebra", false, {}},  // no word file for Z
  };
  for (const auto& c : cases) {
    WordLookup fresh(dir.Ini());
    EXPECT_EQ(fresh.FindEnglish(G(c.query)), c.found) << c.query;
    if (c.found) {
      EXPECT_EQ(Terms(fresh), c.terms) << c.query;
    }
  }
}

TEST_F(LookupTest, TypingOnNarrowsTheResultsAndDeletingWidensAgain) {
  ASSERT_TRUE(Type(w, "ge"));
  EXPECT_EQ(Terms(w).size(), 5u);
  // A term added to the file now is seen only by a search of the whole file.
  dir.WriteWordFile("G.txt", {"gear&&齿轮", "gear box&&齿轮箱", "gearing&&齿轮传动装置", "generator&&发电机"});
  ASSERT_TRUE(Type(w, "gea"));
  EXPECT_EQ(Terms(w), (Strings{"gear", "gear box", "gear ratio", "gearbox"}));
  ASSERT_TRUE(Type(w, "ge"));  // not a continuation of "gea": the whole file
  EXPECT_EQ(Terms(w), (Strings{"gear", "gear box", "gearing", "generator"}));
}

TEST_F(LookupTest, ExactEnglishThenFuzzyLooksOnlyAmongTheExactResults) {
  w.SetMode(Mode::Exact);
  EXPECT_FALSE(Type(w, "gea"));  // exact mode wants the whole term
  ASSERT_TRUE(Type(w, "gear"));
  EXPECT_EQ(Terms(w), (Strings{"gear"}));
  EXPECT_EQ(text::GbkToUtf8(w.Pairs()[0].chinese), "①齿轮②传动装置，机构③挡，挡位(变速器)");
  w.SetMode(Mode::Fuzzy);
  EXPECT_FALSE(Type(w, "gears"));
  EXPECT_EQ(w.Count(), 0u);
  ASSERT_EQ(w.Pairs().size(), 1u);  // the pairs stay for the list on display
  // Exact mode never narrows: it finds "gear box" after "gear".
  w.SetMode(Mode::Exact);
  ASSERT_TRUE(Type(w, "gear"));
  EXPECT_TRUE(Type(w, "gear box"));
}

TEST_F(LookupTest, AMissingWordFileLeavesTheResultsAsTheyWere) {
  ASSERT_TRUE(Type(w, "spur"));
  EXPECT_FALSE(Type(w, "zebra"));
  EXPECT_EQ(Terms(w), (Strings{"spur gear", "spur rack"}));
  EXPECT_FALSE(w.FindEnglish(""));
  EXPECT_EQ(w.Count(), 2u);
}

TEST_F(LookupTest, WordFileNamesIgnoreLetterCase) {
  fs::remove(dir.Ini() / "S.txt");
  dir.WriteWordFile("s.TXT", {"spur gear&&直齿圆柱齿轮，直齿轮"});
  EXPECT_TRUE(Type(w, "spur"));
}

TEST_F(LookupTest, UnreadableWordFilesFindNothing) {
  fs::remove(dir.Ini() / "G.txt");
  fs::create_directory(dir.Ini() / "G.txt");  // exists, but cannot be read
  EXPECT_FALSE(w.LoadLetterFile('G'));
  EXPECT_FALSE(Type(w, "gear"));
  EXPECT_FALSE(Type(w, "齿轮"));
  EXPECT_EQ(w.Count(), 0u);
  // A pipe in place of a word file is not waited on.
  fs::remove(dir.Ini() / "G.txt");
  ASSERT_EQ(mkfifo((dir.Ini() / "G.txt").c_str(), 0600), 0);
  EXPECT_FALSE(Type(w, "gear"));
  EXPECT_FALSE(Type(w, "齿轮"));
}

TEST_F(LookupTest, LoadLetterFileReadsEveryLine) {
  // An empty line does not end the file, and no line limit cuts it short.
  std::string bytes = G("Gear&&齿轮\r\n\r\ngear&&齿轮\r\n");
  for (int i = 0; i < 10050; ++i) bytes += "gz" + std::to_string(100000 + i) + "&&x\r\n";
  dir.WriteBytes("G.txt", bytes);
  ASSERT_TRUE(w.LoadLetterFile('G'));
  EXPECT_EQ(w.LetterTable().size(), 10052u);
  EXPECT_TRUE(Type(w, "gz110049"));
  EXPECT_EQ(Terms(w), (Strings{"gz110049"}));
  EXPECT_FALSE(w.LoadLetterFile('Q'));
  EXPECT_TRUE(w.LetterTable().empty());
}

TEST_F(LookupTest, ChineseLookupsCollectLinesOverAToZ) {
  struct Case {
    Mode mode;
    std::string query;
    bool found;
    Strings terms;
  } cases[] = {
      // Fuzzy: any line holding the query, in A to Z order.
      {Mode::Fuzzy, "齿轮", true,
       {"cogwheel", "cylindrical gear", "Gear", "gear", "gear box", "gearbox", "module", "spur gear",
        "toothed wheel"}},
      {Mode::Fuzzy, "3D", true, {"CAD 3D model", "three-dimensional model"}},
      {Mode::Fuzzy, "r&&", true, {"cylindrical gear", "Gear", "gear", "generator", "spur gear"}},
      {Mode::Fuzzy, "蜗杆", false, {}},
      // Exact: only entries holding the query as a meaning.
      {Mode::Exact, "齿轮", true, {"cogwheel", "Gear", "gear", "module", "toothed wheel"}},
      // A meaning that begins with a tag is not found, the next one is.
      {Mode::Exact, "传动", false, {}},
      {Mode::Exact, "变速器", true, {"transmission"}},
      {Mode::Exact, "3D", false, {}},
  };
  for (const auto& c : cases) {
    WordLookup fresh(dir.Ini());
    fresh.SetMode(c.mode);
    EXPECT_EQ(fresh.FindChinese(G(c.query)), c.found) << c.query;
    if (c.found) {
      EXPECT_EQ(Terms(fresh), c.terms) << c.query;
    }
  }
  // "3D" begins with a digit: a Chinese lookup.
  EXPECT_TRUE(Type(w, "3D"));
  EXPECT_EQ(Terms(w), (Strings{"CAD 3D model", "three-dimensional model"}));
}

TEST_F(LookupTest, AFailedChineseLookupZeroesTheCountButKeepsThePairs) {
  ASSERT_TRUE(Type(w, "gear"));
  EXPECT_FALSE(Type(w, "蜗杆"));
  EXPECT_EQ(w.Count(), 0u);
  EXPECT_EQ(w.Pairs().size(), 4u);
  w.SetMode(Mode::Exact);
  EXPECT_FALSE(Type(w, "齿"));  // lines hold it, but no meaning is "齿"
  EXPECT_FALSE(Type(w, "gearing"));
  // The pairs still read as they were after the word files were read again.
  ASSERT_EQ(w.Pairs().size(), 4u);
  EXPECT_EQ(w.Pairs()[3].english, "gearbox");
  EXPECT_EQ(text::GbkToUtf8(w.Pairs()[3].chinese), "齿轮箱，变速箱");
}

TEST(ChineseLimitTest, CollectionStopsAt3100AndTheExactFilterAt49) {
  FixtureFolder dir;
  // 2000 matching lines in A, 2000 in B, and C must not be read any more.
  auto many = [](char letter, int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i)
      lines.push_back(std::string(1, letter) + std::to_string(10000 + i) + "&&齿轮");
    return lines;
  };
  dir.WriteWordFile("A.txt", many('a', 2000));
  dir.WriteWordFile("B.txt", many('b', 2000));
  dir.WriteWordFile("C.txt", many('c', 10));
  WordLookup w(dir.Ini());
  ASSERT_TRUE(w.FindChinese(G("齿轮")));
  ASSERT_EQ(w.Count(), 3100u);
  EXPECT_EQ(w.Pairs()[1999].english, "a11999");
  EXPECT_EQ(w.Pairs()[3099].english, "b11099");
  w.SetMode(Mode::Exact);
  ASSERT_TRUE(w.FindChinese(G("齿轮")));
  ASSERT_EQ(w.Count(), 49u);
  EXPECT_EQ(w.Pairs()[48].english, "a10048");
}

TEST(ChineseLimitTest, NoWordFilesAtAllFindNothing) {
  FixtureFolder dir;
  fs::remove(dir.Ini());  // no word folder at all
  WordLookup w(dir.Ini());
  EXPECT_FALSE(w.FindChinese(G("齿轮")));
  EXPECT_FALSE(w.FindEnglish("gear"));
  EXPECT_FALSE(w.RunLookup(""));
}

TEST(MeaningTest, ExactChineseMeaningTest) {
  struct Case {
    std::string query, explanation;
    bool passes;
  } cases[] = {
      {"齿轮", "①齿轮②传动装置", true},
      {"齿轮", "齿轮(名)，轮系", true},
      {"齿轮", "(一)齿轮(二)", true},
      {"齿轮", "齿轮(m=2)", true},
      {"齿轮", "圆柱齿轮", false},
      {"齿轮", "齿轮箱", false},
      {"传动装置", "①齿轮②传动装置", true},
      {"轮系", "齿轮(名)，轮系", true},
      {"挡位", "①齿轮②传动装置，机构③挡，挡位(变速器)", true},
      {"齿轮", "  齿轮  ，  轮系 ", true},
      {"齿轮", "模数，齿轮(m=2)", true},
      // The scan ends at "=" or "％"; a note opened before it is cut off
      // together with what follows.
      {"轮系", "齿轮(m=2)，轮系", false},
      {"齿轮", "齿轮，轮系=x", true},
      {"轮系", "齿轮，轮系=x", false},
      {"效率", "效率(η％)", true},
      {"效率", "(%)效率％", false},
      // Only the first occurrence in a meaning is looked at.
      {"齿轮", "齿轮箱)齿轮(", false},
      {"齿轮", ")齿轮(", true},
      {"齿轮", "齿轮)", false},
      {"齿轮", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lexdor::MatchMeaning(G(c.query), G(c.explanation)), c.passes)
        << c.query << " in " << c.explanation;
}

// The last piece is tested whatever ends it: the appended "，" is no cut
// when it stands at the first byte, or when a stray lead byte before it
// takes its first byte; the last piece then runs to the end of the text.
TEST(MeaningTest, LastPieceIsTestedWhateverEndsIt) {
  const std::string comma = G("，"), gear = G("齿轮"), noun = G("(名)");
  struct Case {
    const char* what;
    std::string query, explanation;
    bool passes;
  } cases[] = {
      {"all cut off before a note: the text is the appended comma", comma, G("(m=2)，齿轮"), true},
      {"a comma alone", comma, comma, true},
      {"stray lead byte, meaning with a note", gear, gear + noun + "\x81", true},
      {"stray lead byte after a first meaning", gear, G("轮系，") + gear + noun + "\x81", true},
      {"stray lead byte, enclosed meaning", gear, G("(一)") + gear + G("(二)") + "\xFE", true},
      {"stray lead byte after a trailing blank", gear, gear + noun + " \x81", true},
      // The piece keeps the stray byte and the swallowed comma.
      {"stray lead byte right after the meaning", gear, gear + "\x81", false},
      {"stray lead byte, other meaning", gear, G("圆柱齿轮(名)") + "\x81", false},
      {"stray lead byte, first meaning still found", gear, gear + G("，轮系") + "\x81", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lexdor::MatchMeaning(c.query, c.explanation), c.passes) << c.what;

  // The exact Chinese lookup of "，" finds the entry whose explanation is
  // all cut off.
  FixtureFolder dir;
  dir.WriteWordFile("G.txt", {"gear&&(m=2)，齿轮", "gearbox&&齿轮箱"});
  WordLookup w(dir.Ini());
  w.SetMode(Mode::Exact);
  ASSERT_TRUE(w.FindChinese(comma));
  ASSERT_EQ(w.Count(), 1u);
  EXPECT_EQ(w.Pairs()[0].english, "gear");
}

TEST(MeaningTest, SenseMarksAreRecognisedOnlyAsWholeCharacters) {
  // "⑴" (A2 C5) is a mark; A2 as the second byte of a character is not.
  EXPECT_EQ(lexdor::SenseMarks(G("⑴齿轮⒉轴")).size(), 2u);
  EXPECT_TRUE(lexdor::SenseMarks("\xB0\xA2\xA1\xA1").empty());
  EXPECT_TRUE(lexdor::SenseMarks("x\xA2").empty());  // a lone lead byte at the end
}

TEST(MeaningTest, Layouts) {
  struct Case {
    std::string explanation, layout;
  } cases[] = {
      {"①齿轮②传动", "  ①齿轮\r\n\r\n  ②传动\r\n\r\n"},
      {"(AB)轮系", "  (AB)\r\n\r\n    轮系"},
      {"(AB", "  (AB"},
      {"齿轮，轮系", "  齿轮，轮系"},
      {"(动)铆接", "  (动)铆接"},  // not an uppercase ASCII tag
      {"(n)齿轮", "  (n)齿轮"},
      {"(N) gear (x)齿轮", "  (N) gear (x)\r\n\r\n    齿轮"},
      {"(N)abc(齿轮)", "  (N)abc\r\n\r\n    (齿轮)"},
      {"(N)", "  (N)\r\n\r\n    "},
      {"①(V)铆接②铆钉 ", "  ①(V)\r\n\r\n    铆接\r\n\r\n  ②铆钉\r\n\r\n"},
      {"说明①齿轮", "  ①齿轮\r\n\r\n"},
      {"", ""},
      {"   ", "   "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text::GbkToUtf8(lexdor::LayoutMeaning(G(c.explanation))), c.layout) << c.explanation;
}

TEST(MeaningTest, AMarkWhoseSecondByteIsBlankIsLaidOutWhole) {
  // A2 20 is a double-byte character by the reading rule, and a mark.
  EXPECT_EQ(lexdor::LayoutMeaning("\xA2 \xA2\xD9x"), "  \xA2 \r\n\r\n  \xA2\xD9x\r\n\r\n");
}

TEST(MeaningTest, MoreThanTenSensesAreLaidOutWhole) {
  std::string e = G("①一②二③三④四⑤五⑥六⑦七⑧八⑨九⑩十⑴十一⑵十二");
  std::string layout = text::GbkToUtf8(lexdor::LayoutMeaning(e));
  EXPECT_NE(layout.find("  ⑵十二\r\n\r\n"), std::string::npos);
  EXPECT_EQ(std::count(layout.begin(), layout.end(), '\n'), 24);
}

// The sample vocabulary as the build writes it into the application folder.
TEST(SampleVocabularyTest, WordFilesAreGbkWithCrLfSortedAndFindable) {
  fs::path ini = LEXDOR_SAMPLE_INI;
  WordLookup w(ini);
  std::size_t total = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    SCOPED_TRACE(std::string(1, letter));
    std::string bytes = files::ReadFile(ini / (std::string(1, letter) + ".txt"));
    ASSERT_FALSE(bytes.empty());
    // Every line ends in CR LF, and every byte sequence is valid GBK.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), std::count(bytes.begin(), bytes.end(), '\r'));
    EXPECT_EQ(text::GbkToUtf8(bytes).find("\xEF\xBF\xBD"), std::string::npos);
    ASSERT_TRUE(w.LoadLetterFile(letter));
    std::vector<WordPair> table;  // a copy: the next lookup reuses the file's bytes
    for (const auto& v : w.LetterTable()) table.push_back({std::string(v.english), std::string(v.chinese)});
    total += table.size();
    for (std::size_t i = 0; i < table.size(); ++i) {
      ASSERT_EQ(text::AsciiUpper(table[i].english.substr(0, 1)), std::string(1, letter));
      ASSERT_FALSE(table[i].chinese.empty()) << table[i].english;
      // Sorted by bytes: entries sharing a beginning stand together.
      if (i > 0) {
        ASSERT_LT(table[i - 1].english, table[i].english);
      }
    }
    // Each term is found by the exact English lookup, with its explanation.
    w.SetMode(Mode::Exact);
    for (const auto& p : table) {
      ASSERT_TRUE(w.FindEnglish(p.english)) << p.english;
      ASSERT_EQ(w.Count(), 1u);
      ASSERT_EQ(w.Pairs()[0].chinese, p.chinese);
    }
  }
  EXPECT_GE(total, 1500u);

  w.SetMode(Mode::Exact);
  ASSERT_TRUE(w.FindChinese(G("齿轮")));
  Strings terms = Terms(w);
  EXPECT_NE(std::find(terms.begin(), terms.end(), "gear"), terms.end());
  EXPECT_NE(std::find(terms.begin(), terms.end(), "cogwheel"), terms.end());
  EXPECT_EQ(std::find(terms.begin(), terms.end(), "spur gear"), terms.end());
}

namespace {

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when absent.
long StatusKb(const std::string& name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
  return -1;
}

// Sets the peak (VmHWM) back to the current resident size; false where the
// kernel does not allow it.
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

// A huge word file is held about once: the lookups as a user makes them
// (a one-letter term, typing on, a Chinese word found on every line, an
// exact term) keep the peak resident memory near the file's size.
TEST(WordFileMemory, HugeFileIsHeldAboutOnce) {
  FixtureFolder dir;
  // About 64 MB of lines that all begin with "a" and all hold the Chinese
  // word, the worst case for the result lists.
  const std::string chinese = G("砂轮，磨轮");
  std::string bytes;
  const std::size_t target = 64u << 20;
  bytes.reserve(target + 100);
  for (int i = 0; bytes.size() < target; ++i)
    bytes += "abrasive wheel " + std::to_string(i) + "&&" + chinese + " " + std::to_string(i) + "\r\n";
  dir.WriteBytes("A.txt", bytes);
  const long fileKb = static_cast<long>(bytes.size() / 1024);
  bytes.clear();
  bytes.shrink_to_fit();

  WordLookup w(dir.Ini());
  const long before = StatusKb("VmRSS");
  if (before < 0 || !ResetPeak()) GTEST_SKIP() << "no resident memory figures here";
  EXPECT_TRUE(Type(w, "a"));
  EXPECT_TRUE(Type(w, "ab"));
  EXPECT_TRUE(Type(w, "abrasive wheel 7"));
  const long afterEnglish = StatusKb("VmRSS");
  w.SetMode(Mode::Exact);
  EXPECT_TRUE(Type(w, "abrasive wheel 77"));
  w.SetMode(Mode::Fuzzy);
  EXPECT_TRUE(w.RunLookup(chinese));
  EXPECT_EQ(w.Count(), WordLookup::kChineseLimit);
  const long peak = StatusKb("VmHWM"), after = StatusKb("VmRSS");
  std::printf("word file %ld kB; VmRSS before %ld kB, after typing %ld kB, after all %ld kB; peak %ld kB "
              "(%.2f x the file above the start)\n",
              fileKb, before, afterEnglish, after, peak, static_cast<double>(peak - before) / fileKb);
  EXPECT_LT(peak - before, fileKb * 13 / 10);
}
