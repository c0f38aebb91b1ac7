// Writers of combination formulas killed at random moments: a child
// process saves designs, changes formulas (some renamed) and cancels
// changes from a known sequence until it is killed; afterwards, once a
// session has opened the application folder, the library's combination
// rows and their step tables are the state after some whole prefix of the
// sequence, every row has its step table and every step table its row,
// and no backup, journal or half copy is left.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

#include "calvex/core/session.h"
#include "calvex/testing/app_folder.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace calvex {
namespace {
namespace fs = std::filesystem;
using text::G;

struct Op {
  enum Kind { kSave, kConfirm, kRename, kCancel } kind = kSave;
  int pick = 0;   // which formula a change takes
  int steps = 1;  // a save's step count
};

// The user's combination formulas in library order: name and steps (GBK).
using State = std::vector<std::pair<std::string, std::vector<Step>>>;

const char* const kFormulas[][2] = {{"牛顿第二定律", "F=m*a"}, {"重力", "G=m*g"}};

std::vector<Op> MakeOps(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Op> ops;
  for (int i = 0; i < n; ++i) {
    Op op;
    const unsigned r = rng() % 100;
    op.kind = r < 40 ? Op::kSave : r < 60 ? Op::kConfirm : r < 75 ? Op::kRename : Op::kCancel;
    op.pick = static_cast<int>(rng() % 1000);
    op.steps = 1 + static_cast<int>(rng() % 3);
    ops.push_back(op);
  }
  return ops;
}

std::string Name(int k) { return "c" + std::to_string(k); }

// The edits of a change: a step appended with a remark naming the
// operation, the last step moved up, the first deleted when there are
// more than two.
void Edit(std::vector<Step>& steps, int k) {
  steps.push_back({G("重力"), "G=m*g", "", "e" + std::to_string(k)});
  if (steps.size() > 1) std::swap(steps[steps.size() - 1], steps[steps.size() - 2]);
  if (steps.size() > 2) steps.erase(steps.begin());
}

void Apply(State& s, const Op& op, int k) {
  if (op.kind == Op::kSave) {
    std::vector<Step> steps;
    for (int i = 0; i < op.steps; ++i)
      steps.push_back({G(kFormulas[i % 2][0]), kFormulas[i % 2][1], "", "s" + std::to_string(k)});
    s.push_back({Name(k), steps});
    return;
  }
  if (s.empty() || op.kind == Op::kCancel) return;
  auto& [name, steps] = s[static_cast<std::size_t>(op.pick) % s.size()];
  Edit(steps, k);
  if (op.kind == Op::kRename) name = Name(k);
}

void RunOps(CalculatorSession& session, const std::vector<Op>& ops, State& model) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    const int k = static_cast<int>(i);
    if (op.kind == Op::kSave) {
      session.PrepareDesign();
      for (int j = 0; j < op.steps; ++j) {
        const int row = session.AppendStep();
        session.SetStepField(row, kStepName, G(kFormulas[j % 2][0]));
        session.ClickStep(row, kStepName);
        session.SetStepField(row, kStepRemark, "s" + std::to_string(k));
      }
      if (session.SaveDesign(Name(k)).outcome != DesignSave::kSaved) throw std::runtime_error("save refused");
      session.CloseDesigner();
    } else if (!model.empty()) {
      const std::string name = model[static_cast<std::size_t>(op.pick) % model.size()].first;
      if (!session.BeginChange(session.FindChange(name)).opened) throw std::runtime_error("change refused");
      const int row = session.AppendStep();
      session.SetStepField(row, kStepName, G("重力"));
      session.ClickStep(row, kStepName);
      session.SetStepField(row, kStepRemark, "e" + std::to_string(k));
      session.MoveStepUp(row);
      if (session.Steps().size() > 2) session.DeleteStep(0);
      if (op.kind != Op::kCancel &&
          session.ConfirmChange(op.kind == Op::kRename ? Name(k) : name).outcome != ChangeConfirm::kConfirmed)
        throw std::runtime_error("confirmation refused");
      if (!session.CloseChange().message.empty()) throw std::runtime_error("cancel failed");
    }
    Apply(model, op, k);
  }
}

State Observe(const fs::path& app) {
  CalculatorSession session(app);  // finishes what the kill interrupted
  State s;
  std::set<std::string> expectedFiles = {"zh.db", "zh.mb"};
  for (const jsnode& e : session.Formulas().entries) {
    if (e.number != kUserCombinationNumber || e.name.rfind('c', 0) != 0) continue;
    std::vector<Step> steps;
    EXPECT_NO_THROW(steps = testing::ReadStepTable(app, e.name)) << e.name;
    for (Step& st : steps) st.name = G(st.name);
    s.push_back({e.name, steps});
    expectedFiles.insert(e.name + ".db");
    expectedFiles.insert(fs::path(StepMbFile(app / "user", e.name)).filename().string());
  }
  std::set<std::string> present;
  for (const auto& f : fs::directory_iterator(app / "user")) {
    const std::string name = f.path().filename().string();
    if (name.rfind('c', 0) == 0 || name.rfind("bf_", 0) == 0 || name.find(".tmp~") != std::string::npos ||
        name.rfind("zh.", 0) == 0)
      present.insert(name);
  // The working table's own engine journal and new files (a post or an
  // emptying killed in it) are settled when the designer opens it next.
  for (const char* engineFile : {"zh.db.jnl", "zh.db.new", "zh.mb.new"}) present.erase(engineFile);
  }
  std::string extra, missing;
  for (const std::string& f : present)
    if (!expectedFiles.count(f)) extra += " " + f;
  for (const std::string& f : expectedFiles)
    if (!present.count(f)) missing += " " + f;
  EXPECT_TRUE(extra.empty() && missing.empty())
      << "step tables without rows or leftovers:" << extra << "; rows without step tables:" << missing;
  return s;
}

TEST(CombinationCrash, KilledWritersLeaveAWholeStateOfTheSequence) {
  std::mt19937 rng(20261213);
  int killed = 0, changed = 0;
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing::CustomFolder app;
    app.Remove("user/轴组合.db").Remove("user/轴组合.MB");
    const std::vector<Op> ops = MakeOps(3000, 900 + static_cast<unsigned>(round));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        CalculatorSession session(app.path());
        session.SetSyncWrites(false);
        State model;
        RunOps(session, ops, model);
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    ::usleep(200000 + rng() % 600000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the writer failed by itself";
    if (WIFSIGNALED(status)) ++killed;

    const State seen = Observe(app.path());
    State model;
    bool match = model == seen;
    for (std::size_t k = 0; k < ops.size() && !match; ++k) {
      Apply(model, ops[k], static_cast<int>(k));
      match = model == seen;
    }
    EXPECT_TRUE(match) << "the folder holds " << seen.size() << " combination formulas in no state of the writer";
    if (!seen.empty()) ++changed;

    // It goes on working: a change of the last formula, cancelled, and a save.
    CalculatorSession next(app.path());
    next.SetSyncWrites(false);
    if (!seen.empty()) {
      ASSERT_TRUE(next.BeginChange(next.FindChange(seen.back().first)).opened);
      next.DeleteStep(0);
      EXPECT_TRUE(next.CloseChange().restored);
    }
    next.PrepareDesign();
    next.SetStepField(next.AppendStep(), kStepName, G("重力"));
    next.ClickStep(0, kStepName);
    EXPECT_EQ(next.SaveDesign("after").outcome, DesignSave::kSaved);
    EXPECT_EQ(Observe(app.path()), seen);  // "after" does not begin with c
  }
  EXPECT_GE(killed, 14);
  EXPECT_GE(changed, 12);
}

}  // namespace
}  // namespace calvex
