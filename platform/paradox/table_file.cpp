#include "paradox/table_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

#include "files/files.h"
#include "paradox/format.h"
#include "text/text.h"

// Crash-safe writes
// =================
// A table is two files, the .db and the .mb, that must change together.
// Every change is made in one of two ways, both driven by a journal file
// next to the table ("<db file name>.jnl") that is complete only when its
// trailing checksum matches:
//
// 1. In place (Post, Delete, Insert): the writer first records in the
//    journal the sizes of both files and the old bytes of every range it is
//    about to overwrite, and waits until the journal is on disk. Then it
//    writes the new blocks (.mb first, then .db), waits for them, and
//    deletes the journal: that deletion is the moment the change becomes
//    permanent. Whoever opens the table and finds a complete journal puts
//    the old bytes back and cuts both files to their old sizes (undo); an
//    incomplete journal means nothing was written yet and is just deleted.
//
// 2. Whole files (CreateTable, EmptyTable, emptying by deletion): the new
//    .db and .mb are written in full to "<name>.new" files and made durable;
//    then a journal naming them is written; then the .new files are renamed
//    over the old ones (.mb first) and the journal is deleted. Whoever finds
//    a complete journal of this kind finishes the renames (redo); .new files
//    without a complete journal are leftovers of a write that never started
//    and are deleted.
//
// So a process that dies at any point leaves the table, after the next
// open, with either its old or its new content. "Waiting for the disk"
// (fsync) also makes this hold across a power cut; it can be turned off
// (SetSyncWrites) when only the death of the process matters.

namespace paradox::detail {

namespace {

std::mutex g_keyMutex;
std::vector<std::uint32_t>& Keys() {
  static std::vector<std::uint32_t> keys;
  return keys;
}
std::vector<std::string>& Passwords() {
  static std::vector<std::string> pw;
  return pw;
}
std::atomic<bool> g_sync{true};

std::string U8(const fs::path& p) { return p.filename().string(); }

[[noreturn]] void SysError(const std::string& what, const fs::path& p) {
  throw Error(what + " " + p.string() + ": " + std::strerror(errno));
}

void WriteAt(int fd, const char* p, std::size_t n, std::uint64_t off, const fs::path& path) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(off));
    if (w < 0) {
      if (errno == EINTR) continue;
      SysError("cannot write", path);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    off += static_cast<std::uint64_t>(w);
  }
}

std::size_t ReadAt(int fd, char* p, std::size_t n, std::uint64_t off) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(off + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return got;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

void SyncFd(int fd) {
  if (g_sync.load()) ::fsync(fd);
}

void SyncDir(const fs::path& dir) {
  if (!g_sync.load()) return;
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::uint64_t Fnv(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

constexpr std::string_view kJournalMagic = "PXJOURNAL1";
constexpr std::uint64_t kNoFile = ~std::uint64_t{0};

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

fs::path JournalPath(const fs::path& db) { return fs::path(db.string() + ".jnl"); }
fs::path NewPath(const fs::path& p) { return fs::path(p.string() + ".new"); }

std::string Sealed(Out& o) {
  std::string body = std::string(kJournalMagic) + o.s;
  Out t;
  t.U64(Fnv(body));
  return body + t.s + "END!";
}

// Writes a complete journal and returns its descriptor, locked.
int WriteJournal(const fs::path& jpath, const std::string& content) {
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
  SyncFd(fd);
  SyncDir(jpath.parent_path());
  return fd;
}

void EndJournal(int fd, const fs::path& jpath) {
  ::unlink(jpath.c_str());
  ::close(fd);
  SyncDir(jpath.parent_path());
}

struct PendingWrite {
  int file;  // 0 = .db, 1 = .mb
  std::uint64_t off;
  std::string data;
};

std::uint64_t FdSize(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// Way 1 of the comment at the top.
void CommitInPlace(const fs::path& dbPath, int dbFd, const fs::path& mbPath, int& mbFd,
                   const std::vector<PendingWrite>& writes) {
  const std::uint64_t origDb = FdSize(dbFd);
  const std::uint64_t origMb = mbFd >= 0 ? FdSize(mbFd) : kNoFile;
  Out o;
  o.U8v(1);
  o.U64(origDb);
  o.U64(origMb);
  o.Str(U8(mbPath));
  o.U32(static_cast<std::uint32_t>(writes.size()));
  for (const auto& w : writes) {
    const std::uint64_t orig = w.file == 0 ? origDb : (origMb == kNoFile ? 0 : origMb);
    std::string pre;
    if (w.off < orig) {
      pre.resize(std::min<std::uint64_t>(w.data.size(), orig - w.off));
      const std::size_t got = ReadAt(w.file == 0 ? dbFd : mbFd, pre.data(), pre.size(), w.off);
      if (got != pre.size()) SysError("cannot read", w.file == 0 ? dbPath : mbPath);
    }
    o.U8v(static_cast<std::uint8_t>(w.file));
    o.U64(w.off);
    o.Str(pre);
  }
  const fs::path jpath = JournalPath(dbPath);
  const int jfd = WriteJournal(jpath, Sealed(o));
  bool mbTouched = false, dbTouched = false;
  try {
    for (const auto& w : writes) {
      if (w.file != 1) continue;
      if (mbFd < 0) {
        mbFd = ::open(mbPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (mbFd < 0) SysError("cannot create", mbPath);
      }
      WriteAt(mbFd, w.data.data(), w.data.size(), w.off, mbPath);
      mbTouched = true;
    }
    if (mbTouched) SyncFd(mbFd);
    for (const auto& w : writes) {
      if (w.file != 0) continue;
      WriteAt(dbFd, w.data.data(), w.data.size(), w.off, dbPath);
      dbTouched = true;
    }
    if (dbTouched) SyncFd(dbFd);
  } catch (...) {
    // Undo what was written, as an open after a crash would.
    ::close(jfd);
    Recover(dbPath);
    throw;
  }
  EndJournal(jfd, jpath);
}

void WriteWholeFile(const fs::path& p, const std::string& content) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) SysError("cannot create", p);
  try {
    WriteAt(fd, content.data(), content.size(), 0, p);
  } catch (...) {
    ::close(fd);
    ::unlink(p.c_str());
    throw;
  }
  SyncFd(fd);
  ::close(fd);
}

// Way 2 of the comment at the top. mbContent empty optional: no new .mb;
// deleteMb: remove an existing .mb.
void CommitReplace(const fs::path& dbPath, const std::string& dbContent, const fs::path& mbPath,
                   const std::optional<std::string>& mbContent, bool deleteMb) {
  WriteWholeFile(NewPath(dbPath), dbContent);
  if (mbContent) WriteWholeFile(NewPath(mbPath), *mbContent);
  Out o;
  o.U8v(2);
  o.Str(U8(mbPath));
  o.U8v(static_cast<std::uint8_t>((mbContent ? 1 : 0) | (deleteMb ? 2 : 0)));
  const fs::path jpath = JournalPath(dbPath);
  const int jfd = WriteJournal(jpath, Sealed(o));
  if (mbContent) {
    if (::rename(NewPath(mbPath).c_str(), mbPath.c_str()) != 0) {
      ::close(jfd);
      Recover(dbPath);
      SysError("cannot replace", mbPath);
    }
  } else if (deleteMb) {
    ::unlink(mbPath.c_str());
  }
  if (::rename(NewPath(dbPath).c_str(), dbPath.c_str()) != 0) {
    ::close(jfd);
    Recover(dbPath);
    SysError("cannot replace", dbPath);
  }
  SyncDir(dbPath.parent_path());
  EndJournal(jfd, jpath);
}

void RemoveLeftovers(const fs::path& dbPath) {
  ::unlink(NewPath(dbPath).c_str());
  const fs::path dir = dbPath.parent_path();
  const std::string stem = dbPath.stem().string();
  for (const char* ext : {".mb", ".MB", ".Mb", ".mB"})
    ::unlink((dir / (stem + ext + std::string(".new"))).c_str());
}

bool ValidMbHeader(const std::uint8_t* b) {
  return b[0] == 0 && Le16(b + 0x0B) == 0x1000 && b[0x10] == 0x10;
}

std::string FreshMbHeader() {
  std::string h(4096, '\0');
  auto* b = reinterpret_cast<std::uint8_t*>(h.data());
  b[0] = 0;
  PutLe16(b + 1, 1);
  PutLe16(b + 3, 1);
  const std::uint8_t k[5] = {0x82, 0x73, 0x02, 0x00, 0x29};
  std::memcpy(b + 5, k, 5);
  PutLe16(b + 0x0B, 0x1000);
  PutLe16(b + 0x0D, 0x1000);
  b[0x10] = 0x10;
  PutLe16(b + 0x11, 0x0040);
  PutLe16(b + 0x13, 0x0800);
  PutLe16(b + 0x29, 0x02A1);
  return h;
}

bool ValidType(int code) {
  return code == 0x01 || code == 0x02 || code == 0x03 || code == 0x04 || code == 0x05 ||
         code == 0x06 || code == 0x09 || (code >= 0x0C && code <= 0x10) ||
         (code >= 0x14 && code <= 0x18);
}

}  // namespace

void AddKey(std::uint32_t key) {
  std::lock_guard<std::mutex> l(g_keyMutex);
  Keys().push_back(key);
}

bool KeyRegistered(std::uint32_t key) {
  std::lock_guard<std::mutex> l(g_keyMutex);
  for (auto k : Keys())
    if (k == key) return true;
  for (const auto& p : Passwords())
    if (PasswordChecksum(p) == key) return true;
  return false;
}

bool SyncWrites() { return g_sync.load(); }

}  // namespace paradox::detail

namespace paradox {

void AddPassword(std::string_view password) {
  std::lock_guard<std::mutex> l(detail::g_keyMutex);
  detail::Passwords().emplace_back(password);
}

void RemovePassword(std::string_view password) {
  std::lock_guard<std::mutex> l(detail::g_keyMutex);
  auto& v = detail::Passwords();
  v.erase(std::remove(v.begin(), v.end(), std::string(password)), v.end());
}

void RemoveAllPasswords() {
  std::lock_guard<std::mutex> l(detail::g_keyMutex);
  detail::Passwords().clear();
  detail::Keys().clear();
}

void SetSyncWrites(bool on) { detail::g_sync.store(on); }

}  // namespace paradox

namespace paradox::detail {

// --- recovery -----------------------------------------------------------------

void Recover(const fs::path& dbPath) {
  const fs::path jpath = JournalPath(dbPath);
  int jfd = ::open(jpath.c_str(), O_RDWR | O_CLOEXEC);
  if (jfd < 0) {
    RemoveLeftovers(dbPath);
    return;
  }
  ::flock(jfd, LOCK_EX);  // waits for a writer of this process family
  struct stat a {}, b {};
  if (::fstat(jfd, &a) != 0 || ::stat(jpath.c_str(), &b) != 0 || a.st_ino != b.st_ino) {
    ::close(jfd);  // finished by its writer meanwhile
    return;
  }
  std::string content(static_cast<std::size_t>(a.st_size), '\0');
  const std::size_t got = ReadAt(jfd, content.data(), content.size(), 0);
  content.resize(got);
  bool valid = content.size() >= kJournalMagic.size() + 12 &&
               content.compare(0, kJournalMagic.size(), kJournalMagic) == 0 &&
               content.compare(content.size() - 4, 4, "END!") == 0;
  std::string_view body;
  if (valid) {
    body = std::string_view(content).substr(0, content.size() - 12);
    std::uint64_t sum = Le32(content.data() + content.size() - 12) |
                        (static_cast<std::uint64_t>(Le32(content.data() + content.size() - 8)) << 32);
    valid = sum == Fnv(body);
  }
  const fs::path dir = dbPath.parent_path();
  if (valid) {
    In in{body.substr(kJournalMagic.size())};
    const int kind = in.U8v();
    if (kind == 1) {
      const std::uint64_t origDb = in.U64();
      const std::uint64_t origMb = in.U64();
      const fs::path mbPath = dir / fs::path(std::string(in.Str()));
      const std::uint32_t n = in.U32();
      int dbFd = ::open(dbPath.c_str(), O_RDWR | O_CLOEXEC);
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
        if (!in.ok || pre.empty()) continue;
        if (file == 0) WriteAt(dbFd, pre.data(), pre.size(), off, dbPath);
        if (file == 1 && mbFd >= 0) WriteAt(mbFd, pre.data(), pre.size(), off, mbPath);
      }
      if (::ftruncate(dbFd, static_cast<off_t>(origDb)) != 0) {
        ::close(dbFd);
        ::close(jfd);
        SysError("cannot repair", dbPath);
      }
      SyncFd(dbFd);
      ::close(dbFd);
      if (mbFd >= 0) {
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
          SyncFd(mbFd);
        }
      }
      if (mbFd >= 0) ::close(mbFd);
    } else if (kind == 2) {
      const fs::path mbPath = dir / fs::path(std::string(in.Str()));
      const int flags = in.U8v();
      if (flags & 1) {
        if (::access(NewPath(mbPath).c_str(), F_OK) == 0) ::rename(NewPath(mbPath).c_str(), mbPath.c_str());
      } else if (flags & 2) {
        ::unlink(mbPath.c_str());
      }
      if (::access(NewPath(dbPath).c_str(), F_OK) == 0) ::rename(NewPath(dbPath).c_str(), dbPath.c_str());
      SyncDir(dir);
    }
  }
  RemoveLeftovers(dbPath);
  ::unlink(jpath.c_str());
  ::close(jfd);
  SyncDir(dir);
}

// --- header -----------------------------------------------------------------

Header ParseHeader(const std::uint8_t* d, std::size_t size) {
  if (size < 0x58)
    throw Error("the table file is truncated: " + std::to_string(size) +
                " bytes cannot hold a table header");
  Header h;
  h.recordSize = Le16(d);
  h.headerSize = Le16(d + 2);
  h.fileType = d[4];
  const int mts = d[5];
  h.numRecords = Le32(d + 6);
  h.fileBlocks = Le16(d + 0x0C);
  h.firstBlock = Le16(d + 0x0E);
  h.lastBlock = Le16(d + 0x10);
  const int nf = Le16(d + 0x21);
  h.keyFields = Le16(d + 0x23);
  h.version = d[0x39];
  h.autoInc = Le32(d + 0x49);
  h.firstFree = Le16(d + 0x4D);
  if (h.version < 3 || h.version > 12)
    throw Error("not a Paradox table: unknown version byte " + std::to_string(h.version));
  if (h.fileType != 0 && h.fileType != 2)
    throw Error("not a Paradox data table: file type " + std::to_string(h.fileType));
  if (mts < 1 || mts > 32)
    throw Error("damaged table header: block size of " + std::to_string(mts) + " KB");
  h.blockSize = mts * 1024;
  if (h.recordSize <= 0 || h.recordSize > h.blockSize - 6)
    throw Error("damaged table header: record size " + std::to_string(h.recordSize) +
                " does not fit a block of " + std::to_string(h.blockSize) + " bytes");
  if (nf < 1 || nf > 255)
    throw Error("damaged table header: " + std::to_string(nf) + " fields");
  if (h.headerSize < 0x58)
    throw Error("damaged table header: header size " + std::to_string(h.headerSize));
  if (static_cast<std::size_t>(h.headerSize) > size)
    throw Error("the table file is truncated: its header needs " + std::to_string(h.headerSize) +
                " bytes, the file has " + std::to_string(size));
  h.extension = h.version >= 5;
  const int descStart = h.extension ? 0x78 : 0x58;
  if (h.headerSize < descStart + 2 * nf)
    throw Error("damaged table header: too short for " + std::to_string(nf) + " fields");
  h.key = Le32(d + 0x25);
  if (h.extension) h.key = Le32(d + 0x5C);
  h.codePage = h.extension ? Le16(d + 0x6A) : 0;
  int pos = descStart;
  int total = 0;
  for (int i = 0; i < nf; ++i) {
    const int code = d[pos + 2 * i];
    const int sz = d[pos + 2 * i + 1];
    if (!ValidType(code))
      throw Error("unknown field type 0x" + [&] {
        char b[8];
        std::snprintf(b, sizeof b, "%02X", code);
        return std::string(b);
      }() + " of field " + std::to_string(i + 1));
    FieldDef f;
    f.type = static_cast<FieldType>(code);
    f.size = sz;
    // A blob's descriptor counts its leader and the 10 bytes that follow it.
    if (IsBlobType(f.type)) {
      if (sz < 10)
        throw Error("damaged table header: blob field " + std::to_string(i + 1) + " has size " +
                    std::to_string(sz));
      f.size = sz - 10;
    }
    if ((f.type == FieldType::Alpha || f.type == FieldType::Bytes) && sz == 0)
      throw Error("damaged table header: field " + std::to_string(i + 1) + " has width 0");
    h.offsets.push_back(total);
    total += StoredSize(f);
    // Fixed-size types report size 0, as they are defined.
    if (f.type != FieldType::Alpha && f.type != FieldType::Bytes && f.type != FieldType::Bcd &&
        !IsBlobType(f.type))
      f.size = 0;
    h.fields.push_back(f);
  }
  if (total != h.recordSize)
    throw Error("damaged table header, it does not add up: the fields take " + std::to_string(total) +
                " bytes but a record has " + std::to_string(h.recordSize));
  pos += 2 * nf + 4 + 4 * nf + (h.version == 12 ? 261 : 79);
  for (int i = 0; i < nf; ++i) {
    if (pos >= h.headerSize)
      throw Error("damaged table header: the field names run past the header");
    const void* nul = std::memchr(d + pos, 0, static_cast<std::size_t>(h.headerSize - pos));
    if (!nul) throw Error("damaged table header: the field names run past the header");
    const int end = static_cast<int>(static_cast<const std::uint8_t*>(nul) - d);
    h.fields[i].name.assign(reinterpret_cast<const char*>(d + pos), end - pos);
    pos = end + 1;
  }
  h.raw.assign(reinterpret_cast<const char*>(d), h.headerSize);
  return h;
}

std::string BuildHeader(const std::vector<FieldDef>& defs, std::string_view tableName,
                        std::uint32_t key) {
  const int n = static_cast<int>(defs.size());
  if (n < 1 || n > 255) throw Error("a table needs 1 to 255 fields, not " + std::to_string(n));
  int recordSize = 0;
  for (int i = 0; i < n; ++i) {
    const FieldDef& f = defs[i];
    const std::string label = "field '" + f.name + "'";
    if (text::Trim(f.name).empty()) throw Error("field " + std::to_string(i + 1) + " has no name");
    if (f.name.size() > 25) throw Error(label + ": a field name has at most 25 bytes");
    if (f.name.find('\0') != std::string::npos) throw Error(label + ": invalid name");
    for (int j = 0; j < i; ++j)
      if (text::EqualsIgnoreAsciiCase(defs[j].name, f.name))
        throw Error("duplicate field name '" + f.name + "'");
    switch (f.type) {
      case FieldType::Alpha:
      case FieldType::Bytes:
        if (f.size < 1 || f.size > 255) throw Error(label + ": width must be 1 to 255");
        break;
      case FieldType::Memo:
      case FieldType::FmtMemo:
        if (f.size < 1 || f.size > 240) throw Error(label + ": memo leader must be 1 to 240");
        break;
      case FieldType::Binary:
      case FieldType::Ole:
      case FieldType::Graphic:
        if (f.size < 0 || f.size > 240) throw Error(label + ": blob leader must be 0 to 240");
        break;
      case FieldType::Bcd:
        if (f.size < 0 || f.size > 32) throw Error(label + ": BCD decimals must be 0 to 32");
        break;
      default:
        if (!ValidType(static_cast<int>(f.type))) throw Error(label + ": unknown type");
        break;
    }
    recordSize += StoredSize(f);
  }
  int mts;
  if (recordSize <= 2048 - 6) mts = 2;
  else if (recordSize <= 4096 - 6) mts = 4;
  else if (recordSize <= 16384 - 6) mts = 16;
  else if (recordSize <= 32768 - 6) mts = 32;
  else throw Error("a record of " + std::to_string(recordSize) + " bytes is too large");

  std::string v;  // variable part from 0x78
  auto at = [&]() { return 0x78 + static_cast<int>(v.size()); };
  for (const auto& f : defs) {
    v.push_back(static_cast<char>(f.type));
    // The descriptor holds the stored size (BCD: its decimals).
    v.push_back(static_cast<char>(f.type == FieldType::Bcd ? f.size : StoredSize(f)));
  }
  const int namePtrPos = at();
  v.append(4, '\0');
  const int fieldPtrPos = at();
  v.append(4 * n, '\0');
  const int tableNamePos = at();
  std::string tname(CutText(tableName, 260));
  tname.resize(261, '\0');
  v += tname;
  std::vector<int> nameOffsets;
  for (const auto& f : defs) {
    nameOffsets.push_back(at());
    v += f.name;
    v.push_back('\0');
  }
  const int numbersPos = at();
  for (int i = 1; i <= n; ++i) {
    char b[2];
    PutLe16(b, i);
    v.append(b, 2);
  }
  const int sortPos = at();
  // Language driver "china" with id 0x03, the pair an engine-made table of
  // code page 936 carries (seen at level 5; level 7 uses the same pair).
  v += "china";
  v.push_back('\0');
  const int realHeaderSize = at();
  const int headerSize = (realHeaderSize + 0x7FF) / 0x800 * 0x800;
  if (headerSize > 0xFFFF) throw Error("the table header is too large");
  std::string h(headerSize, '\0');
  std::memcpy(h.data() + 0x78, v.data(), v.size());
  auto* b = reinterpret_cast<std::uint8_t*>(h.data());
  PutLe32(b + namePtrPos, tableNamePos);
  for (int i = 0; i < n; ++i) PutLe32(b + fieldPtrPos + 4 * i, nameOffsets[i]);
  PutLe16(b + 0x00, recordSize);
  PutLe16(b + 0x02, headerSize);
  b[0x04] = 2;
  b[0x05] = static_cast<std::uint8_t>(mts);
  PutLe16(b + 0x12, 3);
  PutLe16(b + 0x21, n);
  PutLe32(b + 0x25, 0xFF00FF00u);
  b[0x29] = 0x03;
  b[0x2D] = 2;
  b[0x2E] = 1;
  PutLe32(b + 0x30, 0x78 + 2 * n);
  PutLe32(b + 0x34, 0x78);
  b[0x39] = 0x0C;
  if (key) {
    PutLe32(b + 0x40, numbersPos);
    PutLe32(b + 0x44, numbersPos + n);
  } else {
    b[0x3E] = 0x1F;
    b[0x3F] = 0x0F;
  }
  PutLe16(b + 0x51, realHeaderSize);
  b[0x56] = 0x20;
  PutLe16(b + 0x58, 0x010C);
  PutLe16(b + 0x5A, 0x010C);
  PutLe32(b + 0x5C, key);
  PutLe32(b + 0x60, static_cast<std::uint32_t>(std::time(nullptr)));
  PutLe16(b + 0x64, n + 1);
  PutLe16(b + 0x66, numbersPos - 0x58);
  PutLe16(b + 0x6A, 936);
  b[0x6C] = 1;
  b[0x6D] = 1;
  PutLe16(b + 0x6E, sortPos - 0x58);
  PutLe16(b + 0x70, 1);
  return h;
}

// --- opening ----------------------------------------------------------------

TableFile::~TableFile() { Close(); }

fs::path TableFile::FindFile(const fs::path& folder, std::string_view gbkName) {
  std::string name = text::GbkToUtf8(gbkName);
  if (name.empty()) return {};
  files::CheckSafeName(name);
  std::string lower = text::AsciiLower(name);
  if (lower.size() < 3 || lower.compare(lower.size() - 3, 3, ".db") != 0) name += ".db";
  return files::FindEntry(folder, name);
}

void TableFile::Open(const fs::path& folder, std::string_view gbkName, bool exclusive) {
  fs::path p = FindFile(folder, gbkName);
  if (p.empty()) {
    // A table being created when the process died: finish or drop it.
    std::string name = text::GbkToUtf8(gbkName);
    if (!name.empty() && files::IsSafeName(name)) {
      std::string lower = text::AsciiLower(name);
      if (lower.size() < 3 || lower.compare(lower.size() - 3, 3, ".db") != 0) name += ".db";
      fs::path j = files::FindEntry(folder, name + ".jnl");
      if (!j.empty()) {
        std::string js = j.string();
        Recover(fs::path(js.substr(0, js.size() - 4)));
        p = FindFile(folder, gbkName);
      }
    }
  }
  if (p.empty())
    throw Error("Table does not exist: " + (folder / text::GbkToUtf8(gbkName)).string());
  OpenPath(p, exclusive);
}

void TableFile::OpenPath(const fs::path& dbPath, bool exclusive) {
  const bool reuse = kept_ && fd_ < 0 && dbPath == dbPath_;
  if (reuse) kept_ = false;
  else Close();
  Recover(dbPath);
  dbPath_ = dbPath;
  exclusive_ = exclusive;
  readOnly_ = false;
  fd_ = ::open(dbPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    readOnly_ = true;
    fd_ = ::open(dbPath.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd_ < 0) SysError("Table cannot be read:", dbPath);
  // Say what the name is when it is no table file at all, rather than
  // reading it as an empty table.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) {
    Close();
    throw Error(std::string(S_ISDIR(st.st_mode) ? "Table is a folder, not a table file: "
                                                : "Table is not a regular file: ") +
                dbPath.string());
  }
  try {
    Lock(exclusive);
    // The kept content stands for the files when they are unchanged since
    // it was read (checked under the lock).
    if (reuse && !Stale() && ReopenMb()) FindIndexes();
    else Load();
  } catch (const Error& e) {
    Close();
    // Every failure names the table file it is about.
    const std::string what = e.what();
    if (what.find(dbPath.string()) != std::string::npos) throw;
    throw Error("Table " + dbPath.string() + ": " + what);
  } catch (...) {
    Close();
    throw;
  }
}

bool TableFile::ReopenMb() {
  if (!mbExists_) return true;
  mbFd_ = ::open(mbPath_.c_str(), (readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (mbFd_ < 0) mbFd_ = ::open(mbPath_.c_str(), O_RDONLY | O_CLOEXEC);
  return mbFd_ >= 0;
}

void TableFile::Release() {
  const bool pending = batch_ || dirtyHeader_ || rewrite_ || !mbDirty_.empty() ||
                       std::find(dirtyBlock_.begin(), dirtyBlock_.end(), true) != dirtyBlock_.end();
  if (fd_ < 0) return;  // closed already, or released before
  if (pending) {
    Close();
    return;
  }
  if (mbFd_ >= 0) ::close(mbFd_);
  ::close(fd_);
  mbFd_ = fd_ = -1;
  kept_ = true;
}

void TableFile::Lock(bool exclusive) {
  if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
    throw Error("Table is busy: " + dbPath_.string() +
                (exclusive ? " is open elsewhere" : " is open exclusively elsewhere"));
}

void TableFile::Close() {
  if (mbFd_ >= 0) ::close(mbFd_);
  if (fd_ >= 0) ::close(fd_);
  mbFd_ = fd_ = -1;
  data_.clear();
  rows_.clear();
  chain_.clear();
  mbDirty_.clear();
  batch_ = false;
  kept_ = false;
}

namespace {

// Writes this process made, by file (device and inode).
std::mutex g_writesMutex;
std::map<std::pair<dev_t, ino_t>, std::uint64_t> g_writes;

std::uint64_t WritesTo(dev_t dev, ino_t ino) {
  std::lock_guard<std::mutex> lock(g_writesMutex);
  auto it = g_writes.find({dev, ino});
  return it == g_writes.end() ? 0 : it->second;
}

void CountWrite(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return;
  std::lock_guard<std::mutex> lock(g_writesMutex);
  ++g_writes[{st.st_dev, st.st_ino}];
}

}  // namespace

TableFile::FileStamp TableFile::StampOf(const fs::path& p) const {
  FileStamp s;
  struct stat st {};
  if (!p.empty() && ::stat(p.c_str(), &st) == 0) {
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.writes = WritesTo(st.st_dev, st.st_ino);
  }
  return s;
}

void TableFile::Stamp() {
  dbStamp_ = StampOf(dbPath_);
  mbStamp_ = StampOf(mbPath_);
}

bool TableFile::Stale() const {
  return !(StampOf(dbPath_) == dbStamp_) || !(StampOf(mbPath_) == mbStamp_);
}

void TableFile::Load() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) SysError("cannot read", dbPath_);
  std::string file(static_cast<std::size_t>(st.st_size), '\0');
  file.resize(ReadAt(fd_, file.data(), file.size(), 0));
  const auto* d = reinterpret_cast<const std::uint8_t*>(file.data());
  h_ = ParseHeader(d, file.size());
  if (h_.key && !KeyRegistered(h_.key))
    throw Error("Invalid password: the table " + dbPath_.filename().string() +
                " is protected by a password that is not registered");
  const std::size_t bs = static_cast<std::size_t>(h_.blockSize);
  const std::size_t physical = (file.size() - h_.headerSize) / bs;
  const int nb = static_cast<int>(std::min<std::size_t>(physical, h_.fileBlocks));
  data_.assign(file, h_.headerSize, static_cast<std::size_t>(nb) * bs);
  file.clear();
  file.shrink_to_fit();
  if (h_.key)
    for (int n = 1; n <= nb; ++n)
      DecryptDbBlock(reinterpret_cast<std::uint8_t*>(BlockPtr(n)), bs, h_.key, n);
  count_.assign(nb + 1, 0);
  freeNext_.assign(nb + 1, 0);
  dirtyBlock_.assign(nb + 1, false);
  chain_.clear();
  std::vector<bool> seen(nb + 1, false);
  const int cap = Capacity();
  // Records are those of the chained blocks. A chain that loops or leaves
  // the file is damage, and so is a table cut short inside a block it still
  // chains (one engine-made sample is such a file): both are refused rather
  // than read in part.
  for (int cur = h_.firstBlock; cur != 0;) {
    if (cur > nb) {
      if (cur <= h_.fileBlocks)
        throw Error("the table file is truncated: block " + std::to_string(cur) +
                    " lies beyond its end");
      throw Error("damaged table: the block chain points to block " + std::to_string(cur) +
                  " outside the file");
    }
    if (seen[cur]) throw Error("damaged table: the block chain loops at block " + std::to_string(cur));
    seen[cur] = true;
    const char* b = BlockPtr(cur);
    const int cnt = static_cast<std::int16_t>(Le16(b + 4));
    int nrec = cnt < 0 ? 0 : cnt / h_.recordSize + 1;
    if (nrec > cap) nrec = 0;  // a count beyond the block holds no valid record
    count_[cur] = nrec;
    chain_.push_back(cur);
    cur = Le16(b);
  }
  firstFree_ = 0;
  // The free list, kept only when it is sound (otherwise its blocks are
  // simply not reused).
  {
    std::vector<bool> fseen(nb + 1, false);
    bool ok = true;
    int cur = h_.firstFree;
    while (cur != 0) {
      if (cur > nb || seen[cur] || fseen[cur]) {
        ok = false;
        break;
      }
      fseen[cur] = true;
      freeNext_[cur] = Le16(BlockPtr(cur));
      cur = freeNext_[cur];
    }
    if (ok) firstFree_ = h_.firstFree;
  }
  BuildRows();
  // The next autoincrement value follows both the header and the table.
  for (std::size_t f = 0; f < h_.fields.size(); ++f) {
    if (h_.fields[f].type != FieldType::AutoInc) continue;
    for (int r = 0; r < Rows(); ++r) {
      const char* p = Row(r) + h_.offsets[f];
      if (!AllZero(p, 4)) h_.autoInc = static_cast<std::uint32_t>(std::max<std::int64_t>(h_.autoInc, GetInt(p, 4)));
    }
  }
  dirtyHeader_ = false;
  rewrite_ = false;
  LoadMb();
  FindIndexes();
  Stamp();
}

void TableFile::FindIndexes() {
  // Secondary indexes (.Xnn/.Ynn/.XGn/.YGn) would go stale on writing.
  hasIndexes_ = false;
  const std::string stem = text::AsciiUpper(dbPath_.stem().string());
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dbPath_.parent_path(), ec)) {
    const std::string n = text::AsciiUpper(e.path().filename().string());
    if (n.size() == stem.size() + 4 && n.compare(0, stem.size(), stem) == 0 && n[stem.size()] == '.' &&
        (n[stem.size() + 1] == 'X' || n[stem.size() + 1] == 'Y'))
      hasIndexes_ = true;
  }
}

void TableFile::LoadMb() {
  if (mbFd_ >= 0) ::close(mbFd_);
  mbFd_ = -1;
  mbDirty_.clear();
  subBlock_ = -2;
  mbMod_ = 1;
  mbExists_ = false;
  mbEncrypted_ = false;
  mbDiskSize_ = mbSize_ = 0;
  const std::string stem = dbPath_.stem().string();
  const bool upper = dbPath_.extension() == ".DB";
  mbPath_ = files::FindEntry(dbPath_.parent_path(), stem + ".mb");
  if (mbPath_.empty()) {
    mbPath_ = dbPath_.parent_path() / (stem + (upper ? ".MB" : ".mb"));
    return;
  }
  mbFd_ = ::open(mbPath_.c_str(), (readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (mbFd_ < 0) mbFd_ = ::open(mbPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (mbFd_ < 0) return;
  mbExists_ = true;
  mbDiskSize_ = mbSize_ = FdSize(mbFd_);
  std::uint8_t head[256] = {};
  const bool full = ReadAt(mbFd_, reinterpret_cast<char*>(head), 256, 0) == 256;
  bool plainValid = full && ValidMbHeader(head);
  if (h_.key && full) {
    std::uint8_t dec[256];
    std::memcpy(dec, head, 256);
    DecryptMb(dec, 256, h_.key);
    if (ValidMbHeader(dec)) {
      mbEncrypted_ = true;
      std::memcpy(head, dec, 256);
      plainValid = true;
    } else if (!plainValid) {
      mbEncrypted_ = true;
    }
  }
  if (plainValid) mbMod_ = std::max<std::uint16_t>(1, Le16(head + 3));
}

void TableFile::BuildRows() {
  rows_.clear();
  const std::size_t bs = static_cast<std::size_t>(h_.blockSize);
  for (int b : chain_) {
    const std::size_t base = static_cast<std::size_t>(b - 1) * bs + 6;
    for (int i = 0; i < count_[b]; ++i)
      rows_.push_back(static_cast<std::uint32_t>(base + static_cast<std::size_t>(i) * h_.recordSize));
  }
}

// --- reading fields ------------------------------------------------------------

bool TableFile::IsNull(const char* rec, int f) const {
  const FieldDef& def = h_.fields[f];
  const char* p = rec + h_.offsets[f];
  switch (def.type) {
    case FieldType::Alpha: return p[0] == 0;
    case FieldType::Memo:
    case FieldType::Binary:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic: return Le32(p + def.size + 4) == 0;
    default: return AllZero(p, StoredSize(def));
  }
}

std::string_view TableFile::AlphaText(const char* rec, int f) const {
  const char* p = rec + h_.offsets[f];
  const auto size = static_cast<std::size_t>(h_.fields[f].size);
  const void* nul = std::memchr(p, 0, size);
  return std::string_view(p, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : size);
}

std::string TableFile::GetString(const char* rec, int f) const {
  const FieldDef& def = h_.fields[f];
  if (def.type == FieldType::Alpha) return std::string(AlphaText(rec, f));
  if (IsNull(rec, f)) return {};
  if (IsBlobType(def.type)) return GetBlob(rec, f);
  return Get(rec, f).AsString();
}

Value TableFile::Get(const char* rec, int f) const {
  if (IsNull(rec, f)) return Value();
  const FieldDef& def = h_.fields[f];
  const char* p = rec + h_.offsets[f];
  switch (def.type) {
    case FieldType::Alpha: return Value(GetString(rec, f));
    case FieldType::Short: return Value(static_cast<long long>(GetInt(p, 2)));
    case FieldType::Long:
    case FieldType::AutoInc: return Value(static_cast<long long>(GetInt(p, 4)));
    case FieldType::Money:
    case FieldType::Number: return Value(GetDouble(p));
    case FieldType::Logical: return Value(static_cast<std::uint8_t>(p[0]) != 0x80);
    case FieldType::Date: {
      DateTime dt;
      const std::int64_t day = GetInt(p, 4);
      if (day >= 1 && day <= DayNumber(9999, 12, 31)) CivilFromDayNumber(day, dt.year, dt.month, dt.day);
      return Value(dt);
    }
    case FieldType::Time: {
      DateTime dt;
      std::int64_t ms = GetInt(p, 4);
      if (ms < 0 || ms >= 86400000) ms = 0;
      dt.hour = static_cast<int>(ms / 3600000);
      dt.minute = static_cast<int>(ms / 60000 % 60);
      dt.second = static_cast<int>(ms / 1000 % 60);
      dt.msec = static_cast<int>(ms % 1000);
      return Value(dt);
    }
    case FieldType::Timestamp: {
      DateTime dt;
      const double v = GetDouble(p);
      if (v >= 86400000.0 && v < 86400000.0 * (DayNumber(9999, 12, 31) + 1)) {
        const auto total = static_cast<std::int64_t>(v);
        const std::int64_t day = total / 86400000, ms = total % 86400000;
        CivilFromDayNumber(day, dt.year, dt.month, dt.day);
        dt.hour = static_cast<int>(ms / 3600000);
        dt.minute = static_cast<int>(ms / 60000 % 60);
        dt.second = static_cast<int>(ms / 1000 % 60);
        dt.msec = static_cast<int>(ms % 1000);
      }
      return Value(dt);
    }
    case FieldType::Bcd: return Value(GetBcdText(p, def.size));
    case FieldType::Bytes: return Value::Bytes(std::string(p, def.size));
    case FieldType::Memo:
    case FieldType::FmtMemo: return Value(GetBlob(rec, f));
    case FieldType::Binary:
    case FieldType::Ole:
    case FieldType::Graphic: return Value::Bytes(GetBlob(rec, f));
  }
  return Value();
}

std::string TableFile::GetBlob(const char* rec, int f) const {
  const FieldDef& def = h_.fields[f];
  const char* p = rec + h_.offsets[f];
  const int L = def.size;
  const std::uint32_t ptr = Le32(p + L);
  const std::uint32_t len = Le32(p + L + 4);
  if (len == 0) return {};
  std::string data;
  if (ptr == 0) {
    if (len > static_cast<std::uint32_t>(L))
      throw Error("damaged record: field '" + def.name + "' claims " + std::to_string(len) +
                  " bytes but has no blob in the .mb file");
    data.assign(p, len);
  } else {
    const std::uint64_t off = ptr & 0xFFFFFF00u;
    const unsigned idx = ptr & 0xFF;
    auto damaged = [&](const std::string& why) {
      return Error("damaged blob of field '" + def.name + "' (" + why + ")");
    };
    if (!mbExists_ && mbDirty_.empty()) throw damaged("the .mb file is missing");
    if (off == 0 || off + 4096 > mbSize_) throw damaged("pointer outside the .mb file");
    const std::string head = ReadMb(off, 4096);
    const auto* hb = reinterpret_cast<const std::uint8_t*>(head.data());
    if (hb[0] == 2 && idx == 0xFF) {
      const std::uint64_t units = Le16(hb + 1);
      if (Le32(hb + 3) != len) throw damaged("length mismatch");
      if (9 + static_cast<std::uint64_t>(len) > units * 4096 || off + 9 + len > mbSize_)
        throw damaged("blob runs past its block");
      data = ReadMb(off + 9, len);
    } else if (hb[0] == 3 && idx < 64) {
      const std::uint8_t* e = hb + 12 + 5 * idx;
      const unsigned start = e[0] * 16u, chunks = e[1], last = e[4];
      if (e[0] == 0 || chunks == 0 || last < 1 || last > 16 || (chunks - 1) * 16 + last != len ||
          start + len > 4096)
        throw damaged("bad sub-allocation entry");
      data.assign(head, start, len);
    } else {
      throw damaged("pointer to a block of type " + std::to_string(hb[0]));
    }
  }
  if ((def.type == FieldType::Graphic || def.type == FieldType::Ole) && data.size() >= 8) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::uint8_t kind = def.type == FieldType::Graphic ? 1 : 2;
    if (b[0] == 1 && b[1] == 0 && b[2] == 0 && b[3] == kind && Le32(b + 4) == data.size() - 8)
      data.erase(0, 8);
  }
  return data;
}

std::string TableFile::ReadMb(std::uint64_t off, std::size_t len) const {
  std::string out(len, '\0');
  if (len == 0) return out;
  const std::uint64_t end = off + len;
  if (off < mbDiskSize_ && mbFd_ >= 0) {
    const std::uint64_t s = off & ~std::uint64_t{255};
    std::uint64_t e = std::min<std::uint64_t>((end + 255) & ~std::uint64_t{255}, mbDiskSize_);
    std::string raw(static_cast<std::size_t>(e - s), '\0');
    raw.resize(ReadAt(mbFd_, raw.data(), raw.size(), s));
    if (mbEncrypted_) DecryptMb(reinterpret_cast<std::uint8_t*>(raw.data()), raw.size() & ~std::size_t{255}, h_.key);
    const std::uint64_t avail = s + raw.size();
    if (avail > off)
      std::memcpy(out.data(), raw.data() + (off - s), static_cast<std::size_t>(std::min(end, avail) - off));
  }
  auto it = mbDirty_.upper_bound(off);
  if (it != mbDirty_.begin()) --it;
  for (; it != mbDirty_.end() && it->first < end; ++it) {
    const std::uint64_t s = std::max(off, it->first);
    const std::uint64_t e = std::min(end, it->first + it->second.size());
    if (s < e) std::memcpy(out.data() + (s - off), it->second.data() + (s - it->first), e - s);
  }
  return out;
}

// --- writing ------------------------------------------------------------------

void TableFile::CheckWritable() const {
  if (!IsOpen()) throw Error("Table is not open");
  if (readOnly_) throw Error("Table is read only: " + dbPath_.string());
  if (h_.fileType == 0 || h_.keyFields > 0)
    throw Error("Table " + dbPath_.filename().string() +
                " is keyed: it cannot be changed without rebuilding its primary index");
  if (hasIndexes_)
    throw Error("Table " + dbPath_.filename().string() +
                " has secondary indexes: it cannot be changed without rebuilding them");
  if (h_.key && !KeyRegistered(h_.key)) throw Error("Invalid password");
}

void TableFile::Prepare() {
  CheckWritable();
  if (!batch_ || (!dirtyHeader_ && !rewrite_)) {
    if (Stale()) Reload();
  }
}

void TableFile::Reload() {
  const fs::path p = dbPath_;
  const bool ex = exclusive_;
  // Keep the descriptor (and its lock) when the file is the same one.
  struct stat st {}, cur {};
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && ::stat(p.c_str(), &cur) == 0 && st.st_ino == cur.st_ino) {
    batch_ = false;
    mbDirty_.clear();
    Load();
    return;
  }
  OpenPath(p, ex);
}

std::uint32_t TableFile::NextAutoInc() const { return h_.autoInc + 1; }

int TableFile::NewBlock() {
  int phys;
  if (firstFree_ != 0) {
    phys = firstFree_;
    firstFree_ = freeNext_[phys];
    freeNext_[phys] = 0;
  } else {
    const int nb = static_cast<int>(data_.size() / h_.blockSize);
    if (nb >= 0xFFFF) throw Error("Table is full: " + dbPath_.filename().string());
    phys = nb + 1;
    data_.resize(data_.size() + h_.blockSize, '\0');
    count_.push_back(0);
    freeNext_.push_back(0);
    dirtyBlock_.push_back(false);
  }
  std::memset(BlockPtr(phys), 0, h_.blockSize);
  count_[phys] = 0;
  dirtyBlock_[phys] = true;
  dirtyHeader_ = true;
  return phys;
}

void TableFile::UnlinkFromChain(int phys) {
  auto it = std::find(chain_.begin(), chain_.end(), phys);
  if (it == chain_.end()) return;
  const auto i = it - chain_.begin();
  if (i > 0) dirtyBlock_[chain_[i - 1]] = true;
  if (i + 1 < static_cast<long>(chain_.size())) dirtyBlock_[chain_[i + 1]] = true;
  chain_.erase(it);
}

void TableFile::FreeBlock(int phys) {
  UnlinkFromChain(phys);
  std::memset(BlockPtr(phys), 0, h_.blockSize);
  count_[phys] = 0;
  freeNext_[phys] = firstFree_;
  firstFree_ = phys;
  dirtyBlock_[phys] = true;
  dirtyHeader_ = true;
}

// New blobs carry the .mb header's modification counter as it is (1 in a
// fresh file) and never raise it: readers ignore it, and a value not above
// the counter is what the engine's own files show.
void TableFile::EnsureMb() {
  if (mbSize_ == 0) {
    mbDirty_[0] = FreshMbHeader();
    mbSize_ = 4096;
    mbMod_ = 1;
    subBlock_ = -1;
  }
}

void TableFile::PatchMb(std::uint64_t off, std::string_view bytes) {
  auto it = mbDirty_.upper_bound(off);
  if (it != mbDirty_.begin()) {
    --it;
    if (off >= it->first && off + bytes.size() <= it->first + it->second.size()) {
      std::memcpy(it->second.data() + (off - it->first), bytes.data(), bytes.size());
      return;
    }
  }
  const std::uint64_t unit = off & ~std::uint64_t{4095};
  std::string blk = ReadMb(unit, 4096);
  std::memcpy(blk.data() + (off - unit), bytes.data(), bytes.size());
  mbDirty_[unit] = std::move(blk);
}

std::uint32_t TableFile::AllocBlob(const std::string& data) {
  EnsureMb();
  const std::size_t len = data.size();
  const std::uint64_t end = (mbSize_ + 4095) & ~std::uint64_t{4095};
  if (len <= 2048) {
    if (subBlock_ == -2) {
      subBlock_ = -1;
      for (std::uint64_t off = 4096; off + 4096 <= mbSize_;) {
        const std::string h = ReadMb(off, 3);
        const unsigned units = Le16(h.data() + 1);
        if (units == 0) break;
        if (h[0] == 3 && units == 1) subBlock_ = static_cast<std::int64_t>(off);
        off += static_cast<std::uint64_t>(units) * 4096;
      }
    }
    const unsigned chunks = static_cast<unsigned>((len + 15) / 16);
    auto place = [&](std::string& blk) -> int {
      auto* b = reinterpret_cast<std::uint8_t*>(blk.data());
      unsigned next = 21;
      int freeEntry = -1;
      for (int i = 63; i >= 0; --i) {
        const std::uint8_t* e = b + 12 + 5 * i;
        if (e[0] == 0) {
          if (freeEntry < 0) freeEntry = i;
        } else {
          next = std::max(next, static_cast<unsigned>(e[0]) + e[1]);
        }
      }
      if (freeEntry < 0 || next + chunks > 256) return -1;
      std::uint8_t* e = b + 12 + 5 * freeEntry;
      e[0] = static_cast<std::uint8_t>(next);
      e[1] = static_cast<std::uint8_t>(chunks);
      PutLe16(e + 2, mbMod_);
      e[4] = static_cast<std::uint8_t>(len - (chunks - 1) * 16);
      std::memcpy(b + next * 16, data.data(), len);
      return freeEntry;
    };
    if (subBlock_ >= 0) {
      std::string blk = ReadMb(static_cast<std::uint64_t>(subBlock_), 4096);
      const int e = place(blk);
      if (e >= 0) {
        mbDirty_[static_cast<std::uint64_t>(subBlock_)] = std::move(blk);
        return static_cast<std::uint32_t>(subBlock_) | static_cast<std::uint32_t>(e);
      }
    }
    if (end + 4096 > 0xFFFFFF00ull) throw Error("the blob file is full: " + mbPath_.string());
    std::string blk(4096, '\0');
    blk[0] = 3;
    PutLe16(blk.data() + 1, 1);
    const int e = place(blk);
    subBlock_ = static_cast<std::int64_t>(end);
    mbDirty_[end] = std::move(blk);
    mbSize_ = end + 4096;
    return static_cast<std::uint32_t>(end) | static_cast<std::uint32_t>(e);
  }
  const std::uint64_t units = (len + 9 + 4095) / 4096;
  if (units > 0xFFFF) throw Error("a blob of " + std::to_string(len) + " bytes is too large");
  if (end + units * 4096 > 0xFFFFFF00ull) throw Error("the blob file is full: " + mbPath_.string());
  std::string blk(units * 4096, '\0');
  blk[0] = 2;
  PutLe16(blk.data() + 1, static_cast<std::uint32_t>(units));
  PutLe32(blk.data() + 3, static_cast<std::uint32_t>(len));
  PutLe16(blk.data() + 7, mbMod_);
  std::memcpy(blk.data() + 9, data.data(), len);
  mbDirty_[end] = std::move(blk);
  mbSize_ = end + units * 4096;
  return static_cast<std::uint32_t>(end) | 0xFF;
}

void TableFile::FreeBlob(std::uint32_t ptr) {
  const std::uint64_t off = ptr & 0xFFFFFF00u;
  const unsigned idx = ptr & 0xFF;
  if (off == 0 || off + 4096 > mbSize_) return;  // damaged pointer: touch nothing
  const std::string h = ReadMb(off, 3);
  if (h[0] == 2 && idx == 0xFF) {
    PatchMb(off, std::string_view("\x04", 1));
  } else if (h[0] == 3 && idx < 64) {
    PatchMb(off + 12 + 5 * idx, std::string_view("\0\0\0\0\0", 5));
  }
}

void TableFile::StoreBlobs(char* rec, const BlobMap& blobs) {
  for (const auto& [f, content] : blobs) {
    const FieldDef& def = h_.fields[f];
    char* p = rec + h_.offsets[f];
    const int L = def.size;
    std::memset(p, 0, L + 10);
    if (content.empty()) continue;
    std::string stored;
    if (def.type == FieldType::Graphic) {
      stored.assign("\x01\x00\x00\x01", 4);
      char n[4];
      PutLe32(n, static_cast<std::uint32_t>(content.size()));
      stored.append(n, 4);
      stored += content;
    } else {
      stored = content;
    }
    if (stored.size() > 0xFFFFFFF0u) throw Error("a blob is too large");
    std::memcpy(p, content.data(), std::min<std::size_t>(L, content.size()));
    // Graphics always go to the .mb with their 8-byte prefix, as every
    // engine-made table has them; whether the engine also keeps small
    // pictures in the leader alone is not known, so we never do.
    if (def.type != FieldType::Graphic && stored.size() <= static_cast<std::size_t>(L)) {
      PutLe32(p + L + 4, static_cast<std::uint32_t>(stored.size()));
      continue;
    }
    PutLe32(p + L, AllocBlob(stored));
    PutLe32(p + L + 4, static_cast<std::uint32_t>(stored.size()));
    PutLe16(p + L + 8, mbMod_);
  }
}

void TableFile::FreeBlobs(const char* rec) {
  for (std::size_t f = 0; f < h_.fields.size(); ++f) {
    const FieldDef& def = h_.fields[f];
    if (!IsBlobType(def.type)) continue;
    const std::uint32_t ptr = Le32(rec + h_.offsets[f] + def.size);
    if (ptr) FreeBlob(ptr);
  }
}

int TableFile::InsertRow(int at, std::string rec, const BlobMap& blobs) {
  rec.resize(h_.recordSize, '\0');
  // Autoincrement fields left empty get the next value; the header keeps
  // the last value given.
  for (std::size_t f = 0; f < h_.fields.size(); ++f) {
    if (h_.fields[f].type != FieldType::AutoInc) continue;
    char* p = rec.data() + h_.offsets[f];
    if (AllZero(p, 4)) {
      const std::uint32_t v = NextAutoInc();
      PutInt(p, 4, v);
      h_.autoInc = v;
    } else {
      h_.autoInc = std::max<std::int64_t>(h_.autoInc, GetInt(p, 4));
    }
  }
  StoreBlobs(rec.data(), blobs);
  const int rs = h_.recordSize;
  const int cap = Capacity();
  dirtyHeader_ = true;
  if (at >= Rows()) {
    int last = chain_.empty() ? 0 : chain_.back();
    if (last == 0 || count_[last] >= cap) {
      last = NewBlock();
      chain_.push_back(last);
      if (chain_.size() > 1) dirtyBlock_[chain_[chain_.size() - 2]] = true;
    }
    const std::size_t off = static_cast<std::size_t>(last - 1) * h_.blockSize + 6 +
                            static_cast<std::size_t>(count_[last]) * rs;
    std::memcpy(data_.data() + off, rec.data(), rs);
    ++count_[last];
    dirtyBlock_[last] = true;
    rows_.push_back(static_cast<std::uint32_t>(off));
    return Rows() - 1;
  }
  if (at < 0) at = 0;
  const std::uint32_t off = rows_[at];
  const int b = static_cast<int>(off / h_.blockSize) + 1;
  const int slot = static_cast<int>((off % h_.blockSize - 6) / rs);
  std::vector<std::string> recs;
  for (int i = 0; i < count_[b]; ++i) recs.emplace_back(BlockPtr(b) + 6 + i * rs, rs);
  recs.insert(recs.begin() + slot, rec);
  auto fill = [&](int blk, int from, int to) {
    std::memset(BlockPtr(blk) + 6, 0, h_.blockSize - 6);
    for (int i = from; i < to; ++i) std::memcpy(BlockPtr(blk) + 6 + (i - from) * rs, recs[i].data(), rs);
    count_[blk] = to - from;
    dirtyBlock_[blk] = true;
  };
  if (static_cast<int>(recs.size()) <= cap) {
    fill(b, 0, static_cast<int>(recs.size()));
  } else {
    // Split the full block: its upper half moves to a new block chained
    // right after it.
    const int nb = NewBlock();
    const int half = static_cast<int>(recs.size()) / 2;
    fill(b, 0, half);
    fill(nb, half, static_cast<int>(recs.size()));
    auto it = std::find(chain_.begin(), chain_.end(), b);
    const auto i = it - chain_.begin();
    chain_.insert(it + 1, nb);
    if (i + 2 < static_cast<long>(chain_.size())) dirtyBlock_[chain_[i + 2]] = true;
  }
  BuildRows();
  return at;
}

void TableFile::UpdateRow(int row, std::string rec, const BlobMap& blobs) {
  rec.resize(h_.recordSize, '\0');
  char* dst = data_.data() + rows_[row];
  for (const auto& [f, content] : blobs) {
    const FieldDef& def = h_.fields[f];
    const std::uint32_t ptr = Le32(dst + h_.offsets[f] + def.size);
    if (ptr) FreeBlob(ptr);
  }
  StoreBlobs(rec.data(), blobs);
  std::memcpy(dst, rec.data(), h_.recordSize);
  dirtyBlock_[rows_[row] / h_.blockSize + 1] = true;
  dirtyHeader_ = true;
}

void TableFile::DeleteRow(int row) {
  if (row < 0 || row >= Rows()) return;
  if (Rows() == 1) {
    Empty();
    return;
  }
  FreeBlobs(Row(row));
  const int rs = h_.recordSize;
  const std::uint32_t off = rows_[row];
  const int b = static_cast<int>(off / h_.blockSize) + 1;
  const int slot = static_cast<int>((off % h_.blockSize - 6) / rs);
  char* base = BlockPtr(b) + 6;
  std::memmove(base + slot * rs, base + (slot + 1) * rs, static_cast<std::size_t>(count_[b] - slot - 1) * rs);
  --count_[b];
  std::memset(base + count_[b] * rs, 0, rs);
  dirtyBlock_[b] = true;
  dirtyHeader_ = true;
  if (count_[b] == 0) {
    if (b == chain_.front() && chain_.size() > 1) {
      // The first block stays: the next block's records move into it.
      const int nb = chain_[1];
      std::memcpy(base, BlockPtr(nb) + 6, static_cast<std::size_t>(count_[nb]) * rs);
      count_[b] = count_[nb];
      FreeBlock(nb);
    } else {
      FreeBlock(b);
    }
  }
  BuildRows();
}

void TableFile::Empty() {
  data_.clear();
  rows_.clear();
  chain_.clear();
  count_.assign(1, 0);
  freeNext_.assign(1, 0);
  dirtyBlock_.assign(1, false);
  firstFree_ = 0;
  mbDirty_.clear();
  bool hasBlobs = false;
  for (const auto& f : h_.fields) hasBlobs = hasBlobs || IsBlobType(f.type);
  mbDiskSize_ = 0;
  mbSize_ = 0;
  if (hasBlobs || mbExists_) EnsureMb();
  rewrite_ = true;
  dirtyHeader_ = true;
}

void TableFile::WriteHeaderFields() {
  auto* b = reinterpret_cast<std::uint8_t*>(h_.raw.data());
  const int nb = static_cast<int>(data_.size() / h_.blockSize);
  h_.numRecords = static_cast<std::uint32_t>(Rows());
  h_.fileBlocks = nb;
  h_.firstBlock = chain_.empty() ? 0 : chain_.front();
  h_.lastBlock = chain_.empty() ? 0 : chain_.back();
  h_.firstFree = firstFree_;
  PutLe32(b + 0x06, h_.numRecords);
  PutLe16(b + 0x0A, static_cast<std::uint32_t>(chain_.size()));
  PutLe16(b + 0x0C, nb);
  PutLe16(b + 0x0E, h_.firstBlock);
  PutLe16(b + 0x10, h_.lastBlock);
  PutLe16(b + 0x3A, nb);
  PutLe16(b + 0x4D, firstFree_);
  bool hasAuto = false;
  for (const auto& f : h_.fields) hasAuto = hasAuto || f.type == FieldType::AutoInc;
  if (hasAuto) PutLe32(b + 0x49, h_.autoInc);
  if (h_.extension && h_.raw.size() >= 0x78)
    PutLe32(b + 0x60, static_cast<std::uint32_t>(std::time(nullptr)));
}

std::string TableFile::CompactDb() const {
  Header h = h_;
  const int rs = h.recordSize, cap = (h.blockSize - 6) / rs;
  const int n = static_cast<int>((rows_.size() + cap - 1) / cap);
  std::string out = h.raw;
  auto* b = reinterpret_cast<std::uint8_t*>(out.data());
  PutLe32(b + 0x06, static_cast<std::uint32_t>(rows_.size()));
  PutLe16(b + 0x0A, n);
  PutLe16(b + 0x0C, n);
  PutLe16(b + 0x0E, n ? 1 : 0);
  PutLe16(b + 0x10, n);
  PutLe16(b + 0x3A, n);
  PutLe16(b + 0x4D, 0);
  for (int i = 0; i < n; ++i) {
    std::string blk(h.blockSize, '\0');
    const int first = i * cap;
    const int cnt = std::min<int>(cap, static_cast<int>(rows_.size()) - first);
    PutLe16(blk.data(), i + 1 < n ? i + 2 : 0);
    PutLe16(blk.data() + 2, i);
    PutLe16(blk.data() + 4, static_cast<std::uint16_t>((cnt - 1) * rs));
    for (int r = 0; r < cnt; ++r) std::memcpy(blk.data() + 6 + r * rs, Row(first + r), rs);
    if (h.key) EncryptDbBlock(reinterpret_cast<std::uint8_t*>(blk.data()), blk.size(), h.key, i + 1);
    out += blk;
  }
  return out;
}

std::string TableFile::WholeMb() const {
  std::string all = ReadMb(0, static_cast<std::size_t>(mbSize_));
  all.resize((all.size() + 4095) & ~std::size_t{4095}, '\0');
  if (h_.key) EncryptMb(reinterpret_cast<std::uint8_t*>(all.data()), all.size(), h_.key);
  return all;
}

void TableFile::BeginBatch() {
  Prepare();
  batch_ = true;
}

void TableFile::EndBatch() {
  batch_ = false;
  Commit();
}

void TableFile::Commit() {
  if (batch_) return;
  bool anyBlock = std::find(dirtyBlock_.begin(), dirtyBlock_.end(), true) != dirtyBlock_.end();
  if (!dirtyHeader_ && !rewrite_ && !anyBlock && mbDirty_.empty()) return;
  try {
    if (rewrite_) {
      WriteHeaderFields();
      const std::string db = CompactDb();
      std::optional<std::string> mb;
      if (mbSize_ > 0) mb = WholeMb();
      CommitReplace(dbPath_, db, mbPath_, mb, !mb && mbExists_);
      Reload();
      return;
    }
    std::vector<PendingWrite> writes;
    for (auto& [off, plain] : mbDirty_) {
      std::string data = plain;
      if (h_.key && (mbEncrypted_ || !mbExists_))
        EncryptMb(reinterpret_cast<std::uint8_t*>(data.data()), data.size(), h_.key);
      writes.push_back({1, off, std::move(data)});
    }
    const int rs = h_.recordSize;
    std::vector<int> pos(dirtyBlock_.size(), -1);
    for (std::size_t i = 0; i < chain_.size(); ++i) pos[chain_[i]] = static_cast<int>(i);
    for (std::size_t phys = 1; phys < dirtyBlock_.size(); ++phys) {
      if (!dirtyBlock_[phys]) continue;
      char* blk = BlockPtr(static_cast<int>(phys));
      const int i = pos[phys];
      if (i >= 0) {
        PutLe16(blk, i + 1 < static_cast<int>(chain_.size()) ? chain_[i + 1] : 0);
        PutLe16(blk + 2, i > 0 ? chain_[i - 1] : 0);
        PutLe16(blk + 4, static_cast<std::uint16_t>((count_[phys] - 1) * rs));
      } else {
        PutLe16(blk, freeNext_[phys]);
        PutLe16(blk + 2, 0);
        PutLe16(blk + 4, static_cast<std::uint16_t>(-rs));
      }
      std::string data(blk, h_.blockSize);
      if (h_.key)
        EncryptDbBlock(reinterpret_cast<std::uint8_t*>(data.data()), data.size(), h_.key,
                       static_cast<std::uint32_t>(phys));
      writes.push_back({0, h_.headerSize + (phys - 1) * static_cast<std::uint64_t>(h_.blockSize),
                        std::move(data)});
    }
    WriteHeaderFields();
    writes.push_back({0, 0, h_.raw.substr(0, std::min<std::size_t>(0x78, h_.raw.size()))});
    const bool hadMb = mbFd_ >= 0;
    // Counted before writing, so that a reader that looks in between
    // reads again.
    CountWrite(fd_);
    CountWrite(mbFd_);
    CommitInPlace(dbPath_, fd_, mbPath_, mbFd_, writes);
    CountWrite(mbFd_);
    if (!hadMb && mbFd_ >= 0) {
      mbExists_ = true;
      mbEncrypted_ = h_.key != 0;
    }
    mbDirty_.clear();
    mbDiskSize_ = mbSize_;
    std::fill(dirtyBlock_.begin(), dirtyBlock_.end(), false);
    dirtyHeader_ = false;
    Stamp();
  } catch (...) {
    try {
      Reload();
    } catch (...) {
    }
    throw;
  }
}

void TableFile::Create(const fs::path& folder, std::string_view gbkName,
                       const std::vector<FieldDef>& defs, std::string_view password) {
  std::string name = text::GbkToUtf8(gbkName);
  if (text::Trim(name).empty()) throw Error("a table needs a name");
  files::CheckSafeName(name);
  std::string lower = text::AsciiLower(name);
  if (lower.size() < 3 || lower.compare(lower.size() - 3, 3, ".db") != 0) name += ".db";
  std::string gbkFile = text::Utf8ToGbk(name);
  const std::uint32_t key = PasswordChecksum(password);
  const std::string header = BuildHeader(defs, gbkFile, key);
  if (!fs::is_directory(folder)) throw Error("Folder does not exist: " + folder.string());
  fs::path dbPath = files::FindEntry(folder, name);
  if (dbPath.empty()) dbPath = folder / name;
  Recover(dbPath);
  const std::string stem = dbPath.stem().string();
  fs::path mbPath = files::FindEntry(folder, stem + ".mb");
  const bool mbExisted = !mbPath.empty();
  if (mbPath.empty()) mbPath = folder / (stem + (dbPath.extension() == ".DB" ? ".MB" : ".mb"));
  bool hasBlobs = false;
  for (const auto& f : defs) hasBlobs = hasBlobs || IsBlobType(f.type);
  std::optional<std::string> mb;
  if (hasBlobs) {
    mb = FreshMbHeader();
    if (key) EncryptMb(reinterpret_cast<std::uint8_t*>(mb->data()), mb->size(), key);
  }
  CommitReplace(dbPath, header, mbPath, mb, !hasBlobs && mbExisted);
  // Indexes of a former table of this name no longer fit.
  const std::string ustem = text::AsciiUpper(stem);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = text::AsciiUpper(e.path().filename().string());
    if (n.size() >= ustem.size() + 3 && n.compare(0, ustem.size() + 1, ustem + ".") == 0) {
      const std::string ext = n.substr(ustem.size() + 1);
      if (ext == "PX" || (ext.size() == 3 && (ext[0] == 'X' || ext[0] == 'Y')))
        fs::remove(e.path(), ec);
    }
  }
}

}  // namespace paradox::detail
