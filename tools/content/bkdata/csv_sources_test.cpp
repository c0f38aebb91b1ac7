// The content tools read their CSV sources with the one CSV reader: mktables
// (data tables) and mkcontent (column titles) take a text as the same
// records, and a text that is no valid CSV stops both, naming the file and
// the line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/paradox/paradox.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

class CsvSourcesTest : public ::testing::Test {
 protected:
  static std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  // Runs a tool; returns its exit code, what it printed in out.
  int Run(const std::string& exe, const std::vector<std::string>& args) {
    std::string cmd = Quote(exe);
    for (const auto& a : args) cmd += " " + Quote(a);
    cmd += " 2>&1";
    out.clear();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
  // The rows of the table mktables made, as UTF-8 texts.
  std::vector<std::vector<std::string>> TableRows(const std::string& name) {
    paradox::Table t;
    t.Open(dir / "out", text::G(name));
    std::vector<std::vector<std::string>> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      std::vector<std::string> row;
      for (int c = 0; c < t.FieldCount(); ++c) row.push_back(text::GbkToUtf8(t.Fields(c).AsString()));
      rows.push_back(row);
    }
    return rows;
  }

  testsupport::TempFolder folder{"csv_sources_test"};
  const fs::path dir = folder.path();
  std::string out;
};

}  // namespace

TEST_F(CsvSourcesTest, ALoneCrEndsARecordForEveryTool) {
  // Two data rows, not one title row running on: each CR ends a record.
  const fs::path csv = Write("数据.csv", "名称,代号\r甲,a\r乙,\"b,c\"\r");
  ASSERT_EQ(Run(MKTABLES_EXE, {csv.string(), (dir / "out").string()}), 0) << out;
  EXPECT_EQ(TableRows("数据"), (std::vector<std::vector<std::string>>{{"甲", "a"}, {"乙", "b,c"}}));
  ASSERT_EQ(Run(MKCONTENT_EXE, {"titles", csv.string(), (dir / "titles.txt").string()}), 0) << out;
  EXPECT_EQ(files::ReadFile(dir / "titles.txt"), text::G("名称\r\n代号\r\n"));
}

TEST_F(CsvSourcesTest, AFaultStopsEveryToolNamingTheLine) {
  struct Case {
    std::string csv;
    std::string fault;
  } cases[] = {
      {"名称,代号\n甲,a\n\"乙,b\n丙,c\n", "unclosed quote in the field that begins on line 3"},
      {"名称,代号\r\n甲,a\"b\r\n", "quote inside a field that is not quoted on line 2"},
      {"名称,代号\n\"甲\"a,b\n", "text after the closing quote of a field on line 2"},
  };
  for (const Case& c : cases) {
    const fs::path csv = Write("坏.csv", c.csv);
    const std::string expected = csv.string() + ": " + c.fault;
    EXPECT_EQ(Run(MKTABLES_EXE, {csv.string(), (dir / "out").string()}), 1) << c.csv;
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir / "out" / "坏.db")) << c.csv;
    EXPECT_EQ(Run(MKCONTENT_EXE, {"titles", csv.string(), (dir / "titles.txt").string()}), 1) << c.csv;
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir / "titles.txt")) << c.csv;
  }
}
