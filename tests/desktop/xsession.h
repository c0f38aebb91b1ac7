// Runs the suite's programs on a real X server, as a user would see them:
// a private Xvfb display (through xvfb-run) with a window manager, the
// programs started from an application folder, keys and clicks sent with
// xdotool, and the screen read back as an image. Used by the desktop smoke
// test and the desktop memory benchmark.
#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace desktop {

// Unless this process already runs inside the display made for it, runs it
// again under `xvfb-run -a` (a 1280 x 1024 screen, 24 bits) and returns the
// exit code to end with. Returns nothing inside the display: go on there.
// When xvfb-run is not installed, prints why `purpose` cannot be done and
// returns skipCode.
std::optional<int> RunInsideXvfb(int argc, char** argv, const char* purpose, int skipCode);

// A copy of a folder tree (the application folder), so that what the
// programs write there stays out of the build.
bool CopyTree(const QString& from, const QString& to, QString* error);

// Resident memory of a process (VmRSS), in KiB; -1 when it is gone.
long RssKb(qint64 pid);
// The processes started by pid, and theirs (the browser engine's helpers).
std::vector<qint64> Descendants(qint64 pid);
// True when a mapped file of pid has `name` in its path.
bool Maps(qint64 pid, const QString& name);

// Colours of a part of a screen image.
struct AreaLook {
  int pixels = 0;
  int colours = 0;        // distinct colours
  double black = 0;       // share of pixels darker than 24 of 255 in every channel
  bool Uniform() const { return colours <= 1; }
};
AreaLook Look(const QImage& screen, const QRect& area);

// The lowest band of rows that differ between two screen images inside
// area, as a rectangle over the changed pixels of that band; empty when
// nothing changed. After a key moves a list's or tree's highlight down, it
// is where the new current row is drawn.
QRect LowestChangedBand(const QImage& before, const QImage& after, const QRect& area);

// The X session: started inside RunInsideXvfb's display, with a
// QGuiApplication on the xcb platform. Ends the programs it started.
class Session {
 public:
  Session();
  ~Session();

  // Starts openbox and waits until it manages windows.
  bool StartWindowManager(QString* error);
  // Starts a program of the application folder on this display, with its
  // folder as working folder and a runtime folder of its own (so that its
  // single-instance lock is not shared with other runs).
  QProcess* Start(const QString& program);
  // Ends a program started by Start.
  static void End(QProcess* program);

  // Runs a tool (xdotool, xwininfo) and returns what it printed.
  QString Tool(const QString& program, const QStringList& args, int timeoutMs = 10000) const;
  // The visible windows of a process, newest last.
  std::vector<quint64> Windows(qint64 pid) const;
  QString Title(quint64 window) const;
  // The window's area on the screen (its client area, without the frame).
  QRect Geometry(quint64 window) const;
  // The first visible window of pid whose title is `title` (any title when
  // empty), waited for up to timeoutMs.
  std::optional<quint64> WaitForWindow(qint64 pid, const QString& title, int timeoutMs) const;

  void Click(QPoint at, int button = 1) const;
  void Keys(const QStringList& keys) const;
  QImage Grab() const;
  // Saves a screen image under the folder named by DESKTOP_SHOTS, when it
  // is set, for a person to look at.
  void Keep(const QImage& screen, const QString& name) const;

  // Waits until the resident memory of pid has grown or shrunk by less
  // than 1 % over a second (at least two seconds, at most timeoutMs), and
  // returns it in KiB.
  static long SettledRssKb(qint64 pid, int timeoutMs = 20000);

  // Calls done every 100 ms until it answers true or timeoutMs has passed,
  // letting events run meanwhile.
  static bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

 private:
  QTemporaryDir runtime_;
  std::vector<std::unique_ptr<QProcess>> started_;
};

}  // namespace desktop
