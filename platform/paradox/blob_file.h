// The .MB file of a table: reading blobs through their pointers, and
// allocating and freeing them (a blob of more than 2048 bytes gets a block of
// its own of whole 4 KB units; smaller ones share sub-allocated 4 KB blocks
// in 16-byte chunks). Changes stay in memory, as whole plaintext 4 KB units,
// until the table commits them through the journal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paradox/journal.h"

namespace paradox::detail {

namespace fs = std::filesystem;

// The 4 KB header of an empty .mb file.
std::string FreshMbHeader();

class BlobFile {
 public:
  BlobFile() = default;
  ~BlobFile() { CloseFile(); }
  BlobFile(const BlobFile&) = delete;
  BlobFile& operator=(const BlobFile&) = delete;

  // Finds the .mb beside the table's .db (ignoring letter case) and opens
  // it when there is one; the path of a new one otherwise. key is the
  // table's (0: not encrypted). Drops what was read and changed before.
  void Open(const fs::path& dbPath, bool readOnly, std::uint32_t key);
  // Opens the file found by Open again after CloseFile; false when it
  // existed and cannot be opened now.
  bool Reopen(bool readOnly);
  void CloseFile();

  const fs::path& Path() const { return path_; }
  bool Exists() const { return exists_; }
  // The descriptor, -1 when the file is not open; the journal opens (and
  // creates) it on the first write to it.
  int& Descriptor() { return fd_; }

  // len bytes at off as they are now (changes included), decrypted; zeros
  // past the end.
  std::string Read(std::uint64_t off, std::size_t len) const;
  // The stored content (len bytes) of the blob at ptr of the field named
  // field. Throws Error naming the damage when the pointer does not lead to
  // such a blob.
  std::string ReadBlob(std::uint32_t ptr, std::uint32_t len, const std::string& field) const;

  // Stores data as a new blob and returns its pointer.
  std::uint32_t Alloc(const std::string& data);
  // Frees the blob at ptr; a damaged pointer frees nothing.
  void Free(std::uint32_t ptr);
  // The modification counter that new blobs carry.
  std::uint16_t ModCount() const { return mod_; }

  // Drops every blob (EmptyTable); keepHeader leaves an empty file with its
  // header, otherwise none.
  void Clear(bool keepHeader);
  bool HasChanges() const { return !dirty_.empty(); }
  void DropChanges() { dirty_.clear(); }
  // The size the file has with the changes.
  std::uint64_t Size() const { return size_; }
  // The whole file with the changes, encrypted as it is to be written.
  std::string Whole() const;
  // Adds the changed units, encrypted as they are to be written.
  void AddPendingWrites(std::vector<PendingWrite>& writes) const;
  // After the pending writes were committed; hadFile tells whether the file
  // was open before (otherwise the commit created it).
  void Written(bool hadFile);

 private:
  void EnsureHeader();
  void Patch(std::uint64_t off, std::string_view bytes);
  // A blob of at most 2048 bytes: into a sub-allocated block.
  std::uint32_t AllocInSubBlock(const std::string& data);
  // A larger one: into a block of its own.
  std::uint32_t AllocBlock(const std::string& data);
  // The offset of the file's last sub-allocated block, -1 when it has none.
  std::int64_t LastSubBlock() const;

  fs::path path_;  // may not exist
  int fd_ = -1;
  std::uint32_t key_ = 0;
  bool exists_ = false;
  bool encrypted_ = false;
  std::uint64_t diskSize_ = 0;
  std::uint64_t size_ = 0;
  std::map<std::uint64_t, std::string> dirty_;  // plaintext, whole 4 KB units
  std::int64_t subBlock_ = -2;                  // -2 unknown, -1 none
  std::uint16_t mod_ = 1;
};

}  // namespace paradox::detail
