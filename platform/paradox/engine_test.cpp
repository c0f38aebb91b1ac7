// Tests of the engine object: each engine has its own passwords and its own
// sync switch, a table keeps the engine it was opened with, and tables made
// without one use the default engine (no passwords, writes synced).
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/paradox/format.h"
#include "platform/paradox/paradox.h"
#include "platform/paradox/test_util.h"

namespace {

std::atomic<int> g_fsyncs{0};

}  // namespace

// Every fsync of this test program is counted here on its way to the
// system, so that a test can tell whether a write waited for the disk.
extern "C" int fsync(int fd) {
  ++g_fsyncs;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace paradox {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestEngine;

const std::vector<FieldDef> kDefs = {{"Name", FieldType::Alpha, 20}, {"Memo", FieldType::Memo, 10}};
constexpr std::string_view kPassword = "geheim";

// Whether opening the table "t" of dir through engine succeeds; a refusal
// must name the password.
bool Opens(const Engine& engine, const fs::path& dir) {
  Table t(engine);
  try {
    t.Open(dir, "t");
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
    return false;
  }
  return true;
}

void AppendRow(Table& t, const std::string& name) {
  t.Append();
  t.Fields(0).SetString(name);
  t.Fields(1).SetString(std::string(3000, 'm'));  // a blob of the .mb
  t.Post();
}

TEST(ParadoxEngine, PasswordsBelongToTheEngineTheyWereAddedTo) {
  TempDir dir;
  TestEngine with, without;
  with.AddPassword(kPassword);
  Table::Create(with, dir.path(), "t", kDefs, kPassword);
  {
    Table t(with);
    t.Open(dir.path(), "t");
    AppendRow(t, "row");
  }
  EXPECT_TRUE(Opens(with, dir.path()));
  EXPECT_FALSE(Opens(without, dir.path()));
  EXPECT_FALSE(Opens(Engine::Default(), dir.path()));
  {
    Table t;  // made without an engine: the default one
    EXPECT_EQ(&t.GetEngine(), &Engine::Default());
    EXPECT_THROW(t.Open(dir.path(), "t"), Error);
  }

  // Queries open their tables through their own engine.
  Query q(with);
  q.SetDatabase(dir.path());
  q.SetSql("select Name from t");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "row");
  Query other(without);
  other.SetDatabase(dir.path());
  other.SetSql("select Name from t");
  EXPECT_THROW(other.Open(), Error);
  other.SetSql("insert into t(Name) values('x')");
  EXPECT_THROW(other.ExecSql(), Error);

  // The list of each engine changes on its own.
  without.AddKey(detail::PasswordChecksum(kPassword));
  EXPECT_TRUE(Opens(without, dir.path()));
  without.RemoveAllPasswords();  // raw keys too
  EXPECT_FALSE(Opens(without, dir.path()));
  with.AddPassword("another");
  with.RemovePassword(kPassword);
  EXPECT_FALSE(Opens(with, dir.path()));
  with.AddPassword(kPassword);
  EXPECT_TRUE(Opens(with, dir.path()));
}

TEST(ParadoxEngine, AnOpenTableKeepsTheEngineItWasOpenedWith) {
  TempDir dir;
  TestEngine with, without;
  with.AddPassword(kPassword);
  Table::Create(with, dir.path(), "t", kDefs, kPassword);

  Table t(with);
  t.Open(dir.path(), "t");
  t.SetEngine(without);
  EXPECT_EQ(&t.GetEngine(), &without);
  AppendRow(t, "written");  // still through the engine it was opened with
  EXPECT_EQ(t.Fields(0).AsString(), "written");
  t.Close();
  EXPECT_THROW(t.Open(dir.path(), "t"), Error);
  t.SetEngine(with);
  t.Open(dir.path(), "t");
  EXPECT_EQ(t.RecordCount(), 1);
  t.Close();

  // A query run again on the unchanged table does not read its files
  // again, and yet opens it only through an engine with its password.
  Query q(with);
  q.SetDatabase(dir.path());
  q.SetSql("select * from t");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);
  q.SetEngine(without);
  EXPECT_FALSE(q.Active());
  EXPECT_THROW(q.Open(), Error);
  q.SetEngine(with);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);
}

// Counts the fsync calls of what `write` does.
template <typename Write>
int SyncsOf(Write write) {
  const int before = g_fsyncs.load();
  write();
  return g_fsyncs.load() - before;
}

TEST(ParadoxEngine, EachEngineHasItsOwnSyncSwitch) {
  TempDir dir;
  Engine synced;  // on, as every engine starts
  TestEngine unsynced;
  EXPECT_TRUE(synced.SyncWrites());
  EXPECT_TRUE(Engine::Default().SyncWrites());
  EXPECT_FALSE(unsynced.SyncWrites());

  struct Case {
    const char* what;
    const Engine& engine;
    bool waits;
  } cases[] = {
      {"synced", synced, true},
      {"unsynced", unsynced, false},
      {"default", Engine::Default(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Creating, writing in place (append, edit, delete) and replacing
    // the files (emptying) all follow the engine's switch.
    EXPECT_EQ(SyncsOf([&] { Table::Create(c.engine, dir.path(), "t", kDefs); }) > 0, c.waits);
    Table t(c.engine);
    t.Open(dir.path(), "t");
    EXPECT_EQ(SyncsOf([&] { AppendRow(t, "a"); }) > 0, c.waits);
    EXPECT_EQ(SyncsOf([&] { AppendRow(t, "b"); }) > 0, c.waits);
    EXPECT_EQ(SyncsOf([&] {
                t.First();
                t.Edit();
                t.Fields(1).SetString("short");
                t.Post();
              }) > 0,
              c.waits);
    EXPECT_EQ(SyncsOf([&] { t.Delete(); }) > 0, c.waits);
    EXPECT_EQ(SyncsOf([&] { t.EmptyTable(); }) > 0, c.waits);
    Query q(c.engine);
    q.SetDatabase(dir.path());
    q.SetSql("insert into t(Name) values('q')");
    EXPECT_EQ(SyncsOf([&] { q.ExecSql(); }) > 0, c.waits);
  }

  // Two tables of one folder, open at once through the two engines; the
  // switch is read at each write.
  Table::Create(unsynced, dir.path(), "t", kDefs);
  Table a(synced), b(unsynced);
  a.Open(dir.path(), "t");
  b.Open(dir.path(), "t");
  EXPECT_GT(SyncsOf([&] { AppendRow(a, "a"); }), 0);
  EXPECT_EQ(SyncsOf([&] { AppendRow(b, "b"); }), 0);
  unsynced.SetSyncWrites(true);
  EXPECT_GT(SyncsOf([&] { AppendRow(b, "c"); }), 0);
  EXPECT_EQ(b.RecordCount(), 3);
}

}  // namespace
}  // namespace paradox
