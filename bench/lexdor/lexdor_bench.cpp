// Dictionary lookups on generated word files of 10,000 lines per letter,
// built from the sample vocabulary (each term repeated with a number so that
// every letter has 10,000 entries, sorted as the word files are).
//
// - A fuzzy English lookup per keystroke, the first key (whole file) and a
//   key while typing on (narrowed to the previous results), against reading
//   the same file's bytes.
// - A Chinese lookup over all 26 files, fuzzy and exact, against
//   `grep -F -c` over the same files, run from this process.
// The ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/files/files.h"
#include "lexdor/lookup.h"
#include "platform/text/text.h"
#include "lexdor/wordfile.h"
#include "platform/testsupport/temp_folder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kLinesPerFile = 10000;

fs::path g_folder;
std::string g_chineseQuery;  // GBK
const char* const kTyped = "gear box";

// Writes A.txt to Z.txt of 10,000 lines each into folder.
void GenerateWordFiles(const fs::path& folder) {
  std::string tsv = files::ReadFile(LEXDOR_VOCABULARY);
  std::map<char, std::vector<std::pair<std::string, std::string>>> byLetter;
  std::size_t pos = 0;
  while (pos < tsv.size()) {
    std::size_t end = tsv.find('\n', pos);
    if (end == std::string::npos) end = tsv.size();
    std::string line = tsv.substr(pos, end - pos);
    pos = end + 1;
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) continue;
    char letter = text::AsciiUpper(line.substr(0, 1))[0];
    byLetter[letter].emplace_back(line.substr(0, tab), text::Utf8ToGbk(line.substr(tab + 1)));
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const auto& entries = byLetter[letter];
    if (entries.empty()) throw std::runtime_error("no sample entries for a letter");
    std::vector<std::pair<std::string, std::string>> lines;
    for (int i = 0; i < kLinesPerFile; ++i) {
      const auto& e = entries[static_cast<std::size_t>(i) % entries.size()];
      std::size_t round = static_cast<std::size_t>(i) / entries.size();
      lines.emplace_back(round ? e.first + " " + std::to_string(round) : e.first, e.second);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& [en, zh] : lines) out += en + "&&" + zh + "\r\n";
    files::WriteFileAtomic(folder / (std::string(1, letter) + ".txt"), out);
  }
}

void BM_ReadLetterFile(benchmark::State& state) {
  std::string buffer;
  fs::path file = g_folder / "G.txt";
  for (auto _ : state) {
    lexdor::ReadWordFileBytes(file, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
}

// The first key of a word: the whole letter file is searched.
void BM_EnglishFirstKey(benchmark::State& state) {
  lexdor::WordLookup w(g_folder);
  for (auto _ : state) {
    w.SetLastQuery({});
    benchmark::DoNotOptimize(w.FindEnglish("g"));
  }
  state.counters["results"] = static_cast<double>(w.Count());
}

// Every later key of "gear box": only the previous results are searched.
void BM_EnglishTypingOn(benchmark::State& state) {
  lexdor::WordLookup w(g_folder);
  std::string typed = kTyped;
  std::size_t keys = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.SetLastQuery("g");
    w.FindEnglish("g");
    state.ResumeTiming();
    for (std::size_t n = 2; n <= typed.size(); ++n) {
      std::string q = typed.substr(0, n);
      benchmark::DoNotOptimize(w.FindEnglish(q));
      w.SetLastQuery(q);
    }
    keys += typed.size() - 1;
  }
  // Time per keystroke.
  state.SetItemsProcessed(static_cast<int64_t>(keys));
  state.counters["per_key_us"] = benchmark::Counter(
      static_cast<double>(keys), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ChineseFuzzy(benchmark::State& state) {
  lexdor::WordLookup w(g_folder);
  for (auto _ : state) benchmark::DoNotOptimize(w.FindChinese(g_chineseQuery));
  state.counters["results"] = static_cast<double>(w.Count());
}

void BM_ChineseExact(benchmark::State& state) {
  lexdor::WordLookup w(g_folder);
  w.SetMode(lexdor::Mode::Exact);
  for (auto _ : state) benchmark::DoNotOptimize(w.FindChinese(g_chineseQuery));
  state.counters["results"] = static_cast<double>(w.Count());
}

// The reference: grep -F -c over the same 26 files, byte-wise (C locale).
void BM_GrepCount(benchmark::State& state) {
  std::vector<std::string> args = {"grep", "-F", "-c", g_chineseQuery};
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    args.push_back((g_folder / (std::string(1, letter) + ".txt")).string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  struct rusage before {};
  getrusage(RUSAGE_CHILDREN, &before);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), envp.data()) != 0) {
      state.SkipWithError("cannot start grep");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  // grep's own processor time per run, for comparison with the CPU column
  // of the lookups (this process's CPU column shows only the spawning).
  struct rusage after {};
  getrusage(RUSAGE_CHILDREN, &after);
  auto us = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
  double child = us(after.ru_utime) + us(after.ru_stime) - us(before.ru_utime) - us(before.ru_stime);
  state.counters["grep_cpu_us"] = child / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

BENCHMARK(BM_ReadLetterFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EnglishFirstKey)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EnglishTypingOn)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GrepCount)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ChineseFuzzy)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ChineseExact)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps the real time per iteration (microseconds) of every benchmark.
class Collector : public benchmark::ConsoleReporter {
 public:
  // Real and processor time per iteration (us); for grep its own
  // processor time.
  std::map<std::string, double> us, cpu, median;
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the median stands for the benchmark.
    for (const auto& r : runs) {
      const std::string& name = r.run_name.function_name;
      bool take = (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") ||
                  (r.run_type == Run::RT_Iteration && !median.count(name));
      if (!take) continue;
      if (r.run_type == Run::RT_Aggregate) median[name] = 1;
      us[name] = r.GetAdjustedRealTime();
      cpu[name] = r.GetAdjustedCPUTime();
      auto g = r.counters.find("grep_cpu_us");
      if (g != r.counters.end()) cpu[name] = g->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const testsupport::TempFolder folder("lexdor_bench");
  g_folder = folder.path();
  GenerateWordFiles(g_folder);
  g_chineseQuery = text::Utf8ToGbk("蜗杆");
  std::printf("word files: 26 x %d lines, %.1f MB in all; Chinese query 蜗杆\n", kLinesPerFile,
              [] {
                std::uintmax_t n = 0;
                for (auto& e : fs::directory_iterator(g_folder)) n += e.file_size();
                return static_cast<double>(n) / 1e6;
              }());

  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  auto& t = collector.us;
  auto ratio = [&](const char* a, const char* b, const char* what) {
    if (t.count(a) && t.count(b) && t[b] > 0)
      std::printf("%-58s %8.1f us / %8.1f us = %.2f\n", what, t[a], t[b], t[a] / t[b]);
  };
  std::printf("\nratios (real time per lookup):\n");
  ratio("BM_EnglishFirstKey", "BM_ReadLetterFile", "English first key / reading G.txt");
  if (t.count("BM_EnglishTypingOn") && t.count("BM_ReadLetterFile")) {
    double perKey = t["BM_EnglishTypingOn"] / (std::string(kTyped).size() - 1);
    std::printf("%-58s %8.1f us / %8.1f us = %.2f\n", "English key while typing on / reading G.txt", perKey,
                t["BM_ReadLetterFile"], perKey / t["BM_ReadLetterFile"]);
  }
  ratio("BM_ChineseFuzzy", "BM_GrepCount", "Chinese fuzzy over A-Z / grep -F -c (target <= 1.5)");
  ratio("BM_ChineseExact", "BM_GrepCount", "Chinese exact over A-Z / grep -F -c (target <= 1.5)");
  auto& c = collector.cpu;
  auto cpuRatio = [&](const char* a, const char* what) {
    if (c.count(a) && c.count("BM_GrepCount") && c["BM_GrepCount"] > 0)
      std::printf("%-58s %8.1f us / %8.1f us = %.2f\n", what, c[a], c["BM_GrepCount"], c[a] / c["BM_GrepCount"]);
  };
  std::printf("ratios (processor time per lookup, grep's own):\n");
  cpuRatio("BM_ChineseFuzzy", "Chinese fuzzy over A-Z / grep -F -c");
  cpuRatio("BM_ChineseExact", "Chinese exact over A-Z / grep -F -c");
  return 0;
}
