// The table as files: the parsed header (header.h), the records of the .DB
// (read whole and kept decrypted in memory, in chain order), the blobs of
// the .MB (blob_file.h, read on demand), and the writer that changes them
// through crash-safe commits (journal.h). Table and Query are cursors over
// this.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paradox/blob_file.h"
#include "platform/paradox/header.h"
#include "platform/paradox/paradox.h"

namespace paradox::detail {

namespace fs = std::filesystem;

// New content of blob fields for a record being posted: field -> content
// (empty = null). Graphic content is the picture without prefix.
using BlobMap = std::map<int, std::string>;

class TableFile {
 public:
  TableFile() = default;
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Resolves folder + name, finishes an interrupted write, opens and reads.
  // The table keeps engine (which must outlive it) until it is opened
  // again: its password check and the sync switch of its writes.
  void Open(const Engine& engine, const fs::path& folder, std::string_view gbkName, bool exclusive);
  void OpenPath(const Engine& engine, const fs::path& dbPath, bool exclusive);
  void Close();
  // Closes the files (dropping their lock) but keeps what was read: the
  // next OpenPath of the same table reads the files again only when they
  // changed meanwhile. A table with changes not yet written is closed.
  void Release();
  bool IsOpen() const { return fd_ >= 0; }
  static void Create(const Engine& engine, const fs::path& folder, std::string_view gbkName,
                     const std::vector<FieldDef>& defs, std::string_view password);
  static fs::path FindFile(const fs::path& folder, std::string_view gbkName);

  const Header& H() const { return h_; }
  const fs::path& DbPath() const { return dbPath_; }
  const std::vector<FieldDef>& Defs() const { return h_.fields; }
  int Rows() const { return static_cast<int>(rows_.size()); }
  const char* Row(int i) const { return data_.data() + rows_[i]; }

  bool IsNull(const char* rec, int f) const;
  Value Get(const char* rec, int f) const;
  std::string GetString(const char* rec, int f) const;
  // An alpha field's text in place: the bytes before its first NUL.
  std::string_view AlphaText(const char* rec, int f) const;
  std::string GetBlob(const char* rec, int f) const;

  // --- writing ---
  // Throws when the table may not be written (keyed, indexed, read-only).
  void CheckWritable() const;
  // Before a change: rereads the files when another writer changed them.
  void Prepare();
  // Adds a record before row `at` (Rows() appends); returns its row.
  int InsertRow(int at, std::string rec, const BlobMap& blobs);
  void UpdateRow(int row, std::string rec, const BlobMap& blobs);
  void DeleteRow(int row);
  void Empty();
  // Writes pending changes (nothing while a batch is open).
  void Commit();
  void BeginBatch();
  void EndBatch();  // commits
  bool InBatch() const { return batch_; }
  // Drops pending changes and reads the files again.
  void Reload();
  // The value an autoincrement field left empty gets next.
  std::uint32_t NextAutoInc() const;

 private:
  void Load();
  void CheckPassword() const;
  void FindIndexes();
  void BuildRows();
  void Lock(bool exclusive);
  int Capacity() const { return (h_.blockSize - 6) / h_.recordSize; }
  char* BlockPtr(int phys) { return data_.data() + static_cast<std::size_t>(phys - 1) * h_.blockSize; }
  int NewBlock();
  void FreeBlock(int phys);
  void UnlinkFromChain(int phys);
  void StoreBlobs(char* rec, const BlobMap& blobs);
  void FreeBlobs(const char* rec);
  BlockCounts Counts() const;
  std::string CompactDb() const;
  // The two ways of Commit (see journal.h).
  void WriteWholeFiles();
  void WriteChangesInPlace();
  // The changed blocks of the .db, with their links, encrypted as they are
  // to be written.
  std::vector<PendingWrite> ChangedBlocks();
  void Stamp();
  bool Stale() const;

  const Engine* engine_ = &Engine::Default();
  fs::path dbPath_;
  int fd_ = -1;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool hasIndexes_ = false;
  Header h_;
  std::string data_;                 // decrypted blocks, physical order
  std::vector<std::uint32_t> rows_;  // offsets of records in data_, table order
  std::vector<int> chain_;           // physical block numbers in chain order
  std::vector<int> count_;           // records per physical block (index = phys)
  std::vector<int> freeNext_;        // free list link per physical block
  int firstFree_ = 0;
  bool kept_ = false;  // released with its content kept
  BlobFile mb_;

  // pending changes
  bool batch_ = false;
  bool dirtyHeader_ = false;
  bool rewrite_ = false;  // the next commit replaces both files
  std::vector<bool> dirtyBlock_;
  // What tells that a file changed since it was read: its inode, size and
  // modification time, and the count of writes this process made to it (the
  // file system's clock is coarser than two writes in a row).
  struct FileStamp {
    ino_t ino = 0;
    off_t size = -1;
    std::int64_t mtime = 0;
    std::uint64_t writes = 0;
    bool operator==(const FileStamp&) const = default;
  };
  FileStamp dbStamp_, mbStamp_;
  FileStamp StampOf(const fs::path& p) const;
};

}  // namespace paradox::detail
