// The handbook program itself started more than once: a second start on the
// same application folder ends at once (the running copy is asked to come
// forward), a start on another folder runs beside it. Each folder gets its
// own copy of the program, which takes its application folder from its own
// path.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "brevar/testsupport/browser_fixtures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using brevar::testing::HandbookFolder;
using namespace std::chrono_literals;

// A running copy of the program, ended with the test.
class Running {
 public:
  explicit Running(const fs::path& program) {
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Running() {
    if (pid_ > 0 && !exit_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // The exit status once it ended within the time, else nullopt.
  std::optional<int> EndsWithin(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (!exit_ && std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      else std::this_thread::sleep_for(20ms);
    }
    return exit_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_;
};

fs::path Install(HandbookFolder& f) {
  brevar::testing::BuildStartUpFolder(f);
  const fs::path program = f.app() / "brevar";
  fs::copy_file(BREVAR_PROGRAM, program, fs::copy_options::overwrite_existing);
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

}  // namespace

TEST(ProgramInstances, OnePerApplicationFolder) {
  HandbookFolder a, b;
  const fs::path inA = Install(a), inB = Install(b);
  Running first(inA);
  ASSERT_TRUE(first.started());
  // The first copy is up (it holds the folder) before the others start.
  ASSERT_FALSE(first.EndsWithin(3s)) << "the first copy ended by itself";
  Running second(inA);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.EndsWithin(15s), std::optional<int>(0)) << "a second copy on the same folder runs on";
  EXPECT_FALSE(first.EndsWithin(0ms));
  Running other(inB);
  ASSERT_TRUE(other.started());
  EXPECT_FALSE(other.EndsWithin(3s)) << "a copy on another folder ended";
  EXPECT_FALSE(first.EndsWithin(0ms));
}
