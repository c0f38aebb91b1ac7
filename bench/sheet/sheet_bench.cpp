// Reading a 100,000 x 20 .xlsx sheet into the grid's texts (the reader and
// the title and row rules), against the reference of unzipping the same
// sheet XML and scanning it with the XML parser alone, in back-to-back
// pairs. Prints the median time of each and the median of the pairs'
// ratios (target: at most 2).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sheet/sheet.h"
#include "platform/sheet/testing/sheet_writers.h"
#include "platform/testsupport/temp_folder.h"

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 20;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  testsupport::TempFolder dir("sheet_bench");
  const auto file = dir / "big.xlsx";
  {
    // A title row, then rows of a text column (shared strings, as
    // spreadsheet programs write them) and number columns.
    using namespace sheet::testing;
    std::vector<SheetSpec> book(1);
    book[0].name = "data";
    std::vector<Cell> titles;
    for (int c = 0; c < kColumns; ++c) titles.push_back(T("col" + std::to_string(c)));
    book[0].rows.push_back(titles);
    for (int r = 1; r <= kRows; ++r) {
      std::vector<Cell> row;
      row.push_back(T("M" + std::to_string(r % 997) + "x" + std::to_string(r % 13)));
      for (int c = 1; c < kColumns; ++c) row.push_back(N(r * 0.25 + c));
      book[0].rows.push_back(std::move(row));
    }
    WriteXlsx(file, book, 0);
  }
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::printf("sheet: %d rows x %d columns, .xlsx of %.1f MB\n", kRows, kColumns, static_cast<double>(bytes.size()) / 1e6);

  using Clock = std::chrono::steady_clock;
  std::vector<double> ours, reference, ratios;
  std::size_t sink = 0;
  for (int i = 0; i < pairs; ++i) {
    const auto t0 = Clock::now();
    const sheet::Rows grid = sheet::TakeTable(sheet::ReadXlsx(bytes));
    const auto t1 = Clock::now();
    sink += sheet::ScanSheetXml(bytes, "xl/worksheets/sheet1.xml");
    const auto t2 = Clock::now();
    if (grid.size() != kRows + 1 || grid[0].size() != kColumns) {
      std::fprintf(stderr, "wrong grid: %zu rows\n", grid.size());
      return 1;
    }
    const double a = std::chrono::duration<double>(t1 - t0).count();
    const double b = std::chrono::duration<double>(t2 - t1).count();
    ours.push_back(a);
    reference.push_back(b);
    ratios.push_back(a / b);
  }
  std::printf("read into grid texts (ReadXlsx + TakeTable)   median %8.1f ms\n", Median(ours) * 1e3);
  std::printf("reference: unzip + XML scan of the sheet       median %8.1f ms  (%zu elements)\n",
              Median(reference) * 1e3, sink / static_cast<std::size_t>(pairs));
  std::printf("ratio ours / reference, median of %d pairs:    %.2f (target <= 2)\n", pairs, Median(ratios));
  return 0;
}
