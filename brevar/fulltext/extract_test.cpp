/*
 * Checks the text extraction against worked cases: HtmlToText on a table of markup inputs and
 * their expected text, and whether its output is valid UTF-8. GbkText is compared with the system
 * converter on every two-byte code and on random bytes. PageText is tried on saved pages and on
 * bare HTML files in either charset. Each table-driven test streams the input into the assertion
 * message, so a mismatch names the case that failed. The GBK reference is the converter wrapped in
 * ValidUtf8, because GbkText is meant to equal exactly that.
 */
#include "brevar/fulltext/extract.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "brevar/testsupport/browser_fixtures.h"
#include "platform/text/text.h"

namespace {

// Each case pairs an input with the exact text expected. They cover block elements ending lines
// and cells joined by a blank. Script, style and comment bodies are dropped even when they hold
// tags or '<'. Named and numeric references are decoded, unknown ones kept as written, and
// out-of-range numbers replaced. A '>' inside quoted attribute values does not end the tag.
// Unterminated tags and scripts, and stray invalid bytes, are covered too.
TEST(HtmlToText, RemovesMarkupAndDecodesReferences) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"<p>a</p><p>b</p>", "a\nb"},
      {"<b>bold</b> <i>it</i>", "bold it"},
      {"x<br>y<br/>z", "x\ny\nz"},
      {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", "1 2\n3"},
      {"<script>var a = '<p>no</p>';</script>yes", "yes"},
      {"<SCRIPT type=\"text/javascript\">if (a < b) x();</SCRIPT>ok", "ok"},
      {"<style>p { color: red }</style>styled", "styled"},
      {"<!-- hidden <p>text</p> -->shown", "shown"},
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"a&nbsp;b", "a b"},
      {"&#x4E2D;&#25991;", "中文"},
      {"5&times;3&plusmn;0.1&deg;", "5×3±0.1°"},
      {"AT&T &unknown; & x", "AT&T &unknown; & x"},
      {"&#0;&#x110000;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a<  b", "a< b"},
      {"<a href=\"x>y\" title='p>q'>link</a>", "link"},
      {"  lots   of \r\n\t blanks  ", "lots of blanks"},
      {"<p>\xE8\xBD\xB4\xE6\x89\xBF</p>", "轴承"},
      {"<p>unterminated", "unterminated"},
      {"<script>never closed", ""},
      {"a\x7F" "b&lt;c", "a\x7F" "b<c"},
      {"x\xC2\xA0y \x01z", "x y z"},
      {"\xE4\xB8\xAD\xFF\xE6\x96\x87\xE6\x96", "\xE4\xB8\xAD\xEF\xBF\xBD\xE6\x96\x87\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(fulltext::HtmlToText(c.html), c.text) << c.html;
}

// Bad bytes inside the markup must not stop the text after them from coming through. The later
// checks pin ValidUtf8 and IsValidUtf8 on an overlong form, a surrogate and a valid four-byte
// sequence.
TEST(HtmlToText, AlwaysGivesValidUtf8) {
  const std::string bad = "<p>\xFF\xFE half \xE8\xBD</p>";
  const std::string t = fulltext::HtmlToText(bad);
  EXPECT_TRUE(fulltext::IsValidUtf8(t));
  EXPECT_NE(t.find("half"), std::string::npos);
  EXPECT_EQ(fulltext::ValidUtf8("a\xC0\xAF" "b"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");  // an overlong "/"
  EXPECT_FALSE(fulltext::IsValidUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_TRUE(fulltext::IsValidUtf8("\xF0\x9F\x98\x80"));
}

// The table-driven GBK reading gives what the system's converter gives,
// with invalid UTF-8 replaced, on every two-byte code and on text with stray
// and cut bytes.
TEST(GbkText, AgreesWithTheConverter) {
  // The reference reading: the converter's output passed through ValidUtf8, which GbkText promises
  // to equal.
  const auto converter = [](std::string_view gbk) { return fulltext::ValidUtf8(text::GbkToUtf8(gbk)); };
  std::string everyCode;
  // Every lead byte from 0x80 to 0xFF against every trail byte, 128 × 256 = 32768 pairs, each
  // compared on its own.
  for (int lead = 0x80; lead <= 0xFF; ++lead)
    for (int trail = 0; trail <= 0xFF; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      ASSERT_EQ(fulltext::GbkText(pair), converter(pair)) << lead << " " << trail;
      // Pairs the converter turns into non-empty text without a replacement sequence are
      // collected, so the next check reads one long text of all valid codes through both readers.
      if (!converter(pair).empty() && converter(pair).find("\xEF\xBF\xBD") == std::string::npos) everyCode += pair;
    }
  EXPECT_EQ(fulltext::GbkText(everyCode), converter(everyCode));
  const std::string cases[] = {
      "",
      "plain ASCII\t\r\n",
      std::string("nul \0 inside", 13),
      text::G("深沟球轴承 6205-2RS，M10×1.25"),
      text::G("轴承") + "\x81",              // a lead byte cut off at the end
      text::G("轴") + "\xFF" + text::G("承"),  // a byte no code starts with
      text::G("轴") + "\x81\x30" + text::G("承"),  // a lead byte before an ASCII digit
      "\x80" + text::G("承"),
  };
  for (const std::string& c : cases) EXPECT_EQ(fulltext::GbkText(c), converter(c)) << c;
  // A fixed seed gives the same 2000 inputs on every run. About three bytes in four are high bytes
  // (rng() % 4 nonzero), so lead bytes, cut pairs and stray bytes are common.
  std::mt19937 rng(23);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(rng() % 40, '\0');
    for (char& b : bytes) b = static_cast<char>(rng() % 4 ? 0x80 + rng() % 0x80 : rng() % 0x80);
    ASSERT_EQ(fulltext::GbkText(bytes), converter(bytes)) << round;
  }
}

// The same paragraph is wrapped as saved pages in both charsets and both transfer encodings, as a
// bare file in each charset, and behind a meta charset. Every form must give the same text.
TEST(PageText, ReadsEachPartInItsCharset) {
  using brevar::testing::SavedHtmlPage;
  const std::string html = "<html><body><p>轴承的润滑</p></body></html>";
  struct Case {
    std::string page;
    const char* why;
  };
  const Case cases[] = {
      {SavedHtmlPage(text::G(html), "gb2312", true), "GBK, base64"},
      {SavedHtmlPage(text::G(html), "GBK", false), "GBK, quoted-printable"},
      {SavedHtmlPage(html, "utf-8", false), "UTF-8, quoted-printable"},
      {SavedHtmlPage(html, "utf-8", true), "UTF-8, base64"},
      {html, "a plain HTML file in UTF-8"},
      {text::G(html), "a plain HTML file in GBK"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">" + html, "a meta charset"},
  };
  for (const Case& c : cases) EXPECT_EQ(fulltext::PageText(c.page), "轴承的润滑") << c.why;
}

// The image part must give nothing; the HTML and plain-text parts come out in order, joined by one
// line break, each read in its own charset.
TEST(PageText, LeavesPicturesOutAndJoinsTextParts) {
  const std::string page =
      "Content-Type: multipart/related; boundary=\"B\"\r\n\r\n"
      "--B\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>one</p>\r\n"
      "--B\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n"
      "--B\r\nContent-Type: text/plain; charset=gbk\r\n\r\n" +
      text::G("二") + "\r\n--B--\r\n";
  EXPECT_EQ(fulltext::PageText(page), "one\n二");
}

}  // namespace
