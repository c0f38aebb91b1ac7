/*
 * Tests SingleInstance, FolderInstanceName, FindProgram, StartProgram, HasHandler and OpenDocument
 * against real files, shell scripts and processes. The test binary is also its own helper: when
 * main sees "--hold", "--listen" or "--signal", it acts as a holder or a later copy instead of
 * running the tests. The tests start applicationFilePath() with these flags and read the lines it
 * prints ("held", "raised", "heard"). Folder gives each test fresh temporary folders, and
 * WriteScript and WaitForFile let tests run shell scripts and wait for what they leave behind.
 */
#include "platform/shell/shell.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/testsupport/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A name of this test process alone, so that tests run side by side do not
// meet.
QString TestName(const char* what) {
  // The process id keeps names apart between test processes, and the non-ASCII prefix exercises
  // the hashing of such names.
  return QStringLiteral("程序-%1-%2").arg(QString::number(QCoreApplication::applicationPid()),
                                         QString::fromLatin1(what));
}

class Folder {
 public:
  // folder is declared before path, so path is initialized from a folder that already exists.
  testsupport::TempFolder folder{"shell_test"};
  const fs::path path = folder.path();
};

void WriteScript(const fs::path& p, const std::string& body) {
  // The temporary stream is flushed and closed at the end of this statement, before the
  // permissions are set.
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  // owner_all replaces the mode with read, write and execute for the owner, which FindProgram's
  // executable check requires.
  fs::permissions(p, fs::perms::owner_all);
}

bool WaitForFile(const fs::path& p) {
  // Polls for up to 400 × 25 ms = 10 s. A file that exists but is still empty does not count,
  // because the script may not have written to it yet.
  for (int k = 0; k < 400; ++k) {
    if (fs::exists(p) && fs::file_size(p) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds) {
  const QString kName = TestName("same-process");
  auto first = std::make_unique<shell::SingleInstance>(kName);
  ASSERT_TRUE(first->IsFirst());
  {
    // The refused guard lives in an inner scope so that its destructor runs before the lock file
    // is checked.
    shell::SingleInstance second(kName);
    EXPECT_FALSE(second.IsFirst());
    EXPECT_EQ(second.LockPath(), first->LockPath());
  }
  // The refused guard left the first one's hold alone.
  EXPECT_TRUE(fs::exists(first->LockPath().toStdString()));
  shell::SingleInstance other(TestName("another"));
  EXPECT_TRUE(other.IsFirst());
  // Destroying the first holder releases the name for the third guard.
  first.reset();
  shell::SingleInstance third(kName);
  EXPECT_TRUE(third.IsFirst());
}

TEST(SingleInstance, RefusedWhileAnotherProcessHoldsTheName) {
  const QString kName = TestName("two-processes");
  QProcess holder;
  // The child takes the lock and prints "held"; reading that line before going on makes sure the
  // name is taken.
  holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), kName});
  ASSERT_TRUE(holder.waitForStarted());
  ASSERT_TRUE(holder.waitForReadyRead(5000));
  ASSERT_EQ(holder.readLine().trimmed(), "held");
  {
    shell::SingleInstance second(kName);
    EXPECT_FALSE(second.IsFirst());
  }
  // kill ends the child without any cleanup, so the next guard has to take over a lock left by a
  // dead process.
  holder.kill();  // a holder that dies does not keep the name
  holder.waitForFinished();
  shell::SingleInstance after(kName);
  EXPECT_TRUE(after.IsFirst());
}

// A later start signals the holder, which comes forward; the later copy is
// told it was heard. A name nobody holds has nobody to signal.
TEST(SingleInstance, LaterStartBringsTheHolderForward) {
  const QString kName = TestName("signal");
  QProcess holder;
  holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--listen"), kName});
  ASSERT_TRUE(holder.waitForStarted());
  ASSERT_TRUE(holder.waitForReadyRead(5000));
  ASSERT_EQ(holder.readLine().trimmed(), "held");
  // Two rounds show that the holder keeps answering after its first signal.
  for (int start = 0; start < 2; ++start) {
    shell::SingleInstance later(kName);
    EXPECT_FALSE(later.IsFirst());
    EXPECT_FALSE(later.Listen([] {}));  // only the holder listens
    EXPECT_TRUE(later.SignalFirst());
    // The line may already be buffered, so canReadLine is checked before waiting.
    ASSERT_TRUE(holder.canReadLine() || holder.waitForReadyRead(5000));
    EXPECT_EQ(holder.readLine().trimmed(), "raised");
  }
  shell::SingleInstance other(TestName("signal-other"));
  EXPECT_TRUE(other.IsFirst());
  // other holds its own name but never listens, so the signal fails after at least one full round.
  EXPECT_FALSE(other.SignalFirst(300));
  holder.kill();
  holder.waitForFinished();
  // A holder that died leaves its socket behind: the next holder listens
  // again and is heard.
  shell::SingleInstance next(kName);
  ASSERT_TRUE(next.IsFirst());
  int raised = 0;
  ASSERT_TRUE(next.Listen([&raised] { ++raised; }));
  QProcess later;
  later.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--signal"), kName});
  ASSERT_TRUE(later.waitForStarted());
  QElapsedTimer t;
  t.start();
  // next lives in this process, so its handler runs only while this thread processes events;
  // blocking on the child instead would leave its "raise" unanswered.
  while (later.state() != QProcess::NotRunning && t.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    later.waitForFinished(20);
  }
  EXPECT_EQ(later.exitCode(), 0);
  EXPECT_EQ(later.readAll().trimmed(), "heard");
  // The single signal must trigger exactly one activation.
  EXPECT_EQ(raised, 1);
}

// One copy per folder: the same folder named another way is the same name;
// another folder is another name.
TEST(SingleInstance, FolderNames) {
  Folder a, b;
  // A link in b that points at a names the same folder by another path.
  fs::create_symlink(a.path, b.path / "link");
  const QString name = shell::FolderInstanceName(QStringLiteral("brevar"), a.path);
  // A trailing separator does not change the name.
  EXPECT_EQ(shell::FolderInstanceName(QStringLiteral("brevar"), a.path / ""), name);
  EXPECT_EQ(shell::FolderInstanceName(QStringLiteral("brevar"), b.path / "link"), name);
  EXPECT_NE(shell::FolderInstanceName(QStringLiteral("brevar"), b.path), name);
  EXPECT_NE(shell::FolderInstanceName(QStringLiteral("calvex"), a.path), name);
  // Different names lock different files, so both guards are first.
  shell::SingleInstance first(name);
  EXPECT_TRUE(first.IsFirst());
  shell::SingleInstance other(shell::FolderInstanceName(QStringLiteral("brevar"), b.path));
  EXPECT_TRUE(other.IsFirst());
}

TEST(StartProgram, TriesTheNameThenWithoutExe) {
  Folder f;
  // The script writes its working folder through a relative path, so started.txt appears in
  // whatever folder it was started in.
  WriteScript(f.path / "calc", "pwd > started.txt");
  EXPECT_EQ(shell::FindProgram("calc.exe", f.path), f.path / "calc");
  EXPECT_EQ(shell::FindProgram("CALC.EXE", f.path), f.path / "calc");  // letter case ignored
  EXPECT_EQ(shell::FindProgram(f.path / "Calc.exe", ""), f.path / "calc");
  EXPECT_EQ(shell::FindProgram("missing.exe", f.path), fs::path());
  ASSERT_TRUE(shell::StartProgram("calc.exe", f.path));
  ASSERT_TRUE(WaitForFile(f.path / "started.txt"));
  std::ifstream in(f.path / "started.txt");
  std::string wd;
  std::getline(in, wd);
  // Both sides are made canonical, because the temporary folder may be reached through links.
  EXPECT_EQ(fs::canonical(wd), fs::canonical(f.path));  // run in its working folder
  EXPECT_FALSE(shell::StartProgram("missing.exe", f.path));
}

TEST(StartProgram, DoesNotWait) {
  Folder f;
  // The script ends 2 s after starting, so a StartProgram that waited would fail the time check
  // below.
  WriteScript(f.path / "slow", "sleep 2; echo done > done.txt");
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(shell::StartProgram(f.path / "slow", f.path));
  EXPECT_LT(t.elapsed(), 1500);
  EXPECT_FALSE(fs::exists(f.path / "done.txt"));
  EXPECT_TRUE(WaitForFile(f.path / "done.txt"));  // it ran on by itself
}

TEST(OpenDocument, MissingFileIsRefused) {
  Folder f;
  // The file is missing, so OpenDocument refuses it before any xdg tool is looked up.
  EXPECT_FALSE(shell::OpenDocument(f.path / "help.hlp"));
}

// A desktop whose only registered type is HTML: its opener notes what it
// was asked to open.
TEST(OpenDocument, OnlyTypesWithAProgramOpen) {
  Folder tools, docs;
  const fs::path log = tools.path / "opened.txt";
  // The fake xdg-mime prints a desktop entry only when its third argument, the type in "query
  // default <type>", is text/html.
  WriteScript(tools.path / "xdg-mime",
              "[ \"$3\" = text/html ] && echo browser.desktop\nexit 0");
  WriteScript(tools.path / "xdg-open", "echo \"$1\" >> '" + log.string() + "'");
  const QByteArray oldPath = qgetenv("PATH");
  // Putting the tools folder first on PATH makes findExecutable pick the fakes; PATH is restored
  // once the calls have run.
  qputenv("PATH", QByteArray::fromStdString(tools.path.string()) + ":" + oldPath);
  std::ofstream(docs.path / "help.hlp") << "x";
  std::ofstream(docs.path / "help.html") << "<html></html>";
  EXPECT_TRUE(shell::HasHandler(docs.path / "help.html"));
  EXPECT_FALSE(shell::HasHandler(docs.path / "help.hlp"));
  EXPECT_FALSE(shell::OpenDocument(docs.path / "help.hlp"));
  EXPECT_TRUE(shell::OpenDocument(docs.path / "help.html"));
  qputenv("PATH", oldPath);
  // xdg-open runs detached, so its log is waited for.
  ASSERT_TRUE(WaitForFile(log));
  std::ifstream in(log);
  std::string opened;
  std::getline(in, opened);
  // The opener receives the absolute path of the document.
  EXPECT_EQ(fs::path(opened), docs.path / "help.html");
}

}  // namespace

int main(int argc, char** argv) {
  // The application object comes first: helpers and tests use its pid, file path and event loop.
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::string(argv[1]) == "--hold") {
    shell::SingleInstance guard(QString::fromUtf8(argv[2]));
    std::printf("%s\n", guard.IsFirst() ? "held" : "refused");
    std::fflush(stdout);
    // The helper holds the name for 30 s; the test kills it sooner.
    QThread::sleep(30);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--listen") {
    shell::SingleInstance guard(QString::fromUtf8(argv[2]));
    // Listen is called before "held" is printed, so by the time the parent reads that line the
    // socket exists.
    guard.Listen([] {
      std::printf("raised\n");
      std::fflush(stdout);
    });
    std::printf("%s\n", guard.IsFirst() ? "held" : "refused");
    std::fflush(stdout);
    // The helper quits on its own after 30 s if it is never killed.
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    return app.exec();
  }
  if (argc == 3 && std::string(argv[1]) == "--signal") {
    shell::SingleInstance guard(QString::fromUtf8(argv[2]));
    // "heard" only when this copy is refused and the holder answers; the exit code is 0 either
    // way, so the test checks the output.
    const bool heard = !guard.IsFirst() && guard.SignalFirst();
    std::printf("%s\n", heard ? "heard" : "unheard");
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
