// The full-text index on a generated handbook: 10 books of 1,000 topics
// each (FULLTEXT_BENCH_TOPICS), four in five a web page made of the
// sample's pages (about FULLTEXT_BENCH_PAGE_KB kilobytes of HTML each, the
// sample's paragraphs in an order of their own and the topic's number), one
// in five a data table of the sample's tables, every topic with a note;
// about 200 MB of text in all. Made at run time in the suite's temporary
// folder.
//
//   build   BuildIndex from nothing, against restoring every entry it reads
//           (pages, tables and title files) with the package reader alone:
//           the read and decompression of the same packages
//   query   a search with the snippets of the first 20 topics found, against
//           grep -F -c over the same text as the index holds it (one file)
//
// Each pair runs back to back; the medians of the times and of the ratios
// are printed (targets: build <= 3 x the read; a query <= 0.05 x grep and
// under 20 ms).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench/common/paired.h"
#include "brevar/browser/tables.h"
#include "brevar/browser/topic.h"
#include "brevar/fulltext/index.h"
#include "brevar/store/backup_file.h"
#include "brevar/store/package_writer.h"
#include "brevar/testsupport/browser_fixtures.h"
#include "platform/files/files.h"
#include "platform/paradox/paradox.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/text/csv.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBooks = 10;
constexpr std::uint32_t kDate = 0x5A210000u;

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

struct SampleTable {
  std::string name;
  std::vector<std::string> titles;             // UTF-8
  std::vector<std::vector<std::string>> rows;  // UTF-8
};

// The body of a sample page: what lies between <body> and </body>.
std::string Body(const std::string& html) {
  const std::size_t b = html.find("<body>"), e = html.rfind("</body>");
  if (b == std::string::npos || e == std::string::npos || e < b) return html;
  return html.substr(b + 6, e - b - 6);
}

// The paragraphs and tables of the sample pages, each a piece of HTML.
std::vector<std::string> Pieces(const fs::path& pages) {
  std::vector<std::string> pieces;
  for (const auto& e : fs::directory_iterator(pages)) {
    if (e.path().extension() != ".html") continue;
    const std::string body = Body(files::ReadFile(e.path()));
    std::size_t i = 0;
    while (i < body.size()) {
      // A piece ends after the next closing tag of a block.
      std::size_t end = std::string::npos;
      for (const char* close : {"</p>", "</table>", "</h1>", "</h2>", "</div>"}) {
        const std::size_t at = body.find(close, i);
        if (at != std::string::npos) end = std::min(end, at + std::string(close).size());
      }
      if (end == std::string::npos) end = body.size();
      const std::string piece = text::Trim(body.substr(i, end - i));
      if (piece.find("<img") == std::string::npos && piece.size() > 8) pieces.push_back(piece);
      i = end;
    }
  }
  return pieces;
}

std::vector<SampleTable> Tables(const fs::path& tables) {
  std::vector<SampleTable> out;
  for (const auto& e : fs::directory_iterator(tables)) {
    if (e.path().extension() != ".csv") continue;
    const std::vector<text::CsvRecord> recs = text::ParseCsv(files::ReadFile(e.path()));
    if (recs.size() < 2) continue;
    SampleTable t{e.path().stem().string(), recs[0], {}};
    for (std::size_t r = 1; r < recs.size(); ++r) t.rows.push_back(recs[r]);
    out.push_back(std::move(t));
  }
  return out;
}

struct Generated {
  fs::path app;
  std::uint64_t pageHtmlBytes = 0;
  // Per topic, the entries the index reads: package and entry name.
  std::vector<std::pair<fs::path, std::string>> entries;
};

void MakeHandbook(Generated& g, int topics, int pageKb) {
  const fs::path sample = SUITE_SAMPLE_DIR;
  const std::vector<std::string> pieces = Pieces(sample / "handbook" / "content" / "pages");
  const std::vector<SampleTable> tables = Tables(sample / "handbook" / "content" / "tables");
  if (pieces.empty() || tables.empty()) {
    std::fprintf(stderr, "no sample pages or tables\n");
    std::exit(1);
  }
  paradox::Engine engine;
  engine.SetSyncWrites(false);
  const fs::path db = g.app / "database", bk = g.app / "bkdata", work = g.app / "work";
  fs::create_directories(db);
  fs::create_directories(bk);
  fs::create_directories(work);
  const auto catFields = catalog::CatalogueFields(false, false);
  paradox::Table::Create(engine, db, "vtree.DB", catFields);
  paradox::Table vtree(engine);
  vtree.Open(db, "vtree.DB");
  auto set = [](paradox::Table& t, const char* field, const std::string& utf8) {
    t.FieldByName(field).SetString(text::G(utf8));
  };
  std::mt19937 rng(7);
  const int perBook = std::max(1, topics / kBooks);
  int topic = 0;
  // Keys 11 to 20 (a key beginning with "9" names no book).
  for (int b = 1; b <= kBooks; ++b) {
    const std::string key = std::to_string(10 + b);
    vtree.Append();
    set(vtree, "CID", key);
    set(vtree, "ParentID", "0");
    set(vtree, "CName", "手册第" + std::to_string(b) + "卷");
    set(vtree, "CFrame", "0");
    vtree.Post();
    // The book's data tables: every sample table, fields c0.., titles in hh.
    store::PackageWriter dd(bk / ("dd" + key + ".dat")), hh(bk / ("hh" + key + ".dat")), mm(bk / ("mm" + key + ".dat"));
    for (const SampleTable& t : tables) {
      std::vector<paradox::FieldDef> defs;
      for (std::size_t c = 0; c < t.titles.size(); ++c) {
        int width = 1;
        for (const auto& row : t.rows)
          if (c < row.size()) width = std::max<int>(width, static_cast<int>(text::G(row[c]).size()));
        defs.push_back({"c" + std::to_string(c), paradox::FieldType::Alpha, std::min(width, 255)});
      }
      paradox::Table::Create(engine, work, t.name, defs);
      paradox::Table pt(engine);
      pt.Open(work, t.name);
      pt.BeginBatch();
      for (const auto& row : t.rows) {
        pt.Append();
        for (std::size_t c = 0; c < row.size() && c < defs.size(); ++c) pt.Fields(static_cast<int>(c)).SetString(text::G(row[c]));
        pt.Post();
      }
      pt.CommitBatch();
      pt.Close();
      for (const char* ext : {".db", ".mb"}) {
        const fs::path f = work / (t.name + ext);
        if (!fs::exists(f)) continue;
        std::string bytes = files::ReadFile(f);
        store::ScrambleBytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
        dd.Add(t.name + ext, bytes, kDate, store::PackMethod::Ec2);
      }
      std::string titles;
      for (const std::string& title : t.titles) titles += text::G(title) + "\r\n";
      hh.Add(t.name + ".txt", titles, kDate, store::PackMethod::Ec2);
    }
    paradox::Table::Create(engine, db, "vt" + key + ".db", catFields);
    paradox::Table vt(engine);
    vt.Open(db, "vt" + key + ".db");
    vt.BeginBatch();
    for (int i = 0; i < perBook; ++i, ++topic) {
      char num[16];
      std::snprintf(num, sizeof num, "T%05d", topic);
      const bool isTable = i % 5 == 4;
      vt.Append();
      set(vt, "CID", key + std::to_string(100000 + i));
      set(vt, "ParentID", "0");
      set(vt, "CMemo", std::string("本主题编号") + num + "，数据取自样例手册。");
      if (isTable) {
        const SampleTable& t = tables[static_cast<std::size_t>(topic) % tables.size()];
        set(vt, "CName", t.titles[0] + " 表" + num);
        set(vt, "CFrame", "3");
        set(vt, "Ctable", t.name);
        for (const char* ext : {".db", ".mb"}) g.entries.emplace_back(bk / ("dd" + key + ".dat"), t.name + ext);
        g.entries.emplace_back(bk / ("hh" + key + ".dat"), t.name + ".txt");
      } else {
        std::string html = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
                           "<title>" + std::string(num) + "</title><style>td{border:1px}</style></head><body><h1>主题" +
                           num + "</h1>";
        while (html.size() < static_cast<std::size_t>(pageKb) * 1024)
          html += pieces[rng() % pieces.size()] + "\n";
        html += "</body></html>";
        g.pageHtmlBytes += html.size();
        const std::string page = std::string("p") + num;
        mm.Add(page + ".mht", brevar::testing::SavedHtmlPage(text::G(html), "gb2312", true), kDate,
               store::PackMethod::Ec2);
        set(vt, "CName", "页面" + std::string(num));
        set(vt, "CFrame", "4");
        set(vt, "Ctable", page);
        g.entries.emplace_back(bk / ("mm" + key + ".dat"), page + ".mht");
      }
      vt.Post();
    }
    vt.CommitBatch();
    vt.Close();
    dd.Finish();
    hh.Finish();
    mm.Finish();
  }
  vtree.Close();
  fs::remove_all(work);
}

// The read of every entry the index reads, with a reader of its own.
void RestoreAll(const Generated& g, const fs::path& scratch) {
  store::TBackupFile reader;
  for (const auto& [package, entry] : g.entries) {
    const fs::path target = scratch / entry;
    reader.RestoreNamedFile(package, target);
    std::error_code ec;
    fs::remove(target, ec);
  }
}

// The index's text as one file, one topic's texts after another.
std::uint64_t WriteText(const fs::path& index, const fs::path& out) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, note, page, titles, cells FROM ft", -1, &s, nullptr);
  std::ofstream f(out, std::ios::binary);
  std::uint64_t bytes = 0;
  while (sqlite3_step(s) == SQLITE_ROW)
    for (int c = 0; c < 5; ++c) {
      const int n = sqlite3_column_bytes(s, c);
      f.write(reinterpret_cast<const char*>(sqlite3_column_text(s, c)), n);
      f.put('\n');
      bytes += static_cast<std::uint64_t>(n) + 1;
    }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return bytes;
}

long GrepCount(const std::string& word, const fs::path& file) {
  const std::string cmd = "grep -F -c '" + word + "' '" + file.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  long n = -1;
  if (std::fscanf(p, "%ld", &n) != 1) n = -1;
  pclose(p);
  return n;
}

}  // namespace

int main() {
  const int topics = EnvInt("FULLTEXT_BENCH_TOPICS", 10000);
  const int pageKb = EnvInt("FULLTEXT_BENCH_PAGE_KB", 28);
  const int buildPairs = EnvInt("FULLTEXT_BENCH_BUILD_PAIRS", 3);
  const int queryPairs = EnvInt("FULLTEXT_BENCH_QUERY_PAIRS", 15);
  testsupport::TempFolder folder("fulltext_bench");
  Generated g;
  g.app = folder.path() / "app";
  std::printf("making a handbook of %d topics ...\n", topics);
  std::fflush(stdout);
  const double makeMs = bench::TimeMs([&] { MakeHandbook(g, topics, pageKb); });
  std::uint64_t packages = 0;
  for (const auto& e : fs::directory_iterator(g.app / "bkdata")) packages += fs::file_size(e.path());
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("  made in %.1f s: %.1f MB of page HTML, %.1f MB of packages\n", makeMs / 1000,
              g.pageHtmlBytes / 1e6, packages / 1e6);

  const fs::path index = fulltext::IndexFile(g.app);
  const fs::path scratch = folder.path() / "scratch";
  fs::create_directories(scratch);
  std::uint64_t textBytes = 0;
  const bench::PairedFigures build = bench::Paired(
      buildPairs,
      [&] {
        fs::remove(index);
        const fulltext::BuildResult r = fulltext::BuildIndex(g.app);
        if (!r.complete || r.topics != static_cast<std::size_t>(std::max(1, topics / kBooks) * kBooks)) {
          std::fprintf(stderr, "the index holds %zu topics\n", r.topics);
          std::exit(1);
        }
        textBytes = r.textBytes;
      },
      [&] { RestoreAll(g, scratch); });
  const double mb = textBytes / 1e6;
  std::printf("\nindex build (target: <= 3 x the plain read of the same packages):\n");
  std::printf("  %.1f MB of text, index file %.1f MB\n", mb, fs::file_size(index) / 1e6);
  std::printf("  build %.0f ms (%.1f MB/s of text), plain read+decompress %.0f ms (%.1f MB/s), ratio %.2f\n",
              build.first, mb / (build.first / 1000), build.second, mb / (build.second / 1000), build.ratio);

  const fs::path textFile = folder.path() / "text.txt";
  WriteText(index, textFile);
  fulltext::Searcher searcher;
  if (!searcher.Open(index, g.app)) std::abort();
  std::printf("\nquery with 20 snippets (target: <= 0.05 x grep -F -c and < 20 ms):\n");
  for (const char* q : {"螺纹公称直径", "T04321", "深沟球轴承", "公差等级", "M10"}) {
    std::size_t found = 0;
    long grepLines = 0;
    const bench::PairedFigures f = bench::Paired(
        queryPairs,
        [&] {
          const fulltext::Results r = searcher.Search(q);
          for (std::size_t i = 0; i < r.hits.size() && i < 20; ++i) searcher.SnippetOf(r.hits[i], q);
          found = r.total;
        },
        [&] { grepLines = GrepCount(q, textFile); });
    std::printf("  %-14s %5zu topics: ours %.2f ms, grep %.1f ms (%ld lines), ratio %.4f\n", q, found, f.first,
                f.second, grepLines, f.ratio);
  }
  std::printf("two-character queries are scanned (shorter than a trigram), for comparison:\n");
  for (const char* q : {"轴承", "M8"}) {
    std::size_t found = 0;
    long grepLines = 0;
    const bench::PairedFigures f = bench::Paired(
        3, [&] { found = searcher.Search(q).total; }, [&] { grepLines = GrepCount(q, textFile); });
    std::printf("  %-14s %5zu topics: scan %.0f ms, grep %.1f ms (%ld lines), ratio %.2f\n", q, found, f.first,
                f.second, grepLines, f.ratio);
  }
  return 0;
}
