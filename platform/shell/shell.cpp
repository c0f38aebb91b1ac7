/*
 * Finds and starts programs, opens documents through the desktop's xdg tools, and keeps one
 * running copy of a program per name. FindProgram resolves a name through Locate and, if that
 * fails, tries again without a trailing ".exe". StartProgram launches the found file detached.
 * OpenDocument checks that the file exists and that HasHandler finds a default application through
 * xdg-mime, then passes the file to xdg-open. SingleInstance takes a QLockFile when constructed;
 * only the holder may Listen on a local socket whose path comes from the lock path, and later
 * copies call SignalFirst to send "raise" and wait for "ok".
 */
#include "platform/shell/shell.h"

#include "platform/files/files.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

namespace shell {
namespace fs = std::filesystem;

namespace {

// QString::fromStdString reads the path's native byte string as UTF-8.
QString ToQ(const fs::path& p) { return QString::fromStdString(p.string()); }

// The file must be a regular file that the real user may execute, so a directory with its x bit
// set is refused; a failed status check also gives false.
bool IsExecutableFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// The file named by name, its components found ignoring letter case: as a
// path (absolute, or relative to the working folder), or, for a bare name,
// on the search path.
fs::path Locate(const fs::path& name, const fs::path& workingFolder) {
  // An empty name gives an empty path, which callers treat as not found.
  if (name.empty()) return {};
  const std::string s = name.string();
  // An absolute name is resolved from the root with its leading '/' dropped, so "/opt/Tools/Calc"
  // becomes Resolve("/", "opt/Tools/Calc"); a relative name is resolved against the working
  // folder, or "." when none is given.
  fs::path p = name.is_absolute() ? files::Resolve("/", s.substr(1))
                                  : files::Resolve(workingFolder.empty() ? fs::path(".") : workingFolder, s);
  // With no working folder and a relative name, the name is returned as given rather than the
  // resolved path.
  if (IsExecutableFile(p)) return workingFolder.empty() && !name.is_absolute() ? name : p;
  // Only a bare name falls back to the search path; a name such as "bin/calc" that is not found
  // stays not found.
  if (!name.has_parent_path()) {
    QString found = QStandardPaths::findExecutable(ToQ(name));
    if (!found.isEmpty()) return fs::path(found.toStdString());
  }
  return {};
}

bool EndsWithExe(const std::string& s) {
  // A name shorter than four characters cannot end in ".exe".
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}

}  // namespace

// The name is tried as given first, so a real file named "x.exe" wins; only then are the last four
// characters dropped: "CALC.EXE" is tried as "CALC".
fs::path FindProgram(const fs::path& program, const fs::path& workingFolder) {
  fs::path p = Locate(program, workingFolder);
  if (!p.empty()) return p;
  std::string s = program.string();
  if (EndsWithExe(s)) return Locate(fs::path(s.substr(0, s.size() - 4)), workingFolder);
  return {};
}

bool StartProgram(const fs::path& program, const fs::path& workingFolder,
                  const QStringList& arguments) {
  fs::path exe = FindProgram(program, workingFolder);
  if (exe.empty()) return false;
  std::error_code ec;
  // If fs::absolute fails, the located path is used as it is.
  fs::path absolute = fs::absolute(exe, ec);
  // An empty working folder is passed as an empty QString, so the child inherits this process's
  // folder; the result only says whether the launch began, not how the program ended.
  return QProcess::startDetached(ToQ(ec ? exe : absolute), arguments,
                                 workingFolder.empty() ? QString() : ToQ(workingFolder));
}

bool HasHandler(const fs::path& document) {
  // Without xdg-mime on the search path, no type counts as having a handler.
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (xdgMime.isEmpty()) return false;
  QMimeDatabase db;
  // QMimeDatabase decides the type from the file's name and content.
  const QString type = db.mimeTypeForFile(ToQ(document)).name();
  QProcess query;
  query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
  // The query gets at most 3 seconds; on a timeout it is killed and given up to one more second to
  // exit, and the document counts as having no handler.
  if (!query.waitForFinished(3000)) {
    query.kill();
    query.waitForFinished(1000);
    return false;
  }
  // A handler exists only when xdg-mime exits with 0 and prints something other than blanks.
  return query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
}

// The three checks run in order (the file exists, a handler exists, xdg-open is present), and any
// failure gives false before anything starts.
bool OpenDocument(const fs::path& document) {
  std::error_code ec;
  if (!fs::exists(document, ec)) return false;
  if (!HasHandler(document)) return false;
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return false;
  return QProcess::startDetached(opener, {ToQ(fs::absolute(document, ec))});
}

SingleInstance::SingleInstance(const QString& name) {
  // One lock file per user and name, in the user's runtime or temp folder.
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  // Hashing the name with SHA-1 and keeping 16 hex characters gives a fixed-length ASCII file name
  // for any name, non-ASCII included; the user id keeps users apart, giving
  // "<dir>/instance-1000-<hash>.lock" for uid 1000.
  const QByteArray hash =
      QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  path_ = dir + QStringLiteral("/instance-%1-%2.lock")
                    .arg(QString::number(::getuid()), QString::fromLatin1(hash));
  lock_ = std::make_unique<QLockFile>(path_);
  // Only a living holder counts: a lock left by a process that died is
  // taken over, however old it is.
  lock_->setStaleLockTime(0);
  // tryLock(0) does not wait. first_ alone records whether this object holds the lock.
  first_ = lock_->tryLock(0);
}

SingleInstance::~SingleInstance() {
  // The server is closed before the lock is released, so the next holder that takes the lock can
  // remove the socket and listen.
  if (server_) server_->close();
  server_.reset();
  // A refused guard never unlocks, so it leaves the holder's lock file alone.
  if (first_) lock_->unlock();
}

QString SingleInstance::SocketPath() const {
  // Drops the five-character ".lock" and appends ".sock": "instance-1000-ab.lock" becomes
  // "instance-1000-ab.sock".
  return path_.left(path_.size() - 5) + QStringLiteral(".sock");
}

bool SingleInstance::Listen(std::function<void()> activate) {
  // A copy that does not hold the lock creates no server.
  if (!first_) return false;
  server_ = std::make_unique<QLocalServer>();
  // UserAccessOption limits the socket to the same user.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Holding the lock, a socket left by a holder that died is ours to replace.
  QLocalServer::removeServer(SocketPath());
  if (!server_->listen(SocketPath())) {
    // On failure the server is dropped, so the destructor has nothing to close.
    server_.reset();
    return false;
  }
  QLocalServer* server = server_.get();
  // With server as the context object, the handler is disconnected when the server goes.
  QObject::connect(server, &QLocalServer::newConnection, server, [server, activate = std::move(activate)] {
    // Each signal drains every pending connection.
    while (QLocalSocket* peer = server->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, activate] {
        // Each readyRead looks only at the bytes that have arrived; a chunk without "raise" is
        // ignored. The reply is flushed before activate runs.
        if (!peer->readAll().contains("raise")) return;
        peer->write("ok\n");
        peer->flush();
        if (activate) activate();
      });
    }
  });
  return true;
}

// The loop runs at least once, even with timeoutMs 0. One round can take 500 + 1000 + 2000 + 50 =
// 3550 ms, so the total can exceed timeoutMs.
bool SingleInstance::SignalFirst(int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  do {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (socket.waitForConnected(500)) {
      socket.write("raise\n");
      if (socket.waitForBytesWritten(1000) && socket.waitForReadyRead(2000) && socket.readAll().contains("ok"))
        return true;
    }
    // The short pause lets a holder that is still starting up reach its listen call.
    QThread::msleep(50);
  } while (clock.elapsed() < timeoutMs);
  return false;
}

QString FolderInstanceName(const QString& program, const fs::path& appFolder) {
  std::error_code ec;
  // canonical resolves links but needs the folder to exist; when it fails, the lexically
  // normalized path is used instead.
  fs::path folder = fs::canonical(appFolder, ec);
  if (ec) folder = appFolder.lexically_normal();
  std::string name = folder.string();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // Trailing slashes are removed except on the root, so "/apps/x/" gives "<program>:/apps/x".
  return program + QStringLiteral(":") + QString::fromStdString(name);
}

}  // namespace shell
