/*
 * Keeps a table's blob file as the bytes on disk plus an in-memory overlay of changed 4096-byte
 * units, so every read merges disk bytes (decrypted when the file is encrypted) with pending
 * changes. Open finds the file and tells from its header whether it is encrypted. ReadBlob follows
 * a pointer whose bits above the low byte give a block offset and whose low byte is 0xFF for a
 * block of its own or an entry index into a sub-allocated block. Alloc, Free and Clear change only
 * memory. AddPendingWrites hands the changed units out, and Written must follow a commit so that
 * diskSize_ catches up.
 */
#include "platform/paradox/blob_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/files/files.h"
#include "platform/paradox/file_io.h"
#include "platform/paradox/format.h"

namespace paradox::detail {

namespace {

// Valid means byte 0 is zero, the 16-bit little-endian value at 0x0B is 0x1000 and byte 0x10 is
// 0x10, the same values FreshMbHeader writes; Open uses this test to tell a plain header from an
// encrypted one.
bool ValidMbHeader(const std::uint8_t* b) {
  return b[0] == 0 && Le16(b + 0x0B) == 0x1000 && b[0x10] == 0x10;
}

// Puts data into a free entry of the sub-allocated block blk, after the
// chunks in use; returns the entry, or -1 when the block has no room.
int PlaceInSubBlock(std::string& blk, const std::string& data, std::uint16_t mod) {
  const std::size_t len = data.size();
  // Data takes whole 16-byte chunks, rounded up: 33 bytes take 3 chunks.
  const unsigned chunks = static_cast<unsigned>((len + 15) / 16);
  auto* b = reinterpret_cast<std::uint8_t*>(blk.data());
  // Chunk 21 is the first a blob may use, because the 64 five-byte entries run from byte 12 to
  // byte 332, inside the first 21 chunks (336 bytes).
  unsigned next = 21;
  int freeEntry = -1;
  // Scanning from entry 63 down leaves freeEntry at the lowest unused index, while next ends up
  // just after the highest-ending used run, so placement always goes after every used run.
  for (int i = 63; i >= 0; --i) {
    const std::uint8_t* e = b + 12 + 5 * i;
    // A zero start chunk marks a free entry; a used entry starts at chunk 21 or later, so zero is
    // never a real start.
    if (e[0] == 0) {
      if (freeEntry < 0) freeEntry = i;
    } else {
      next = std::max(next, static_cast<unsigned>(e[0]) + e[1]);
    }
  }
  // A block has 256 chunks; with next at 250, a blob of 7 chunks would end at 257 and does not
  // fit.
  if (freeEntry < 0 || next + chunks > 256) return -1;
  std::uint8_t* e = b + 12 + 5 * freeEntry;
  e[0] = static_cast<std::uint8_t>(next);
  e[1] = static_cast<std::uint8_t>(chunks);
  PutLe16(e + 2, mod);
  // The last byte holds how many bytes of the final chunk are used: 33 bytes in 3 chunks leave 33
  // - 32 = 1.
  e[4] = static_cast<std::uint8_t>(len - (chunks - 1) * 16);
  std::memcpy(b + next * 16, data.data(), len);
  return freeEntry;
}

}  // namespace

// Returns a zero-filled 4096-byte unit whose fields make ValidMbHeader accept it; the 16-bit value
// at offset 3 is the modification counter that Open reads.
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

// --- opening ------------------------------------------------------------------

void BlobFile::Open(const fs::path& dbPath, bool readOnly, std::uint32_t key) {
  // Any earlier descriptor is closed and all cached state reset, so one BlobFile can be opened
  // again for another table.
  CloseFile();
  key_ = key;
  dirty_.clear();
  // -2 marks the last sub-allocated block as not yet searched; AllocInSubBlock searches on first
  // need.
  subBlock_ = -2;
  mod_ = 1;
  exists_ = false;
  encrypted_ = false;
  diskSize_ = size_ = 0;
  const std::string stem = dbPath.stem().string();
  // Only an exact ".DB" extension gives a new file the name ending ".MB"; any other gives ".mb".
  const bool upper = dbPath.extension() == ".DB";
  path_ = files::FindEntry(dbPath.parent_path(), stem + ".mb");
  // With no file found, only the path for a later create is kept; exists_ stays false and no
  // descriptor is open.
  if (path_.empty()) {
    path_ = dbPath.parent_path() / (stem + (upper ? ".MB" : ".mb"));
    return;
  }
  fd_ = ::open(path_.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  // A failed writable open falls back to read-only, so blobs stay readable from a file that cannot
  // be written; if both fail, exists_ stays false.
  if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  exists_ = true;
  // diskSize_ bounds what Read fetches from disk, while size_ grows as blobs are allocated.
  diskSize_ = size_ = FdSize(fd_);
  // Whether the file is encrypted shows in its header: the one that reads
  // as a valid header, plain or decrypted.
  std::uint8_t head[256] = {};
  // A file shorter than 256 bytes is neither valid plain nor tried decrypted.
  const bool full = ReadAt(fd_, reinterpret_cast<char*>(head), 256, 0) == 256;
  bool plainValid = full && ValidMbHeader(head);
  if (key_ && full) {
    std::uint8_t dec[256];
    std::memcpy(dec, head, 256);
    DecryptMb(dec, 256, key_);
    if (ValidMbHeader(dec)) {
      encrypted_ = true;
      std::memcpy(head, dec, 256);
      plainValid = true;
    } else if (!plainValid) {
      encrypted_ = true;
    }
  }
  // A zero counter on disk still gives new blobs 1; an invalid header leaves mod_ at 1.
  if (plainValid) mod_ = std::max<std::uint16_t>(1, Le16(head + 3));
}

bool BlobFile::Reopen(bool readOnly) {
  // A file that does not exist yet needs no descriptor, so this counts as success.
  if (!exists_) return true;
  fd_ = ::open(path_.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

void BlobFile::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// --- reading ------------------------------------------------------------------

std::string BlobFile::Read(std::uint64_t off, std::size_t len) const {
  // The result always has len bytes, zero-filled, so ranges past the file or never written read as
  // zeros.
  std::string out(len, '\0');
  if (len == 0) return out;
  const std::uint64_t end = off + len;
  if (off < diskSize_ && fd_ >= 0) {
    // The disk read is widened to whole 256-byte chunks, as decryption works chunk by chunk: off
    // 300 and len 10 read bytes 256 to 512, or fewer where diskSize_ ends first.
    const std::uint64_t s = off & ~std::uint64_t{255};
    std::uint64_t e = std::min<std::uint64_t>((end + 255) & ~std::uint64_t{255}, diskSize_);
    std::string raw(static_cast<std::size_t>(e - s), '\0');
    raw.resize(ReadAt(fd_, raw.data(), raw.size(), s));
    // Only whole chunks are decrypted; a trailing partial chunk stays as read.
    if (encrypted_) DecryptMb(reinterpret_cast<std::uint8_t*>(raw.data()), raw.size() & ~std::size_t{255}, key_);
    const std::uint64_t avail = s + raw.size();
    if (avail > off)
      std::memcpy(out.data(), raw.data() + (off - s), static_cast<std::size_t>(std::min(end, avail) - off));
  }
  // Keys of dirty_ are unit starts: upper_bound and one step back find the unit that may cover
  // off, and each unit overlapping [off, end) then overwrites the disk bytes, so pending changes
  // win.
  auto it = dirty_.upper_bound(off);
  if (it != dirty_.begin()) --it;
  for (; it != dirty_.end() && it->first < end; ++it) {
    const std::uint64_t s = std::max(off, it->first);
    const std::uint64_t e = std::min(end, it->first + it->second.size());
    if (s < e) std::memcpy(out.data() + (s - off), it->second.data() + (s - it->first), e - s);
  }
  return out;
}

std::string BlobFile::ReadBlob(std::uint32_t ptr, std::uint32_t len, const std::string& field) const {
  // ptr 0x3005 gives block offset 0x3000 and index 5.
  const std::uint64_t off = ptr & 0xFFFFFF00u;
  const unsigned idx = ptr & 0xFF;
  auto damaged = [&](const std::string& why) {
    return Error("damaged blob of field '" + field + "' (" + why + ")");
  };
  if (!exists_ && dirty_.empty()) throw damaged("the .mb file is missing");
  // Offset 0 is the header and never a blob; the whole unit at off must lie within size_.
  if (off == 0 || off + 4096 > size_) throw damaged("pointer outside the .mb file");
  const std::string head = Read(off, 4096);
  const auto* hb = reinterpret_cast<const std::uint8_t*>(head.data());
  // Type 2 is a block of its own: bytes 1-2 hold its unit count, 3-6 the blob length, 7-8 the
  // counter, and the data starts at byte 9.
  if (hb[0] == 2 && idx == 0xFF) {
    const std::uint64_t units = Le16(hb + 1);
    if (Le32(hb + 3) != len) throw damaged("length mismatch");
    // Two units hold at most 8192 - 9 = 8183 bytes.
    if (9 + static_cast<std::uint64_t>(len) > units * 4096 || off + 9 + len > size_)
      throw damaged("blob runs past its block");
    return Read(off + 9, len);
  }
  if (hb[0] == 3 && idx < 64) {
    const std::uint8_t* e = hb + 12 + 5 * idx;
    const unsigned start = e[0] * 16u, chunks = e[1], last = e[4];
    // The entry must describe exactly len bytes (3 chunks with 1 used byte in the last make 33)
    // and lie inside the 4096 bytes already read, so the blob is cut from head without another
    // read.
    if (e[0] == 0 || chunks == 0 || last < 1 || last > 16 || (chunks - 1) * 16 + last != len ||
        start + len > 4096)
      throw damaged("bad sub-allocation entry");
    return std::string(head, start, len);
  }
  // Other types, 4 among them as Free writes it, and a mismatched index end here.
  throw damaged("pointer to a block of type " + std::to_string(hb[0]));
}

// --- allocating -----------------------------------------------------------------

// New blobs carry the .mb header's modification counter as it is (1 in a
// fresh file) and never raise it: readers ignore it, and a value not above
// the counter is what the engine's own files show.
void BlobFile::EnsureHeader() {
  // Only an empty file, new or cleared, gets a fresh header; subBlock_ -1 records that there is no
  // sub-allocated block, sparing the search.
  if (size_ == 0) {
    dirty_[0] = FreshMbHeader();
    size_ = 4096;
    mod_ = 1;
    subBlock_ = -1;
  }
}

void BlobFile::Patch(std::uint64_t off, std::string_view bytes) {
  // Bytes lying wholly inside a unit already in dirty_ are changed in place; otherwise the
  // enclosing unit is read with earlier changes and stored whole, so dirty_ keeps holding whole
  // plaintext units.
  auto it = dirty_.upper_bound(off);
  if (it != dirty_.begin()) {
    --it;
    if (off >= it->first && off + bytes.size() <= it->first + it->second.size()) {
      std::memcpy(it->second.data() + (off - it->first), bytes.data(), bytes.size());
      return;
    }
  }
  // off 0x3011 gives unit 0x3000.
  const std::uint64_t unit = off & ~std::uint64_t{4095};
  std::string blk = Read(unit, 4096);
  std::memcpy(blk.data() + (off - unit), bytes.data(), bytes.size());
  dirty_[unit] = std::move(blk);
}

std::uint32_t BlobFile::Alloc(const std::string& data) {
  EnsureHeader();
  // A blob of exactly 2048 bytes is still sub-allocated.
  return data.size() <= 2048 ? AllocInSubBlock(data) : AllocBlock(data);
}

std::int64_t BlobFile::LastSubBlock() const {
  std::int64_t found = -1;
  // Walks the blocks after the header by the unit counts in their bytes 1-2; the last single-unit
  // type-3 block wins.
  for (std::uint64_t off = 4096; off + 4096 <= size_;) {
    const std::string h = Read(off, 3);
    const unsigned units = Le16(h.data() + 1);
    // A zero count would never advance off, so the walk stops there.
    if (units == 0) break;
    if (h[0] == 3 && units == 1) found = static_cast<std::int64_t>(off);
    off += static_cast<std::uint64_t>(units) * 4096;
  }
  return found;
}

std::uint32_t BlobFile::AllocInSubBlock(const std::string& data) {
  // size_ rounded up to a unit boundary: 5000 gives 8192.
  const std::uint64_t end = (size_ + 4095) & ~std::uint64_t{4095};
  // The sub-allocated block filled last is found once per reading of the
  // file; new small blobs go there while it has room.
  if (subBlock_ == -2) subBlock_ = LastSubBlock();
  // When the current block has no free entry or no chunks left, a new block is made below.
  if (subBlock_ >= 0) {
    std::string blk = Read(static_cast<std::uint64_t>(subBlock_), 4096);
    const int e = PlaceInSubBlock(blk, data, mod_);
    if (e >= 0) {
      dirty_[static_cast<std::uint64_t>(subBlock_)] = std::move(blk);
      // Block offsets have their low 12 bits zero, so OR-ing in the entry index loses nothing.
      return static_cast<std::uint32_t>(subBlock_) | static_cast<std::uint32_t>(e);
    }
  }
  // Offsets must stay below 0xFFFFFF00, as a pointer's low byte holds the index.
  if (end + 4096 > 0xFFFFFF00ull) throw Error("the blob file is full: " + path_.string());
  std::string blk(4096, '\0');
  blk[0] = 3;
  PutLe16(blk.data() + 1, 1);
  // In a fresh block the entry is 0, and 2048 bytes need 128 chunks, ending at 149 of 256, so
  // placement here does not fail.
  const int e = PlaceInSubBlock(blk, data, mod_);
  subBlock_ = static_cast<std::int64_t>(end);
  dirty_[end] = std::move(blk);
  size_ = end + 4096;
  return static_cast<std::uint32_t>(end) | static_cast<std::uint32_t>(e);
}

std::uint32_t BlobFile::AllocBlock(const std::string& data) {
  const std::size_t len = data.size();
  const std::uint64_t end = (size_ + 4095) & ~std::uint64_t{4095};
  // The 9 header bytes count toward the units: 4087 bytes take 1 unit, 4088 take 2.
  const std::uint64_t units = (len + 9 + 4095) / 4096;
  // The unit count is stored in 16 bits.
  if (units > 0xFFFF) throw Error("a blob of " + std::to_string(len) + " bytes is too large");
  if (end + units * 4096 > 0xFFFFFF00ull) throw Error("the blob file is full: " + path_.string());
  std::string blk(units * 4096, '\0');
  blk[0] = 2;
  PutLe16(blk.data() + 1, static_cast<std::uint32_t>(units));
  PutLe32(blk.data() + 3, static_cast<std::uint32_t>(len));
  PutLe16(blk.data() + 7, mod_);
  std::memcpy(blk.data() + 9, data.data(), len);
  dirty_[end] = std::move(blk);
  size_ = end + units * 4096;
  return static_cast<std::uint32_t>(end) | 0xFF;
}

void BlobFile::Free(std::uint32_t ptr) {
  const std::uint64_t off = ptr & 0xFFFFFF00u;
  const unsigned idx = ptr & 0xFF;
  if (off == 0 || off + 4096 > size_) return;  // damaged pointer: touch nothing
  const std::string h = Read(off, 3);
  // Changing the type byte to 4 frees the block; ReadBlob then rejects pointers into it.
  if (h[0] == 2 && idx == 0xFF) {
    Patch(off, std::string_view("\x04", 1));
  } else if (h[0] == 3 && idx < 64) {
    // Zeroing the five-byte entry frees it; PlaceInSubBlock may hand the index out again.
    Patch(off + 12 + 5 * idx, std::string_view("\0\0\0\0\0", 5));
  }
}

void BlobFile::Clear(bool keepHeader) {
  // diskSize_ 0 makes Read ignore the disk, so the file reads as empty though its descriptor stays
  // open.
  dirty_.clear();
  diskSize_ = 0;
  size_ = 0;
  if (keepHeader) EnsureHeader();
}

// --- writing ------------------------------------------------------------------

std::string BlobFile::Whole() const {
  // The whole image is padded to a multiple of 4096 and encrypted whenever a key is set, whether
  // or not the file on disk was.
  std::string all = Read(0, static_cast<std::size_t>(size_));
  all.resize((all.size() + 4095) & ~std::size_t{4095}, '\0');
  if (key_) EncryptMb(reinterpret_cast<std::uint8_t*>(all.data()), all.size(), key_);
  return all;
}

void BlobFile::AddPendingWrites(std::vector<PendingWrite>& writes) const {
  // A new file of an encrypted table is encrypted; an existing one stays
  // as it is.
  for (const auto& [off, plain] : dirty_) {
    std::string data = plain;
    if (key_ && (encrypted_ || !exists_))
      EncryptMb(reinterpret_cast<std::uint8_t*>(data.data()), data.size(), key_);
    writes.push_back({1, off, std::move(data)});
  }
}

void BlobFile::Written(bool hadFile) {
  // When the commit created the file, it now exists and is encrypted exactly when a key is set,
  // matching what AddPendingWrites wrote.
  if (!hadFile && fd_ >= 0) {
    exists_ = true;
    encrypted_ = key_ != 0;
  }
  dirty_.clear();
  // The disk now holds everything up to size_.
  diskSize_ = size_;
}

}  // namespace paradox::detail
