// The sample workbooks of 样例, read back by the spreadsheet reader as the
// data source dialog reads them, give their source tables: the same titles
// and rows, texts as written and numbers as a general format shows them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/sheet/sheet.h"
#include "platform/text/csv.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(UserSamples, EveryWorkbookGivesItsSourceTable) {
  const fs::path src = USERSAMPLES_SOURCE, out = fs::path(USERSAMPLES_APP) / fs::path(u8"样例");
  const std::pair<const char*, const char*> endings[] = {
      {".xlsx.csv", ".xlsx"}, {".ods.csv", ".ods"}, {".xls.csv", ".xls"}, {".csv.csv", ".csv"}, {".gbk.csv", ".csv"}};
  int checked = 0;
  for (const auto& e : fs::directory_iterator(src)) {
    const std::string name = e.path().filename().string();
    for (const auto& [from, to] : endings) {
      if (!name.ends_with(from)) continue;
      SCOPED_TRACE(name);
      const fs::path book = out / (name.substr(0, name.size() - std::string(from).size()) + to);
      const auto source = text::ParseCsv(Read(e.path()));
      const sheet::Rows table = sheet::TakeTable(sheet::ReadActiveSheet(book));
      ASSERT_EQ(table.size(), source.size());
      for (std::size_t r = 0; r < source.size(); ++r) {
        ASSERT_EQ(table[r].size(), source[0].size()) << r;
        for (std::size_t c = 0; c < source[r].size(); ++c) {
          const std::string want = text::Utf8ToGbk(source[r][c]);
          const std::string& got = table[r][c];
          if (got == want) continue;
          // A stored number shows in its general form ("1.0" as "1"); a
          // code with leading zeros ("00") is text and must stay as written.
          const std::string& s = source[r][c];
          const bool code = s.size() > 1 && s[0] == '0' && s[1] != '.';
          char* end = nullptr;
          const double v = std::strtod(s.c_str(), &end);
          EXPECT_TRUE(r > 0 && !code && end && *end == '\0' && !s.empty() && got == sheet::GeneralNumber(v))
              << "row " << r << " column " << c << ": " << text::GbkToUtf8(got) << " for " << source[r][c];
        }
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 5);
}
