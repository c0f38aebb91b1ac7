// Split packages: the volume size holds across entries, every entry comes
// back whole wherever the breaks fall, and a package being replaced is
// found old or new, never mixed, whenever its writer is killed.
#include "brevar/store/package_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/files.h"
#include "brevar/store/backup_file.h"
#include "brevar/store/lzrw1kh.h"
#include "platform/testsupport/temp_folder.h"

namespace store {
namespace {

struct TempDir : testsupport::TempFolder {
  TempDir() : TempFolder("package_writer_test") {}
};

struct Entry {
  std::string name, data;
  PackMethod method = PackMethod::Ec2;
};

// Bytes that zlib and LZRW1-KH cannot shrink, or text rows that they can.
std::string Bytes(std::size_t n, unsigned seed, bool compressible = false) {
  // The generator is seeded, so a seed gives the same bytes in every run and a failing case can be
  // rerun exactly as it was.
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    // Each row is M, a number from 0 to 63 and the same fixed fields, so rows repeat often enough
    // for both methods to shrink them.
    if (compressible)
      s += "M" + std::to_string(rng() % 64) + ",12.5,0.75\n";
    else
      s += static_cast<char>(rng());
  }
  // The last row usually overshoots n, so it is cut to return exactly n bytes.
  s.resize(n);
  return s;
}

// Every entry gets DOS date-time 0; the file list, when asked for, comes after all entries, and
// Finish's list of volume paths is returned.
std::vector<fs::path> Write(const fs::path& package, const std::vector<Entry>& entries,
                            std::uint64_t volumeSize, bool fileList = false) {
  PackageWriter w(package);
  w.SetVolumeSize(volumeSize);
  for (const Entry& e : entries) w.Add(e.name, e.data, 0, e.method);
  if (fileList) w.AddFileList("a listing that is never restored", 0);
  return w.Finish();
}

// What the reader restores of each name (the last entry of a name wins);
// a name it cannot restore maps to "(missing)", a failed restore to
// "(failed)".
std::map<std::string, std::string> RestoreAll(const fs::path& package,
                                              const std::set<std::string>& names,
                                              const fs::path& out, std::vector<std::string>* complaints) {
  std::map<std::string, std::string> got;
  // One reader restores every name. Its prompts for another disk are answered no, so a missing
  // volume ends that restore instead of waiting, and both prompts and error messages are kept as
  // complaints.
  TBackupFile reader;
  reader.AskForDisk = [&](const std::string& q) {
    if (complaints) complaints->push_back(q);
    return false;
  };
  reader.ShowErrorMessage = [&](const std::string& m) {
    if (complaints) complaints->push_back(m);
  };
  for (const std::string& name : names) {
    const fs::path target = out / name;
    std::error_code ec;
    // A file left by an earlier restore into the same folder is removed first, so only this
    // restore can make target exist.
    fs::remove(target, ec);
    bool ok = false;
    try {
      ok = reader.RestoreNamedFile(package, target);
    } catch (const BackupError& e) {
      if (complaints) complaints->push_back(e.what());
    }
    // A call that returns true but writes no file counts as missing; one that returns false or
    // throws counts as failed.
    got[name] = !ok ? "(failed)" : fs::exists(target) ? files::ReadFile(target) : "(missing)";
  }
  return got;
}

// A later entry of a name overwrites an earlier one in the map, the same last-wins rule RestoreAll
// expects of the reader.
std::map<std::string, std::string> Expected(const std::vector<Entry>& entries) {
  std::map<std::string, std::string> m;
  for (const Entry& e : entries) m[e.name] = e.data;
  return m;
}

// A name added twice appears once, so it is restored once.
std::set<std::string> Names(const std::vector<Entry>& entries) {
  std::set<std::string> s;
  for (const Entry& e : entries) s.insert(e.name);
  return s;
}

TEST(PackageVolumes, EveryLayoutRestoresAndKeepsTheVolumeSize) {
  auto six = [](PackMethod m) {
    std::vector<Entry> v;
    // Each entry is 3,000 random bytes with its own seed, 10 to 15, so neither method shrinks it
    // and no two entries are alike.
    for (int i = 0; i < 6; ++i) v.push_back({"f" + std::to_string(i) + ".bin", Bytes(3000, 10 + i), m});
    return v;
  };
  // The widest a volume may grow past its size when a block or chunk does not fit in it on its
  // own: kMaxChunkBytes plus four bytes.
  const std::size_t kLargestUnit = 4 + kMaxChunkBytes;
  // A volumes value of 0 leaves the count unchecked, as in the file-list case. The first two cases
  // expect six volumes because two incompressible 3,000-byte entries together exceed 4,000 bytes.
  // everyUnitFits false widens the limit where a unit may not fit, as with 40-byte volumes or
  // chunks larger than 20,000 bytes.
  struct Case {
    const char* what;
    std::uint64_t volumeSize;
    std::vector<Entry> entries;
    bool everyUnitFits;        // no volume may then exceed the size
    std::size_t volumes = 0;   // expected count, when fixed
    bool fileList = false;
  } cases[] = {
      {"six 3,000-byte entries, 4,000-byte volumes, EC2", 4000, six(PackMethod::Ec2), true, 6},
      {"six 3,000-byte entries, 4,000-byte volumes, ECS", 4000, six(PackMethod::Ecs), true, 6},
      {"entries cut between blocks",
       20000,
       {{"before.txt", "before"},
        {"big.bin", Bytes(100000, 3)},
        {"rows.db", Bytes(300000, 4, true), PackMethod::Ecs},
        {"after.txt", "after", PackMethod::Ecs}},
       true},
      {"chunks larger than the volume size",
       20000,
       {{"a.txt", "a"}, {"big.bin", Bytes(100000, 5), PackMethod::Ecs}, {"z.txt", "z"}},
       false},
      {"the same name twice, a break between",
       4000,
       {{"x.txt", Bytes(3000, 6)}, {"y.txt", Bytes(3000, 7)}, {"x.txt", Bytes(3000, 8), PackMethod::Ecs}},
       true},
      {"empty entries",
       4000,
       {{"e1.txt", ""}, {"a.bin", Bytes(3900, 9)}, {"e2.txt", "", PackMethod::Ecs}, {"b.bin", Bytes(10, 1)}},
       false},
      {"with a file list", 4000, six(PackMethod::Ec2), true, 0, true},
      {"volumes smaller than an entry's head", 40,
       {{"a.txt", "aaaa"}, {"b.txt", Bytes(200, 2)}, {"c.txt", ""}}, false},
      {"one file", 0, six(PackMethod::Ecs), true, 1},
  };
  // Each case writes into a fresh folder, so volumes of an earlier case cannot be found or
  // counted.
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path package = dir.path() / "pk.dat";
    const std::vector<fs::path> volumes = Write(package, c.entries, c.volumeSize, c.fileList);
    if (c.volumes) {
      EXPECT_EQ(volumes.size(), c.volumes) << c.what;
    }
    // Walking the volume breaks from the package must find exactly the files Finish returned, in
    // the same order.
    EXPECT_EQ(PackageVolumes(package), volumes) << c.what;
    // Volumes after the first keep the package's stem and differ only in the numbered extension.
    for (std::size_t i = 1; i < volumes.size(); ++i) EXPECT_EQ(volumes[i].stem(), "pk") << c.what;
    for (const fs::path& v : volumes) {
      // Size 0 writes a single file, which has no limit to check.
      if (c.volumeSize == 0) break;
      // Example: in the chunks-larger case a volume may hold up to 20,000 + kLargestUnit + 64
      // bytes, while in the first case no volume may pass 4,000.
      const std::uint64_t limit = c.volumeSize + (c.everyUnitFits ? 0 : kLargestUnit + 64);
      EXPECT_LE(fs::file_size(v), limit) << c.what << ": " << v.filename();
    }
    std::vector<std::string> complaints;
    EXPECT_EQ(RestoreAll(package, Names(c.entries), dir.path() / "out", &complaints), Expected(c.entries))
        << c.what;
    // gtest builds the message only when the check fails, so front() is reached only when
    // complaints is not empty.
    EXPECT_TRUE(complaints.empty()) << c.what << ": " << complaints.front();
  }
}

// Writing a package again takes volume numbers the old package does not
// use, and leaves only the new package's volumes behind.
TEST(PackageVolumes, ReplacingLeavesOnlyTheNewVolumes) {
  TempDir dir;
  const fs::path package = dir.path() / "pk.dat";
  std::vector<Entry> entries;
  for (int i = 0; i < 5; ++i) entries.push_back({"t" + std::to_string(i), Bytes(3000, 20 + i)});
  // Split packages are replaced by split ones of the same and of another size and by a single
  // file, and a single file by a split one.
  for (std::uint64_t size : {4000, 4000, 7000, 0, 4000, 0}) {
    // Changing the first byte of every entry makes each write's data differ from the package it
    // replaces, so a restore from leftover volumes would not match Expected.
    for (Entry& e : entries) e.data[0] = static_cast<char>(e.data[0] + 1);
    const std::vector<fs::path> volumes = Write(package, entries, size);
    std::set<fs::path> present;
    // The restore folders were removed at the end of the previous pass, so the listing holds only
    // package files.
    for (const auto& e : fs::directory_iterator(dir.path())) present.insert(e.path());
    EXPECT_EQ(present, std::set<fs::path>(volumes.begin(), volumes.end())) << size;
    EXPECT_EQ(RestoreAll(package, Names(entries), dir.path() / "out", nullptr).size(), entries.size());
    // Removed so the next pass's listing holds only package files.
    fs::remove_all(dir.path() / "out");
    EXPECT_EQ(RestoreAll(package, Names(entries), dir.path() / "o", nullptr), Expected(entries)) << size;
    fs::remove_all(dir.path() / "o");
  }
}

// A writer killed at any moment leaves the package it was replacing or the
// new one, complete; the next write removes what the killed one left.
TEST(PackageVolumes, KilledWriterLeavesTheOldOrTheNewPackage) {
  TempDir dir;
  const fs::path package = dir.path() / "pk.dat";
  const std::vector<std::string> names = {"a.db", "b.jpg", "c.txt", "d.bin"};
  // Each round's entries begin with "round N " followed by 0 to 39,999 bytes, random or rows, and
  // use ECS when a draw is divisible by three. The seed depends only on the round, so a round
  // gives the same data each time it is built.
  auto set = [&](int round) {
    std::mt19937 rng(static_cast<unsigned>(round) * 7919u + 1);
    std::vector<Entry> v;
    for (const std::string& name : names) {
      std::string data = "round " + std::to_string(round) + " ";
      data += Bytes(rng() % 40000, rng(), rng() % 2 == 0);
      v.push_back({name, data, rng() % 3 == 0 ? PackMethod::Ecs : PackMethod::Ec2});
    }
    return v;
  };
  const std::uint64_t sizes[] = {4000, 9000, 20000, 0};
  // Example: round 1 gives (5 + 0) % 4 = 1, 9000; round 2 gives 2, 20000; round 3 gives 3, a
  // single file; round 4 gives (20 + 1) % 4 = 1, 9000 again, so consecutive rounds change the
  // layout.
  auto sizeOf = [&](int round) { return sizes[static_cast<unsigned>(round * 5 + round / 4) % 4]; };

  std::vector<Entry> current = set(0);
  // This first package is written to its end, so every round replaces a complete package.
  Write(package, current, sizeOf(0));
  // How long a write takes here (the median of five), to spread the kills
  // over it.
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    // Timing writes go to another package name, so they never touch the package under test.
    Write(dir.path() / "timing.dat", set(1000 + i), 4000);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  // After sorting, index 2 of the five is the median.
  const double typical = times[2];
  // timing.dat and its numbered volumes share the stem and are all removed, leaving only the
  // package under test for the final listing.
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().stem() == "timing") fs::remove(e.path());

  std::mt19937 rng(99);
  const int kRounds = 200;
  int sawOld = 0, sawNew = 0;
  for (int round = 1; round <= kRounds; ++round) {
    const std::vector<Entry> next = set(round);
    // The child writes one byte once its entries are added, so the sleep and the kill fall within
    // Finish rather than within building the entries.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // In the child, _exit leaves without running the parent's exit handlers or test teardown; 3
    // means the ready byte could not be written and 2 that Finish threw.
    if (pid == 0) {
      close(ready[0]);
      PackageWriter w(package);
      w.SetVolumeSize(sizeOf(round));
      for (const Entry& e : next) w.Add(e.name, e.data, 0, e.method);
      const char go = 1;
      if (write(ready[1], &go, 1) != 1) _exit(3);
      try {
        w.Finish();
      } catch (...) {
        _exit(2);
      }
      _exit(0);
    }
    close(ready[1]);
    char go;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    // The wait is drawn from 0 to 1.3 times the typical write, so some kills land before the
    // switch to the new package and some after Finish has ended.
    std::this_thread::sleep_for(std::chrono::duration<double>(
        std::uniform_real_distribution<double>(0, typical * 1.3)(rng)));
    // SIGKILL cannot be caught, so the child gets no chance to tidy up, just as when a writer
    // dies.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A kill shows as a signal status and a finished write as exit 0; any other exit means the
    // child failed on its own, which must not pass as a kill.
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "round " << round;

    std::vector<std::string> complaints;
    const auto got = RestoreAll(package, std::set<std::string>(names.begin(), names.end()),
                                dir.path() / "out", &complaints);
    // Which package this round found decides the next round's old one: once the new package is
    // found, current moves to it.
    if (got == Expected(current)) {
      ++sawOld;
    } else if (got == Expected(next)) {
      ++sawNew;
      current = next;
    } else {
      std::string seen;
      // The data begins with "round N ", so the excerpt shows which round each restored entry came
      // from.
      for (const auto& [name, data] : got) seen += name + ": " + data.substr(0, 12) + "  ";
      FAIL() << "round " << round << " left a mixed or damaged package: " << seen
             << (complaints.empty() ? "" : complaints.front());
    }
    // Even when the old package is found, it must restore without prompts or errors.
    EXPECT_TRUE(complaints.empty()) << "round " << round << ": " << complaints.front();
  }
  // Kills fell before and after the switch.
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);

  // One write to its end clears what the killed ones left.
  fs::remove_all(dir.path() / "out");
  const std::vector<fs::path> volumes = Write(package, current, 4000);
  std::set<fs::path> present;
  for (const auto& e : fs::directory_iterator(dir.path())) present.insert(e.path());
  // Volumes that killed writers left, and that the finished package does not name, must be gone.
  EXPECT_EQ(present, std::set<fs::path>(volumes.begin(), volumes.end()));
}

}  // namespace
}  // namespace store
