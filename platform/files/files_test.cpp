/*
 * Checks the files module against real folders made in a temporary folder. It covers
 * case-insensitive resolution of Windows-style and GBK paths, the choice among case variants, and
 * the refusal of names that leave their folder when read by GBK characters. It also covers
 * emptying a folder of its plain files, GBK to UTF-8 name conversion, and whole-file reads and
 * atomic writes.
 */
#include "platform/files/files.h"

#include <fstream>
#include <gtest/gtest.h>

#include "platform/testsupport/temp_folder.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

using TempDir = testsupport::TempFolder;

// Missing parent folders are made first, so a file can be placed at any depth in one call; the
// stream is a temporary closed at the end of the statement, so the file is complete before the
// next line runs.
void Touch(const fs::path& p, const std::string& content = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

}  // namespace

TEST(Files, ResolvesComponentsIgnoringCase) {
  TempDir t;
  Touch(t.path() / "Database" / "vtree.DB");
  Touch(t.path() / "DATA" / u8"工程.db");
  Touch(t.path() / "bkdata" / "II1.dat");
  struct Case {
    const char* windows;
    fs::path expected;
  };
  // The expected paths carry the case found on disk; a missing component keeps the case written
  // ("missing", "x.db"), "tmp\" names a folder that does not exist, and "/" is accepted like "\".
  const Case cases[] = {
      {"database\\VTREE.db", t.path() / "Database" / "vtree.DB"},
      {"\\data\\工程.db", t.path() / "DATA" / u8"工程.db"},
      {"bkdata\\ii1.dat", t.path() / "bkdata" / "II1.dat"},
      {"tmp\\", t.path() / "tmp"},
      {"database\\missing\\x.db", t.path() / "Database" / "missing" / "x.db"},
      {"Database/vtree.db", t.path() / "Database" / "vtree.DB"},
  };
  // The input is streamed with each failure so the failing case is named.
  for (const auto& c : cases) EXPECT_EQ(files::Resolve(t.path(), c.windows), c.expected) << c.windows;
}

TEST(Files, SeveralCaseVariantsResolveTheSameWayEveryTime) {
  TempDir t;
  // The three files differ only in case, which needs a case-sensitive file system.
  Touch(t.path() / "Cover" / "c00.bmp", "a");
  Touch(t.path() / "Cover" / "C00.BMP", "b");
  Touch(t.path() / "Cover" / "C00.bmp", "c");
  // Exact match first.
  EXPECT_EQ(files::Resolve(t.path(), "cover\\C00.bmp"), t.path() / "Cover" / "C00.bmp");
  // Otherwise the first in byte order, every time.
  fs::path first = files::Resolve(t.path(), "cover\\C00.Bmp");
  // None of the three equals "C00.Bmp" exactly; in byte order "C00.BMP" < "C00.bmp" < "c00.bmp",
  // since 'B' (0x42) precedes 'b' (0x62) and 'C' precedes 'c'.
  EXPECT_EQ(first, t.path() / "Cover" / "C00.BMP");
  // Repeated calls show the answer does not depend on the order the folder lists its entries.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(files::Resolve(t.path(), "cover\\C00.Bmp"), first);
}

TEST(Files, ResolvesGbkNames) {
  TempDir t;
  Touch(t.path() / u8"字典" / "ini" / "A.txt");
  // Both the folder and the file differ in case from what is asked for.
  EXPECT_EQ(files::ResolveGbk(t.path(), text::G("字典\\INI\\a.txt")),
            t.path() / u8"字典" / "ini" / "A.txt");
}

TEST(Files, RefusesNamesThatEscapeTheirFolder) {
  // "x..y" stays inside its folder but is still refused, as any ".." is.
  for (const char* bad : {"../x", "a/b", "a\\b", "..", "", "x..y"}) {
    EXPECT_FALSE(files::IsSafeName(bad)) << bad;
    EXPECT_THROW(files::CheckSafeName(bad), files::UnsafeNameError) << bad;
  }
  // The length is given so the NUL byte stays inside the string instead of ending it.
  EXPECT_FALSE(files::IsSafeName(std::string("a\0b", 3)));
  // The third name holds only high-bit bytes with no separator, and it is accepted.
  for (const char* good : {"M10", "gb5782.jpg", "\xB9\xA4\xB3\xCC"}) EXPECT_TRUE(files::IsSafeName(good)) << good;
  try {
    files::CheckSafeName("..\\secret");
    FAIL();
  } catch (const files::UnsafeNameError& e) {
    // The message quotes the refused name after GBK conversion, so an ASCII name appears in it
    // unchanged.
    EXPECT_NE(std::string(e.what()).find("..\\secret"), std::string::npos);
  }
}

// Names are GBK and read by characters: a 0x5C that ends a character is
// part of it, any other 0x5C is a "\\".
TEST(Files, SafeNamesAreReadByGbkCharacters) {
  // Each case pairs raw GBK bytes with a readable label, since the bytes print unreadably in a
  // failure message.
  struct Case {
    const char* what;
    std::string name;
    bool safe;
  } cases[] = {
      {"乗.db (81 5C)", "\x81\x5C.db", true},
      {"擻 玕 糪 (94 5C, AB 5C, BC 5C)", "\x94\x5C\xAB\x5C\xBC\x5C.bmp", true},
      {"character with trail 5C at the end", "M10\xFD\x5C", true},
      {"工程 then a separator", "\xB9\xA4\xB3\xCC\\x", false},
      {"乗 then a separator", "\x81\x5C\\x.db", false},
      {"乗 between separators", "\\\x81\x5C\\", false},
      {"乗 and a slash", "\x81\x5C/x", false},
      {"乗 and a parent", "\x81\x5C..", false},
      {"separator after a lead byte that begins no character (A1 5C)", "a\xA1\x5C.db", false},
      {"slash after a lead byte", "\x81/x", false},
      {"parent after a lead byte", "\x81..", false},
      {"NUL after a lead byte", std::string("\x81\0x", 3), false},
      {"stray lead byte at the end", "M10\x81", true},
      {"plain separator", "a\\b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files::IsSafeName(c.name), c.safe) << c.what;
    // A name that passes must also become exactly one path component.
    if (c.safe) {
      EXPECT_NO_THROW(files::CheckSafeName(c.name)) << c.what;
      // A safe name is one component on disk.
      EXPECT_EQ(files::GbkToPath(c.name).filename(), files::GbkToPath(c.name)) << c.what;
    } else {
      // Every refused name must also make CheckSafeName throw, so the two functions agree.
      EXPECT_THROW(files::CheckSafeName(c.name), files::UnsafeNameError) << c.what;
    }
  }
}

TEST(Files, EmptyingTmpRemovesPlainFilesOnly) {
  TempDir t;
  fs::path tmp = t.path() / "tmp";
  Touch(tmp / "aaa.db");
  Touch(tmp / "ft.jpg");
  Touch(tmp / "sub" / "keep.txt");
  Touch(t.path() / "outside.txt");
  fs::create_symlink(t.path() / "outside.txt", tmp / "link");
  // The 3 removed entries are aaa.db, ft.jpg and the link; the folder sub and its file are kept.
  EXPECT_EQ(files::EmptyFolderFiles(tmp), 3);
  EXPECT_FALSE(fs::exists(tmp / "aaa.db"));
  EXPECT_FALSE(fs::exists(tmp / "ft.jpg"));
  EXPECT_TRUE(fs::exists(tmp / "sub" / "keep.txt"));
  // The link is removed, not the file it points to.
  EXPECT_TRUE(fs::exists(t.path() / "outside.txt"));
  // A folder that does not exist gives 0 and no exception.
  EXPECT_EQ(files::EmptyFolderFiles(t.path() / "absent"), 0);
}

TEST(Files, GbkNamesBecomeUtf8FileNames) {
  // The GBK bytes become a UTF-8 path, and PathToGbk turns it back into the same bytes.
  EXPECT_EQ(files::GbkToPath("\xB9\xA4\xB3\xCC.db"), fs::path(u8"工程.db"));
  EXPECT_EQ(files::PathToGbk(fs::path(u8"工程.db")), "\xB9\xA4\xB3\xCC.db");
}

TEST(Files, AtomicWriteReplacesWholeFile) {
  TempDir t;
  fs::path p = t.path() / "list.rst";
  files::WriteFileAtomic(p, "old");
  files::WriteFileAtomic(p, "new content");
  EXPECT_EQ(files::ReadFile(p), "new content");
  // The ".tmp~" temporary must be gone after a successful write.
  EXPECT_FALSE(fs::exists(t.path() / "list.rst.tmp~"));
  // A file that does not exist makes ReadFile throw instead of returning empty content.
  EXPECT_THROW(files::ReadFile(t.path() / "none"), std::runtime_error);
}
