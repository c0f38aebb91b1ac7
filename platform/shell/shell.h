// What the Windows shell gave the programs: starting another program in a
// working folder without waiting, opening a document with the program the
// desktop has for its type, and the guard that lets only one copy of a
// program run.
#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>

class QLocalServer;

namespace shell {

// Starts program with workingFolder as its working folder and returns at
// once. Programs are named as on Windows ("calvex.exe"): the name is tried
// as given, then without ".exe", and its components are found ignoring
// letter case. A relative name is looked for in the working folder first.
// False when no such program could be started.
bool StartProgram(const std::filesystem::path& program,
                  const std::filesystem::path& workingFolder,
                  const QStringList& arguments = {});

// The file StartProgram would run for program (an empty path when neither
// form of the name is an executable file).
std::filesystem::path FindProgram(const std::filesystem::path& program,
                                  const std::filesystem::path& workingFolder);

// Whether the desktop has a program registered for the type of document.
bool HasHandler(const std::filesystem::path& document);

// Opens document with the program registered for its type ("open" action)
// and returns at once. False when the file is missing or no program is
// registered for its type.
bool OpenDocument(const std::filesystem::path& document);

// Lets one copy of a program run at a time, for the user. Created before any
// window: the first holder of a name keeps it until it is destroyed (or its
// process ends, crashes included); later holders of the same name are
// refused. Names may be Chinese ("程序").
//
// The holder may listen for later starts: a later copy then asks it to come
// forward (SignalFirst) and ends, as a second start of a program on one
// folder brings the running window to the front. The signal goes through a
// local socket named like the lock file, in the same folder.
class SingleInstance {
 public:
  explicit SingleInstance(const QString& name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this is the only holder of the name.
  bool IsFirst() const { return first_; }
  // The lock file that stands for the name.
  QString LockPath() const { return path_; }
  // The local socket the holder listens on.
  QString SocketPath() const;

  // The holder only: from now on every later start that signals calls
  // activate (in the event loop of this thread). False when this is not the
  // holder or the socket cannot be made.
  bool Listen(std::function<void()> activate);
  // A later copy: asks the holder to come forward, waiting up to timeoutMs
  // for it to listen (it may be starting itself). False when no holder
  // answered.
  bool SignalFirst(int timeoutMs = 5000) const;

 private:
  QString path_;
  std::unique_ptr<QLockFile> lock_;
  bool first_ = false;
  std::unique_ptr<QLocalServer> server_;
};

// The single-instance name of a program on an application folder: one copy
// per folder, so that two folders (two users, two editions) run side by
// side. The folder is taken with its links resolved.
QString FolderInstanceName(const QString& program, const std::filesystem::path& appFolder);

}  // namespace shell
