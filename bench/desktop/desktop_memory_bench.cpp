// Resident memory of the programs as a user starts them on an X server
// (Xvfb with a window manager), from the built application folder:
// brevar and calvex at start, before any page, and after their first page
// (a web-page topic of brevar's catalogue tree; calvex's page window for a
// formula with a page), against lexdor, which has no page view, in the
// same run. Target: brevar and calvex at most 100 MB before the first page.
//
// Usage: desktop_memory_bench [APPLICATION_FOLDER]. Runs itself under
// xvfb-run; says so and ends when xvfb-run is missing. Set DESKTOP_SHOTS to
// a folder to keep the screen images of each step.
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "tests/desktop/xsession.h"

namespace {

constexpr long kTargetKb = 100 * 1024;

struct Figures {
  const char* program;
  long startKb = -1;
  long pageKb = -1;     // the program itself, after its first page
  long helpersKb = -1;  // the browser engine's helper processes then
  int helpers = 0;
};

QString Mb(long kb) { return kb < 0 ? QStringLiteral("-") : QString::number(kb / 1024.0, 'f', 1); }

// Starts a program, waits for its first window and for its memory to
// settle. Returns the window's area.
std::optional<QRect> StartAndSettle(desktop::Session& s, QProcess*& p, const QString& program, Figures& f,
                                    int minWidth) {
  p = s.Start(program);
  const auto window = s.WaitForWindow(p->processId(), QString(), 60000);
  if (!window) {
    std::printf("%s shows no window\n", f.program);
    return std::nullopt;
  }
  QRect frame;
  desktop::Session::WaitUntil(
      [&] {
        frame = s.Geometry(*window);
        return frame.width() >= minWidth;
      },
      10000);
  f.startKb = desktop::Session::SettledRssKb(p->processId());
  s.Keep(s.Grab(), QStringLiteral("%1-start").arg(QLatin1String(f.program)));
  return frame;
}

// Moves the highlight of a tree that has the keyboard focus with `keys`,
// then one row down onto the topic, and clicks the topic's row. That last
// step redraws two neighbouring rows, the one left and the topic's: the
// lowest band of the tree area that changed, whose lower half is the
// topic's row.
bool ClickTopicBelow(desktop::Session& s, const QStringList& keys, const QRect& treeArea, const char* program) {
  s.Keys(keys);
  desktop::Session::WaitUntil([] { return false; }, 800);
  const QImage before = s.Grab();
  s.Keys({QStringLiteral("Down")});
  desktop::Session::WaitUntil([] { return false; }, 800);
  const QImage after = s.Grab();
  const QRect row = desktop::LowestChangedBand(before, after, treeArea);
  s.Keep(after, QStringLiteral("%1-topic").arg(QLatin1String(program)));
  if (row.isEmpty()) {
    std::printf("%s: the tree's highlight did not move; the topic cannot be found\n", program);
    return false;
  }
  s.Click(QPoint(row.center().x(), row.top() + row.height() * 3 / 4));
  return true;
}

// Waits for the browser engine to be loaded into pid and the page to
// settle, then takes the figures after the first page.
bool AfterFirstPage(desktop::Session& s, qint64 pid, Figures& f) {
  const bool loaded = desktop::Session::WaitUntil(
      [&] { return desktop::Maps(pid, QStringLiteral("libQt6WebEngineCore")); }, 30000);
  if (!loaded) {
    s.Keep(s.Grab(), QStringLiteral("%1-no-page").arg(QLatin1String(f.program)));
    std::printf("%s: no page was shown (the browser engine was never loaded)\n", f.program);
    return false;
  }
  desktop::Session::WaitUntil([] { return false; }, 3000);  // the page loads and paints
  f.pageKb = desktop::Session::SettledRssKb(pid);
  f.helpersKb = 0;
  for (qint64 child : desktop::Descendants(pid)) {
    const long kb = desktop::RssKb(child);
    if (kb > 0) {
      f.helpersKb += kb;
      ++f.helpers;
    }
  }
  s.Keep(s.Grab(), QStringLiteral("%1-page").arg(QLatin1String(f.program)));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto code = desktop::RunInsideXvfb(argc, argv, "the desktop memory benchmark", 0)) return *code;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  const QString source = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(SUITE_APP_DIR);

  QTemporaryDir work;
  const QDir appDir(work.filePath(QStringLiteral("app")));
  QString error;
  if (!desktop::CopyTree(source, appDir.path(), &error)) {
    std::printf("%s\n", qPrintable(error));
    return 1;
  }
  desktop::Session s;
  if (!s.StartWindowManager(&error)) {
    std::printf("%s\n", qPrintable(error));
    return 1;
  }

  Figures lexdor{"lexdor"}, brevar{"brevar"}, calvex{"calvex"};
  bool ok = true;
  QProcess* p = nullptr;

  // lexdor: no page view; the reference.
  if (StartAndSettle(s, p, appDir.filePath(QStringLiteral("字典/lexdor")), lexdor, 100))
    desktop::Session::End(p);
  else
    ok = false;

  // brevar opens maximised. Its catalogue tree fills the navigator on the
  // left; 螺纹与紧固件 > 第1章 螺纹 > 螺纹的基本知识 > 螺纹的术语与分类 is a
  // web-page topic.
  if (auto frame = StartAndSettle(s, p, appDir.filePath(QStringLiteral("brevar")), brevar, 1000)) {
    const qint64 pid = p->processId();
    s.Click(frame->topLeft() + QPoint(150, frame->height() - 150));  // the tree's empty part takes the focus
    const QRect tree(frame->left(), frame->top() + 60, 330, frame->height() - 60);
    const QStringList keys = {"Home", "Down", "Right", "Down", "Right", "Down", "Right"};
    ok = ClickTopicBelow(s, keys, tree, "brevar") && AfterFirstPage(s, pid, brevar) && ok;
    desktop::Session::End(p);
  } else {
    ok = false;
  }

  // calvex: its formula tree is at the top left of its window;
  // 轴的计算与功率单位换算 > its first section > its first formula has a page,
  // which the page window shows.
  if (auto frame = StartAndSettle(s, p, appDir.filePath(QStringLiteral("Gontra/calvex")), calvex, 100)) {
    const qint64 pid = p->processId();
    s.Click(frame->topLeft() + QPoint(130, 330));  // the tree's empty part takes the focus
    const QRect tree(frame->left(), frame->top() + 25, 270, 340);
    const QStringList keys = {"Home", "Down", "Down", "Right", "Down", "Right"};
    ok = ClickTopicBelow(s, keys, tree, "calvex") && AfterFirstPage(s, pid, calvex) && ok;
    desktop::Session::End(p);
  } else {
    ok = false;
  }

  std::printf("Resident memory (VmRSS, MiB) under Xvfb with openbox\n");
  std::printf("%-8s %14s %18s %26s\n", "program", "at start", "after first page", "browser helpers then");
  for (const Figures* f : {&lexdor, &brevar, &calvex}) {
    const QString helpers =
        f->helpersKb < 0 ? QStringLiteral("-") : QStringLiteral("%1 in %2").arg(Mb(f->helpersKb)).arg(f->helpers);
    std::printf("%-8s %14s %18s %26s\n", f->program, qPrintable(Mb(f->startKb)), qPrintable(Mb(f->pageKb)),
                qPrintable(helpers));
  }
  for (const Figures* f : {&brevar, &calvex})
    if (f->startKb >= 0)
      std::printf("%s at start: %.2f x lexdor; target <= 100 MiB: %s\n", f->program,
                  lexdor.startKb > 0 ? double(f->startKb) / lexdor.startKb : 0.0,
                  f->startKb <= kTargetKb ? "met" : "NOT met");
  return ok ? 0 : 1;
}
