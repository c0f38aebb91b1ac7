/*
 * Checks CleanMhtml and ReadMhtmlParts against hand-made pages. The tests cover which
 * Content-Location values move under kLocalPartBase and which stay, that all other bytes pass
 * through unchanged, how a multipart page splits into decoded parts, and how plain and cut-short
 * pages are read. They also check how the base64 and quoted-printable decoders handle junk,
 * padding and soft line breaks.
 */
#include "platform/web/mhtml.h"

#include <gtest/gtest.h>

TEST(CleanMhtml, RewritesLocalPartLocations) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Content-Location: file:///C:/Book/pic.jpg\r\n", "Content-Location: http://mhtml.local/C:/Book/pic.jpg\r\n"},
      {"content-location: C:\\Book\\pic.jpg\n", "content-location: http://mhtml.local/C:/Book/pic.jpg\n"},
      {"Content-Location: pic.gif\r\n", "Content-Location: http://mhtml.local/pic.gif\r\n"},
      {"Content-Location: http://www.example.org/a.png\r\n", "Content-Location: http://www.example.org/a.png\r\n"},
      {"Content-Location: cid:part1\r\n", "Content-Location: cid:part1\r\n"},
      // References in the page text move with the parts.
      {"<img src=3D\"file:///C:/Book/pic.jpg\">", "<img src=3D\"http://mhtml.local/C:/Book/pic.jpg\">"},
      {"<img src=\"pic.jpg\">", "<img src=\"pic.jpg\">"},
      // A header name in the middle of a line is text, not a header.
      {"x Content-Location: C:\\a\n", "x Content-Location: C:\\a\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(web::CleanMhtml(c.in), c.out) << c.in;
}

TEST(CleanMhtml, LeavesOtherBytesAlone) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  EXPECT_EQ(web::CleanMhtml(binary), binary);
  // A header at the very end without a line break.
  EXPECT_EQ(web::CleanMhtml("Content-Location: file:///x.htm"), "Content-Location: http://mhtml.local/x.htm");
}

TEST(ReadMhtmlParts, SplitsAndDecodesParts) {
  // The boundary parameter sits quoted on a tab-folded continuation line. The preamble before the
  // first boundary is not a part, and the blank line before the second boundary ends with the
  // first part's body.
  const std::string page =
      "From: <Saved by a browser>\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"----=_B\"\r\n\r\n"
      "This is a multi-part message.\r\n\r\n"
      "------=_B\r\nContent-Type: text/html;\r\n\tcharset=\"gb2312\"\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Location: file:///C:/a.htm\r\n\r\n"
      "PGI+aGk8L2I+\r\n\r\n"
      "------=_B\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "a=3Db soft=\r\nbreak =E4=B8=AD\r\n"
      "------=_B\r\nContent-Type: image/png\r\n\r\nPNG\r\n"
      "------=_B--\r\n";
  const std::vector<web::MhtmlPart> parts = web::ReadMhtmlParts(page);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].contentType, "text/html");
  EXPECT_EQ(parts[0].charset, "gb2312");
  // ReadMhtmlParts keeps the location as written; only CleanMhtml rewrites locations.
  EXPECT_EQ(parts[0].location, "file:///C:/a.htm");
  EXPECT_EQ(parts[0].body, "<b>hi</b>");
  EXPECT_EQ(parts[1].charset, "utf-8");
  // "=3D" yields '=', "=\r\n" is a soft break that joins "soft" and "break", and the three escapes
  // become three raw bytes.
  EXPECT_EQ(parts[1].body, "a=b softbreak \xE4\xB8\xAD");
  EXPECT_EQ(parts[2].contentType, "image/png");
  EXPECT_EQ(parts[2].body, "PNG");
}

TEST(ReadMhtmlParts, PlainAndDamagedPages) {
  // A page without MIME headers is one HTML part.
  auto plain = web::ReadMhtmlParts("<html><body>x: y</body></html>");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].contentType, "text/html");
  EXPECT_EQ(plain[0].body, "<html><body>x: y</body></html>");
  // A page cut inside its last part keeps what there is of it.
  auto cut = web::ReadMhtmlParts(
      "Content-Type: multipart/related; boundary=X\r\n\r\n--X\r\nContent-Type: text/plain\r\n\r\nabc");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].body, "abc");
  EXPECT_TRUE(web::ReadMhtmlParts("").size() <= 1u);
}

TEST(ReadMhtmlParts, TransferDecoders) {
  // The CR and LF are skipped, and the padding '=' stops decoding, so the trailing "junk" is
  // ignored; "!!" has no alphabet characters and yields nothing.
  EXPECT_EQ(web::DecodeBase64("aGVs\r\nbG8=junk"), "hello");
  EXPECT_EQ(web::DecodeBase64("!!"), "");
  // Lower-case hex is accepted, "=zz" stays as it is, and the final '=' is a soft break at the end
  // of the text.
  EXPECT_EQ(web::DecodeQuotedPrintable("=41=4a=zz="), "AJ=zz");
  // Blanks between '=' and the line break still make a soft break.
  EXPECT_EQ(web::DecodeQuotedPrintable("a= \r\nb"), "ab");
}
