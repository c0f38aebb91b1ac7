// What the Windows shell gave the programs: starting another program in a
// working folder without waiting, opening a document with the program the
// desktop has for its type, and the guard that lets only one copy of a
// program run.
#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>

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

 private:
  QString path_;
  std::unique_ptr<QLockFile> lock_;
  bool first_ = false;
};

}  // namespace shell
