/*
 * Starts a private cupsd on a Unix socket inside a fresh temporary folder, and wraps the lpadmin,
 * cupsreject and CUPS client calls that tests make against it. The constructor makes the folder
 * and points this process and its children at the socket. It then writes the two configuration
 * files, forks the scheduler, and polls the socket until it accepts or 20 seconds pass. Any
 * failure after the folder exists leaves pid_ at -1 and a reason in problem_, which the admin
 * methods return instead of running a tool. The destructor stops the child, gently first, then
 * removes the folder.
 */
#include "platform/print/testing/scheduler.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/print/testing/tools.h"

namespace print::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Truncates any earlier contents; a failure to open or write is not reported to the caller.
void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Tells whether something listens on the socket by making one connection and closing it at once;
// the constructor polls this to learn when cupsd is ready. The path is cut to fit sun_path,
// keeping room for the terminating zero.
bool Accepts(const fs::path& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Returns the first candidate that exists, in the order given, or an empty path when none does;
// callers treat empty as the driver not being installed.
fs::path FirstExisting(std::initializer_list<const char*> candidates) {
  for (const char* c : candidates)
    if (fs::exists(c)) return c;
  return {};
}

// Maps a tool run to this class's convention: an empty string for exit code 0, otherwise the
// tool's combined output, or "failed" when it printed nothing. A tool that was not found has exit
// code -1 and its "not found" text is returned.
std::string Failed(const ToolRun& r) { return r.exitCode == 0 ? std::string() : r.output.empty() ? "failed" : r.output; }

}  // namespace

PrivateScheduler::PrivateScheduler() {
  std::string pattern = (fs::temp_directory_path() / "print_cups_XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern then names the created folder; on failure the
  // constructor returns before CUPS_SERVER is set.
  if (!::mkdtemp(pattern.data())) {
    problem_ = "cannot make a temporary folder";
    return;
  }
  folder_ = pattern;
  // A scheduler started by root runs the filters as the spooler's user,
  // which must reach the spool below this folder.
  ::chmod(folder_.c_str(), 0755);
  // The socket sits inside the folder mkdtemp made, so each instance gets its own path and the
  // socket goes away with the folder.
  socket_ = folder_ / "cups.sock";

  // From here on this process and its tools speak only to this socket.
  ::setenv("CUPS_SERVER", socket_.c_str(), 1);
  ::unsetenv("LPDEST");
  ::unsetenv("PRINTER");
  // The environment variable reaches the tools started through Run; cupsSetServer covers this
  // process's own library calls that use CUPS_HTTP_DEFAULT, such as Jobs and WaitUntilIdle.
  cupsSetServer(socket_.c_str());

  const fs::path cupsd = FindTool("cupsd");
  if (cupsd.empty()) {
    problem_ = "cupsd is not installed (scripts/setup installs cups)";
    return;
  }
  // Every folder named in cups-files.conf below is made before cupsd starts.
  for (const char* d : {"spool", "spool/tmp", "cache", "state", "log", "ppd", "ssl"})
    fs::create_directories(folder_ / d);
  const std::string f = folder_.string();
  // cupsd listens only on the private socket, with browsing and the web interface off. With
  // abort-job, a failing job is dropped and the queue keeps running, so later jobs of a test are
  // not held up.
  WriteText(folder_ / "cupsd.conf",
            "Listen " + socket_.string() + "\n"
            "LogLevel info\n"
            "Browsing No\n"
            "WebInterface No\n"
            "DefaultAuthType None\n"
            "ErrorPolicy abort-job\n"
            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
            "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  std::string files = "ServerRoot " + f + "\n"
                      "RequestRoot " + f + "/spool\n"
                      "TempDir " + f + "/spool/tmp\n"
                      "CacheDir " + f + "/cache\n"
                      "StateDir " + f + "/state\n"
                      "ErrorLog " + f + "/log/error_log\n"
                      "AccessLog " + f + "/log/access_log\n"
                      "PageLog " + f + "/log/page_log\n"
                      "Printcap " + f + "/printcap\n"
                      "FileDevice Yes\n";
  if (::geteuid() != 0) {
    // Not root: everything runs as this user, who also administers it.
    const passwd* user = ::getpwuid(::geteuid());
    const group* grp = ::getgrgid(::getegid());
    // When either lookup fails, no User or Group lines are written.
    if (user && grp)
      files += std::string("User ") + user->pw_name + "\nGroup " + grp->gr_name + "\nSystemGroup " + grp->gr_name + "\n";
  }
  WriteText(folder_ / "cups-files.conf", files);

  const std::string conf = (folder_ / "cupsd.conf").string();
  const std::string filesConf = (folder_ / "cups-files.conf").string();
  const std::string out = (folder_ / "log" / "cupsd.out").string();
  // The parent's pid is taken before fork so the child can tell whether the parent already died
  // before the death signal was armed.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The scheduler ends with the test, however the test ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that exited between fork and prctl would never send the death signal, so the child
    // quits instead of leaving a scheduler without an owner.
    if (::getppid() != parent) ::_exit(1);
    // stdin comes from /dev/null; stdout and stderr go to log/cupsd.out, which LogTail reads. -f
    // keeps cupsd in the foreground, so the forked pid is the scheduler itself and kill and
    // waitpid act on it. Exit code 127 marks a failed exec.
    const int null = ::open("/dev/null", O_RDONLY);
    const int log = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null >= 0) ::dup2(null, 0);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    ::execl(cupsd.c_str(), cupsd.c_str(), "-f", "-c", conf.c_str(), "-s", filesConf.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) {
    problem_ = "cannot start cupsd";
    return;
  }
  // Each 50 ms round first checks whether cupsd has already exited, in which case the log tail
  // tells why, and only then tries the socket.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      problem_ = "cupsd ended at start: " + LogTail();
      return;
    }
    if (Accepts(socket_)) {
      pid_ = pid;
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Reached at the deadline: the child has been killed and reaped above, and pid_ stays -1.
  problem_ = "cupsd did not open its socket: " + LogTail();
}

// SIGTERM first, then up to 200 polls of 50 ms (about 10 seconds) before SIGKILL; either way the
// child is reaped.
PrivateScheduler::~PrivateScheduler() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(50ms);
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  // The error_code overloads keep the destructor from throwing when removal fails.
  std::error_code ec;
  // cupsPdfFolderExisted_ starts true, so the home PDF folder is touched only if AddCupsPdfQueue
  // found it absent.
  if (!cupsPdfFolder_.empty() && !cupsPdfFolderExisted_) fs::remove(cupsPdfFolder_, ec);  // only when empty
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

// Every lpadmin call goes through here, so a scheduler that never started reports its problem_
// instead of running the tool.
std::string PrivateScheduler::Admin(const std::vector<std::string>& args) {
  if (!running()) return "the scheduler is not running: " + problem_;
  return Failed(Run("lpadmin", args));
}

std::string PrivateScheduler::AddPdfQueue(const std::string& name) {
  const fs::path ppd = FirstExisting({"/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd",
                                      "/usr/share/cups/model/Generic-PDF_Printer-PDF.ppd"});
  if (ppd.empty()) return "the generic PDF printer driver of cups-filters is not installed";
  // The device URI points at OutputOf(name); for a queue "q" jobs go to <folder>/q.pdf.
  return Admin({"-p", name, "-E", "-v", "file://" + OutputOf(name).string(), "-P", ppd.string()});
}

fs::path PrivateScheduler::OutputOf(const std::string& name) const { return folder_ / (name + ".pdf"); }

std::string PrivateScheduler::AddCupsPdfQueue(const std::string& name) {
  if (::geteuid() != 0) return "the cups-pdf driver runs only under a scheduler started by root";
  const fs::path ppd = FirstExisting({"/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd", "/usr/share/ppd/cups-pdf/CUPS-PDF.ppd"});
  if (ppd.empty() || !fs::exists("/usr/lib/cups/backend/cups-pdf"))
    return "the cups-pdf driver is not installed (printer-driver-cups-pdf)";
  const passwd* user = ::getpwuid(::geteuid());
  if (!user || !user->pw_dir) return "the submitting user has no home folder";
  // Records where cups-pdf will write, and whether that folder was already there, so the
  // destructor can remove it only when it was not.
  cupsPdfFolder_ = fs::path(user->pw_dir) / "PDF";
  cupsPdfFolderExisted_ = fs::exists(cupsPdfFolder_);
  return Admin({"-p", name, "-E", "-v", "cups-pdf:/", "-P", ppd.string()});
}

fs::path PrivateScheduler::TakeCupsPdfOutput(const std::string& tag) {
  std::error_code ec;
  // Returns the first entry whose file name contains tag, in directory iteration order. Errors go
  // to ec rather than being thrown.
  if (cupsPdfFolder_.empty() || !fs::is_directory(cupsPdfFolder_, ec)) return {};
  for (const auto& entry : fs::directory_iterator(cupsPdfFolder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find(tag) == std::string::npos) continue;
    const fs::path target = folder_ / name;
    // Copy then remove moves the file even when the home folder and the scheduler folder are on
    // different file systems.
    fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
    fs::remove(entry.path(), ec);
    return target;
  }
  return {};
}

std::string PrivateScheduler::SetDefault(const std::string& name) { return Admin({"-d", name}); }

std::string PrivateScheduler::Remove(const std::string& name) { return Admin({"-x", name}); }

// Same guard as Admin; cupsreject makes the queue refuse new jobs.
std::string PrivateScheduler::Reject(const std::string& name) {
  if (!running()) return "the scheduler is not running: " + problem_;
  return Failed(Run("cupsreject", {name}));
}

std::vector<int> PrivateScheduler::Jobs() const {
  std::vector<int> ids;
  cups_job_t* jobs = nullptr;
  // Passing 0 for myjobs lists every user's jobs, and CUPS_WHICHJOBS_ALL includes completed ones.
  // A negative count adds no ids.
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  for (int i = 0; i < n; ++i) ids.push_back(jobs[i].id);
  cupsFreeJobs(n, jobs);
  return ids;
}

// Polls the active jobs every 100 ms. Only a count of exactly zero ends the wait; std::max keeps a
// negative error count away from cupsFreeJobs.
bool PrivateScheduler::WaitUntilIdle(int seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(std::max(n, 0), jobs);
    if (n == 0) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Joins cupsd's own output and its error log, with missing files reading as empty, and keeps the
// last 3000 bytes; 5000 bytes of logs yield bytes 2000 to 4999.
std::string PrivateScheduler::LogTail() const {
  std::string text;
  for (const char* name : {"log/cupsd.out", "log/error_log"}) {
    std::ifstream in(folder_ / name, std::ios::binary);
    text += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

}  // namespace print::testing
