#include "brevar/store/backup_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

#include "platform/files/files.h"
#include "brevar/store/lzrw1kh.h"
#include "platform/text/text.h"

namespace store {

namespace {

constexpr char kStreamReadError[] = "Stream read error";
constexpr char kCannotReadArchive[] = "Cannot read archive";
constexpr char kInvalidArchiveType[] = "Invalid archive type";
constexpr char kVolumePrefix[] = "NEXT:DISK";
constexpr char kFileList[] = "FILE:LIST";
constexpr std::size_t kTargetBuffer = 256 * 1024;

}  // namespace

std::string ArchiveErrorMessage(int errorNumber) {
  switch (errorNumber) {
    case kErrorReadFile:
      return "Cannot read file";
    case kErrorCompression:
      return "Compression error";
    case kErrorDiskFull:
      return "Disk full";
    default:
      return "Archive error " + std::to_string(errorNumber);
  }
}

bool IsDiskFullErrno(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

bool IsDiskFullText(std::string_view what) {
  for (int error : {ENOSPC, EDQUOT, EFBIG})
    if (what.find(std::strerror(error)) != std::string_view::npos) return true;
  return false;
}

std::string DiskFullMessage(const fs::path& folder) {
  return "磁盘已满，无法写入文件夹 " + folder.string();
}

// ---------------------------------------------------------------------------
// ArchiveStream

namespace {

FileStamp StampFrom(const struct stat& st) {
  FileStamp s;
  s.dev = static_cast<std::uint64_t>(st.st_dev);
  s.ino = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

}  // namespace

std::optional<FileStamp> StampOf(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return StampFrom(st);
}

std::shared_ptr<const MappedFile> MappedFile::Open(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::shared_ptr<MappedFile> f(new MappedFile);
  f->stamp_ = StampFrom(st);
  if (st.st_size > 0) {
    void* m = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (m == MAP_FAILED) {
      ::close(fd);
      return nullptr;
    }
    f->map_ = m;
    f->size_ = static_cast<std::size_t>(st.st_size);
  }
  ::close(fd);
  return f;
}

MappedFile::~MappedFile() {
  if (map_) munmap(map_, size_);
}

ArchiveStream::~ArchiveStream() { Close(); }

void ArchiveStream::Close() {
  file_.reset();
  data_ = nullptr;
  size_ = pos_ = 0;
}

bool ArchiveStream::OpenFile(const fs::path& path) {
  Close();
  std::shared_ptr<const MappedFile> f = MappedFile::Open(path);
  if (!f) return false;
  OpenMapped(std::move(f));
  return true;
}

void ArchiveStream::OpenMapped(std::shared_ptr<const MappedFile> file) {
  Close();
  file_ = std::move(file);
  OpenMemory(file_->bytes());
}

void ArchiveStream::OpenMemory(std::string_view bytes) {
  static const unsigned char kEmpty = 0;
  data_ = bytes.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(bytes.data());
  size_ = bytes.size();
  pos_ = 0;
}

bool ArchiveStream::Read(void* dst, std::uint64_t n) {
  const unsigned char* p = Take(n);
  if (!p) return false;
  if (n) std::memcpy(dst, p, n);
  return true;
}

const unsigned char* ArchiveStream::Take(std::uint64_t n) {
  if (n > size_ - pos_) return nullptr;
  const unsigned char* p = data_ + pos_;
  pos_ += n;
  return p;
}

bool ArchiveStream::ReadInt32(std::int32_t& v) {
  const unsigned char* p = Take(4);
  if (!p) return false;
  v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                (static_cast<std::uint32_t>(p[1]) << 8) |
                                (static_cast<std::uint32_t>(p[2]) << 16) |
                                (static_cast<std::uint32_t>(p[3]) << 24));
  return true;
}

bool ArchiveStream::Skip(std::uint64_t n) { return Take(n) != nullptr; }

bool ArchiveStream::Seek(std::uint64_t pos) {
  if (pos > size_) return false;
  pos_ = pos;
  return true;
}

// ---------------------------------------------------------------------------
// EntryTarget

EntryTarget::EntryTarget(int fd) : fd_(fd), buffer_(new unsigned char[kTargetBuffer]) {}
EntryTarget::EntryTarget(std::string* out) : out_(out), buffer_(new unsigned char[kTargetBuffer]) {}
EntryTarget::~EntryTarget() = default;

bool EntryTarget::Flush() {
  if (failed_) return false;
  if (used_ == 0) return true;
  if (out_) {
    out_->append(reinterpret_cast<const char*>(buffer_.get()), used_);
  } else {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t w = ::write(fd_, buffer_.get() + done, used_ - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failed_ = true;
        writeError_ = w < 0 ? errno : ENOSPC;
        return false;
      }
      done += static_cast<std::size_t>(w);
    }
  }
  written_ += used_;
  used_ = 0;
  return true;
}

unsigned char* EntryTarget::Reserve(std::size_t n) {
  if (n > kTargetBuffer) return nullptr;
  if (kTargetBuffer - used_ < n && !Flush()) return nullptr;
  if (failed_) return nullptr;
  return buffer_.get() + used_;
}

bool EntryTarget::Write(const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const std::size_t piece = std::min(n, kTargetBuffer);
    unsigned char* dst = Reserve(piece);
    if (!dst) return false;
    std::memcpy(dst, p, piece);
    Commit(piece);
    p += piece;
    n -= piece;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Names and dates

std::string_view FileNamePart(std::string_view name) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t len = text::CharLengthAt(name, i);
    if (len == 1 && (name[i] == '\\' || name[i] == '/' || name[i] == ':')) start = i + 1;
    i += len;
  }
  return name.substr(start);
}

bool SameFileName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

std::int64_t DosDateTimeToUnix(std::uint32_t v) {
  const unsigned date = v >> 16;
  const unsigned time = v & 0xFFFF;
  std::tm tm{};
  tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
  tm.tm_isdst = -1;
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 59)
    return -1;
  const std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? -1 : static_cast<std::int64_t>(t);
}

std::uint32_t UnixToDosDateTime(std::int64_t unixTime) {
  std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm tm{};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return (0u << 25) | (1u << 21) | (1u << 16);
  if (tm.tm_year > 80 + 127) tm.tm_year = 80 + 127;
  const std::uint32_t date = (static_cast<std::uint32_t>(tm.tm_year - 80) << 9) |
                             (static_cast<std::uint32_t>(tm.tm_mon + 1) << 5) |
                             static_cast<std::uint32_t>(tm.tm_mday);
  const std::uint32_t time = (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
                             (static_cast<std::uint32_t>(tm.tm_min) << 5) |
                             static_cast<std::uint32_t>(tm.tm_sec / 2);
  return (date << 16) | time;
}

// ---------------------------------------------------------------------------
// TBackupFile

struct TBackupFile::Inflater {
  z_stream z{};
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
  // A fresh inflater for the next block; false when zlib cannot start one.
  bool Start() {
    if (ready) return inflateReset(&z) == Z_OK;
    z = z_stream{};
    ready = inflateInit(&z) == Z_OK;
    return ready;
  }
};

TBackupFile::TBackupFile() : inflater_(new Inflater) {
  AskForDisk = [](const std::string& question) {
    std::cerr << question << " (cancelled)\n";
    return false;
  };
  ShowErrorMessage = [](const std::string& message) { std::cerr << "Error: " << message << "\n"; };
}

TBackupFile::~TBackupFile() = default;

void TBackupFile::Fail(int errorNumber) {
  if (errorNumber_ == kNoError) errorNumber_ = errorNumber;
  continue_ = false;
}

void TBackupFile::ReportArchiveError(int errorNumber) {
  if (errorNumber == kErrorDiskFull) {
    // Not a fault of the package: say what happened, once per action.
    if (diskFullSaid_) return;
    diskFullSaid_ = true;
    if (ShowErrorMessage) ShowErrorMessage(DiskFullMessage(diskFullFolder_));
    return;
  }
  const std::string message = ArchiveErrorMessage(errorNumber);
  if (ShowErrorMessage) ShowErrorMessage(message);
}

void TBackupFile::ReadEntryData(ArchiveStream& in, EntryTarget* target, bool restore) {
  if (restore && !target) restore = false;
  unsigned char tag[4];
  if (!in.Read(tag, 4)) {
    if (!restore) throw BackupError(kStreamReadError);
    Fail(kErrorReadFile);
    return;
  }
  if (std::memcmp(tag, "EC2", 4) == 0) {
    ReadEc2(in, target, restore);
  } else if (std::memcmp(tag, "ECS", 4) == 0) {
    ReadEcs(in, target, restore);
  } else {
    throw BackupError(kInvalidArchiveType);
  }
}

void TBackupFile::ReadEc2(ArchiveStream& in, EntryTarget* target, bool restore) {
  while (continue_) {
    std::int32_t b;
    if (!in.ReadInt32(b)) {
      if (!restore) throw BackupError(kStreamReadError);
      Fail(kErrorReadFile);
      return;
    }
    if (b == 0) return;
    // |B| is at most 16384; a larger or negative-overflowing length is a
    // damaged entry, not a reason to read or skip far.
    if (b > kMaxBlockBytes || b < -kMaxBlockBytes) {
      Fail(kErrorCompression);
      return;
    }
    const std::uint32_t len = static_cast<std::uint32_t>(b < 0 ? -b : b);
    const unsigned char* p = in.Take(len);
    if (!p) {
      if (!restore) throw BackupError(kStreamReadError);
      Fail(kErrorReadFile);
      return;
    }
    if (restore) {
      if (b > 0) {
        unsigned char* out = target->Reserve(kMaxBlockBytes);
        if (!out) {
          Fail(kErrorReadFile);
          return;
        }
        if (!inflater_->Start()) {
          Fail(kErrorCompression);
          return;
        }
        z_stream& z = inflater_->z;
        z.next_in = const_cast<unsigned char*>(p);
        z.avail_in = len;
        z.next_out = out;
        z.avail_out = kMaxBlockBytes;
        const int ret = inflate(&z, Z_NO_FLUSH);
        // Anything but a complete stream is a fault: an error, a stream cut
        // short, or one that would inflate to more than 16384 bytes.
        if (ret != Z_STREAM_END) {
          Fail(kErrorCompression);
          return;
        }
        const std::size_t produced = kMaxBlockBytes - z.avail_out;
        target->Commit(produced);
        bytesDone_ += produced;
      } else {
        if (!target->Write(p, len)) {
          Fail(kErrorReadFile);
          return;
        }
        bytesDone_ += len;
      }
    }
    Pump();
  }
}

void TBackupFile::ReadEcs(ArchiveStream& in, EntryTarget* target, bool restore) {
  std::int32_t t;
  if (!in.ReadInt32(t)) {
    if (!restore) throw BackupError(kStreamReadError);
    Fail(kErrorReadFile);
    return;
  }
  if (t < 0) {
    Fail(kErrorCompression);
    return;
  }
  std::uint64_t remaining = static_cast<std::uint32_t>(t);
  if (!restore) {
    // T covers all chunks: skip them in one step.
    if (!in.Skip(remaining)) throw BackupError(kStreamReadError);
    Pump();
    return;
  }
  if (remaining > in.Remaining()) {
    Fail(kErrorReadFile);
    return;
  }
  while (remaining > 0 && continue_) {
    std::int32_t c;
    if (remaining < 4 || !in.ReadInt32(c)) {
      Fail(kErrorCompression);
      return;
    }
    // A chunk must be non-empty, fit in 32783 bytes and lie within T.
    if (c <= 0 || static_cast<std::uint32_t>(c) > kMaxChunkBytes ||
        static_cast<std::uint64_t>(c) + 4 > remaining) {
      Fail(kErrorCompression);
      return;
    }
    const unsigned char* p = in.Take(static_cast<std::uint32_t>(c));
    unsigned char* out = target->Reserve(kMaxChunkBytes);
    if (!p || !out) {
      Fail(kErrorReadFile);
      return;
    }
    const long n = DecodeLzrw1khChunk(p, static_cast<std::size_t>(c), out, kMaxChunkBytes);
    if (n < 0) {
      Fail(kErrorCompression);
      return;
    }
    target->Commit(static_cast<std::size_t>(n));
    bytesDone_ += static_cast<std::uint64_t>(n);
    remaining -= static_cast<std::uint64_t>(c) + 4;
    Pump();
  }
}

namespace {

void ReadHeader(ArchiveStream& in, std::uint64_t& totalSize) {
  std::int32_t titleLength, total, unused;
  if (!in.ReadInt32(titleLength) || titleLength < 0 || !in.Skip(static_cast<std::uint32_t>(titleLength)) ||
      !in.ReadInt32(total) || !in.ReadInt32(unused))
    throw BackupError(kCannotReadArchive);
  totalSize = static_cast<std::uint32_t>(total);
}

// The volume file: the archive's name with its extension replaced by "." and
// the three digits; found ignoring letter case.
fs::path VolumePath(const fs::path& archive, const std::string& digits) {
  fs::path wanted = archive;
  wanted.replace_extension("." + digits);
  fs::path dir = wanted.parent_path();
  if (dir.empty()) dir = ".";
  const fs::path found = files::FindEntry(dir, wanted.filename().string());
  return found.empty() ? wanted : found;
}

struct BusyGuard {
  bool& flag;
  explicit BusyGuard(bool& f) : flag(f) { flag = true; }
  ~BusyGuard() { flag = false; }
};

// The open target of a matching entry; removes a half-written file unless
// told it is complete.
struct OpenTarget {
  int fd = -1;
  fs::path path;
  bool keep = false;
  ~OpenTarget() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.empty()) {
      std::error_code ec;
      fs::remove(path, ec);
    }
  }
};

}  // namespace

// The index of a package volume: every entry that can match a name, with
// the hash of its file-name part. It is kept only for a package walked to its
// end marker without a fault, without a volume break, and whose file was
// last changed well before the walk: a later change then always shows in the
// file's times (file times follow a coarse clock, so a change made within
// the same tick as the walk could otherwise go unseen).
struct TBackupFile::PackageIndex {
  fs::path path;
  std::shared_ptr<const MappedFile> file;  // kept mapped for the next restores
  std::vector<std::uint64_t> offsets;      // of each entry's name length
  std::vector<std::uint32_t> hashes;       // NameHash of each entry's file-name part
  const FileStamp& stamp() const { return file->stamp(); }
};

namespace {

// FNV-1a over the name with ASCII a-z taken as A-Z, so that names equal by
// SameFileName hash alike.
std::uint32_t NameHash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') c -= 32;
    h = (h ^ c) * 16777619u;
  }
  return h;
}

bool Settled(const FileStamp& stamp, std::int64_t settleNs) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return stamp.mtimeNs <= nowNs - settleNs && stamp.ctimeNs <= nowNs - settleNs;
}

}  // namespace

bool TBackupFile::RestoreNamedFile(const fs::path& archive, const fs::path& target) {
  // The message hook may run the event loop; a second restore started from
  // it would share this reader's state.
  if (busy_) throw BackupError("The archive reader is busy");
  bool ok = false;
  if (Restore(archive, target, true, ok) == Outcome::IndexStale) {
    // The package is not what its index says: forget it and walk it all.
    indexes_.clear();
    Restore(archive, target, false, ok);
  }
  return ok;
}

// One pass of Restore over a package: where it reads, the entries it visits,
// and what carries from one entry to the next (a volume break cuts an entry
// in two).
struct TBackupFile::Walk {
  // What visiting one entry leads to: the next entry, the end of the walk,
  // or a kept index that does not fit the package.
  enum class Step { Next, Stop, IndexStale };

  TBackupFile& reader;
  const fs::path& archive;
  const fs::path& target;
  const bool fromStream;
  std::string targetName;  // GBK, the target's file name
  ArchiveStream in;
  // With a kept index of this unchanged package, only the entries whose
  // name hashes like the target's are visited, in package order, through
  // the mapping kept with the index; otherwise every entry is walked, and a
  // settled package's walk is learnt as its index.
  const PackageIndex* index = nullptr;
  std::vector<std::uint64_t> visits;
  std::size_t nextVisit = 0;
  std::unique_ptr<PackageIndex> learning;
  bool reachedEnd = false;

  int volume = 1;               // the package file itself is disk 1
  bool lastMatched = false;     // the entry read last was restored
  bool continuation = false;    // the next entry continues a cut, restored entry
  bool cutTargetOpen = false;   // a cut entry was restored in part only

  Walk(TBackupFile& r, const fs::path& a, const fs::path& t)
      : reader(r), archive(a), target(t), fromStream(a == fs::path(kStreamPath)) {}

  // Opens the package (the stream, or the file through a kept index of it
  // when there is one). False when there is no such package file; raises
  // BackupError when it cannot be read.
  bool OpenPackage(bool useIndex) {
    if (fromStream) {
      in.OpenMemory(reader.stream_);
      return true;
    }
    const std::optional<FileStamp> stamp = StampOf(archive);
    if (!stamp) {
      std::error_code ec;
      if (!fs::exists(archive, ec)) return false;
    }
    auto& indexes = reader.indexes_;
    for (std::size_t i = 0; useIndex && stamp && i < indexes.size(); ++i) {
      if (!(indexes[i]->stamp() == *stamp)) continue;
      std::rotate(indexes.begin(), indexes.begin() + static_cast<std::ptrdiff_t>(i),
                  indexes.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      index = indexes.front().get();
      in.OpenMapped(index->file);
      break;
    }
    if (!index && !in.OpenFile(archive)) throw BackupError(kCannotReadArchive);
    return true;
  }

  // The entries to visit through the kept index, or else the index to learn.
  void PlanVisits() {
    if (index) {
      const std::uint32_t want = NameHash(targetName);
      for (std::size_t i = 0; i < index->hashes.size(); ++i)
        if (index->hashes[i] == want) visits.push_back(index->offsets[i]);
    } else if (!fromStream && Settled(in.Stamp(), reader.indexSettleNs)) {
      learning = std::make_unique<PackageIndex>();
      learning->path = archive;
      learning->file = in.File();
    }
  }

  // A stream read error: a stale index when one is used, otherwise a
  // damaged package.
  Step ReadFailed() {
    if (index) return Step::IndexStale;
    throw BackupError(kStreamReadError);
  }

  // Reads the next entry's name and date, and restores the entry when its
  // name matches the target's, or moves past it.
  Step VisitEntry() {
    if (index) {
      if (nextVisit == visits.size()) {
        reachedEnd = true;
        return Step::Stop;
      }
      if (!in.Seek(visits[nextVisit++])) return Step::IndexStale;
    }
    const std::uint64_t entryStart = in.Position();
    std::int32_t n;
    if (!in.ReadInt32(n)) return ReadFailed();
    if (n <= 0 && index) return Step::IndexStale;
    if (n == 0) {
      reachedEnd = true;
      return Step::Stop;
    }
    if (n < 0) return Step::Next;
    const unsigned char* nameBytes = in.Take(static_cast<std::uint32_t>(n));
    if (!nameBytes) return ReadFailed();
    const std::string_view name(reinterpret_cast<const char*>(nameBytes), static_cast<std::size_t>(n));
    if (name.substr(0, sizeof kVolumePrefix - 1) == kVolumePrefix) return NextVolume(name);

    std::int32_t date;
    if (!in.ReadInt32(date)) return ReadFailed();
    // A stored name ending in a folder separator has no file-name part and
    // matches nothing (nor does an empty target name).
    const std::string_view part = FileNamePart(name);
    const bool canMatch = name != kFileList && !part.empty();
    if (learning && canMatch) {
      learning->offsets.push_back(entryStart);
      learning->hashes.push_back(NameHash(part));
    }
    bool matches = canMatch && SameFileName(part, targetName);
    const bool append = matches && continuation;
    continuation = false;
    if (matches) matches = MakeTargetFolder();
    lastMatched = matches;
    if (!matches) {
      if (index) return Step::Next;  // another name with the same hash
      if (cutTargetOpen) {
        // The continuation of a restored entry is missing.
        RemoveCutTarget();
        cutTargetOpen = false;
      }
      reader.ReadEntryData(in, nullptr, false);
      return Step::Next;
    }
    return WriteEntry(append, date);
  }

  // The folder of the target, made when missing; false when it cannot be.
  bool MakeTargetFolder() const {
    std::error_code ec;
    const fs::path folder = target.parent_path();
    if (folder.empty()) return true;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
  }

  void RemoveCutTarget() const {
    if (cutTargetOpen) {
      std::error_code ec;
      fs::remove(target, ec);
    }
  }

  // A volume break: goes on in the next volume, asking for its disk while
  // it is missing. The number must be three digits and larger than the
  // current volume's, so that volumes cannot loop.
  Step NextVolume(std::string_view name) {
    if (index) return Step::IndexStale;
    learning.reset();  // only single-volume packages are indexed
    const std::string digits(name.substr(9, 3));
    bool valid = digits.size() == 3;
    for (char ch : digits) valid = valid && ch >= '0' && ch <= '9';
    const int next = valid ? std::stoi(digits) : 0;
    cutTargetOpen = lastMatched;
    if (!valid || next <= volume || fromStream) {
      RemoveCutTarget();
      reader.Fail(kErrorReadFile);
      return Step::Stop;
    }
    in.Close();
    fs::path nextPath = VolumePath(archive, digits);
    if (!AskForVolume(next, digits, nextPath)) {
      RemoveCutTarget();
      return Step::Stop;
    }
    if (!in.OpenFile(nextPath)) {
      RemoveCutTarget();
      reader.Fail(kErrorReadFile);
      return Step::Stop;
    }
    std::uint64_t ignored;
    ReadHeader(in, ignored);
    volume = next;
    continuation = lastMatched;
    lastMatched = false;
    return Step::Next;
  }

  // Asks for the disk of volume `next` until its file is there; false (and
  // the reader stopped) when the question is cancelled.
  bool AskForVolume(int next, const std::string& digits, fs::path& path) {
    std::error_code ec;
    while (!fs::exists(path, ec)) {
      const std::string question = "Please insert disk " + std::to_string(next) + " and click OK to continue.";
      if (!reader.AskForDisk || !reader.AskForDisk(question)) {
        reader.continue_ = false;
        return false;
      }
      path = VolumePath(archive, digits);
    }
    return true;
  }

  // Restores the entry's data to the target (appended to it when the entry
  // continues a cut one) and gives it the entry's date; a target written in
  // part is removed.
  Step WriteEntry(bool append, std::int32_t date) {
    OpenTarget out;
    out.path = target;
    out.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    const auto writeFailed = [&](int error) {
      if (!IsDiskFullErrno(error)) return reader.Fail(kErrorReadFile);
      reader.diskFullFolder_ = target.parent_path();
      reader.Fail(kErrorDiskFull);
    };
    if (out.fd < 0) {
      if (!append) out.path.clear();  // nothing of ours to remove
      writeFailed(errno);
      return Step::Stop;
    }
    cutTargetOpen = false;
    EntryTarget sink(out.fd);
    reader.ReadEntryData(in, &sink, true);
    if (!sink.Flush() || sink.writeError() != 0) {
      // A failed write shows as a fault of the entry; its cause is the disk.
      reader.errorNumber_ = kNoError;
      writeFailed(sink.writeError());
    }
    if (reader.errorNumber_ != kNoError) return Step::Stop;
    if (!append) ++reader.restoredCount_;
    const std::int64_t when = DosDateTimeToUnix(static_cast<std::uint32_t>(date));
    if (when >= 0) {
      struct timespec times[2];
      times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
      times[0].tv_nsec = times[1].tv_nsec = 0;
      futimens(out.fd, times);
    }
    if (::close(out.fd) != 0) {
      out.fd = -1;
      writeFailed(errno);
      return Step::Stop;
    }
    out.fd = -1;
    out.keep = true;
    return Step::Next;
  }

  // Keeps the learnt index first, in place of an older index of the same
  // package; the one used longest ago goes when there are too many.
  void KeepLearntIndex() {
    auto& indexes = reader.indexes_;
    std::erase_if(indexes, [&](const auto& x) {
      return x->path == learning->path ||
             (x->stamp().dev == learning->stamp().dev && x->stamp().ino == learning->stamp().ino);
    });
    indexes.insert(indexes.begin(), std::move(learning));
    if (indexes.size() > kKeptIndexes) indexes.pop_back();
  }
};

TBackupFile::Outcome TBackupFile::Restore(const fs::path& archive, const fs::path& target, bool useIndex,
                                          bool& ok) {
  ok = false;
  Walk walk(*this, archive, target);
  if (!walk.OpenPackage(useIndex)) return Outcome::Done;
  BusyGuard busy(busy_);
  errorNumber_ = kNoError;
  restoredCount_ = 0;
  continue_ = true;
  bytesDone_ = 0;
  totalSize_ = 0;
  walk.targetName = files::PathToGbk(target.filename());
  currentTarget_ = walk.targetName;

  ReadHeader(walk.in, totalSize_);
  walk.PlanVisits();
  while (continue_) {
    const Walk::Step step = walk.VisitEntry();
    if (step == Walk::Step::IndexStale) return Outcome::IndexStale;
    if (step == Walk::Step::Stop) break;
  }
  walk.in.Close();
  ok = errorNumber_ == kNoError && continue_;
  if (walk.learning && walk.reachedEnd && ok) walk.KeepLearntIndex();
  if (errorNumber_ != kNoError) ReportArchiveError(errorNumber_);
  return Outcome::Done;
}

// ---------------------------------------------------------------------------
// Unscrambling

void ScrambleBytes(unsigned char* data, std::size_t n, std::uint64_t offset) {
  std::size_t k = static_cast<std::size_t>(offset % 10);
  for (std::size_t i = 0; i < n; ++i) {
    data[i] ^= kScrambleKey[k];
    if (++k == 10) k = 0;
  }
}

void UnscrambleFile(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  if (!fs::exists(source, ec)) return;
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw BackupError("Cannot open file " + source.string());
  std::vector<unsigned char> whole;
  // Source and destination may be one file: read it all before the
  // destination is truncated.
  const bool sameFile = fs::exists(destination, ec) && fs::equivalent(source, destination, ec);
  auto readAll = [&](std::vector<unsigned char>& buf) {
    unsigned char chunk[65536];
    for (;;) {
      const ssize_t r = ::read(in, chunk, sizeof chunk);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return false;
      if (r == 0) return true;
      buf.insert(buf.end(), chunk, chunk + r);
    }
  };
  if (sameFile && !readAll(whole)) {
    ::close(in);
    throw BackupError("Cannot read file " + source.string());
  }
  const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    throw BackupError("Cannot create file " + destination.string());
  }
  bool ok = true;
  auto writeAll = [&](const unsigned char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(out, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  };
  if (sameFile) {
    ScrambleBytes(whole.data(), whole.size());
    ok = writeAll(whole.data(), whole.size());
  } else {
    // 65530 is a multiple of the 10-byte block.
    std::vector<unsigned char> buf(65530);
    std::uint64_t pos = 0;
    for (;;) {
      const ssize_t r = ::read(in, buf.data(), buf.size());
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        ok = false;
        break;
      }
      if (r == 0) break;
      ScrambleBytes(buf.data(), static_cast<std::size_t>(r), pos);
      pos += static_cast<std::uint64_t>(r);
      if (!writeAll(buf.data(), static_cast<std::size_t>(r))) {
        ok = false;
        break;
      }
    }
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) throw BackupError("Cannot write file " + destination.string());
}

}  // namespace store
