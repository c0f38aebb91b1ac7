/*
 * Finds and runs command-line tools without a shell, and builds PDF checks on them. Run is the
 * single launcher: PdfPageCount, RenderPage and PageText each call it with a poppler tool and read
 * its output or the file it wrote. Scratch files go next to the PDF under a random name and are
 * deleted after reading. FindColour works on an image already rendered.
 */
#include "platform/print/testing/tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

// Spawned tools inherit this process's environment, including a CUPS_SERVER set by
// PrivateScheduler.
extern char** environ;

namespace print::testing {
namespace fs = std::filesystem;

// PATH entries come first, in order and skipping empty ones, then the system folders as a
// fallback; the first executable candidate wins.
fs::path FindTool(const std::string& name) {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream s(path);
    for (std::string d; std::getline(s, d, ':');)
      if (!d.empty()) dirs.push_back(d);
  }
  for (const char* d : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) dirs.emplace_back(d);
  for (const std::string& d : dirs) {
    const fs::path candidate = fs::path(d) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

ToolRun Run(const std::string& tool, const std::vector<std::string>& args) {
  ToolRun result;
  const fs::path exe = FindTool(tool);
  if (exe.empty()) {
    result.output = tool + ": not found";
    return result;
  }
  int fds[2];
  // Both pipe ends are close-on-exec; the dup2 actions make fresh descriptors 1 and 2 in the child
  // without that flag, so the tool keeps only its output. If the pipe fails, exitCode stays -1.
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<std::string> all{exe.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, which must stay alive until posix_spawn returns.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent's write end is closed above, otherwise read would never see end of file. Reading
  // everything before waitpid keeps a talkative tool from blocking on a full pipe.
  if (spawned == 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A tool ended by a signal reports 128.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  } else {
    result.output = tool + ": cannot start";
  }
  ::close(fds[0]);
  return result;
}

int PdfPageCount(const fs::path& pdf) {
  const ToolRun r = Run("pdfinfo", {pdf.string()});
  if (r.exitCode != 0) return -1;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Pages:", 0) == 0) return std::atoi(line.c_str() + 6);
  return -1;
}

namespace {
// Builds stem_<random><suffix> beside the PDF: /t/a.pdf with ".txt" gives something like
// /t/a_12345.txt. The generator is seeded once and shared by all calls.
fs::path ScratchName(const fs::path& pdf, const std::string& suffix) {
  static std::mt19937 random{std::random_device{}()};
  return pdf.parent_path() / (pdf.stem().string() + "_" + std::to_string(random()) + suffix);
}
}  // namespace

// -singlefile makes pdftoppm write exactly prefix.png with no page number, which is the name read
// back. -x, -y, -W and -H crop to area in pixels at the given dpi. On failure the image stays
// null, and the PNG is removed either way.
QImage RenderPage(const fs::path& pdf, int page, int dpi, const QRect& area) {
  const fs::path prefix = ScratchName(pdf, "");
  const std::string p = std::to_string(page);
  const ToolRun r = Run("pdftoppm", {"-f", p, "-l", p, "-r", std::to_string(dpi), "-x", std::to_string(area.x()),
                                     "-y", std::to_string(area.y()), "-W", std::to_string(area.width()), "-H",
                                     std::to_string(area.height()), "-singlefile", "-png", pdf.string(),
                                     prefix.string()});
  const fs::path png = prefix.string() + ".png";
  QImage image;
  if (r.exitCode == 0) image.load(QString::fromStdString(png.string()));
  std::error_code ec;
  fs::remove(png, ec);
  return image;
}

// The tool's exit code is not checked: if no text file appears, the stream reads nothing and the
// result is empty.
std::string PageText(const fs::path& pdf, int page) {
  const fs::path out = ScratchName(pdf, ".txt");
  const std::string p = std::to_string(page);
  Run("pdftotext", {"-f", p, "-l", p, "-enc", "UTF-8", pdf.string(), out.string()});
  std::ifstream in(out, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code ec;
  fs::remove(out, ec);
  return text;
}

// Converting to RGB32 gives one QRgb per pixel in each scan line; alpha is ignored. Uniting 1×1
// rectangles with an initially null QRect yields the bounding box; with tolerance 40, colour
// (255,0,0) matches (220,30,10).
QRect FindColour(const QImage& image, QRgb color, int tolerance) {
  QRect found;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb c = row[x];
      if (std::abs(qRed(c) - qRed(color)) <= tolerance && std::abs(qGreen(c) - qGreen(color)) <= tolerance &&
          std::abs(qBlue(c) - qBlue(color)) <= tolerance)
        found |= QRect(x, y, 1, 1);
    }
  }
  return found;
}

}  // namespace print::testing
