/*
 * Helpers for tests that drive programs on a real X server. RunInsideXvfb runs the test again
 * under xvfb-run once, and an environment marker stops it from looping. Session starts openbox and
 * then the programs, owns their processes, and ends them in reverse order when it is destroyed. It
 * finds, measures and drives windows through xdotool, xprop and xwininfo, each run as a short
 * child process by Tool, and grabs the screen through the test's own QGuiApplication. Free
 * functions read /proc for memory, child processes and mapped files, and compare screen images;
 * WaitUntil's polling loop is the basis of every wait.
 */
#include "tests/desktop/xsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace desktop {

namespace {

// Set in the environment of the run inside xvfb-run.
constexpr char kInside[] = "SUITE_DESKTOP_XVFB";

// Checks each PATH folder for an executable file of that name; empty PATH entries are skipped
// rather than taken as the current folder.
bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  for (const QString& dir : QString::fromLocal8Bit(path).split(QLatin1Char(':'), Qt::SkipEmptyParts))
    if (QFileInfo(QDir(dir).filePath(QString::fromLatin1(program))).isExecutable()) return true;
  return false;
}

// Empty when the process has gone or the file cannot be read; callers take empty as nothing found
// (Maps false, RssKb -1).
QByteArray ReadProcFile(qint64 pid, const char* name) {
  QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace

std::optional<int> RunInsideXvfb(int argc, char** argv, const char* purpose, int skipCode) {
  // Carries on only in the inner run, which needs both the marker and a DISPLAY; the marker alone
  // makes it run again under xvfb-run.
  if (qEnvironmentVariableIsSet(kInside) && qEnvironmentVariableIsSet("DISPLAY")) return std::nullopt;
  if (!OnPath("xvfb-run")) {
    std::printf("SKIPPED: xvfb-run is not installed (Debian package xvfb), so there is no X server for %s.\n",
                purpose);
    return skipCode;
  }
  // The child inherits the marker through xvfb-run, so the inner run stops at the check above
  // instead of starting another server.
  setenv(kInside, "1", 1);
  // -a picks a free display number; the server gets one 1280x1024 screen at 24-bit depth.
  std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"};
  char self[4096];
  // readlink does not end the text with a null, so n gives its length; argv[0] is used only when
  // /proc/self/exe cannot be read.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  args.push_back(n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv[0]));
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<char*> cargs;
  for (std::string& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  std::fflush(stdout);
  // On success execvp never returns; reaching perror means xvfb-run could not be run, and the
  // caller exits with 1.
  execvp("xvfb-run", cargs.data());
  std::perror("xvfb-run");
  return 1;
}

bool CopyTree(const QString& from, const QString& to, QString* error) {
  const QDir src(QFileInfo(from).absoluteFilePath());
  if (!src.exists()) {
    *error = QStringLiteral("no folder %1").arg(from);
    return false;
  }
  // Hidden entries are included, and subfolders are walked too.
  QDirIterator it(src.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    const QString target = QDir(to).filePath(src.relativeFilePath(path));
    if (info.isDir()) {
      if (!QDir().mkpath(target)) {
        *error = QStringLiteral("cannot make %1").arg(target);
        return false;
      }
    } else {
      // Each file's parent folder is made, because the iterator does not promise to list a folder
      // before its contents.
      QDir().mkpath(QFileInfo(target).path());
      // QFile::copy does not overwrite, so copying into a folder that already holds a file of that
      // name fails.
      if (!QFile::copy(path, target)) {
        *error = QStringLiteral("cannot copy %1").arg(path);
        return false;
      }
      // Keeps the execute bits, so copied programs can still be started.
      QFile::setPermissions(target, info.permissions());
    }
  }
  return true;
}

long RssKb(qint64 pid) {
  for (const QByteArray& line : ReadProcFile(pid, "status").split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

std::vector<qint64> Descendants(qint64 pid) {
  std::multimap<qint64, qint64> children;
  // Builds a map from each parent to its children out of every numeric /proc entry.
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 p = entry.toLongLong(&ok);
    if (!ok) continue;
    // The parent is the second field after the command in parentheses.
    const QByteArray stat = ReadProcFile(p, "stat");
    // The command may hold spaces or ')', hence the last ')'. For "42 (a b) S 7 ...", mid gives "S
    // 7 ...", so fields[1] is "7", the parent.
    const int close = stat.lastIndexOf(')');
    if (close < 0) continue;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() > 1) children.emplace(fields[1].toLongLong(), p);
  }
  std::vector<qint64> out;
  std::vector<qint64> todo{pid};
  // Walks the map depth first through children, grandchildren and so on; pid itself is not in the
  // result.
  while (!todo.empty()) {
    const qint64 p = todo.back();
    todo.pop_back();
    auto [b, e] = children.equal_range(p);
    for (auto it = b; it != e; ++it) {
      out.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  return out;
}

bool Maps(qint64 pid, const QString& name) {
  return QString::fromLocal8Bit(ReadProcFile(pid, "maps")).contains(name);
}

AreaLook Look(const QImage& screen, const QRect& area) {
  AreaLook look;
  // Only the part of the area on screen counts; an area wholly off screen gives 0 pixels and a
  // black share of 0.
  const QRect r = area & screen.rect();
  QSet<QRgb> colours;
  int black = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      // Alpha is masked off, so colours that differ only in alpha count once.
      const QRgb c = screen.pixel(x, y) & 0xFFFFFF;
      colours.insert(c);
      if (qRed(c) < 24 && qGreen(c) < 24 && qBlue(c) < 24) ++black;
      ++look.pixels;
    }
  look.colours = static_cast<int>(colours.size());
  look.black = look.pixels ? double(black) / look.pixels : 0;
  return look;
}

QRect LowestChangedBand(const QImage& before, const QImage& after, const QRect& area) {
  const QRect r = area & before.rect() & after.rect();
  auto changed = [&](int x, int y) { return before.pixel(x, y) != after.pixel(x, y); };
  // A row counts as changed only with at least 10 differing pixels, so a few pixels of noise are
  // ignored.
  std::vector<bool> rows(static_cast<size_t>(r.height()));
  for (int y = r.top(); y <= r.bottom(); ++y) {
    int n = 0;
    for (int x = r.left(); x <= r.right(); ++x) n += changed(x, y);
    rows[static_cast<size_t>(y - r.top())] = n >= 10;
  }
  // The lowest run of changed rows, allowing gaps of two rows inside it.
  int bottom = -1;
  for (int i = r.height() - 1; i >= 0 && bottom < 0; --i)
    if (rows[static_cast<size_t>(i)]) bottom = i;
  if (bottom < 0) return {};
  int top = bottom;
  // Grows the band upward over at most 200 rows and bridges gaps of up to two unchanged rows. E.g.
  // with top 90, rows 89 and 88 unchanged and 87 changed, top becomes 87; with three unchanged
  // rows, at i = 87 top - i = 3 and it stops.
  for (int i = bottom - 1; i >= 0 && bottom - i < 200; --i) {
    if (rows[static_cast<size_t>(i)]) top = i;
    else if (top - i > 2) break;
  }
  // The left and right edges come from any changed pixel in the band's rows, with no 10-pixel
  // threshold.
  int left = r.right(), right = r.left();
  for (int y = r.top() + top; y <= r.top() + bottom; ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (changed(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return QRect(QPoint(left, r.top() + top), QPoint(right, r.top() + bottom));
}

Session::Session() = default;

Session::~Session() {
  // Programs first, the window manager (started first) last.
  for (auto it = started_.rbegin(); it != started_.rend(); ++it) End(it->get());
}

// Asks the process to end, and kills it if it has not ended after 5 s.
void Session::End(QProcess* p) {
  if (p->state() == QProcess::NotRunning) return;
  p->terminate();
  if (!p->waitForFinished(5000)) {
    p->kill();
    p->waitForFinished(2000);
  }
}

// Samples once a second. It returns when a sample moved less than 1% from the one before and 2 s
// have passed, e.g. 100000 to 100500 (500*100 < 100000), or after the timeout; it returns a
// negative value at once when the process is gone.
long Session::SettledRssKb(qint64 pid, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  long last = RssKb(pid);
  while (true) {
    WaitUntil([] { return false; }, 1000);
    const long now = RssKb(pid);
    if (now < 0) return now;
    const bool steady = std::labs(now - last) * 100 < last;
    last = now;
    if ((steady && t.elapsed() >= 2000) || t.elapsed() > timeoutMs) return now;
  }
}

bool Session::StartWindowManager(QString* error) {
  auto p = std::make_unique<QProcess>();
  // Output goes to the null device, so the window manager never blocks on a full pipe.
  p->setStandardOutputFile(QProcess::nullDevice());
  p->setStandardErrorFile(QProcess::nullDevice());
  p->start(QStringLiteral("openbox"), {});
  if (!p->waitForStarted(10000)) {
    *error = QStringLiteral("openbox does not start (Debian package openbox): %1").arg(p->errorString());
    return false;
  }
  // Stored first, so the destructor ends it last.
  started_.push_back(std::move(p));
  // A window manager that has taken over names itself on the root window.
  const bool up = WaitUntil(
      [&] {
        // xprop prints a "window id" value for this property only once a window manager has set
        // it.
        return Tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
            .contains(QLatin1String("window id"));
      },
      15000);
  if (!up) *error = QStringLiteral("openbox did not take over the display");
  return up;
}

QProcess* Session::Start(const QString& program) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // Points the program at runtime_'s folder. The marker is removed so that a started program does
  // not count as the inner run.
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
  env.remove(QString::fromLatin1(kInside));
  p->setProcessEnvironment(env);
  p->setWorkingDirectory(QFileInfo(program).absolutePath());
  p->setStandardOutputFile(QProcess::nullDevice());
  p->setStandardErrorFile(QProcess::nullDevice());
  p->start(program, {});
  // A failed start is not reported; the caller sees it through the process's state and
  // errorString.
  p->waitForStarted(10000);
  started_.push_back(std::move(p));
  return started_.back().get();
}

// Runs the tool to the end; on timeout it kills it and returns whatever output arrived, so callers
// read empty output as nothing found.
QString Session::Tool(const QString& program, const QStringList& args, int timeoutMs) const {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(1000);
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

std::vector<quint64> Session::Windows(qint64 pid) const {
  std::vector<quint64> out;
  const QString list = Tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                        QStringLiteral("--pid"), QString::number(pid)});
  // xdotool prints one decimal window id per line; --onlyvisible keeps only mapped windows.
  for (const QString& line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) out.push_back(line.toULongLong());
  return out;
}

QString Session::Title(quint64 window) const {
  return Tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)}).trimmed();
}

QRect Session::Geometry(quint64 window) const {
  const QString info = Tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
  auto field = [&](const char* name) {
    // Reads xwininfo's lines such as "Width: 300"; -? allows positions off screen, and a field
    // that is missing gives 0.
    const QRegularExpression re(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name)));
    return re.match(info).captured(1).toInt();
  };
  return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

// An empty title takes the first visible window of the process; returns nothing on timeout.
std::optional<quint64> Session::WaitForWindow(qint64 pid, const QString& title, int timeoutMs) const {
  std::optional<quint64> found;
  WaitUntil(
      [&] {
        for (quint64 w : Windows(pid))
          if (title.isEmpty() || Title(w) == title) {
            found = w;
            return true;
          }
        return false;
      },
      timeoutMs);
  return found;
}

// Moves the pointer and clicks in a single xdotool run, using X button numbers (1 left, 3 right).
void Session::Click(QPoint at, int button) const {
  Tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                   QStringLiteral("click"), QString::number(button)});
}

void Session::Keys(const QStringList& keys) const {
  Tool(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")} + keys);
}

QImage Session::Grab() const {
  // Window 0 is the root window, so this grabs the whole screen of the display the programs draw
  // on; RGB32 makes pixels comparable by colour.
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

void Session::Keep(const QImage& screen, const QString& name) const {
  const QString dir = qEnvironmentVariable("DESKTOP_SHOTS");
  // Screen images are kept only when DESKTOP_SHOTS is set; a later image with the same name
  // replaces the earlier one.
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  screen.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// done is checked before the first pause, so a condition that already holds returns at once.
// Events are processed between polls, and a done that never holds turns this into a pause of about
// timeoutMs.
bool Session::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (true) {
    if (done()) return true;
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(100);
  }
}

}  // namespace desktop
