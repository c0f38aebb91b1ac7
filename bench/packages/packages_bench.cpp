// Benchmarks of the package reader, each against a reference measured in
// the same run; the ratios are printed at the end.
//
//   Ec2Restore      restore a 64 MB entry stored as EC2 (to a file)
//   ZlibInflate     reference: inflate the same zlib blocks with zlib alone,
//                   from memory into a buffer
//   EcsRestore      restore the same 64 MB stored as ECS (also against the
//                   EC2 restore in back-to-back pairs)
//   SkipToLast/S    restore the last entry (S bytes) of a package of 10,000
//                   entries (the others 2 KB each, EC2 and ECS alternating),
//                   again and again with one reader, as the handbook does:
//                   after the first walk the reader keeps the package's entry
//                   index and goes straight to the entry
//   WalkToLast/S    the same with a reader that keeps no index, so that every
//                   restore walks the whole package (a package's first
//                   restore)
//   ScanMissing/S   ask the package of SkipToLast/S for a name it does not
//                   hold, walking: the cost of passing every entry
//   OnlyEntry/S     reference: restore that entry from a package holding
//                   only it
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "brevar/store/backup_file.h"
#include "brevar/store/package_writer.h"
#include "platform/testsupport/temp_folder.h"
#include "bench/common/paired.h"

namespace fs = std::filesystem;
using namespace store;

namespace {

constexpr std::size_t kBigEntry = 64u << 20;
constexpr int kManyEntries = 10000;

// Table-like content: rows of numbers with some noise, compressing about as
// well as the handbook's tables and pictures do.
std::string Content(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n + 128);
  char row[128];
  while (s.size() < n) {
    const unsigned a = rng() % 400, b = rng() % 1000, c = rng() % 100000;
    const int len = std::snprintf(row, sizeof row, "M%u,%u.%03u,%u.%u,%u\n", a, b / 100, b,
                                  c / 10, c % 10, static_cast<unsigned>(rng() % 7));
    s.append(row, static_cast<std::size_t>(len));
    if (rng() % 8 == 0)
      for (int i = 0; i < 24; ++i) s.push_back(static_cast<char>(rng()));
  }
  s.resize(n);
  return s;
}

struct Fixture {
  testsupport::TempFolder folder{"packages_bench"};
  fs::path dir = folder.path();
  std::string big;
  fs::path ec2, ecs;
  std::map<std::size_t, fs::path> many, single;
  std::string ec2Bytes;
  std::vector<std::pair<std::size_t, std::size_t>> zlibBlocks;  // offset, length

  Fixture() {
    big = Content(kBigEntry, 1);
    ec2 = dir / "ec2.dat";
    ecs = dir / "ecs.dat";
    {
      PackageWriter w(ec2);
      w.Add("big.db", big, 0, PackMethod::Ec2);
      w.Finish();
    }
    {
      PackageWriter w(ecs);
      w.Add("big.db", big, 0, PackMethod::Ecs);
      w.Finish();
    }
    // The zlib blocks of the EC2 entry, found by walking its layout.
    std::FILE* f = std::fopen(ec2.c_str(), "rb");
    ec2Bytes.resize(fs::file_size(ec2));
    if (std::fread(ec2Bytes.data(), 1, ec2Bytes.size(), f) != ec2Bytes.size()) std::abort();
    std::fclose(f);
    auto i32 = [&](std::size_t at) {
      std::int32_t v;
      std::memcpy(&v, ec2Bytes.data() + at, 4);
      return v;
    };
    std::size_t pos = 4 + static_cast<std::size_t>(i32(0)) + 8;  // header
    pos += 4 + static_cast<std::size_t>(i32(pos)) + 4 + 4;       // N, name, date, tag
    for (;;) {
      const std::int32_t b = i32(pos);
      pos += 4;
      if (b == 0) break;
      const std::size_t len = static_cast<std::size_t>(b < 0 ? -b : b);
      if (b > 0) zlibBlocks.emplace_back(pos, len);
      pos += len;
    }
    for (std::size_t size : {std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{4} << 20}) {
      const std::string last = Content(size, 2);
      PackageWriter w(dir / ("many" + std::to_string(size) + ".dat"));
      for (int i = 0; i < kManyEntries - 1; ++i)
        w.Add("t" + std::to_string(i) + ".txt", Content(2048, 100 + static_cast<unsigned>(i)), 0,
              i % 2 ? PackMethod::Ecs : PackMethod::Ec2);
      w.Add("last.db", last, 0, PackMethod::Ec2);
      many[size] = w.Finish().front();
      PackageWriter one(dir / ("one" + std::to_string(size) + ".dat"));
      one.Add("last.db", last, 0, PackMethod::Ec2);
      single[size] = one.Finish().front();
    }
    // Installed packages are old files; a reader keeps the index of a
    // package only once its file has settled.
    std::this_thread::sleep_for(std::chrono::nanoseconds(TBackupFile().indexSettleNs) +
                                std::chrono::milliseconds(100));
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

// A reader that keeps no entry index: it walks the package every time.
void NeverIndex(TBackupFile& reader) { reader.indexSettleNs = std::numeric_limits<std::int64_t>::max() / 2; }

void Restore(benchmark::State& state, const fs::path& package, const char* name,
             std::int64_t bytes, bool walkEveryTime = false) {
  TBackupFile reader;
  if (walkEveryTime) NeverIndex(reader);
  const fs::path target = F().dir / "out" / name;
  for (auto _ : state) {
    if (!reader.RestoreNamedFile(package, target)) state.SkipWithError("restore failed");
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void Ec2Restore(benchmark::State& state) {
  Restore(state, F().ec2, "big.db", static_cast<std::int64_t>(kBigEntry));
}

// Inflates every zlib block of the EC2 entry with zlib alone; false when a
// block does not inflate.
bool InflateAll(z_stream& z, std::vector<unsigned char>& out) {
  const Fixture& f = F();
  std::size_t total = 0;
  for (const auto& [at, len] : f.zlibBlocks) {
    inflateReset(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.ec2Bytes.data() + at));
    z.avail_in = static_cast<uInt>(len);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_NO_FLUSH) != Z_STREAM_END) return false;
    total += out.size() - z.avail_out;
    benchmark::DoNotOptimize(out.data());
  }
  benchmark::DoNotOptimize(total);
  return true;
}

void ZlibInflate(benchmark::State& state) {
  std::vector<unsigned char> out(kMaxBlockBytes);
  z_stream z{};
  inflateInit(&z);
  for (auto _ : state)
    if (!InflateAll(z, out)) state.SkipWithError("inflate failed");
  inflateEnd(&z);
  // Stored blocks are not part of this reference; count what was inflated.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBigEntry));
}

void EcsRestore(benchmark::State& state) {
  Restore(state, F().ecs, "big.db", static_cast<std::int64_t>(kBigEntry));
}

void SkipToLast(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Restore(state, F().many.at(size), "last.db", static_cast<std::int64_t>(size));
}

void WalkToLast(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Restore(state, F().many.at(size), "last.db", static_cast<std::int64_t>(size), true);
}

// Pure skipping: a name the package does not hold, so every entry is passed.
void ScanMissing(benchmark::State& state) {
  TBackupFile reader;
  NeverIndex(reader);
  const fs::path package = F().many.at(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (!reader.RestoreNamedFile(package, F().dir / "out" / "absent.db"))
      state.SkipWithError("scan failed");
  }
  state.SetItemsProcessed(state.iterations() * kManyEntries);
}

void OnlyEntry(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Restore(state, F().single.at(size), "last.db", static_cast<std::int64_t>(size));
}

BENCHMARK(Ec2Restore)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(ZlibInflate)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(EcsRestore)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(SkipToLast)->Arg(64 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(WalkToLast)->Arg(64 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(ScanMissing)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(OnlyEntry)->Arg(64 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMicrosecond)->MinTime(2);

// This machine's speed drifts over seconds, so the skipping ratios are also
// taken from pairs: a restore of the last of many entries and one of the
// only entry right after each other, many times; the median of the pairs'
// ratios. `walking` uses a reader that keeps no index.
double PairedSkipRatio(std::size_t size, bool walking, int pairs) {
  TBackupFile many, one;
  if (walking) NeverIndex(many);
  const fs::path target = F().dir / "out" / "last.db";
  return bench::Paired(
             pairs, [&] { if (!many.RestoreNamedFile(F().many.at(size), target)) std::abort(); },
             [&] { if (!one.RestoreNamedFile(F().single.at(size), target)) std::abort(); })
      .ratio;
}

// The EC2 restore against zlib alone in back-to-back pairs: the median of
// the pairs' throughput ratios.
double PairedEc2Ratio(int pairs) {
  TBackupFile reader;
  const fs::path target = F().dir / "out" / "big.db";
  std::vector<unsigned char> out(kMaxBlockBytes);
  z_stream z{};
  inflateInit(&z);
  // Throughput ratio: zlib's time over the restore's.
  const double ratio =
      bench::Paired(pairs, [&] { if (!InflateAll(z, out)) std::abort(); },
                    [&] { if (!reader.RestoreNamedFile(F().ec2, target)) std::abort(); })
          .ratio;
  inflateEnd(&z);
  return ratio;
}

// The ECS restore against the EC2 restore of the same entry in back-to-back
// pairs: the median of the pairs' throughput ratios.
double PairedEcsRatio(int pairs) {
  TBackupFile ec2Reader, ecsReader;
  const fs::path target = F().dir / "out" / "big.db";
  // Throughput ratio: the EC2 restore's time over the ECS restore's.
  return bench::Paired(
             pairs, [&] { if (!ec2Reader.RestoreNamedFile(F().ec2, target)) std::abort(); },
             [&] { if (!ecsReader.RestoreNamedFile(F().ecs, target)) std::abort(); })
      .ratio;
}

// Keeps each run's time so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds, cpuSeconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find("/min_time:"));
      seconds[name] = r.GetAdjustedRealTime() *
                                    (r.time_unit == benchmark::kMillisecond ? 1e-3 : 1e-6);
      cpuSeconds[name] = r.GetAdjustedCPUTime() *
                         (r.time_unit == benchmark::kMillisecond ? 1e-3 : 1e-6);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  F();  // build the packages before timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int pass = 0; pass < 2; ++pass) {
    auto& s = pass == 0 ? reporter.seconds : reporter.cpuSeconds;
    auto has = [&](const char* n) { return s.count(n) > 0; };
    std::printf("\nRatios on %s time:\n", pass == 0 ? "wall-clock" : "CPU");
    if (has("Ec2Restore") && has("ZlibInflate"))
      std::printf("  EC2 restore / zlib inflate throughput: %.2f (target >= 0.8); EC2 restore %.0f MB/s, zlib %.0f MB/s\n",
                  s["ZlibInflate"] / s["Ec2Restore"], kBigEntry / 1048576.0 / s["Ec2Restore"],
                  kBigEntry / 1048576.0 / s["ZlibInflate"]);
    if (has("EcsRestore") && has("Ec2Restore"))
      std::printf("  ECS restore: %.0f MB/s, %.2f x the EC2 restore's throughput\n",
                  kBigEntry / 1048576.0 / s["EcsRestore"], s["Ec2Restore"] / s["EcsRestore"]);
    for (const char* size : {"65536", "1048576"}) {
      const std::string scan = std::string("ScanMissing/") + size;
      if (s.count(scan))
        std::printf("  scanning the %d entries (last %s bytes) without a match: %.0f us (%.0f ns per entry)\n",
                    kManyEntries, size, s[scan] * 1e6, s[scan] * 1e9 / kManyEntries);
    }
    for (const char* size : {"65536", "1048576", "4194304"}) {
      const std::string a = std::string("SkipToLast/") + size, b = std::string("OnlyEntry/") + size;
      const std::string w = std::string("WalkToLast/") + size;
      if (s.count(a) && s.count(b))
        std::printf("  last of %d entries / only entry, %s bytes, restored again: %.2f (target <= 1.2)\n",
                    kManyEntries, size, s[a] / s[b]);
      if (s.count(w) && s.count(b))
        std::printf("  last of %d entries / only entry, %s bytes, walking the package: %.2f\n",
                    kManyEntries, size, s[w] / s[b]);
    }
  }
  std::printf("\nMedian of 11 back-to-back pairs: EC2 restore / zlib inflate throughput %.2f (target >= 0.8)\n",
              PairedEc2Ratio(11));
  std::printf("Median of 21 back-to-back pairs: ECS restore / EC2 restore throughput %.2f (target >= 2)\n",
              PairedEcsRatio(21));
  std::printf("Median ratios of 101 back-to-back pairs (last of %d entries / only entry):\n", kManyEntries);
  for (std::size_t size : {std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{4} << 20})
    std::printf("  %zu bytes: restored again %.2f (target <= 1.2), walking the package %.2f\n", size,
                PairedSkipRatio(size, false, 101), PairedSkipRatio(size, true, 101));
  benchmark::Shutdown();
  return 0;
}
