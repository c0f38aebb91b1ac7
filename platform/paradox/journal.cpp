// The journal of crash-safe writes (see journal.h): writing it, committing
// in place or by replacing whole files, and recovering after a crash.
#include "platform/paradox/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/paradox/file_io.h"
#include "platform/paradox/format.h"

namespace paradox::detail {

namespace {

// Only the file name is journaled; recovery joins it back onto the .DB file's directory.
std::string U8(const fs::path& p) { return p.filename().string(); }

void SyncFd(int fd, bool sync) {
  if (sync) ::fsync(fd);
}

// Syncing the directory makes creations, renames and unlinks in it durable. An empty parent means
// the current directory.
void SyncDir(const fs::path& dir, bool sync) {
  if (!sync) return;
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A 64-bit FNV-1a-style hash, where each byte is XORed in and then multiplied. It seals the
// journal so that a torn journal can be recognised.
std::uint64_t Fnv(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

constexpr std::string_view kJournalMagic = "PXJOURNAL1";
// Stands in the journal for an .mb file that did not exist before the commit.
constexpr std::uint64_t kNoFile = ~std::uint64_t{0};

// Serializes little-endian integers and strings with a 32-bit length prefix, in the order In reads
// them back.
struct Out {
  std::string s;
  void U8v(std::uint8_t v) { s.push_back(static_cast<char>(v)); }
  void U32(std::uint32_t v) {
    char b[4];
    PutLe32(b, v);
    s.append(b, 4);
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    U32(static_cast<std::uint32_t>(v >> 32));
  }
  void Str(std::string_view v) {
    U32(static_cast<std::uint32_t>(v.size()));
    s.append(v);
  }
};

// Once a read runs past the end, ok stays false and every later read returns 0 or empty, so
// callers can check ok once after a group of reads.
struct In {
  std::string_view s;
  std::size_t pos = 0;
  bool ok = true;
  bool Need(std::size_t n) {
    if (!ok || s.size() - pos < n) ok = false;
    return ok;
  }
  std::uint8_t U8v() { return Need(1) ? static_cast<std::uint8_t>(s[pos++]) : 0; }
  std::uint32_t U32() {
    if (!Need(4)) return 0;
    std::uint32_t v = Le32(s.data() + pos);
    pos += 4;
    return v;
  }
  std::uint64_t U64() {
    // The low word is read in its own statement first, so the halves come in the order Out::U64
    // wrote them.
    std::uint64_t lo = U32();
    return lo | (static_cast<std::uint64_t>(U32()) << 32);
  }
  std::string_view Str() {
    std::uint32_t n = U32();
    if (!Need(n)) return {};
    std::string_view v = s.substr(pos, n);
    pos += n;
    return v;
  }
};

// Journal and staging files sit beside their targets, with ".jnl" and ".new" appended to the full
// name.
fs::path JournalPath(const fs::path& db) { return fs::path(db.string() + ".jnl"); }
fs::path NewPath(const fs::path& p) { return fs::path(p.string() + ".new"); }

// Layout: magic, body, 8-byte hash of magic plus body, then "END!". That 12-byte trailer is what
// ReadSealedJournal checks and strips.
std::string Sealed(Out& o) {
  std::string body = std::string(kJournalMagic) + o.s;
  Out t;
  t.U64(Fnv(body));
  return body + t.s + "END!";
}

// Writes a complete journal and returns its descriptor, locked.
int WriteJournal(const fs::path& jpath, const std::string& content, bool sync) {
  int fd = ::open(jpath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) SysError("cannot create the journal", jpath);
  ::flock(fd, LOCK_EX);
  try {
    WriteAt(fd, content.data(), content.size(), 0, jpath);
  } catch (...) {
    ::close(fd);
    ::unlink(jpath.c_str());
    throw;
  }
  // The journal must be on disk, name included, before any data file changes, or a crash could
  // leave changes with nothing to undo or finish.
  SyncFd(fd, sync);
  SyncDir(jpath.parent_path(), sync);
  return fd;
}

// Unlinking before closing keeps the lock held while the name disappears, so a waiting Recover
// then finds the inode changed or gone.
void EndJournal(int fd, const fs::path& jpath, bool sync) {
  ::unlink(jpath.c_str());
  ::close(fd);
  SyncDir(jpath.parent_path(), sync);
}

void WriteWholeFile(const fs::path& p, const std::string& content, bool sync) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) SysError("cannot create", p);
  try {
    WriteAt(fd, content.data(), content.size(), 0, p);
  } catch (...) {
    ::close(fd);
    ::unlink(p.c_str());
    throw;
  }
  SyncFd(fd, sync);
  ::close(fd);
}

// Clears staged ".new" copies of the .DB file and of an .mb file with any case spelling of its
// extension, built from the .DB file's stem.
void RemoveLeftovers(const fs::path& dbPath) {
  ::unlink(NewPath(dbPath).c_str());
  const fs::path dir = dbPath.parent_path();
  const std::string stem = dbPath.stem().string();
  for (const char* ext : {".mb", ".MB", ".Mb", ".mB"})
    ::unlink((dir / (stem + ext + std::string(".new"))).c_str());
}

// The journal's content after its magic, when the journal is complete (its
// checksum matches); nothing for a journal cut short.
std::optional<std::string> ReadSealedJournal(int jfd, std::size_t size) {
  std::string content(size, '\0');
  const std::size_t got = ReadAt(jfd, content.data(), content.size(), 0);
  content.resize(got);
  // The minimum is the magic plus the 12-byte trailer. A journal cut off before "END!" fails here.
  bool valid = content.size() >= kJournalMagic.size() + 12 &&
               content.compare(0, kJournalMagic.size(), kJournalMagic) == 0 &&
               content.compare(content.size() - 4, 4, "END!") == 0;
  if (!valid) return std::nullopt;
  // The body keeps the magic, because Sealed hashed the magic too.
  const std::string_view body = std::string_view(content).substr(0, content.size() - 12);
  const std::uint64_t sum = Le32(content.data() + content.size() - 12) |
                            (static_cast<std::uint64_t>(Le32(content.data() + content.size() - 8)) << 32);
  if (sum != Fnv(body)) return std::nullopt;
  return std::string(body.substr(kJournalMagic.size()));
}

// Undoes an in-place write (way 1): the old bytes go back and both files
// are cut to their old sizes (a .mb that did not exist is removed).
void UndoInPlaceWrite(In& in, const fs::path& dbPath, int jfd, bool sync) {
  // Read in the order CommitInPlace wrote them; Recover has already consumed the kind byte.
  const std::uint64_t origDb = in.U64();
  const std::uint64_t origMb = in.U64();
  const fs::path mbPath = dbPath.parent_path() / fs::path(std::string(in.Str()));
  const std::uint32_t n = in.U32();
  int dbFd = ::open(dbPath.c_str(), O_RDWR | O_CLOEXEC);
  // The .mb file may not exist; its entries are then skipped and only the .DB file is restored.
  int mbFd = ::open(mbPath.c_str(), O_RDWR | O_CLOEXEC);
  if (dbFd < 0) {
    ::close(jfd);
    if (mbFd >= 0) ::close(mbFd);
    SysError("cannot repair the unfinished write of", dbPath);
  }
  for (std::uint32_t i = 0; i < n && in.ok; ++i) {
    const int file = in.U8v();
    const std::uint64_t off = in.U64();
    std::string_view pre = in.Str();
    // An empty pre-image means the write lay wholly past the old end, so the truncation below
    // removes it instead.
    if (!in.ok || pre.empty()) continue;
    if (file == 0) WriteAt(dbFd, pre.data(), pre.size(), off, dbPath);
    if (file == 1 && mbFd >= 0) WriteAt(mbFd, pre.data(), pre.size(), off, mbPath);
  }
  // Truncating drops appended bytes. For example, with origDb 8192 and a block written at 8192 to
  // 10239, the file returns to 8192 bytes.
  if (::ftruncate(dbFd, static_cast<off_t>(origDb)) != 0) {
    ::close(dbFd);
    ::close(jfd);
    SysError("cannot repair", dbPath);
  }
  SyncFd(dbFd, sync);
  ::close(dbFd);
  if (mbFd >= 0) {
    // The commit created this .mb file, so undoing the commit deletes it.
    if (origMb == kNoFile) {
      ::close(mbFd);
      mbFd = -1;
      ::unlink(mbPath.c_str());
    } else {
      if (::ftruncate(mbFd, static_cast<off_t>(origMb)) != 0) {
        ::close(mbFd);
        ::close(jfd);
        SysError("cannot repair", mbPath);
      }
      SyncFd(mbFd, sync);
    }
  }
  if (mbFd >= 0) ::close(mbFd);
}

// Finishes a replacement of whole files (way 2): the renames not done yet.
void FinishReplace(In& in, const fs::path& dbPath, bool sync) {
  const fs::path dir = dbPath.parent_path();
  const fs::path mbPath = dir / fs::path(std::string(in.Str()));
  // Bit 1 means a new .mb file was staged, and bit 2 means the .mb file is to be deleted.
  const int flags = in.U8v();
  if (flags & 1) {
    // A missing staging file means this rename already happened before the crash, so repeating the
    // recovery is harmless.
    if (::access(NewPath(mbPath).c_str(), F_OK) == 0) ::rename(NewPath(mbPath).c_str(), mbPath.c_str());
  } else if (flags & 2) {
    ::unlink(mbPath.c_str());
  }
  // The .DB file is renamed last, the same order CommitReplace uses.
  if (::access(NewPath(dbPath).c_str(), F_OK) == 0) ::rename(NewPath(dbPath).c_str(), dbPath.c_str());
  SyncDir(dir, sync);
}

}  // namespace

void CommitInPlace(const fs::path& dbPath, int dbFd, const fs::path& mbPath, int& mbFd,
                   const std::vector<PendingWrite>& writes, bool sync) {
  const std::uint64_t origDb = FdSize(dbFd);
  const std::uint64_t origMb = mbFd >= 0 ? FdSize(mbFd) : kNoFile;
  Out o;
  o.U8v(1);
  o.U64(origDb);
  o.U64(origMb);
  o.Str(U8(mbPath));
  o.U32(static_cast<std::uint32_t>(writes.size()));
  for (const auto& w : writes) {
    // A missing .mb file counts as size 0, so no old bytes are read for it.
    const std::uint64_t orig = w.file == 0 ? origDb : (origMb == kNoFile ? 0 : origMb);
    std::string pre;
    if (w.off < orig) {
      // Only the part below the old end is saved. For example, with orig 8192 and a 2048-byte
      // write at 8000, the pre-image is 192 bytes, and truncation handles the rest.
      pre.resize(std::min<std::uint64_t>(w.data.size(), orig - w.off));
      const std::size_t got = ReadAt(w.file == 0 ? dbFd : mbFd, pre.data(), pre.size(), w.off);
      if (got != pre.size()) SysError("cannot read", w.file == 0 ? dbPath : mbPath);
    }
    o.U8v(static_cast<std::uint8_t>(w.file));
    o.U64(w.off);
    o.Str(pre);
  }
  const fs::path jpath = JournalPath(dbPath);
  const int jfd = WriteJournal(jpath, Sealed(o), sync);
  bool mbTouched = false, dbTouched = false;
  try {
    for (const auto& w : writes) {
      if (w.file != 1) continue;
      // Opening or creating the .mb file here also updates the caller's mbFd through the
      // reference.
      if (mbFd < 0) {
        mbFd = ::open(mbPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (mbFd < 0) SysError("cannot create", mbPath);
      }
      WriteAt(mbFd, w.data.data(), w.data.size(), w.off, mbPath);
      mbTouched = true;
    }
    if (mbTouched) SyncFd(mbFd, sync);
    for (const auto& w : writes) {
      if (w.file != 0) continue;
      WriteAt(dbFd, w.data.data(), w.data.size(), w.off, dbPath);
      dbTouched = true;
    }
    if (dbTouched) SyncFd(dbFd, sync);
  } catch (...) {
    // Undo what was written, as an open after a crash would.
    ::close(jfd);
    // Closing jfd first releases the lock, so Recover can reopen the journal by path and undo any
    // partial writes.
    Recover(dbPath, sync);
    throw;
  }
  EndJournal(jfd, jpath, sync);
}

// Stages whole new contents in ".new" files, then journals the renames, then performs them. Here
// the journal works the other way from CommitInPlace: with no sealed journal, recovery discards
// the staged files, and with one, it completes the renames.
void CommitReplace(const fs::path& dbPath, const std::string& dbContent, const fs::path& mbPath,
                   const std::optional<std::string>& mbContent, bool deleteMb, bool sync) {
  WriteWholeFile(NewPath(dbPath), dbContent, sync);
  if (mbContent) WriteWholeFile(NewPath(mbPath), *mbContent, sync);
  Out o;
  o.U8v(2);
  o.Str(U8(mbPath));
  o.U8v(static_cast<std::uint8_t>((mbContent ? 1 : 0) | (deleteMb ? 2 : 0)));
  const fs::path jpath = JournalPath(dbPath);
  const int jfd = WriteJournal(jpath, Sealed(o), sync);
  if (mbContent) {
    // On failure, Recover replays the sealed journal, retrying the renames and then removing
    // leftovers and the journal, before the error is raised.
    if (::rename(NewPath(mbPath).c_str(), mbPath.c_str()) != 0) {
      ::close(jfd);
      Recover(dbPath, sync);
      SysError("cannot replace", mbPath);
    }
  } else if (deleteMb) {
    ::unlink(mbPath.c_str());
  }
  if (::rename(NewPath(dbPath).c_str(), dbPath.c_str()) != 0) {
    ::close(jfd);
    Recover(dbPath, sync);
    SysError("cannot replace", dbPath);
  }
  // The renames must be durable before the journal that would redo them is removed.
  SyncDir(dbPath.parent_path(), sync);
  EndJournal(jfd, jpath, sync);
}

void Recover(const fs::path& dbPath, bool sync) {
  const fs::path jpath = JournalPath(dbPath);
  int jfd = ::open(jpath.c_str(), O_RDWR | O_CLOEXEC);
  // With no journal there is nothing to undo or finish; only staged ".new" files are cleared.
  if (jfd < 0) {
    RemoveLeftovers(dbPath);
    return;
  }
  ::flock(jfd, LOCK_EX);  // waits for a writer of this process family
  struct stat a {}, b {};
  // If the journal's writer ended it while this call waited for the lock, the path is gone or now
  // names another inode.
  if (::fstat(jfd, &a) != 0 || ::stat(jpath.c_str(), &b) != 0 || a.st_ino != b.st_ino) {
    ::close(jfd);  // finished by its writer meanwhile
    return;
  }
  // A journal that is not sealed is ignored. Its writer had not yet started on the data files,
  // because writes and renames begin only after the sealed journal is on disk.
  if (const std::optional<std::string> body = ReadSealedJournal(jfd, static_cast<std::size_t>(a.st_size))) {
    In in{*body};
    const int kind = in.U8v();
    if (kind == 1) UndoInPlaceWrite(in, dbPath, jfd, sync);
    else if (kind == 2) FinishReplace(in, dbPath, sync);
  }
  // Staged files are removed after any renames, so only unused leftovers go. The journal is
  // unlinked before the lock is released.
  RemoveLeftovers(dbPath);
  ::unlink(jpath.c_str());
  ::close(jfd);
  SyncDir(dbPath.parent_path(), sync);
}

}  // namespace paradox::detail
