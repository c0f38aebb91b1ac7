// Independent checks of the writer: pxlib's record reader reads the tables
// we write, and a writer killed at random points leaves a table that opens
// with its content from before or after one of its changes.
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>  // pxlib
}
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "platform/paradox/format.h"
#include "platform/paradox/paradox.h"
#include "platform/paradox/test_util.h"
#include "platform/text/text.h"

namespace paradox {
namespace {

namespace fs = std::filesystem;
using testing::Picture;
using testing::TempDir;
using testing::TestEngine;
using text::G;

// --- pxlib ----------------------------------------------------------------------

struct PxValue {
  // One pxlib field value, copied out before pxlib's buffers are freed; s is filled only for
  // alpha, BCD and bytes fields, so blob values always come back with an empty s.
  bool isNull = true;
  long l = 0;
  double d = 0;
  std::string s;
};

// Reads every record of a .db file through pxlib and returns one PxValue per field, with pxlib's
// field count put into fields. If the file cannot be opened it records a test failure and returns
// no rows. If a record cannot be read it stops there, and the caller's row-count check then fails
// on the shorter result.
std::vector<std::vector<PxValue>> ReadWithPxlib(const fs::path& db, int& fields) {
  // pxlib complains on stderr about the blobs it is not given; quiet it.
  pxdoc_t* px = PX_new2([](pxdoc_t*, int, const char*, void*) {}, nullptr, nullptr, nullptr);
  EXPECT_NE(px, nullptr);
  std::vector<std::vector<PxValue>> rows;
  if (PX_open_file(px, db.c_str()) < 0) {
    ADD_FAILURE() << "pxlib cannot open " << db;
    PX_delete(px);
    return rows;
  }
  fields = PX_get_num_fields(px);
  const int n = PX_get_num_records(px);
  for (int r = 0; r < n; ++r) {
    // Each record comes back as an array of values allocated by pxlib. The text buffers, each
    // value and the array itself are all released below with pxlib's own free, so nothing pxlib
    // allocated outlives one pass of this loop.
    pxval_t** vals = PX_retrieve_record(px, r);
    if (!vals) {
      ADD_FAILURE() << "pxlib cannot read record " << r;
      break;
    }
    std::vector<PxValue> row;
    for (int f = 0; f < fields; ++f) {
      PxValue v;
      v.isNull = vals[f]->isnull;
      v.l = vals[f]->value.lval;
      v.d = vals[f]->value.dval;
      switch (vals[f]->type) {
        case pxfAlpha:
        case pxfBCD:
        case pxfBytes:
          if (!v.isNull && vals[f]->value.str.val) {
            v.s.assign(vals[f]->value.str.val, vals[f]->value.str.len);
            px->free(px, vals[f]->value.str.val);
          }
          break;
        // No .mb file is handed to pxlib, so blob contents cannot be compared; their buffers are
        // only released.
        case pxfMemoBLOb:
        case pxfBLOb:
        case pxfFmtMemoBLOb:
        case pxfOLE:
        case pxfGraphic:
          if (vals[f]->value.str.val) px->free(px, vals[f]->value.str.val);
          break;
        default: break;
      }
      px->free(px, vals[f]);
      row.push_back(v);
    }
    px->free(px, vals);
    rows.push_back(std::move(row));
  }
  PX_close(px);
  PX_delete(px);
  return rows;
}

class PxlibCheck : public ::testing::TestWithParam<const char*> {};

// Creates a table with one field of each scalar type plus a memo, fills it, then changes it after
// a reopen. Every non-blob field is then compared with what pxlib reads. The test runs once with a
// plain table and once with an encrypted one.
TEST_P(PxlibCheck, ReadsOurTablesWithTheSameValues) {
  TestEngine engine;
  TempDir dir;
  const std::string pw = GetParam();
  const std::vector<FieldDef> defs = {
      {G("编号"), FieldType::AutoInc, 0}, {G("名称"), FieldType::Alpha, 30}, {"S", FieldType::Short, 0},
      {"L", FieldType::Long, 0},          {"N", FieldType::Number, 0},       {"M", FieldType::Money, 0},
      {"B", FieldType::Logical, 0},       {"D", FieldType::Date, 0},         {"T", FieldType::Time, 0},
      {"TS", FieldType::Timestamp, 0},    {"Y", FieldType::Bytes, 4},        {G("备注"), FieldType::Memo, 10},
  };
  Table::Create(engine, dir.path(), "cross", defs, pw);
  // Create does not open the table, so it is enough to register the password here, before Open
  // checks the key.
  if (!pw.empty()) engine.AddPassword(pw);
  Table t(engine);
  t.Open(dir.path(), "cross");
  const int n = 150;  // several 2 KB blocks
  for (int i = 0; i < n; ++i) {
    t.Append();
    if (i % 10 != 7) {  // every tenth record from the eighth on stays null
      t.Fields(1).SetString(G("齿轮") + "-" + std::to_string(i));
      t.Fields(2).SetInt(i % 2 ? -i * 13 : i * 17);
      t.Fields(3).SetInt(i % 3 ? -1000003L * i : 40000000L + i);
      t.Fields(4).SetFloat(i * 1.125 - 80.5);
      t.Fields(5).SetFloat(i * 100.25);
      t.Fields(6).SetBool(i % 2 == 0);
      t.Fields(7).SetDateTime(DateTime{1950 + i % 70, 1 + i % 12, 1 + i % 28});
      t.Fields(8).SetDateTime(DateTime{0, 0, 0, i % 24, i % 60, i % 60, 0});
      t.Fields(9).SetDateTime(DateTime{2000 + i % 20, 1 + i % 12, 1 + i % 28, i % 24, 30, 15, 0});
      t.Fields(10).SetBytes(std::string("\x11\x22\x33", 3) + char('A' + i % 26));
      // The memo length varies with i: for i = 140 the text is 140 * 23 % 3000 = 220 bytes long.
      t.Fields(11).SetString(std::string(i * 23 % 3000, 'm'));
    }
    t.Post();
  }
  // A few changes after reopening: an edit and deletions inside blocks.
  t.Close();
  // After the reopen, the edit and the deletions below work on the table as read back from disk.
  t.Open(dir.path(), "cross");
  t.SetRecNo(5);
  t.Edit();
  t.Fields(1).SetString(G("已修改"));
  t.Post();
  // Delete moves the cursor to the next record, so three deletes at record 40 remove the original
  // records 40, 41 and 42.
  for (int i = 0; i < 3; ++i) {
    t.SetRecNo(40);
    t.Delete();
  }
  t.Close();
  t.Open(dir.path(), "cross");

  int fields = 0;
  const auto px = ReadWithPxlib(t.Path(), fields);
  ASSERT_EQ(fields, static_cast<int>(defs.size()));
  // The row counts must agree first, because px is then indexed by the same position as this
  // cursor.
  ASSERT_EQ(static_cast<int>(px.size()), t.RecordCount());
  int r = 0;
  for (t.First(); !t.Eof(); t.Next(), ++r) {
    SCOPED_TRACE("record " + std::to_string(r));
    const auto& row = px[r];
    // Index 11 is the memo, whose content pxlib does not read, so the loop stops before it.
    for (int f = 0; f < 11; ++f) {
      const Field fld = t.Fields(f);
      // Only null Alpha, Short and Logical values are checked against pxlib's null flag; for the
      // other null types the comparison is just skipped.
      if (fld.IsNull()) {
        // pxlib reports some null numbers as values (its known quirk).
        if (fld.Type() == FieldType::Alpha || fld.Type() == FieldType::Short || fld.Type() == FieldType::Logical) {
          EXPECT_TRUE(row[f].isNull) << fld.Name();
        }
        continue;
      }
      ASSERT_FALSE(row[f].isNull) << fld.Name();
      switch (fld.Type()) {
        case FieldType::Alpha:
        case FieldType::Bytes: EXPECT_EQ(row[f].s, fld.AsBytes()) << fld.Name(); break;
        case FieldType::AutoInc:
        case FieldType::Short:
        case FieldType::Long:
        case FieldType::Time: {
          long want = 0;
          if (fld.Type() == FieldType::Time) {
            const DateTime d = fld.AsDateTime();
            // pxlib gives a time as milliseconds since midnight, so 01:02:03 becomes ((1 * 60 + 2)
            // * 60 + 3) * 1000 = 3723000.
            want = ((d.hour * 60L + d.minute) * 60 + d.second) * 1000;
          } else {
            want = static_cast<long>(fld.AsInt());
          }
          EXPECT_EQ(row[f].l, want) << fld.Name();
          break;
        }
        case FieldType::Logical: EXPECT_EQ(row[f].l != 0, fld.AsBool()); break;
        case FieldType::Number:
        case FieldType::Money: EXPECT_EQ(row[f].d, fld.AsFloat()) << fld.Name(); break;
        case FieldType::Date: {
          const DateTime d = fld.AsDateTime();
          // A date is compared as the day number that detail::DayNumber gives for it.
          EXPECT_EQ(row[f].l, detail::DayNumber(d.year, d.month, d.day)) << fld.Name();
          break;
        }
        case FieldType::Timestamp: {
          const DateTime d = fld.AsDateTime();
          // A timestamp is that day number in milliseconds plus the time of day in milliseconds,
          // held as a double.
          const double ms = detail::DayNumber(d.year, d.month, d.day) * 86400000.0 +
                            ((d.hour * 60.0 + d.minute) * 60 + d.second) * 1000;
          EXPECT_EQ(row[f].d, ms) << fld.Name();
          break;
        }
        default: break;
      }
    }
  }
}

// The empty parameter creates an unencrypted table; the other value is used as the password of an
// encrypted one.
INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, PxlibCheck, ::testing::Values("", "geheim"));

// --- killing a writer -------------------------------------------------------------

// The content of a row is a function of one number, so that a table can be
// compared with the states a known sequence of changes goes through.
std::string RowText(int v) { return "row " + std::to_string(v); }
// The memo length cycles through seven sizes, including empty and sizes on both sides of 2048. For
// example, v = 10 picks sizes[3], giving 2048 copies of 'k'.
std::string RowMemo(int v) {
  const int sizes[] = {0, 7, 300, 2048, 2049, 9000, 15};
  return std::string(sizes[v % 7], static_cast<char>('a' + v % 26));
}
// Every fourth value has no picture. For v = 3, Picture is asked for 3 * 37 % 5000 + 1 = 112
// bytes.
std::string RowPicture(int v) { return v % 4 == 0 ? std::string() : Picture(static_cast<std::size_t>(v * 37 % 5000 + 1), v); }

struct Op {
  enum Kind { Append, Insert, Edit, Delete, Empty, Batch } kind;
  int row;    // for Insert/Edit/Delete: index into the current rows
  int value;  // new value
};

// Builds a repeatable list of n operations from a seed. Row indices always stay in range, because
// rows tracks how many rows the operations so far leave. With rows present, k of 0..19 edits,
// 20..34 deletes and 35..44 inserts; 99 empties the table, 94..98 appends a batch, and everything
// else appends.
std::vector<Op> MakeOps(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Op> ops;
  int rows = 0, next = 1;
  for (int i = 0; i < n; ++i) {
    const int k = static_cast<int>(rng() % 100);
    // The default op takes a value even when it is replaced, and edits and inserts take another
    // one. So no two rows ever share a value, and a value identifies its row.
    Op op{Op::Append, 0, next++};
    if (rows > 0 && k < 20) op = {Op::Edit, static_cast<int>(rng() % rows), next++};
    else if (rows > 0 && k < 35) op = {Op::Delete, static_cast<int>(rng() % rows), 0};
    else if (rows > 0 && k < 45) op = {Op::Insert, static_cast<int>(rng() % rows), next++};
    else if (k == 99) op = {Op::Empty, 0, 0};
    else if (k > 93) op = {Op::Batch, 0, next};
    // A batch uses the values next..next+4, so five values are reserved after it.
    if (op.kind == Op::Batch) next += 5;
    switch (op.kind) {
      case Op::Append:
      case Op::Insert: ++rows; break;
      case Op::Delete: --rows; break;
      case Op::Empty: rows = 0; break;
      case Op::Batch: rows += 5; break;
      default: break;
    }
    ops.push_back(op);
  }
  return ops;
}

// Applies op to the in-memory list of row values, which is the table content expected after that
// op.
void Apply(std::vector<int>& model, const Op& op) {
  switch (op.kind) {
    case Op::Append: model.push_back(op.value); break;
    case Op::Insert: model.insert(model.begin() + op.row, op.value); break;
    case Op::Edit: model[op.row] = op.value; break;
    case Op::Delete: model.erase(model.begin() + op.row); break;
    case Op::Empty: model.clear(); break;
    case Op::Batch:
      for (int i = 0; i < 5; ++i) model.push_back(op.value + i);
      break;
  }
}

void SetRow(Table& t, int v) {
  t.Fields(0).SetInt(v);
  t.Fields(1).SetString(RowText(v));
  t.Fields(2).SetString(RowMemo(v));
  t.Fields(3).SetBytes(RowPicture(v));
}

// Performs op on the table. SetRecNo takes a 1-based number, hence row + 1. Insert then puts the
// new record before that one, just as model.insert does at index row.
void RunOp(Table& t, const Op& op) {
  switch (op.kind) {
    case Op::Append:
      t.Append();
      SetRow(t, op.value);
      t.Post();
      break;
    case Op::Insert:
      t.SetRecNo(op.row + 1);
      t.Insert();
      SetRow(t, op.value);
      t.Post();
      break;
    case Op::Edit:
      t.SetRecNo(op.row + 1);
      t.Edit();
      SetRow(t, op.value);
      t.Post();
      break;
    case Op::Delete:
      t.SetRecNo(op.row + 1);
      t.Delete();
      break;
    case Op::Empty: t.EmptyTable(); break;
    // The model only has the states before and after all five appends, so a kill is expected to
    // leave none or all of them.
    case Op::Batch:
      t.BeginBatch();
      for (int i = 0; i < 5; ++i) {
        t.Append();
        SetRow(t, op.value + i);
        t.Post();
      }
      t.CommitBatch();
      break;
  }
}

// Forks a writer that runs random operations and kills it after a random delay. The table must
// then open with the model's content after some number of those operations, leave no .jnl file
// behind, and still accept writes.
TEST(ParadoxCrash, KilledWriterLeavesOldOrNewContent) {
  const std::vector<FieldDef> defs = {{"V", FieldType::Long, 0},
                                      {"Txt", FieldType::Alpha, 40},
                                      {G("备注"), FieldType::Memo, 10},
                                      {G("附图"), FieldType::Graphic, 0}};
  // The fixed seed keeps each round's kill delay the same from run to run.
  std::mt19937 rng(20260612);
  int killed = 0, withRows = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    TestEngine engine;
    // Every third round (rounds 2, 5, 8 and so on) uses an encrypted table.
    const std::string pw = round % 3 == 2 ? "1987 q t j " : "";
    Table::Create(engine, dir.path(), "steps", defs, pw);
    if (!pw.empty()) engine.AddPassword(pw);
    // Far more work than fits before the kill, on any machine this runs on.
    const std::vector<Op> ops = MakeOps(30000, 1000 + round);
    // _exit leaves the child without running the parent's test cleanup, and exit code 3 reports an
    // exception thrown by the writer.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        Table t(engine);
        t.Open(dir.path(), "steps");
        for (const Op& op : ops) RunOp(t, op);
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    ::usleep(1000 + rng() % 250000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A normal exit 0, where every operation finished before the kill, is allowed.
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the writer failed by itself";
    if (WIFSIGNALED(status)) ++killed;

    Table t(engine);
    t.Open(dir.path(), "steps");  // finishes or undoes the interrupted write
    std::vector<int> values;
    for (t.First(); !t.Eof(); t.Next()) {
      // Each row must be whole: its text, memo and picture must all be the ones its value
      // produces, so a row that mixes two writes fails here.
      const int v = static_cast<int>(t.Fields(0).AsInt());
      ASSERT_EQ(t.Fields(1).AsString(), RowText(v));
      ASSERT_EQ(t.Fields(2).AsString(), RowMemo(v));
      ASSERT_EQ(t.Fields(3).AsBytes(), RowPicture(v));
      values.push_back(v);
    }
    std::vector<int> model;
    // An empty table matches at once, since the model starts empty.
    bool match = values.empty();
    int k = 0;
    // Compares the model after 0, 1, 2, ... operations with the table. The assignment in the
    // condition ends the loop at the first match, before any further op is applied; the check
    // after the loop covers the state after all operations.
    for (; k < static_cast<int>(ops.size()) && !(match = match || model == values); ++k) Apply(model, ops[k]);
    if (!match) match = model == values;
    EXPECT_TRUE(match) << "the table holds " << values.size() << " rows in no state of the writer";
    if (!values.empty()) ++withRows;
    // The open above must also have removed the .jnl file next to the table.
    EXPECT_FALSE(fs::exists(fs::path(t.Path().string() + ".jnl")));
    // It goes on working.
    t.Append();
    // After recovery the table must still take a post and keep it across a reopen.
    SetRow(t, 999999);
    t.Post();
    t.Close();
    t.Open(dir.path(), "steps");
    t.Last();
    EXPECT_EQ(t.Fields(0).AsInt(), 999999);
  }
  // The sleep lasts at most about a quarter second against 30000 operations, so nearly every round
  // should be killed, and at least eight rounds should hold rows at the kill.
  EXPECT_GE(killed, 20);   // the writer was stopped before its end
  EXPECT_GE(withRows, 8);  // and mostly while the table held rows
}

}  // namespace
}  // namespace paradox
