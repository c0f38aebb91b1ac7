// brevar on a real X server (Xvfb) with a window manager, started from the
// built application folder: before any page has been shown, the message
// box of 后退 ("不能后退啦！" in a "提示" box) and the catalogue tree's pop-up
// menu must be drawn, not left as black rectangles; and no part of the
// browser engine may be loaded yet.
//
// Usage: desktop_smoke_test APPLICATION_FOLDER. Runs itself under
// xvfb-run; skipped (exit 77) where xvfb-run is not installed. Set
// DESKTOP_SHOTS to a folder to keep the screen images it looked at.
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "tests/desktop/xsession.h"

namespace {

int passes = 0;
int failures = 0;

void Check(bool ok, const QString& what) {
  std::printf("%s: %s\n", ok ? "PASS" : "FAIL", qPrintable(what));
  ++(ok ? passes : failures);
}

QString Describe(const desktop::AreaLook& look) {
  return QStringLiteral("%1 pixels, %2 colours, %3 % black")
      .arg(look.pixels)
      .arg(look.colours)
      .arg(qRound(look.black * 100));
}

// Waits until the window's area holds a drawing (more than one colour and
// not nearly all black), up to five seconds: a window is black only until
// its first paint reaches the screen.
bool Drawn(const desktop::Session& s, const QRect& area, const QString& shot, desktop::AreaLook* look) {
  QImage screen;
  const bool drawn = desktop::Session::WaitUntil(
      [&] {
        screen = s.Grab();
        *look = desktop::Look(screen, area);
        return look->pixels > 0 && !look->Uniform() && look->black < 0.9;
      },
      5000);
  s.Keep(screen, shot);
  return drawn;
}

bool EngineMapped(qint64 pid) {
  return desktop::Maps(pid, QStringLiteral("libQt6WebEngineCore")) || desktop::Maps(pid, QStringLiteral("_dri.so"));
}

}  // namespace

int main(int argc, char** argv) {
  if (auto code = desktop::RunInsideXvfb(argc, argv, "the desktop smoke test", 77)) return *code;
  if (argc < 2) {
    std::printf("usage: desktop_smoke_test APPLICATION_FOLDER\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);

  // The programs write into their folder (history, tmp): run a copy.
  QTemporaryDir work;
  const QString appDir = work.filePath(QStringLiteral("app"));
  QString error;
  if (!desktop::CopyTree(QString::fromLocal8Bit(argv[1]), appDir, &error)) {
    std::printf("FAIL: %s\n", qPrintable(error));
    return 1;
  }

  desktop::Session s;
  if (!s.StartWindowManager(&error)) {
    std::printf("FAIL: %s\n", qPrintable(error));
    return 1;
  }
  QProcess* brevar = s.Start(QDir(appDir).filePath(QStringLiteral("brevar")));
  const qint64 pid = brevar->processId();
  const auto mainWindow = s.WaitForWindow(pid, QString(), 60000);
  if (!mainWindow) {
    std::printf("FAIL: brevar shows no window (%s, exit code %d, %s)\n",
                brevar->state() == QProcess::NotRunning ? "ended" : "running", brevar->exitCode(),
                qPrintable(brevar->errorString()));
    return 1;
  }
  // The main window opens maximised.
  QRect frame;
  desktop::Session::WaitUntil(
      [&] {
        frame = s.Geometry(*mainWindow);
        return frame.width() >= 1000;
      },
      10000);
  desktop::Session::WaitUntil([] { return false; }, 1500);  // let the cover page paint
  s.Keep(s.Grab(), QStringLiteral("start"));
  Check(!EngineMapped(pid), QStringLiteral("no browser engine or OpenGL driver loaded at start"));

  // 后退, the first tool bar button: just below the menu bar, at the left.
  s.Click(frame.topLeft() + QPoint(40, 45));
  const auto box = s.WaitForWindow(pid, QStringLiteral("提示"), 10000);
  Check(box.has_value(), QStringLiteral("后退 before any page opens the \"提示\" box"));
  if (box) {
    desktop::AreaLook look;
    const QRect area = s.Geometry(*box);
    const bool drawn = Drawn(s, area, QStringLiteral("box"), &look);
    Check(drawn, QStringLiteral("the box's client area (%1 x %2) is drawn: %3")
                     .arg(area.width())
                     .arg(area.height())
                     .arg(Describe(look)));
    s.Keys({QStringLiteral("Return")});
    desktop::Session::WaitUntil([&] { return s.Windows(pid).size() == 1; }, 5000);
  }

  // The catalogue tree's pop-up menu, opened on the tree's empty part.
  const std::vector<quint64> before = s.Windows(pid);
  s.Click(frame.topLeft() + QPoint(150, frame.height() - 150), 3);
  std::optional<quint64> menu;
  desktop::Session::WaitUntil(
      [&] {
        for (quint64 w : s.Windows(pid))
          if (std::find(before.begin(), before.end(), w) == before.end()) menu = w;
        return menu.has_value();
      },
      10000);
  Check(menu.has_value(), QStringLiteral("a right click on the tree opens its pop-up menu"));
  if (menu) {
    desktop::AreaLook look;
    const QRect area = s.Geometry(*menu);
    const bool drawn = Drawn(s, area, QStringLiteral("menu"), &look);
    Check(drawn, QStringLiteral("the pop-up menu (%1 x %2) is drawn: %3")
                     .arg(area.width())
                     .arg(area.height())
                     .arg(Describe(look)));
    s.Keys({QStringLiteral("Escape")});
  }
  Check(!EngineMapped(pid), QStringLiteral("still no browser engine loaded"));

  std::printf("%d passed, %d failed\n", passes, failures);
  return failures ? 1 : 0;
}
