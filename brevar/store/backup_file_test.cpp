/*
 * Tests the package reader TBackupFile and the XOR unscrambler against packages built two ways:
 * byte by byte with Raw, and through PackageWriter, which can also split a package into volumes.
 * The PackageTest fixture gives each test a temporary folder and a reader whose ShowErrorMessage
 * and AskForDisk hooks record into errors and questions. AskForDisk cancels unless a test replaces
 * it, so each test can check both the restored file and what the user would have been shown. Later
 * tests reuse the fixture for the kept entry index, volume breaks, and damaged input that is
 * either raised or reported.
 */
#include "brevar/store/backup_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "brevar/store/package_writer.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/text/text.h"

namespace store {
namespace {

std::string Slurp(const fs::path& p) { return files::ReadFile(p); }

// Binary mode keeps the bytes exactly as given, and an existing file is replaced.
void Spit(const fs::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Hand-made package bytes.
struct Raw {
  // Accumulates package bytes; every builder returns *this so calls chain in the order the bytes
  // appear in the package.
  std::string b;
  Raw& I32(std::int32_t v) {
    AppendInt32(b, v);
    return *this;
  }
  Raw& Str(std::string_view s) {
    b += s;
    return *this;
  }
  // Title length 4, the four title bytes, a total data size of 0 and the unused int32, matching
  // the header layout.
  Raw& Header() { return I32(4).Str("test").I32(0).I32(0); }
  // Writes name length, name and the DOS date/time int32 but no tag, so a Tag call must follow
  // before any entry data.
  Raw& Entry(std::string_view name, std::int32_t date = 0) {
    return I32(static_cast<std::int32_t>(name.size())).Str(name).I32(date);
  }
  // Takes exactly four bytes of the literal, so "EC2" brings its terminating NUL and becomes the
  // tag "EC2\0"; "ZIP" likewise becomes "ZIP\0".
  Raw& Tag(const char* tag) { return Str(std::string_view(tag, 4)); }
  Raw& ZlibBlock(std::string_view data) {
    // compressBound is the worst-case size; compress shrinks n to the real length of the zlib
    // stream, which becomes the positive B.
    uLongf n = compressBound(data.size());
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
             data.size());
    z.resize(n);
    return I32(static_cast<std::int32_t>(n)).Str(z);
  }
  Raw& StoredBlock(std::string_view data) {
    // The negated size marks stored bytes; an empty string would write B = 0, which is the
    // end-of-data marker instead.
    return I32(-static_cast<std::int32_t>(data.size())).Str(data);
  }
  // One int32 0 ends an EC2 entry's blocks, and as a name length it ends the package; that is why
  // many packages end with End().End().
  Raw& End() { return I32(0); }
};

std::string RandomBytes(std::size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on every run; each byte is the low byte of one generator
  // output, so the data barely compresses.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& ch : s) ch = static_cast<char>(rng());
  return s;
}

std::string Text(std::size_t n) {
  // Repeated text compresses well, so Text(16384) fits one zlib block that inflates to the largest
  // size allowed.
  std::string s;
  while (s.size() < n) s += "Deep groove ball bearing 6204: d 20, D 47, B 14, rs 1. ";
  s.resize(n);
  return s;
}

class PackageTest : public ::testing::Test {
 protected:
  PackageTest() {
    // Message boxes and disk questions are recorded instead of shown, so tests can assert on their
    // exact text.
    reader.ShowErrorMessage = [this](const std::string& m) { errors.push_back(m); };
    reader.AskForDisk = [this](const std::string& q) {
      questions.push_back(q);
      // Returning false answers Cancel.
      return false;
    };
  }
  fs::path P(const std::string& name) const { return dir.path() / name; }
  fs::path WriteRaw(const std::string& name, const Raw& raw) {
    Spit(P(name), raw.b);
    return P(name);
  }

  testsupport::TempFolder dir{"store_test"};
  TBackupFile reader;
  std::vector<std::string> errors;
  std::vector<std::string> questions;
};

TEST_F(PackageTest, MatchesTheFileNamePartIgnoringAsciiCase) {
  // Cases cover a backslash folder, a forward-slash path with a drive colon, a GBK name, and a
  // name whose only backslash byte is the second byte of a character. In that last name the byte
  // is no separator, so the whole stored name is its file-name part. "gear.jp" must never match.
  const std::string gbkName = text::G("螺纹");
  const std::string slashTrail = "\x95\x5C.txt";  // second byte of the character is "\"
  PackageWriter w(P("p.dat"));
  w.Add("pics\\Gear.JPG", "gear", 0, PackMethod::Ec2);
  w.Add("c:/data/tables/M12.db", "m12", 0, PackMethod::Ecs);
  w.Add("x\\" + gbkName + ".txt", "titles", 0, PackMethod::Ec2);
  w.Add(slashTrail, "trail", 0, PackMethod::Ec2);
  w.Add("gear.jp", "not me", 0, PackMethod::Ec2);
  w.Finish();
  struct Case {
    std::string target;  // GBK
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"gear.jpg", "gear"},
      {"GEAR.jpg", "gear"},
      {"m12.DB", "m12"},
      {gbkName + ".TXT", "titles"},
      {slashTrail, "trail"},
  };
  for (const auto& c : cases) {
    const fs::path target = P("out") / files::GbkToPath(c.target);
    ASSERT_TRUE(reader.RestoreNamedFile(P("p.dat"), target)) << c.expected;
    EXPECT_EQ(Slurp(target), c.expected);
    EXPECT_EQ(reader.restoredCount(), 1);
    // Removing the target ensures each case checks a freshly written file rather than one left by
    // an earlier case.
    fs::remove(target);
  }
  // A stored folder name has no file-name part and matches no target.
  {
    Raw raw;
    // "pics\\" has an empty file-name part, and the target ending in a separator also has an empty
    // file name; the test expects them not to match and the out2 folder not to be created.
    raw.Header().Entry("pics\\").Tag("EC2").StoredBlock("folder").End().End();
    EXPECT_TRUE(reader.RestoreNamedFile(WriteRaw("f.dat", raw), P("out2") / ""));
    EXPECT_FALSE(fs::exists(P("out2")));
    EXPECT_EQ(reader.restoredCount(), 0);
  }
  // A name whose file-name part only resembles the target does not match.
  EXPECT_TRUE(reader.RestoreNamedFile(P("p.dat"), P("out") / "ear.jpg"));
  EXPECT_FALSE(fs::exists(P("out") / "ear.jpg"));
  EXPECT_TRUE(errors.empty());
}

TEST_F(PackageTest, LastEntryOfADuplicatedNameWins) {
  PackageWriter w(P("p.dat"));
  w.Add("a\\same.bmp", "first content", 0, PackMethod::Ec2);
  w.Add("other.bmp", "other", 0, PackMethod::Ecs);
  w.Add("b\\SAME.bmp", "second", 0, PackMethod::Ecs);
  w.Finish();
  // Both a\same.bmp and b\SAME.bmp match, hence a count of 2. "second" is shorter than "first
  // content", so the result shows the later entry replaced the file rather than writing over its
  // start.
  ASSERT_TRUE(reader.RestoreNamedFile(P("p.dat"), P("same.bmp")));
  EXPECT_EQ(Slurp(P("same.bmp")), "second");
  EXPECT_EQ(reader.restoredCount(), 2);
}

TEST_F(PackageTest, MissingNameReturnsTrueAndWritesNothing) {
  PackageWriter w(P("p.dat"));
  w.Add("one.jpg", "1", 0, PackMethod::Ec2);
  // Adds a "FILE:LIST" entry listing one.jpg.
  w.AddFileList("one.jpg", 0);
  w.Finish();
  // Neither the target nor its "sub" folder may be created when nothing matches.
  EXPECT_TRUE(reader.RestoreNamedFile(P("p.dat"), P("sub") / "two.jpg"));
  EXPECT_FALSE(fs::exists(P("sub") / "two.jpg"));
  // The listing entry is never restored, even when asked for by its name.
  EXPECT_TRUE(reader.RestoreNamedFile(P("p.dat"), P("FILE:LIST")));
  EXPECT_FALSE(fs::exists(P("FILE:LIST")));
  EXPECT_EQ(reader.restoredCount(), 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(PackageTest, MissingArchiveReturnsFalseWithoutReport) {
  // Unlike a fault inside an entry, a missing package shows no message box.
  EXPECT_FALSE(reader.RestoreNamedFile(P("none.dat"), P("a.jpg")));
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(fs::exists(P("a.jpg")));
}

TEST_F(PackageTest, Ec2MixesStoredAndZlibBlocks) {
  Raw raw;
  // Alternates block kinds inside one entry; the 16384-byte text block is the largest output one
  // zlib block may have.
  raw.Header().Entry("mix.db").Tag("EC2").ZlibBlock("zlib one, ").StoredBlock("stored two, ")
      .ZlibBlock(Text(16384)).StoredBlock("end").End().End();
  const fs::path pkg = WriteRaw("p.dat", raw);
  ASSERT_TRUE(reader.RestoreNamedFile(pkg, P("mix.db")));
  EXPECT_EQ(Slurp(P("mix.db")), "zlib one, stored two, " + Text(16384) + "end");
}

TEST_F(PackageTest, NegativeNamesAreSkippedAndTheEntryDateIsKept) {
  // DOS date bits: years since 1980 from bit 9, month from bit 5, day below; time bits: hour from
  // bit 11, minute from bit 5, and seconds halved, so 8 means 16 s. The even seconds let the
  // conversion back give the same value.
  const std::uint32_t date = (static_cast<std::uint32_t>((2003 - 1980) << 9 | 7 << 5 | 14) << 16) |
                             (10u << 11 | 30u << 5 | 8u);  // 2003-07-14 10:30:16
  Raw raw;
  // The name lengths -5 and -1 have no bytes after them and must be passed over before d.txt is
  // read.
  raw.Header().I32(-5).I32(-1).Entry("d.txt", static_cast<std::int32_t>(date)).Tag("EC2")
      .StoredBlock("dated").End().End();
  ASSERT_TRUE(reader.RestoreNamedFile(WriteRaw("p.dat", raw), P("d.txt")));
  EXPECT_EQ(Slurp(P("d.txt")), "dated");
  struct stat st;
  ASSERT_EQ(stat(P("d.txt").c_str(), &st), 0);
  // The restored file's modification time comes from the entry date.
  EXPECT_EQ(st.st_mtime, DosDateTimeToUnix(date));
  EXPECT_EQ(UnixToDosDateTime(st.st_mtime), date);
}

TEST_F(PackageTest, RoundTripsBothMethodsThroughTheWriter) {
  const std::vector<std::string> contents = {
      "", "x", Text(16384), Text(16385), RandomBytes(40000, 1), std::string(100000, '\0'),
      RandomBytes(9000, 2) + Text(70000)};
  for (PackMethod method : {PackMethod::Ec2, PackMethod::Ecs}) {
    PackageWriter w(P("p.dat"));
    for (std::size_t i = 0; i < contents.size(); ++i)
      w.Add("f" + std::to_string(i) + ".bin", contents[i], 0, method);
    w.Finish();
    for (std::size_t i = 0; i < contents.size(); ++i) {
      const fs::path target = P("f" + std::to_string(i) + ".bin");
      ASSERT_TRUE(reader.RestoreNamedFile(P("p.dat"), target));
      EXPECT_EQ(Slurp(target), contents[i]) << i;
    }
  }
}

TEST_F(PackageTest, EcsEntryIsSkippedByItsLengthWithoutDecoding) {
  // The skipped entry's chunk is damaged; only its T is used to pass it.
  Raw raw;
  // T = 4 + 3 counts the chunk's length int32 plus its three bytes, so T alone is enough to jump
  // past the entry.
  raw.Header().Entry("skip.bin").Tag("ECS").I32(4 + 3).I32(3).Str(std::string("\x40\x80\x00", 3));
  raw.Entry("want.bin").Tag("EC2").StoredBlock("found").End().End();
  int pumps = 0;
  reader.ProcessMessages = [&] { ++pumps; };
  ASSERT_TRUE(reader.RestoreNamedFile(WriteRaw("p.dat", raw), P("want.bin")));
  EXPECT_EQ(Slurp(P("want.bin")), "found");
  EXPECT_EQ(pumps, 2);  // once for the skipped entry, once per restored block
}

TEST_F(PackageTest, UnscrambleKeepsLengthAndTwiceGivesBackTheSource) {
  // 23 bytes cover two full key cycles and three bytes of a third.
  const std::string source = RandomBytes(23, 3);
  Spit(P("a.bin"), source);
  UnscrambleFile(P("a.bin"), P("b.bin"));
  const std::string once = Slurp(P("b.bin"));
  ASSERT_EQ(once.size(), 23u);
  for (std::size_t i = 0; i < once.size(); ++i)
    EXPECT_EQ(static_cast<unsigned char>(once[i] ^ source[i]), kScrambleKey[i % 10]) << i;
  UnscrambleFile(P("b.bin"), P("c.bin"));
  EXPECT_EQ(Slurp(P("c.bin")), source);
  // In place, and a missing source does nothing.
  UnscrambleFile(P("c.bin"), P("c.bin"));
  EXPECT_EQ(Slurp(P("c.bin")), once);
  UnscrambleFile(P("missing.bin"), P("d.bin"));
  EXPECT_FALSE(fs::exists(P("d.bin")));
  // Larger than one read buffer: the key keeps its position across reads.
  const std::string big = RandomBytes(200001, 4);
  Spit(P("big.bin"), big);
  UnscrambleFile(P("big.bin"), P("big2.bin"));
  std::string expected = big;
  // Offset 0 treats the whole string as one file from its first byte.
  ScrambleBytes(reinterpret_cast<unsigned char*>(expected.data()), expected.size());
  EXPECT_EQ(Slurp(P("big2.bin")), expected);
}

TEST_F(PackageTest, StreamArchiveIsReadFromMemory) {
  Raw raw;
  raw.Header().Entry("s.txt").Tag("EC2").ZlibBlock("from memory").End().End();
  // The bytes are kept by the reader and read whenever kStreamPath is given as the package.
  reader.SetStream(raw.b);
  ASSERT_TRUE(reader.RestoreNamedFile(TBackupFile::kStreamPath, P("s.txt")));
  EXPECT_EQ(Slurp(P("s.txt")), "from memory");
}

TEST_F(PackageTest, ARestoreFromTheMessageHookIsRefused) {
  PackageWriter w(P("p.dat"));
  // 50000 bytes need several blocks, so the hook runs while the outer restore is in progress.
  w.Add("a.txt", Text(50000), 0, PackMethod::Ec2);
  w.Finish();
  std::string inner;
  reader.ProcessMessages = [&] {
    try {
      // The nested call must raise instead of restoring b.txt.
      reader.RestoreNamedFile(P("p.dat"), P("b.txt"));
    } catch (const BackupError& e) {
      inner = e.what();
    }
  };
  ASSERT_TRUE(reader.RestoreNamedFile(P("p.dat"), P("a.txt")));
  EXPECT_EQ(inner, "The archive reader is busy");
  EXPECT_EQ(Slurp(P("a.txt")), Text(50000));
  // busy is cleared after the outer restore completes, even though the hook threw and caught
  // inside it.
  EXPECT_FALSE(reader.busy());
}

// --- Entry index -----------------------------------------------------------

// A reader that keeps the entry index of every package it walks gives, for
// every name, what a reader walking the whole package each time gives: on
// the walk that learns the index and on every restore that uses it.
TEST_F(PackageTest, IndexedRestoresGiveWhatAFullWalkGives) {
  Raw raw;
  // The package mixes a skipped negative name length, the listing entry, a folder name, an empty
  // ECS entry (T = 0), and names matched twice in different case or path.
  raw.Header().I32(-3).Entry("pics\\Gear.JPG").Tag("EC2").StoredBlock("gear 1").End();
  raw.Entry("FILE:LIST").Tag("EC2").StoredBlock("gear.jpg").End();
  raw.Entry("pics\\").Tag("EC2").StoredBlock("a folder").End();
  raw.Entry("m12.db").Tag("ECS").I32(0);
  raw.Entry("c:/x/GEAR.jpg").Tag("EC2").ZlibBlock("gear 2").End();
  raw.Entry(text::G("螺纹") + ".txt").Tag("EC2").StoredBlock("titles").End();
  raw.Entry("m12.DB").Tag("EC2").StoredBlock("m12 last").End().End();
  const fs::path pkg = WriteRaw("p.dat", raw);
  TBackupFile walker;  // never keeps an index
  // A settle time far in the future means the walker never keeps an index, while a settle time of
  // 0 lets reader keep one from its first walk.
  walker.indexSettleNs = std::numeric_limits<std::int64_t>::max() / 2;
  reader.indexSettleNs = 0;
  const std::vector<std::string> names = {"gear.jpg", "M12.db", text::G("螺纹") + ".TXT", "FILE:LIST",
                                          "absent.bin", "pics", "ear.jpg", "GEAR.JPG"};
  // Round 0 builds the index on reader's first walk; round 1 answers every name from it.
  for (int round = 0; round < 2; ++round)
    for (const auto& name : names) {
      const fs::path want = P("walk") / files::GbkToPath(name), got = P("indexed") / files::GbkToPath(name);
      ASSERT_TRUE(walker.RestoreNamedFile(pkg, want));
      ASSERT_TRUE(reader.RestoreNamedFile(pkg, got)) << name;
      EXPECT_EQ(reader.restoredCount(), walker.restoredCount()) << name;
      ASSERT_EQ(fs::exists(got), fs::exists(want)) << name;
      if (fs::exists(want)) {
        EXPECT_EQ(Slurp(got), Slurp(want)) << name;
      }
      // All the names come from one package, so exactly one index is kept throughout.
      EXPECT_EQ(reader.keptIndexes(), 1u);
      fs::remove(want);
      fs::remove(got);
    }
  EXPECT_EQ(walker.keptIndexes(), 0u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(PackageTest, IndexFollowsAReplacedPackage) {
  reader.indexSettleNs = 0;
  {
    PackageWriter w(P("p.dat"));
    w.Add("a.txt", "old a", 0, PackMethod::Ec2);
    w.Add("b.txt", "old b", 0, PackMethod::Ecs);
    w.Finish();
  }
  ASSERT_TRUE(reader.RestoreNamedFile(P("p.dat"), P("a.txt")));
  EXPECT_EQ(reader.keptIndexes(), 1u);
  // Same size, other order: the new file is a new file, and is walked anew.
  {
    // "old a" and "new a" are both five bytes, so the package size alone cannot tell the two files
    // apart.
    PackageWriter w(P("p.dat"));
    w.Add("b.txt", "new b", 0, PackMethod::Ecs);
    w.Add("a.txt", "new a", 0, PackMethod::Ec2);
    w.Finish();
  }
  ASSERT_TRUE(reader.RestoreNamedFile(P("p.dat"), P("a.txt")));
  EXPECT_EQ(Slurp(P("a.txt")), "new a");
  ASSERT_TRUE(reader.RestoreNamedFile(P("p.dat"), P("b.txt")));
  EXPECT_EQ(Slurp(P("b.txt")), "new b");
  EXPECT_EQ(reader.keptIndexes(), 1u);
  // A package that is gone is missing, whatever the reader keeps of it.
  fs::remove(P("p.dat"));
  fs::remove(P("a.txt"));
  // The stamp is taken again, so a gone package reports missing even though its index is still
  // kept.
  EXPECT_FALSE(reader.RestoreNamedFile(P("p.dat"), P("a.txt")));
  EXPECT_FALSE(fs::exists(P("a.txt")));
}

// Only a settled, single-volume package walked to its end without a fault
// is indexed; the reader keeps at most kKeptIndexes of them.
TEST_F(PackageTest, WhatGetsIndexed) {
  reader.indexSettleNs = 0;
  PackageWriter v(P("v.dat"));
  // 50000 random bytes cannot fit one 20000-byte volume, so Finish returns several volume paths.
  v.SetVolumeSize(20000);
  v.Add("big.bin", RandomBytes(50000, 9), 0, PackMethod::Ec2);
  v.Add("end.txt", "end", 0, PackMethod::Ec2);
  ASSERT_GT(v.Finish().size(), 1u);
  ASSERT_TRUE(reader.RestoreNamedFile(P("v.dat"), P("end.txt")));
  EXPECT_EQ(Slurp(P("end.txt")), "end");
  EXPECT_EQ(reader.keptIndexes(), 0u);

  Raw damaged;
  // B = 100 with only five bytes following; skip.bin is skipped, so the fault is raised and the
  // walk does not finish.
  damaged.Header().Entry("skip.bin").Tag("EC2").I32(100).Str("short");
  EXPECT_THROW(reader.RestoreNamedFile(WriteRaw("d.dat", damaged), P("x.bin")), BackupError);
  EXPECT_EQ(reader.keptIndexes(), 0u);

  Raw stream;
  stream.Header().Entry("s.txt").Tag("EC2").StoredBlock("s").End().End();
  reader.SetStream(stream.b);
  ASSERT_TRUE(reader.RestoreNamedFile(TBackupFile::kStreamPath, P("s.txt")));
  EXPECT_EQ(reader.keptIndexes(), 0u);

  // The default settle time of two seconds is longer than the age of a file just written, so
  // nothing is kept.
  TBackupFile fresh;  // the default waits for packages to settle
  ASSERT_TRUE(fresh.RestoreNamedFile(WriteRaw("s.dat", stream), P("s2.txt")));
  EXPECT_EQ(fresh.keptIndexes(), 0u);

  // 19 packages pass through a reader that keeps 16 indexes, so the 3 used longest ago must be
  // dropped.
  for (std::size_t i = 0; i < TBackupFile::kKeptIndexes + 3; ++i) {
    const std::string name = "p" + std::to_string(i) + ".dat";
    WriteRaw(name, stream);
    ASSERT_TRUE(reader.RestoreNamedFile(P(name), P("s.txt")));
  }
  EXPECT_EQ(reader.keptIndexes(), TBackupFile::kKeptIndexes);
}

// --- Volumes ---------------------------------------------------------------

class VolumeTest : public PackageTest {
 protected:
  void SetUp() override {
    PackageWriter w(P("v.dat"));
    // 100000 random bytes across 30000-byte volumes cut big.bin by at least two volume breaks.
    w.SetVolumeSize(30000);
    w.Add("before.txt", "before", 0, PackMethod::Ec2);
    w.Add("big.bin", content, 0, PackMethod::Ec2);
    w.Add("after.txt", "after", 0, PackMethod::Ecs);
    volumes = w.Finish();
  }
  const std::string content = RandomBytes(100000, 5);
  std::vector<fs::path> volumes;
};

TEST_F(VolumeTest, EntryCutByAVolumeBreakIsRestoredWhole) {
  ASSERT_GE(volumes.size(), 3u);
  // Later volumes take the package's stem with the volume number as a three-digit extension.
  EXPECT_EQ(volumes[1].filename(), "v.002");
  ASSERT_TRUE(reader.RestoreNamedFile(P("v.dat"), P("out") / "big.bin"));
  EXPECT_EQ(Slurp(P("out") / "big.bin"), content);
  EXPECT_EQ(reader.restoredCount(), 1);
  // after.txt lies past the breaks, so reaching it means following every volume; no question is
  // asked, since every volume exists.
  ASSERT_TRUE(reader.RestoreNamedFile(P("v.dat"), P("after.txt")));
  EXPECT_EQ(Slurp(P("after.txt")), "after");
  EXPECT_TRUE(questions.empty());
}

TEST_F(VolumeTest, MissingVolumeAsksUntilItExistsOrTheUserCancels) {
  const fs::path hidden = P("hidden.002");
  // Volume 2 goes under another name so the break cannot be followed.
  fs::rename(volumes[1], hidden);
  // Cancel: false, no error box, no half-restored target.
  EXPECT_FALSE(reader.RestoreNamedFile(P("v.dat"), P("big.bin")));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Please insert disk 2 and click OK to continue.");
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(fs::exists(P("big.bin")));
  // OK without the disk asks again; the disk put back (in another letter
  // case) lets the restore go on.
  int asked = 0;
  reader.AskForDisk = [&](const std::string&) {
    // The first OK finds no volume and asks again; on the second asking the volume comes back with
    // an upper-case name.
    if (++asked == 2) fs::rename(hidden, P("V.002"));
    return true;
  };
  ASSERT_TRUE(reader.RestoreNamedFile(P("v.dat"), P("big.bin")));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Slurp(P("big.bin")), content);
}

TEST_F(PackageTest, VolumeNumbersThatDoNotAdvanceAreRejected) {
  // A volume naming itself, and a malformed number: error 1, no loop.
  for (const char* brk : {"NEXT:DISK001", "NEXT:DISK0x2", "NEXT:DISK"}) {
    errors.clear();
    Raw raw;
    raw.Header().Entry("a.txt").Tag("EC2").StoredBlock("a").End();
    // A volume break has a name only; no date int32 follows it.
    raw.I32(static_cast<std::int32_t>(std::string_view(brk).size())).Str(brk);
    const fs::path pkg = WriteRaw("loop.dat", raw);
    Spit(P("loop.001"), raw.b);
    EXPECT_FALSE(reader.RestoreNamedFile(pkg, P("a.txt"))) << brk;
    EXPECT_EQ(errors, std::vector<std::string>{"Cannot read file"}) << brk;
    EXPECT_FALSE(fs::exists(P("a.txt"))) << brk;
  }
}

// --- Bad input -------------------------------------------------------------

TEST_F(PackageTest, UnreadableHeaderRaisesCannotReadArchive) {
  const std::vector<Raw> headers = {
      Raw{}, Raw{}.I32(10).Str("short"), Raw{}.I32(-1).I32(0).I32(0),
      Raw{}.I32(2).Str("ab").I32(0)};
  for (const auto& h : headers) {
    const fs::path pkg = WriteRaw("h.dat", h);
    try {
      reader.RestoreNamedFile(pkg, P("a.txt"));
      ADD_FAILURE() << "no error for a header of " << h.b.size() << " bytes";
    } catch (const BackupError& e) {
      EXPECT_STREQ(e.what(), "Cannot read archive");
    }
  }
}

TEST_F(PackageTest, UnknownTagRaisesInvalidArchiveTypeAndLeavesNoTarget) {
  for (bool restoring : {true, false}) {
    Raw raw;
    // The tag is first met while restoring (a.txt matches) and then while skipping (b.txt does
    // not); both cases must raise.
    raw.Header().Entry(restoring ? "a.txt" : "b.txt").Tag("ZIP").I32(0).End();
    try {
      reader.RestoreNamedFile(WriteRaw("p.dat", raw), P("a.txt"));
      ADD_FAILURE() << "accepted a junk tag";
    } catch (const BackupError& e) {
      EXPECT_STREQ(e.what(), "Invalid archive type");
    }
    EXPECT_FALSE(fs::exists(P("a.txt")));
    // busy is cleared even when the restore ends by an exception.
    EXPECT_FALSE(reader.busy());
  }
}

TEST_F(PackageTest, ArchiveEndingWhileSkippingRaisesTheReadError) {
  const std::vector<Raw> cases = {
      Raw{}.Header(),                                             // no end entry
      Raw{}.Header().I32(50).Str("short name"),                   // name past the end
      Raw{}.Header().Entry("x.txt").Tag("EC2").I32(-100).Str("ab"),  // block past the end
      Raw{}.Header().Entry("x.txt").Tag("ECS").I32(5000).I32(3),     // T past the end
      Raw{}.Header().Entry("x.txt").Tag("EC2").StoredBlock("ab"),    // no end block
      Raw{}.Header().Entry("x.txt").Str("EC"),                       // tag cut off
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    try {
      // The target a.txt matches none of these entries, so each fault is met while skipping and is
      // raised rather than reported.
      reader.RestoreNamedFile(WriteRaw("p.dat", cases[i]), P("a.txt"));
      ADD_FAILURE() << "case " << i << " accepted";
    } catch (const BackupError& e) {
      EXPECT_STREQ(e.what(), "Stream read error") << i;
    }
    EXPECT_FALSE(fs::exists(P("a.txt")));
  }
}

TEST_F(PackageTest, FaultsInARestoredEntryAreReportedAndLeaveNoTarget) {
  std::string zlibBig;  // a zlib stream inflating to 16385 bytes
  {
    Raw r;
    r.ZlibBlock(std::string(16385, 'b'));
    // substr(4) strips the B that ZlibBlock wrote, leaving only the zlib stream.
    zlibBig = r.b.substr(4);
  }
  std::string corrupt;
  {
    Raw r;
    r.ZlibBlock(Text(3000));
    corrupt = r.b.substr(4);
    // Flipping bits in one middle byte damages the stream without changing its length.
    corrupt[corrupt.size() / 2] ^= 0x55;
  }
  auto entry = [](auto&& fill) {
    Raw raw;
    // A good matching entry comes first, so any output it left must be gone after the second,
    // faulty match.
    raw.Header().Entry("a.jpg").Tag("EC2").StoredBlock("partial ");
    // "A.JPG" matches the target too; its data comes from fill.
    raw.End().Entry("A.JPG");
    fill(raw);
    return raw;
  };
  struct Case {
    const char* what;
    Raw raw;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"block length past the end", entry([](Raw& r) { r.Tag("EC2").I32(-400).Str("abc"); }),
       "Cannot read file"},
      {"no end block", entry([](Raw& r) { r.Tag("EC2").StoredBlock("abc"); }), "Cannot read file"},
      {"T past the end", entry([](Raw& r) { r.Tag("ECS").I32(400).I32(2).Str("\x80z"); }),
       "Cannot read file"},
      {"tag cut off", entry([](Raw& r) { r.Str("EC"); }), "Cannot read file"},
      {"corrupt zlib stream",
       entry([&](Raw& r) { r.Tag("EC2").I32(static_cast<std::int32_t>(corrupt.size())).Str(corrupt).End().End(); }),
       "Compression error"},
      {"zlib stream cut short",
       entry([&](Raw& r) { r.Tag("EC2").I32(static_cast<std::int32_t>(corrupt.size() / 2)).Str(corrupt.substr(0, corrupt.size() / 2)).End().End(); }),
       "Compression error"},
      {"block inflating past 16384 bytes",
       entry([&](Raw& r) { r.Tag("EC2").I32(static_cast<std::int32_t>(zlibBig.size())).Str(zlibBig).End().End(); }),
       "Compression error"},
      {"block longer than 16384", entry([](Raw& r) { r.Tag("EC2").I32(-16385).Str(std::string(16385, 'x')).End().End(); }),
       "Compression error"},
      {"most negative block length", entry([](Raw& r) { r.Tag("EC2").I32(INT32_MIN).End().End(); }),
       "Compression error"},
      {"negative T", entry([](Raw& r) { r.Tag("ECS").I32(-8).End(); }), "Compression error"},
      {"chunk longer than T", entry([](Raw& r) { r.Tag("ECS").I32(6).I32(3).Str("\x80xy").End(); }),
       "Compression error"},
      {"empty chunk", entry([](Raw& r) { r.Tag("ECS").I32(4).I32(0).End(); }), "Compression error"},
      {"chunk above 32783 bytes",
       entry([](Raw& r) { r.Tag("ECS").I32(4 + 32784).I32(32784).Str("\x80" + std::string(32783, 'c')).End(); }),
       "Compression error"},
      {"copy before the chunk's output",
       entry([](Raw& r) { r.Tag("ECS").I32(4 + 5).I32(5).Str(std::string("\x40\x80\x00\x01\x00", 5)).End(); }),
       "Compression error"},
  };
  // Because the faulty entry is being restored, each fault is reported once through
  // ShowErrorMessage rather than raised, and no target is left.
  for (const auto& c : cases) {
    errors.clear();
    EXPECT_FALSE(reader.RestoreNamedFile(WriteRaw("p.dat", c.raw), P("a.jpg"))) << c.what;
    EXPECT_EQ(errors, std::vector<std::string>{c.message}) << c.what;
    EXPECT_FALSE(fs::exists(P("a.jpg"))) << c.what;
  }
}

TEST_F(PackageTest, BlockInflatingToExactly16384BytesIsAccepted) {
  Raw raw;
  // Together with the 16385-byte case above, this pins the limit at exactly kMaxBlockBytes.
  raw.Header().Entry("a.bin").Tag("EC2").ZlibBlock(std::string(16384, 'e')).End().End();
  ASSERT_TRUE(reader.RestoreNamedFile(WriteRaw("p.dat", raw), P("a.bin")));
  EXPECT_EQ(Slurp(P("a.bin")), std::string(16384, 'e'));
}

TEST_F(PackageTest, UnwritableTargetIsErrorOne) {
  PackageWriter w(P("p.dat"));
  w.Add("a.txt", "a", 0, PackMethod::Ec2);
  w.Finish();
  // The target cannot be opened as a file, which counts as error 1, not a full disk, and the
  // folder must be left as it was.
  fs::create_directories(P("a.txt"));  // a folder where the file should go
  EXPECT_FALSE(reader.RestoreNamedFile(P("p.dat"), P("a.txt")));
  EXPECT_EQ(errors, std::vector<std::string>{"Cannot read file"});
  EXPECT_TRUE(fs::is_directory(P("a.txt")));
  EXPECT_EQ(ArchiveErrorMessage(kErrorCompression), "Compression error");
}

}  // namespace
}  // namespace store
