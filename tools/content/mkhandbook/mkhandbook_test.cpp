// The sample builder refuses source text that GBK cannot hold, and the
// sample sources hold none.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

class TempDir : public testsupport::TempFolder {
 public:
  TempDir() : TempFolder("mkhandbook_test") {}
  void Write(const std::string& name, const std::string& text) const {
    fs::create_directories((path() / name).parent_path());
    std::ofstream(path() / name, std::ios::binary) << text;
  }
};

// Runs mkhandbook on a source folder; its exit code, the output in out.
int RunBuilder(const fs::path& src, const fs::path& app, std::string& out) {
  // Each path is wrapped in single quotes for the shell, and stderr is merged into stdout so the
  // builder's messages land in out.
  const std::string cmd = "'" MKHANDBOOK_EXE "' '" + src.string() + "' '" + app.string() + "' 2>&1";
  out.clear();
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  // A builder ended by a signal gives -1, which no exit status (0 to 255) can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SampleBuilder, RefusesCharactersWithoutAGbkCodeNamingFileAndLine) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* file;
    const char* line;
    const char* character;
  } cases[] = {
      {"a note in a catalogue table",
       {{"vtree.csv", "CID,ParentID,CName,CMemo\n1,0,螺纹,\n2,0,普通螺纹,\"中径 d2=d−0.649519P\"\n"}},
       "vtree.csv", "line 3", "U+2212"},
      {"a note over two lines",
       {{"vtree.csv", "CID,ParentID,CName,CMemo\n1,0,螺纹,\"第一行\n第二行 ≤ −20 ℃\"\n"}},
       "vtree.csv", "line 3", "U+2212"},
      {"title.txt",
       {{"vtree.csv", "CID,ParentID,CName\n"}, {"vt89.csv", "CName,EPath,CTable\n"},
        {"title.txt", "Norvane 机械工程手册\n版本 1 — 样例 😀\n"}},
       "title.txt", "line 2", "U+1F600"},
  };
  for (const Case& c : cases) {
    // Fresh folders for each case keep one case's files out of the next case's run.
    TempDir src, app;
    for (const auto& [name, body] : c.files) src.Write(name, body);
    std::string out;
    EXPECT_EQ(RunBuilder(src.path(), app.path(), out), 1) << c.what << ": " << out;
    EXPECT_NE(out.find(c.file), std::string::npos) << c.what << ": " << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << c.what << ": " << out;
    EXPECT_NE(out.find(c.character), std::string::npos) << c.what << ": " << out;
    EXPECT_NE(out.find("GBK"), std::string::npos) << c.what << ": " << out;
  }
}

// Every text the sample's tools convert to GBK holds only characters GBK
// has (a formula's minus is the ASCII "-").
TEST(SampleBuilder, SampleSourcesHoldOnlyGbkCharacters) {
  int checked = 0;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(SUITE_SOURCE_DIR) / "sample")) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".csv" && ext != ".txt" && ext != ".html")) continue;
    const std::string s = files::ReadFile(e.path());
    const std::size_t at = text::FindNonGbk(s);
    const auto line = at == std::string::npos ? 0 : 1 + std::count(s.begin(), s.begin() + at, '\n');
    EXPECT_EQ(at, std::string::npos) << e.path().lexically_relative(SUITE_SOURCE_DIR).string()
                                     << " line " << line;
    ++checked;
  }
  // Fails when the walk finds ten or fewer files, so a wrong or empty folder cannot pass without
  // checking anything.
  EXPECT_GT(checked, 10);
}

}  // namespace
