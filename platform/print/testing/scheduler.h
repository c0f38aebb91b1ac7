// Test support: a CUPS scheduler of the test's own, so that print tests
// print for real without touching the system's spooler.
//
// The scheduler gets its configuration, spool, logs and socket in a folder
// made at run time; this process and the tools it starts are pointed at
// the socket (CUPS_SERVER), also when the scheduler does not come up, so
// that nothing ever reaches the system's scheduler. It starts without
// printers; tests add the queues they need. It is stopped, and the folder
// removed, when the object goes. A scheduler started by root runs filters as
// the spooler's user (lp), as an installed one does; started by any other
// user it runs everything as that user.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace print::testing {

class PrivateScheduler {
 public:
  PrivateScheduler();
  ~PrivateScheduler();
  PrivateScheduler(const PrivateScheduler&) = delete;
  PrivateScheduler& operator=(const PrivateScheduler&) = delete;

  bool running() const { return pid_ > 0; }
  // Why the scheduler is not running.
  const std::string& problem() const { return problem_; }
  const std::filesystem::path& folder() const { return folder_; }

  // A queue that writes every job, as PDF, to OutputOf(name): a file device
  // behind the generic PDF printer driver of cups-filters. An empty text
  // when it was added, otherwise what went wrong.
  std::string AddPdfQueue(const std::string& name);
  std::filesystem::path OutputOf(const std::string& name) const;

  // A queue of the cups-pdf driver, which writes every job as PDF into the
  // folder "PDF" of the submitting user's home; the driver runs only under
  // a scheduler started by root.
  std::string AddCupsPdfQueue(const std::string& name);
  // Moves the file cups-pdf wrote for a job whose title contains `tag` into
  // this scheduler's folder; empty when there is none.
  std::filesystem::path TakeCupsPdfOutput(const std::string& tag);

  std::string SetDefault(const std::string& name);
  std::string Remove(const std::string& name);
  std::string Reject(const std::string& name);

  // The ids of all jobs, completed or not.
  std::vector<int> Jobs() const;
  // Waits until no job is pending or processing; false after `seconds`.
  bool WaitUntilIdle(int seconds = 60) const;
  // The end of the scheduler's error log, for failure messages.
  std::string LogTail() const;

 private:
  std::string Admin(const std::vector<std::string>& args);
  std::filesystem::path folder_;
  std::filesystem::path socket_;
  pid_t pid_ = -1;
  std::string problem_;
  std::filesystem::path cupsPdfFolder_;
  bool cupsPdfFolderExisted_ = true;
};

}  // namespace print::testing
