// Writers of the record files killed at random moments: a child process
// saves calculations and deletes records from a known sequence until it is
// killed; afterwards the folder, once a record book has opened it, holds
// the state after some prefix of that sequence, with history.txt and the
// detail files in agreement, and nothing half written.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

#include "calvex/core/record_book.h"
#include "calvex/testing/app_folder.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace calvex {
namespace {
namespace fs = std::filesystem;

struct Op {
  bool save = true;
  int name = 0;   // save: the name's number
  int value = 0;  // delete: picks the row
};

// A record as the sequence builds it: the name and the steps whose
// calculations its detail file holds.
struct Entry {
  std::string name;
  std::vector<int> steps;
  bool operator==(const Entry&) const = default;
};
using State = std::vector<Entry>;

std::string Name(int n) { return "calc" + std::to_string(n); }
// The result text names the step that saved the calculation.
std::string Result(int step) { return "y=" + std::to_string(step); }

std::vector<Op> MakeOps(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Op> ops;
  for (int i = 0; i < n; ++i) {
    Op op;
    op.save = rng() % 100 < 70;
    op.name = static_cast<int>(rng() % 48);  // more names than fit: the limit is reached
    op.value = static_cast<int>(rng() % 1000);
    ops.push_back(op);
  }
  return ops;
}

// The row a deletion picks when the history has count records (0: none).
int RowOf(const Op& op, std::size_t count) { return count ? 1 + op.value % static_cast<int>(count) : 0; }

void Apply(State& s, const Op& op, int step) {
  if (op.save) {
    if (static_cast<int>(s.size()) >= kMaxHistoryRecords) return;  // refused, also for a name present
    for (auto it = s.rbegin(); it != s.rend(); ++it)
      if (it->name == Name(op.name)) {
        it->steps.push_back(step);
        return;
      }
    s.push_back({Name(op.name), {step}});
  } else if (const int r = RowOf(op, s.size())) {
    s.erase(s.begin() + (r - 1));
  }
}

void RunOps(RecordBook& book, const std::vector<Op>& ops, State& model) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    const int step = static_cast<int>(i);
    book.clock = [step] { return OleDate(2024, 1, 1) + step / 1440.0; };
    if (op.save) {
      if (!book.PrepareSave()) {
        CalculationBlock block;
        block.formula = "y=x+" + std::to_string(op.name);
        block.bindings = {{"x", std::to_string(step)}};
        block.result = Result(step);
        book.Save(Name(op.name), block.formula, block);
      }
    } else if (const int r = RowOf(op, model.size())) {
      book.ShowHistory();
      book.DeleteRow(r);
    }
    Apply(model, op, step);
  }
}

// What the folder holds, read through a record book as the history window
// reads it: every record with the steps of its detail file's blocks.
State Observe(RecordBook& book, const fs::path& temp) {
  book.ShowHistory();
  State s;
  for (int r = 1; r <= book.Count(); ++r) {
    Entry e{book.Row(r).name, {}};
    const DetailView v = book.BrowseRow(r);
    for (const ReadBlock& b : ParseCalculationBlocks(JoinLines(v.lines))) {
      EXPECT_EQ(b.name, e.name) << "detail file of row " << r;
      e.steps.push_back(std::stoi(b.result.substr(2)));
    }
    EXPECT_EQ(static_cast<int>(TextLines(JoinLines(v.lines)).size()),
              static_cast<int>(e.steps.size()) * 7)
        << "a block of row " << r << " is incomplete";
    s.push_back(std::move(e));
  }
  // Detail files behind the last record are left over only empty, from a
  // save killed after it made its detail file and before its change was in
  // place.
  for (const auto& f : fs::directory_iterator(temp)) {
    const std::string name = f.path().filename().string();
    EXPECT_EQ(name.find(".tmp~"), std::string::npos) << name;
    EXPECT_NE(name, "history.jnl");
    if (name.rfind("detail", 0) == 0 && name.size() > 10 && name.substr(name.size() - 4) == ".txt") {
      const int n = std::stoi(name.substr(6));
      if (n > book.Count()) {
        EXPECT_EQ(fs::file_size(f.path()), 0u) << name;
      }
    }
  }
  return s;
}

TEST(RecordCrash, KilledWritersLeaveAStateOfTheSequence) {
  std::mt19937 rng(20240305);
  int killed = 0, changed = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing::TempFolder app("calvex_crash");
    const fs::path temp = app.path() / "temp";
    const std::string appText = text::G("C:\\应用");
    // Some rounds start from a full history, so that the first steps delete.
    State start;
    std::vector<Op> ops;
    if (round % 3 == 1) {
      std::vector<Op> fill;
      for (int n = 0; n < kMaxHistoryRecords; ++n) fill.push_back({true, n, 0});
      RecordBook book(app.path(), appText);
      book.syncWrites = false;
      RunOps(book, fill, start);
    }
    ops = MakeOps(20000, 500 + static_cast<unsigned>(round));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        RecordBook book(app.path(), appText);
        book.syncWrites = false;
        State model = start;
        RunOps(book, ops, model);
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    ::usleep(2000 + rng() % 200000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the writer failed by itself";
    if (WIFSIGNALED(status)) ++killed;

    RecordBook next(app.path(), appText);  // finishes what the kill interrupted
    const State seen = Observe(next, temp);
    // The state after some prefix of the sequence. Steps that saved nothing
    // (a full history) leave the state as it was, so several prefixes may
    // match.
    State model = start;
    bool match = model == seen;
    for (std::size_t k = 0; k < ops.size() && !match; ++k) {
      Apply(model, ops[k], static_cast<int>(k));
      match = model == seen;
    }
    EXPECT_TRUE(match) << "the folder holds " << seen.size() << " records in no state of the writer";
    if (seen != start) ++changed;

    // It goes on working.
    next.clock = [] { return OleDate(2030, 1, 1); };
    const bool full = seen.size() >= static_cast<std::size_t>(kMaxHistoryRecords);
    EXPECT_EQ(next.PrepareSave(), full);
    if (!full) {
      CalculationBlock block;
      block.bindings = {{"x", "1"}};
      block.result = Result(999999);
      EXPECT_EQ(next.Save("after", "y=x", block).outcome, RecordSave::kSaved);
      State expected = seen;
      expected.push_back({"after", {999999}});
      EXPECT_EQ(Observe(next, temp), expected);
    }
  }
  EXPECT_GE(killed, 25);   // the writers were stopped before their end
  EXPECT_GE(changed, 20);  // mostly after they had changed something
}

}  // namespace
}  // namespace calvex
