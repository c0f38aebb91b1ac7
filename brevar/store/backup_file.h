// Content packages: the archive reader TBackupFile, which restores one named
// file out of a package (ii/dd/hh/mm<key>.dat), and the fixed XOR
// unscrambler for the pictures and tables it restores.
//
// Package layout (all integers int32 little-endian, strings length-first,
// GBK, without terminator):
//   header   title length L, L bytes title, total data size, unused int32
//   entries  name length N, then
//              N < 0                  nothing (skipped)
//              N = 0                  end of the package
//              name "NEXT:DISKnnn"    volume break: go on in <package>.nnn
//              name "FILE:LIST"       date, entry data; never restored
//              any other name         DOS date/time, entry data
//   entry data  a four-byte tag, "EC2\0" or "ECS\0":
//     EC2  blocks int32 B then |B| bytes: B > 0 one zlib stream inflating to
//          at most 16384 bytes, B < 0 stored bytes, B = 0 end of the data
//     ECS  int32 T (bytes of all chunks that follow, each chunk's length
//          included), then chunks: int32 C, C bytes of one LZRW1-KH chunk
//
// An entry cut by a volume break continues as the first entry of the next
// volume, under the same name; when the cut entry was being restored, that
// entry's data is appended to the target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace store {

namespace fs = std::filesystem;

// An error raised to the caller of RestoreNamedFile: "Cannot read archive",
// "Invalid archive type", "Stream read error".
class BackupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Error numbers kept by the reader and reported after a scan.
enum BackupErrorNumber : int {
  kNoError = 0,
  kErrorReadFile = 1,     // "Cannot read file"
  kErrorDiskFull = 2,     // the restored file could not be written: its disk is full
  kErrorCompression = 6,  // "Compression error"
};

// The message of an error number.
std::string ArchiveErrorMessage(int errorNumber);

// Whether a write failed for want of space: the disk or the user's quota is
// full, or the file may grow no larger.
bool IsDiskFullErrno(int error);
// Whether an error's text is that of a write that failed for want of space
// (the database layer names the system's error in its messages).
bool IsDiskFullText(std::string_view what);
// The message that says a folder's disk is full (UTF-8):
// "磁盘已满，无法写入文件夹 <folder>".
std::string DiskFullMessage(const fs::path& folder);

// Largest output of one EC2 zlib block and largest |B|.
inline constexpr std::int32_t kMaxBlockBytes = 16384;

// A file's identity and times, to tell whether it changed.
struct FileStamp {
  std::uint64_t dev = 0, ino = 0, size = 0;
  std::int64_t mtimeNs = 0, ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file at path; nullopt when there is no such file.
std::optional<FileStamp> StampOf(const fs::path& path);

// A package file mapped for reading, with the stamp it had when mapped;
// unmapped when the last holder lets go.
class MappedFile {
 public:
  // nullptr when the file cannot be opened or mapped.
  static std::shared_ptr<const MappedFile> Open(const fs::path& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view bytes() const { return {static_cast<const char*>(map_), size_}; }
  const FileStamp& stamp() const { return stamp_; }

 private:
  MappedFile() = default;
  void* map_ = nullptr;
  std::size_t size_ = 0;
  FileStamp stamp_;
};

// The bytes of one package volume, read from memory: a mapped file or a
// buffer the reader holds. Reads never go past the end.
class ArchiveStream {
 public:
  ArchiveStream() = default;
  ~ArchiveStream();
  ArchiveStream(const ArchiveStream&) = delete;
  ArchiveStream& operator=(const ArchiveStream&) = delete;

  // Maps the file for reading; false when it cannot be opened.
  bool OpenFile(const fs::path& path);
  // Reads a file mapped already.
  void OpenMapped(std::shared_ptr<const MappedFile> file);
  // Reads from a buffer that outlives the stream.
  void OpenMemory(std::string_view bytes);
  void Close();

  // The mapped file being read; null for memory.
  const std::shared_ptr<const MappedFile>& File() const { return file_; }
  // Its stamp (all zero for memory).
  FileStamp Stamp() const { return file_ ? file_->stamp() : FileStamp{}; }

  std::uint64_t Size() const { return size_; }
  std::uint64_t Position() const { return pos_; }
  // Moves to an absolute position; false (unchanged) past the end.
  bool Seek(std::uint64_t pos);
  std::uint64_t Remaining() const { return size_ - pos_; }

  // Copies n bytes; false (position unchanged) when fewer remain.
  bool Read(void* dst, std::uint64_t n);
  // Points at the next n bytes and moves past them; nullptr when fewer
  // remain.
  const unsigned char* Take(std::uint64_t n);
  bool ReadInt32(std::int32_t& v);
  // Moves the position n bytes on; false (unchanged) past the end.
  bool Skip(std::uint64_t n);

 private:
  const unsigned char* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  std::shared_ptr<const MappedFile> file_;
};

// Where ReadEntryData writes a restored entry: a file (by descriptor) or a
// string. Collects output in a buffer and writes it in large pieces.
class EntryTarget {
 public:
  explicit EntryTarget(int fd);
  explicit EntryTarget(std::string* out);
  ~EntryTarget();
  EntryTarget(const EntryTarget&) = delete;
  EntryTarget& operator=(const EntryTarget&) = delete;

  // Space for at least n bytes at the end of the buffer; Commit(k) then adds
  // the first k of them. False when flushing what is there failed.
  unsigned char* Reserve(std::size_t n);
  void Commit(std::size_t n) { used_ += n; }
  bool Write(const void* data, std::size_t n);
  bool Flush();
  bool failed() const { return failed_; }
  // The system's error of the write that failed; 0 when none did.
  int writeError() const { return writeError_; }
  std::uint64_t written() const { return written_; }

 private:
  int fd_ = -1;
  std::string* out_ = nullptr;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
  int writeError_ = 0;
  std::uint64_t written_ = 0;
};

// The archive reader (component BackupFile1 of the handbook's main window).
class TBackupFile {
 public:
  static constexpr const char* kVersion = "3.00";
  // The archive path that stands for the stream set with SetStream.
  static constexpr const char* kStreamPath = ":STREAM";

  TBackupFile();
  ~TBackupFile();

  // Called after each block of entry data so that the window can process
  // pending messages; none by default.
  std::function<void()> ProcessMessages;
  // Asks for the next volume with the given question; true for OK, false
  // for Cancel. The default writes the question to stderr and cancels.
  std::function<bool(const std::string& question)> AskForDisk;
  // Shows an error message with an OK button. The default writes it to
  // stderr.
  std::function<void(const std::string& message)> ShowErrorMessage;

  // The bytes that the archive path ":STREAM" reads.
  void SetStream(std::string bytes) { stream_ = std::move(bytes); }

  // Restores every entry whose file-name part equals the target's file
  // name (ASCII letters compared without case) to target; the last such
  // entry wins. Returns false when the archive is missing, an error number
  // was set (it is then reported) or the disk question was cancelled; true
  // otherwise, also when no entry matched (then no file is created).
  // Raises BackupError for an unreadable header, an unknown entry tag and
  // an archive that ends while an entry is skipped.
  bool RestoreNamedFile(const fs::path& archive, const fs::path& target);

  // Decodes one entry's data from in, into target when restore is set
  // (target may be null otherwise) or moving past it. Sets the error number
  // and clears the continue flag on a fault; raises BackupError for an
  // unknown tag or, when skipping, for data running past the end.
  void ReadEntryData(ArchiveStream& in, EntryTarget* target, bool restore);

  // Shows the message of an error number through ShowErrorMessage. A full
  // disk is said once per action (see BeginAction).
  void ReportArchiveError(int errorNumber);
  // A new action of the reader's user begins (a topic shown): a full disk
  // is said again.
  void BeginAction() { diskFullSaid_ = false; }
  // Whether a full disk was said since the action began.
  bool DiskFullSaid() const { return diskFullSaid_; }

  // Packages whose entry positions are kept (see PackageIndex below); at
  // most this many, the one used longest ago dropped first.
  static constexpr std::size_t kKeptIndexes = 16;
  std::size_t keptIndexes() const { return indexes_.size(); }
  // How long before a walk the package file must have been last changed for
  // its index to be kept (tests shorten it).
  std::int64_t indexSettleNs = 2'000'000'000;

  // State of the last (or running) RestoreNamedFile.
  int errorNumber() const { return errorNumber_; }
  bool continueFlag() const { return continue_; }
  int restoredCount() const { return restoredCount_; }
  std::uint64_t bytesDone() const { return bytesDone_; }
  std::uint64_t totalSize() const { return totalSize_; }
  bool busy() const { return busy_; }

 private:
  // Where the entries of one package volume lie, learnt by walking all of
  // it once, so that asking the same unchanged package again goes straight
  // to the entries of the name asked for.
  struct PackageIndex;
  // One pass of Restore over a package, in named parts: opening it (through
  // a kept index), the entry walk, volume breaks with the disk question, and
  // writing a matching entry.
  struct Walk;
  enum class Outcome { Done, IndexStale };
  Outcome Restore(const fs::path& archive, const fs::path& target, bool useIndex, bool& ok);
  void Fail(int errorNumber);
  void ReadEc2(ArchiveStream& in, EntryTarget* target, bool restore);
  void ReadEcs(ArchiveStream& in, EntryTarget* target, bool restore);
  void Pump() {
    if (ProcessMessages) ProcessMessages();
  }

  bool busy_ = false;
  int errorNumber_ = 0;
  fs::path diskFullFolder_;  // the folder of the write that found the disk full
  bool diskFullSaid_ = false;
  bool continue_ = true;
  int restoredCount_ = 0;
  std::uint64_t bytesDone_ = 0;
  std::uint64_t totalSize_ = 0;
  std::string currentTarget_;
  std::string stream_;
  struct Inflater;
  std::unique_ptr<Inflater> inflater_;
  std::vector<std::unique_ptr<PackageIndex>> indexes_;  // used last first
};

// The file-name part of a stored name: what follows the last "\", "/" or
// ":" that is not the second byte of a double-byte character.
std::string_view FileNamePart(std::string_view gbkName);
// True when two names are equal after mapping ASCII a-z to A-Z.
bool SameFileName(std::string_view a, std::string_view b);

// DOS date (high 16 bits) and time (low 16 bits) to seconds since 1970 in
// local time; -1 when they do not form a valid date.
std::int64_t DosDateTimeToUnix(std::uint32_t dosDateTime);
// Local time to DOS date and time (1980-01-01 for earlier times).
std::uint32_t UnixToDosDateTime(std::int64_t unixTime);

// The scrambling key of the shipped pictures and data tables.
inline constexpr unsigned char kScrambleKey[10] = {1, 0, 1, 1, 0, 1, 0, 0, 1, 1};

// XORs the bytes in place, byte i of every 10-byte block with key byte i;
// `offset` is the position of data[0] in the file.
void ScrambleBytes(unsigned char* data, std::size_t n, std::uint64_t offset = 0);

// Writes destination as source with every 10-byte block XORed with the key.
// Does nothing when source does not exist. Raises BackupError when the
// destination cannot be written or the source cannot be read. Applying it
// twice gives back the source bytes.
void UnscrambleFile(const fs::path& source, const fs::path& destination);

}  // namespace store
