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
