// Step table files: copies that refuse to replace, the width of a bitmap,
// and the next start finishing or undoing what the change journal and the
// bf_ backup tell of, for every state an interrupted save, change, rename
// or cancel can leave.
#include "calvex/authoring/combination.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "calvex/testing/app_folder.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace calvex {
namespace {
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // UTF-8 name -> content

// Maps each entry's file name to its content, one level deep, so a whole folder can be compared at
// once and any stray temporary, journal or backup file shows up as a mismatch.
Files Read(const fs::path& dir) {
  Files f;
  for (const auto& e : fs::directory_iterator(dir)) f[e.path().filename().string()] = files::ReadFile(e.path());
  return f;
}

// Puts each listed file in place with an atomic write; together with Read this lets every case
// state a folder exactly.
void Write(const fs::path& dir, const Files& files) {
  for (const auto& [name, content] : files) files::WriteFileAtomic(dir / name, content);
}

// A copy or a rename onto an existing name must throw and leave both files as they were. A copy
// from a missing source must throw without leaving a partial target. Read then proves that only
// a.db and b.db remain. The successful copy keeps its source, and the rename takes b.db away.
TEST(StepFiles, CopiesAndRenamesNeverReplaceAFile) {
  testing::TempFolder dir("calvex_steps");
  Write(dir.path(), {{"a.db", "A"}, {"b.db", "B"}});
  EXPECT_THROW(CopyFileNew(dir.path() / "a.db", dir.path() / "b.db", false), StepFilesError);
  EXPECT_THROW(RenameFileNew(dir.path() / "a.db", dir.path() / "b.db"), StepFilesError);
  EXPECT_THROW(CopyFileNew(dir.path() / "none.db", dir.path() / "c.db", false), StepFilesError);
  EXPECT_EQ(Read(dir.path()), (Files{{"a.db", "A"}, {"b.db", "B"}}));
  CopyFileNew(dir.path() / "a.db", dir.path() / "c.db", true);
  RenameFileNew(dir.path() / "b.db", dir.path() / "d.db");
  EXPECT_EQ(Read(dir.path()), (Files{{"a.db", "A"}, {"c.db", "A"}, {"d.db", "B"}}));
}

// A 37×5 bitmap reports 37. Empty input, a bare "BM" signature and 60 bytes that are no bitmap all
// give 0 rather than throwing.
TEST(StepFiles, BitmapWidth) {
  EXPECT_EQ(BitmapWidth(testing::BitmapFile(37, 5)), 37);
  EXPECT_EQ(BitmapWidth(""), 0);
  EXPECT_EQ(BitmapWidth("BM"), 0);
  EXPECT_EQ(BitmapWidth(std::string(60, 'x')), 0);
}

// Each parse starts from non-default outputs (kNew, "x"), so a parse that leaves an output unset
// fails the check. Whatever parses is then encoded and parsed again, and it must come back
// unchanged.
TEST(StepFiles, TheJournalReadsBackAndAnythingElseMeansRestore) {
  struct Case {
    std::string bytes;
    JournalKind kind;
    std::string name;
  };
  const Case cases[] = {
      {"new\n", JournalKind::kNew, ""},
      {"restore\n", JournalKind::kRestore, ""},
      {"rename\nB\n", JournalKind::kRename, "B"},
      {"rename\n" + text::G("传动轴") + "\n", JournalKind::kRename, text::G("传动轴")},
      {"rename\n", JournalKind::kRestore, ""},  // no name: nothing to rename to
      {"rename", JournalKind::kRestore, ""},
      {"", JournalKind::kRestore, ""},
      {"garbage\nB\n", JournalKind::kRestore, ""},
  };
  for (const Case& c : cases) {
    JournalKind kind = JournalKind::kNew;
    std::string name = "x";
    ParseJournal(c.bytes, kind, name);
    EXPECT_EQ(kind, c.kind) << c.bytes;
    EXPECT_EQ(name, c.name) << c.bytes;
    JournalKind again = JournalKind::kNew;
    std::string againName;
    ParseJournal(EncodeJournal(kind, name), again, againName);
    EXPECT_EQ(again, kind);
    EXPECT_EQ(againName, name);
  }
}

TEST(StepFiles, NamesThatCannotBeStepTables) {
  // Empty names, either separator, ".." and the backup prefix in any letter case are refused. "bf"
  // without the underscore, "b_f", "bf_" past the start, and a GBK name are accepted.
  for (const char* bad : {"", "a/b", "a\\b", "..", "bf_x", "BF_x", "Bf_"}) EXPECT_FALSE(IsStepTableName(bad)) << bad;
  for (const char* good : {"zh", "bf", "b_f", "x.bf_", "轴"}) EXPECT_TRUE(IsStepTableName(text::G(good))) << good;
}

// Each case gives the folder an interrupted operation could leave, the names the library holds at
// restart, and the folder expected after recovery.
TEST(StepFiles, TheNextStartFinishesOrUndoesEveryInterruptedChange) {
  struct Case {
    const char* what;
    Files before;
    std::set<std::string> combinations;  // library rows
    Files after;
  };
  // The step table A before any change. A case that expects this back has had its change undone.
  const Files old = {{"A.db", "old db"}, {"A.MB", "old mb"}};
  // Returns f with the entries of more added, or replacing entries of the same name.
  auto with = [](Files f, const Files& more) {
    for (const auto& [k, v] : more) f[k] = v;
    return f;
  };
  // Traced: in "a backup half made" only bf_A.MB exists, since the .MB is written first, so the
  // backup is incomplete and is dropped while the new A stays. In "a save before its row" the
  // journal says new and A is not in the library, so A's files are removed. In the rename cases
  // the new name B being in the library decides between keeping B and putting A back; in the kept
  // case the backup is removed. The engine's A.db.jnl is gone once A is restored.
  const Case cases[] = {
      {"nothing under way", old, {"A"}, old},
      {"a backup half made", with({{"A.db", "new db"}, {"A.MB", "new mb"}}, {{"bf_A.MB", "old mb"}}), {"A"},
       {{"A.db", "new db"}, {"A.MB", "new mb"}}},
      {"a backup half removed after 确定", with({{"A.db", "new db"}, {"A.MB", "new mb"}}, {{"bf_A.db", "old db"}}),
       {"A"}, {{"A.db", "new db"}, {"A.MB", "new mb"}}},
      {"a change open", {{"A.db", "new db"}, {"A.MB", "new mb"}, {"bf_A.db", "old db"}, {"bf_A.MB", "old mb"}},
       {"A"}, old},
      {"a change killed inside a post of the engine",
       {{"A.db", "new db"}, {"A.MB", "new mb"}, {"A.db.jnl", "undo"}, {"bf_A.db", "old db"}, {"bf_A.MB", "old mb"}},
       {"A"}, old},
      {"a cancel half done", {{"A.db", "new db"}, {"A.MB", "old mb"}, {"bf_A.db", "old db"}, {"bf_A.do", "restore\n"}},
       {"A"}, old},
      {"a save before its row", with(old, {{"bf_A.do", "new\n"}}), {}, {}},
      {"a save half copied", {{"A.MB", "old mb"}, {"bf_A.do", "new\n"}, {"A.db.tmp~", "ol"}}, {}, {}},
      {"a save after its row", with(old, {{"bf_A.do", "new\n"}}), {"A"}, old},
      {"a rename before its row",
       {{"A.db", "new db"}, {"B.MB", "new mb"}, {"bf_A.db", "old db"}, {"bf_A.MB", "old mb"},
        {"bf_A.do", "rename\nB\n"}},
       {"A"}, old},
      {"a rename after its row",
       {{"A.db", "new db"}, {"B.MB", "new mb"}, {"bf_A.db", "old db"}, {"bf_A.MB", "old mb"},
        {"bf_A.do", "rename\nB\n"}},
       {"B"}, {{"B.db", "new db"}, {"B.MB", "new mb"}}},
      {"a rename with its backup half removed",
       {{"B.db", "new db"}, {"B.MB", "new mb"}, {"bf_A.MB", "old mb"}, {"bf_A.do", "rename\nB\n"}},
       {"B"}, {{"B.db", "new db"}, {"B.MB", "new mb"}}},
  };
  // Each case gets a fresh folder that also holds the working table zh and a committed combination
  // C, which recovery must leave as they are. The predicate always counts C as a combination.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder dir("calvex_steps");
    const Files keep = {{"zh.db", "zh"}, {"zh.mb", "zhmb"}, {"C.db", "c"}, {"C.MB", "cmb"}};
    Write(dir.path(), with(keep, c.before));
    const std::vector<std::string> done = RecoverStepTables(
        dir.path(), [&](std::string_view n) { return n == "C" || c.combinations.count(std::string(n)) > 0; },
        false);
    EXPECT_EQ(Read(dir.path()), with(keep, c.after));
    // Only the untouched folder reports nothing done. Every other state, even one that only loses
    // a stray backup, names its table.
    EXPECT_EQ(done.empty(), c.before == old);
    // A second start finds nothing more to do.
    EXPECT_TRUE(RecoverStepTables(dir.path(), [](std::string_view) { return true; }, false).empty());
  }
}

}  // namespace
}  // namespace calvex
