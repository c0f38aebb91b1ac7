// Runs the bkpack program and reads its packages back with the reader.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "platform/files/files.h"
#include "brevar/store/backup_file.h"
#include "platform/testsupport/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder, dir. Run executes the binary named by BKPACK_EXE
// through the shell and leaves the combined output in out, which the assertions print on failure.
class BkpackTest : public ::testing::Test {
 protected:
  // Wraps s in single quotes for the shell and writes each quote inside as '\'' (close, escaped
  // quote, reopen), so it's becomes 'it'\''s'. Paths with spaces or Chinese names stay one
  // argument each.
  static std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  // Runs bkpack with the arguments; returns its exit code, output in out.
  int Run(const std::vector<std::string>& args) {
    std::string cmd = Quote(BKPACK_EXE);
    for (const auto& a : args) cmd += " " + Quote(a);
    // Standard error goes into the pipe too, so messages such as "not in" show up in out.
    cmd += " 2>&1";
    out.clear();
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    // A run ended by a signal gives -1, which none of the expected exit codes match.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Creates or replaces a binary file under dir and returns its path. The parent folder must
  // already exist, which is why the test creates v2 first.
  fs::path Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
  std::string P(const std::string& name) const { return (dir / name).string(); }

  testsupport::TempFolder folder{"bkpack_test"};
  const fs::path dir = folder.path();
  std::string out;
};

// Returns 70,002 bytes: "BM" plus 70,000 bytes in which every seventh one (i = 0, 7, 14, ...) is
// random and the rest are 'P'. The data compresses but is not trivial, and list must print its
// size as " 70002 ".
std::string Picture() {
  std::mt19937 rng(11);
  std::string s = "BM";
  for (int i = 0; i < 70000; ++i) s += static_cast<char>(i % 7 == 0 ? rng() : 'P');
  return s;
}

TEST_F(BkpackTest, CreateListExtractRoundTrip) {
  const std::string picture = Picture();
  Write("gear.bmp", picture);
  Write("螺纹.txt", "螺纹代号|公称直径");
  fs::create_directories(dir / "v2");
  Write("v2/螺纹.txt", "second version");
  // Runs once with the default EC2 method and once with --ecs, replacing pk.dat each time. Each
  // run checks that the listed tag names the method used.
  for (const char* method : {"", "--ecs"}) {
    // Both text inputs have the file name 螺纹.txt, so the package holds that name twice with
    // different content.
    std::vector<std::string> args = {"create", P("pk.dat"), P("gear.bmp"), P("螺纹.txt"),
                                     P("v2/螺纹.txt")};
    if (*method) args.insert(args.begin() + 2, method);
    ASSERT_EQ(Run(args), 0) << out;
    ASSERT_EQ(Run({"list", P("pk.dat")}), 0) << out;
    EXPECT_NE(out.find("gear.bmp"), std::string::npos) << out;
    EXPECT_NE(out.find(*method ? "ECS" : "EC2"), std::string::npos) << out;
    EXPECT_NE(out.find(" 70002 "), std::string::npos) << out;  // original size
    // The entry is stored as gear.bmp but asked for as GEAR.BMP. The file is written under the
    // name as asked and must match the picture.
    ASSERT_EQ(Run({"extract", P("pk.dat"), "GEAR.BMP", P("out")}), 0) << out;
    EXPECT_EQ(files::ReadFile(dir / "out" / "GEAR.BMP"), picture);
    // The name occurs twice: the last one wins, read back by the reader.
    store::TBackupFile reader;
    ASSERT_TRUE(reader.RestoreNamedFile(dir / "pk.dat", dir / "r" / "螺纹.txt"));
    EXPECT_EQ(files::ReadFile(dir / "r" / "螺纹.txt"), "second version");
    EXPECT_EQ(reader.restoredCount(), 2);
  }
}

TEST_F(BkpackTest, ScrambledEntriesComeBackWithUnscramble) {
  const std::string picture = Picture();
  Write("a.jpg", picture);
  ASSERT_EQ(Run({"create", P("ii.dat"), "--scramble", "--ecs", P("a.jpg") + "=renamed.jpg"}), 0) << out;
  ASSERT_EQ(Run({"extract", P("ii.dat"), "renamed.jpg", P("x")}), 0) << out;
  const std::string scrambled = files::ReadFile(dir / "x" / "renamed.jpg");
  // A plain extract hands back the scrambled bytes: same length, different content. The unscramble
  // command and extract's --unscramble must each give the picture back, since the same XOR undoes
  // itself.
  ASSERT_EQ(scrambled.size(), picture.size());
  EXPECT_NE(scrambled, picture);
  ASSERT_EQ(Run({"unscramble", P("x/renamed.jpg"), P("plain.jpg")}), 0) << out;
  EXPECT_EQ(files::ReadFile(dir / "plain.jpg"), picture);
  ASSERT_EQ(Run({"extract", P("ii.dat"), "renamed.jpg", P("y"), "--unscramble"}), 0) << out;
  EXPECT_EQ(files::ReadFile(dir / "y" / "renamed.jpg"), picture);
}

TEST_F(BkpackTest, VolumesAndFailures) {
  std::mt19937 rng(5);
  // 60,000 random bytes barely compress. A 20,000-byte limit must spread them over several
  // volumes, so v.002 has to exist.
  std::string picture(60000, '\0');
  for (auto& c : picture) c = static_cast<char>(rng());
  Write("big.bmp", picture);
  ASSERT_EQ(Run({"create", P("v.dat"), "--volume-size", "20000", P("big.bmp")}), 0) << out;
  EXPECT_TRUE(fs::exists(dir / "v.002"));
  ASSERT_EQ(Run({"list", P("v.dat")}), 0) << out;
  EXPECT_NE(out.find("volume break"), std::string::npos) << out;
  ASSERT_EQ(Run({"extract", P("v.dat"), "big.bmp", P("o")}), 0) << out;
  EXPECT_EQ(files::ReadFile(dir / "o" / "big.bmp"), picture);

  EXPECT_NE(Run({"extract", P("v.dat"), "missing.bmp", P("o")}), 0);
  EXPECT_NE(out.find("not in"), std::string::npos) << out;
  // A name with a parent reference is refused with exit 2 before anything is restored.
  EXPECT_EQ(Run({"extract", P("v.dat"), "../big.bmp", P("o")}), 2);
  EXPECT_FALSE(fs::exists(dir / "big.bmp.out"));
  // The header's title length of 4 is followed by "junk" and then the end of the file. The two
  // values after the title cannot be read, so extract exits with 1 and "Cannot read archive".
  Write("junk.dat", std::string("\x04\x00\x00\x00junk", 8));
  EXPECT_EQ(Run({"extract", P("junk.dat"), "a.bmp"}), 1);
  EXPECT_NE(out.find("Cannot read archive"), std::string::npos) << out;
  EXPECT_EQ(Run({"frobnicate"}), 2);
  ASSERT_EQ(Run({"--help"}), 0);
  for (const char* word : {"create", "list", "extract", "unscramble", "--ecs", "--scramble"})
    EXPECT_NE(out.find(word), std::string::npos) << word;
}

// Six 3,000-byte files with a 4,000-byte limit: one volume each, none over
// the limit, all named as the help says (the extension replaced).
TEST_F(BkpackTest, VolumeSizeHoldsAcrossEntries) {
  // Six files of 3,000 random bytes each. Any two together pass 4,000, so every file needs a
  // volume of its own.
  std::vector<std::string> args = {"create", P("six.dat"), "--volume-size", "4000"};
  for (int i = 0; i < 6; ++i) {
    std::mt19937 rng(40 + i);
    std::string bytes(3000, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    args.push_back(Write("f" + std::to_string(i) + ".bin", bytes).string());
  }
  ASSERT_EQ(Run(args), 0) << out;
  std::vector<fs::path> volumes;
  // Volumes are found by stem: six.dat, six.002, six.003 and the rest all have the stem six.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().stem() == "six") volumes.push_back(e.path());
  EXPECT_GE(volumes.size(), 6u);
  EXPECT_TRUE(fs::exists(dir / "six.002"));
  for (const fs::path& v : volumes) EXPECT_LE(fs::file_size(v), 4000u) << v.filename();
  ASSERT_EQ(Run({"list", P("six.dat")}), 0) << out;
  const std::string listing = out;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    // The two spaces are the separator list prints after a name, so one name cannot match inside a
    // longer one.
    EXPECT_NE(listing.find(name + "  "), std::string::npos) << name << "\n" << listing;
    ASSERT_EQ(Run({"extract", P("six.dat"), name, P("o")}), 0) << name << ": " << out;
    EXPECT_EQ(files::ReadFile(dir / "o" / name), files::ReadFile(dir / name)) << name;
  }
  ASSERT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out.find("extension replaced"), std::string::npos) << out;
  // The help must not describe volume names as PACKAGE.002, which would read as a number appended
  // after the extension.
  EXPECT_EQ(out.find("PACKAGE.002"), std::string::npos) << out;
}

// A volume break that does not lead to a later volume stops list with the
// error extract gives, instead of going round for ever.
TEST_F(BkpackTest, ListStopsAtAVolumeBreakThatLoops) {
  // Three volume breaks that both list and the reader must refuse. 001 points back to the current
  // volume, 0x2 is not three digits, and a bare NEXT:DISK has no digits.
  for (const char* brk : {"NEXT:DISK001", "NEXT:DISK0x2", "NEXT:DISK"}) {
    std::string raw;
    auto i32 = [&](std::int32_t v) {
      for (int k = 0; k < 4; ++k) raw += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF);
    };
    // Builds a package by hand from little-endian 32-bit values. It holds a header with title
    // "test" and two zeros, then entry a.txt with date 0 and its data, then a record naming the
    // break.
    i32(4);
    raw += "test";
    i32(0);
    i32(0);
    i32(5);
    raw += "a.txt";
    i32(0);
    raw += std::string("EC2\0", 4);
    i32(-1);
    raw += "a";
    i32(0);
    i32(static_cast<std::int32_t>(std::strlen(brk)));
    raw += brk;
    Write("loop.dat", raw);
    // loop.001 is a copy of the package, so following NEXT:DISK001 would reopen a readable volume
    // and meet the same break again.
    Write("loop.001", raw);
    const std::vector<std::string> list = {"list", P("loop.dat")};
    // timeout ends a looping list after 20 seconds, and the loop stops reading after 100,000 bytes
    // of output. A regression then fails the test instead of hanging it.
    std::string cmd = "timeout 20 " + Quote(BKPACK_EXE) + " list " + Quote(P("loop.dat")) + " 2>&1";
    out.clear();
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0 && out.size() < 100000) out.append(buf, n);
    const int status = pclose(p);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << brk;
    EXPECT_NE(out.find("Cannot read file"), std::string::npos) << brk << ": " << out.substr(0, 400);
    // extract on the same package must give the same exit code and message.
    ASSERT_EQ(Run({"extract", P("loop.dat"), "a.txt", P("o")}), 1) << brk;
    EXPECT_NE(out.find("Cannot read file"), std::string::npos) << brk << ": " << out;
  }
}

// GBK names whose second byte is 0x5C come out; real separators do not.
TEST_F(BkpackTest, ExtractReadsNamesByGbkCharacters) {
  Write("乗.db", "table with a 0x5C trail byte in its GBK name");
  Write("擻玕.txt", "two of them");
  ASSERT_EQ(Run({"create", P("dd.dat"), P("乗.db"), P("擻玕.txt")}), 0) << out;
  for (const char* name : {"乗.db", "擻玕.txt"}) {
    ASSERT_EQ(Run({"extract", P("dd.dat"), name, P("o")}), 0) << name << ": " << out;
    EXPECT_EQ(files::ReadFile(dir / "o" / name), files::ReadFile(dir / name)) << name;
  }
  // Each of these holds a real backslash or slash, or is a parent reference. Each must be refused
  // with exit 2 and the "not a plain file name" message.
  for (const char* bad : {"乗\\x.db", "x/乗.db", "..", "\\乗.db"}) {
    EXPECT_EQ(Run({"extract", P("dd.dat"), bad, P("o")}), 2) << bad << ": " << out;
    EXPECT_NE(out.find("not a plain file name"), std::string::npos) << bad << ": " << out;
  }
}

}  // namespace
