#include "platform/text/text.h"

#include <gtest/gtest.h>

using namespace text;

TEST(Text, RoundTripsTheSystemsCharacters) {
  struct Case {
    const char* utf8;
    std::string gbk;
  };
  const Case cases[] = {
      {"，", "\xA3\xAC"},          // full-width comma
      {"①②", "\xA2\xD9\xA2\xDA"},  // circled numbers
      {"％", "\xA3\xA5"},          // full-width percent
      {"工程", "\xB9\xA4\xB3\xCC"},
      {"M10×1.5", std::string("M10\xA1\xC1" "1.5")},
      {"plain ascii", "plain ascii"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk) << c.utf8;
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8) << c.utf8;
  }
}

TEST(Text, InvalidOrTruncatedGbkBecomesReplacement) {
  const std::string rep = "\xEF\xBF\xBD";
  // Truncated: a lone lead byte at the end.
  EXPECT_EQ(GbkToUtf8(std::string("ab\xB9")), "ab" + rep);
  // A lead byte followed by an ASCII byte: the ASCII byte survives.
  EXPECT_EQ(GbkToUtf8(std::string("\x81" "+")), rep + "+");
  // 0xFF is never valid.
  EXPECT_EQ(GbkToUtf8(std::string("x\xFFy")), "x" + rep + "y");
  // Embedded NUL bytes are kept.
  std::string withNul("a\0b\xB9\xA4", 5);
  EXPECT_EQ(GbkToUtf8(withNul), std::string("a\0b\xE5\xB7\xA5", 6));
}

TEST(Text, UnmappableUtf8BecomesQuestionMark) {
  EXPECT_EQ(Utf8ToGbk("a😀b"), "a?b");
  EXPECT_EQ(Utf8ToGbk(std::string("a\xE5\xB7")), "a?");  // truncated UTF-8
}

TEST(Text, FindsTheFirstCharacterWithoutAGbkCode) {
  struct Case {
    std::string utf8;
    std::size_t at;
  } cases[] = {
      {"d2=d-0.649519P", std::string::npos},
      {"中径 d2=d−0.649519P", 11},          // U+2212 MINUS SIGN
      {"−20 ℃、0 ℃", 0},                    // ℃ has a code, the minus has none
      {"≤ ± × ÷ ≈ Ω μ ① ℃ °，", std::string::npos},
      {"a😀b−", 1},
      {"ok\xE5\xB7", 2},                  // truncated UTF-8
      {"", std::string::npos},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindNonGbk(c.utf8), c.at) << c.utf8;
    // What FindNonGbk accepts converts without a '?' of its own.
    if (c.at == std::string::npos) {
      EXPECT_EQ(GbkToUtf8(Utf8ToGbk(c.utf8)), c.utf8) << c.utf8;
    }
  }
}

TEST(Text, VeryLongStringsConvert) {
  std::string gbk;
  for (int i = 0; i < 200000; ++i) gbk += "\xB9\xA4";
  std::string u = GbkToUtf8(gbk);
  EXPECT_EQ(u.size(), 600000u);
  EXPECT_EQ(Utf8ToGbk(u), gbk);
}

TEST(Text, TrimRemovesBytesUpTo32) {
  EXPECT_EQ(Trim(std::string("\t\r\n \x01" "abc \x1f\0", 11)), "abc");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
  // A GBK character whose bytes are high is never trimmed.
  EXPECT_EQ(Trim(" \xB9\xA4 "), "\xB9\xA4");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
}

TEST(Text, CharacterWalkKeepsTrailBytesThatLookLikeOperators) {
  // 0x81 0x2B: GBK lead byte whose trail byte equals '+'. In GBK 0x2B is not
  // a valid trail byte, but the walk is the byte rule: a lead byte always
  // takes the next byte with it.
  std::string s = "1\x81+2";
  auto chars = SplitChars(s);
  ASSERT_EQ(chars.size(), 3u);
  EXPECT_EQ(chars[0], "1");
  EXPECT_EQ(chars[1], "\x81+");
  EXPECT_EQ(chars[2], "2");
  EXPECT_TRUE(IsTrailPosition(s, 2));
  EXPECT_FALSE(IsTrailPosition(s, 1));
  EXPECT_EQ(CharCount(s), 3u);
  // "工" is B9 A4; "|" (0x7C) as a trail byte of a real character: 0x8F7C.
  std::string t = "\x8F\x7C|";
  ASSERT_EQ(SplitChars(t).size(), 2u);
  EXPECT_EQ(SplitChars(t)[1], "|");
  // A lead byte at the end stands alone and never reads past the end.
  EXPECT_EQ(CharLengthAt(std::string("a\xB9"), 1), 1u);
  EXPECT_EQ(CharLengthAt("a", 5), 0u);
  EXPECT_EQ(ByteLength("\xB9\xA4" "a"), 3u);
}

TEST(Text, AsciiCaseFoldingLeavesDoubleByteAlone) {
  EXPECT_TRUE(EqualsIgnoreAsciiCase("Vtree.DB", "vtree.db"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("\xB9\xA4", "\xB9\xC4"));
  EXPECT_EQ(AsciiUpper("ab\xB9\xA4z"), "AB\xB9\xA4Z");
}
