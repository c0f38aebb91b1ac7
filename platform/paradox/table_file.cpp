// The table as files: opening and reading the .db, the records and their
// fields, and the writer's changes to blocks and records with their commits.
// The header's layout is in header.cpp, the .mb in blob_file.cpp and the
// crash-safe commits in journal.cpp.
#include "platform/paradox/table_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/files/files.h"
#include "platform/paradox/file_io.h"
#include "platform/paradox/format.h"
#include "platform/paradox/journal.h"
#include "platform/text/text.h"

namespace paradox::detail {

// --- opening ----------------------------------------------------------------

TableFile::~TableFile() { Close(); }

// Turns the GBK name into UTF-8 and returns an empty path for an empty name, so callers read "not
// found". The ".db" ending is compared without regard to ASCII case: "Orders" becomes "Orders.db",
// while "ORDERS.DB" is kept as given. files::FindEntry then does the lookup in the folder.
fs::path TableFile::FindFile(const fs::path& folder, std::string_view gbkName) {
  std::string name = text::GbkToUtf8(gbkName);
  if (name.empty()) return {};
  files::CheckSafeName(gbkName);
  std::string lower = text::AsciiLower(name);
  if (lower.size() < 3 || lower.compare(lower.size() - 3, 3, ".db") != 0) name += ".db";
  return files::FindEntry(folder, name);
}

void TableFile::Open(const Engine& engine, const fs::path& folder, std::string_view gbkName,
                     bool exclusive) {
  fs::path p = FindFile(folder, gbkName);
  // No .db was found, but a journal named after it may remain from an interrupted creation.
  // Recovering that journal can bring the table into being, so the lookup is repeated afterwards.
  if (p.empty()) {
    // A table being created when the process died: finish or drop it.
    std::string name = text::GbkToUtf8(gbkName);
    if (!name.empty() && files::IsSafeName(gbkName)) {
      std::string lower = text::AsciiLower(name);
      if (lower.size() < 3 || lower.compare(lower.size() - 3, 3, ".db") != 0) name += ".db";
      fs::path j = files::FindEntry(folder, name + ".jnl");
      if (!j.empty()) {
        std::string js = j.string();
        // The found journal path loses its 4-character ".jnl" ending, so "/d/Orders.db.jnl" gives
        // "/d/Orders.db". Using the found entry keeps the spelling of the name that is on disk.
        Recover(fs::path(js.substr(0, js.size() - 4)), engine.SyncWrites());
        p = FindFile(folder, gbkName);
      }
    }
  }
  if (p.empty())
    throw Error("Table does not exist: " + (folder / text::GbkToUtf8(gbkName)).string());
  OpenPath(engine, p, exclusive);
}

// Opening runs in this order: reuse or Close, Recover, open read-write or else read-only, reject
// anything but a regular file, then take the lock and load. Any Error after the descriptor is open
// closes the table again, and its message is made to name the table file.
void TableFile::OpenPath(const Engine& engine, const fs::path& dbPath, bool exclusive) {
  // Reuse is possible only after Release kept the content (kept_ set, descriptor closed) and only
  // for the same path. Any other case starts from Close, which drops all loaded content.
  const bool reuse = kept_ && fd_ < 0 && dbPath == dbPath_;
  // The skipped Close leaves data_, rows_, chain_ and the counts in place, so they can stand for
  // the file if Stale finds it unchanged.
  if (reuse) kept_ = false;
  else Close();
  engine_ = &engine;
  // Recovery runs before the open, so a journal left by an interrupted commit is applied before
  // any block is read.
  Recover(dbPath, engine.SyncWrites());
  dbPath_ = dbPath;
  exclusive_ = exclusive;
  readOnly_ = false;
  fd_ = ::open(dbPath.c_str(), O_RDWR | O_CLOEXEC);
  // A file that cannot be opened for writing is still read, with readOnly_ set. CheckWritable
  // later refuses any change to it.
  if (fd_ < 0) {
    readOnly_ = true;
    fd_ = ::open(dbPath.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd_ < 0) SysError("Table cannot be read:", dbPath);
  // Say what the name is when it is no table file at all, rather than
  // reading it as an empty table.
  struct stat st {};
  // A failing fstat does not stop the open here; only a successful stat that shows a folder or
  // special file is refused.
  if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) {
    Close();
    throw Error(std::string(S_ISDIR(st.st_mode) ? "Table is a folder, not a table file: "
                                                : "Table is not a regular file: ") +
                dbPath.string());
  }
  try {
    // The lock is non-blocking, so a conflicting holder makes Open fail at once with "Table is
    // busy". The staleness check that follows sees the files as they are under this lock.
    Lock(exclusive);
    // The kept content stands for the files when they are unchanged since
    // it was read (checked under the lock); it opens only through an engine
    // with its password, like the files themselves.
    if (reuse && !Stale() && mb_.Reopen(readOnly_)) {
      // The engine given now may differ from the one that read the kept content, so its password
      // is checked again. Index files may also have appeared meanwhile, which is why FindIndexes
      // runs again.
      CheckPassword();
      FindIndexes();
    } else {
      Load();
    }
  } catch (const Error& e) {
    Close();
    // Every failure names the table file it is about.
    const std::string what = e.what();
    // A message that already holds the path is rethrown unchanged; any other gets "Table <path>: "
    // put in front of it.
    if (what.find(dbPath.string()) != std::string::npos) throw;
    throw Error("Table " + dbPath.string() + ": " + what);
  } catch (...) {
    Close();
    throw;
  }
}

// Release gives up the descriptors but keeps the loaded content for a later OpenPath on the same
// path. Unsaved work (a batch, a dirty header or block, a pending rewrite or .mb changes) cannot
// be kept, so in that case the table is closed in full and that work is lost.
void TableFile::Release() {
  const bool pending = batch_ || dirtyHeader_ || rewrite_ || mb_.HasChanges() ||
                       std::find(dirtyBlock_.begin(), dirtyBlock_.end(), true) != dirtyBlock_.end();
  // A second Release, or one after Close, does nothing.
  if (fd_ < 0) return;  // closed already, or released before
  if (pending) {
    Close();
    return;
  }
  mb_.CloseFile();
  ::close(fd_);
  fd_ = -1;
  kept_ = true;
}

void TableFile::Lock(bool exclusive) {
  // flock with LOCK_NB fails at once instead of waiting. A shared request fails only when another
  // holds the exclusive lock; an exclusive request fails when anyone else holds either kind.
  if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
    throw Error("Table is busy: " + dbPath_.string() +
                (exclusive ? " is open elsewhere" : " is open exclusively elsewhere"));
}

// Close empties the loaded records and drops pending .mb changes. Clearing kept_ means no later
// open can reuse that content.
void TableFile::Close() {
  mb_.CloseFile();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  data_.clear();
  rows_.clear();
  chain_.clear();
  mb_.DropChanges();
  batch_ = false;
  kept_ = false;
}

namespace {

// Writes this process made, by file (device and inode).
std::mutex g_writesMutex;
// This process-wide count of writes per file (device and inode) feeds into every FileStamp. A
// write made through this process therefore changes the stamp even when size and mtime come out
// equal, so other TableFile objects see it as stale.
std::map<std::pair<dev_t, ino_t>, std::uint64_t> g_writes;

// A file this process never wrote counts 0.
std::uint64_t WritesTo(dev_t dev, ino_t ino) {
  std::lock_guard<std::mutex> lock(g_writesMutex);
  auto it = g_writes.find({dev, ino});
  return it == g_writes.end() ? 0 : it->second;
}

void CountWrite(int fd) {
  struct stat st {};
  // A closed descriptor, for example no open .mb, or a failed fstat leaves the count unchanged.
  if (fd < 0 || ::fstat(fd, &st) != 0) return;
  std::lock_guard<std::mutex> lock(g_writesMutex);
  ++g_writes[{st.st_dev, st.st_ino}];
}

}  // namespace

// An empty path or a file that cannot be stat'ed gives a default stamp, so a .mb that was missing
// and is still missing compares equal. mtime is taken in nanoseconds: 1 s plus 5 ns gives
// 1000000005.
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
  mbStamp_ = StampOf(mb_.Path());
}

bool TableFile::Stale() const {
  // Any change to inode, size, mtime or this process's write count in either the .db or the .mb
  // marks the loaded content as stale.
  return !(StampOf(dbPath_) == dbStamp_) || !(StampOf(mb_.Path()) == mbStamp_);
}

// Load reads the whole .db and parses its header, then keeps only the decrypted blocks in data_.
// It rebuilds the record chain, the free list and the row offsets, raises the autoincrement value
// to what the records hold, and opens the .mb. It ends with a stamp of both files.
void TableFile::Load() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) SysError("cannot read", dbPath_);
  std::string file(static_cast<std::size_t>(st.st_size), '\0');
  file.resize(ReadAt(fd_, file.data(), file.size(), 0));
  const auto* d = reinterpret_cast<const std::uint8_t*>(file.data());
  h_ = ParseHeader(d, file.size());
  CheckPassword();
  const std::size_t bs = static_cast<std::size_t>(h_.blockSize);
  // Only whole blocks count, and never more than the header claims. With a 2048-byte header and
  // 2048-byte blocks, a 9216-byte file holds (9216 - 2048) / 2048 = 3 whole blocks; if the header
  // says 5, nb is 3.
  const std::size_t physical = (file.size() - h_.headerSize) / bs;
  const int nb = static_cast<int>(std::min<std::size_t>(physical, h_.fileBlocks));
  // data_ holds the blocks without the header, so block n starts at byte (n - 1) * blockSize.
  data_.assign(file, h_.headerSize, static_cast<std::size_t>(nb) * bs);
  file.clear();
  file.shrink_to_fit();
  // Each block is decrypted with its own block number, so the same bytes in different blocks
  // decrypt differently.
  if (h_.key)
    for (int n = 1; n <= nb; ++n)
      DecryptDbBlock(reinterpret_cast<std::uint8_t*>(BlockPtr(n)), bs, h_.key, n);
  // These arrays are indexed by physical block number from 1 to nb; slot 0 stays unused.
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
    // A block number within the header's fileBlocks but past the bytes read means the file was cut
    // short. A number past fileBlocks means the chain itself is damaged.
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
    // The 16-bit field at offset 4 holds the byte offset of the last record, and a negative value
    // means the block is empty. With recordSize 40, a value of 80 gives 80 / 40 + 1 = 3 records,
    // and -40 gives 0.
    const int cnt = static_cast<std::int16_t>(Le16(b + 4));
    int nrec = cnt < 0 ? 0 : cnt / h_.recordSize + 1;
    if (nrec > cap) nrec = 0;  // a count beyond the block holds no valid record
    count_[cur] = nrec;
    chain_.push_back(cur);
    // The first 16-bit field of a block names the next block in the chain; 0 ends it.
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
      // A free block past the file end, one also in the record chain, or one met twice makes the
      // whole free list unusable. firstFree_ then stays 0 and NewBlock only appends.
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
  // A fresh load has nothing pending, so neither the header nor a whole-file rewrite needs
  // writing.
  dirtyHeader_ = false;
  rewrite_ = false;
  mb_.Open(dbPath_, readOnly_, h_.key);
  FindIndexes();
  // The stamp is taken last, after the .mb is open, so both files are recorded as they were when
  // loaded.
  Stamp();
}

void TableFile::CheckPassword() const {
  // Only a table whose header carries a key needs that key registered with the engine.
  if (h_.key && !engine_->KeyRegistered(h_.key))
    throw Error("Invalid password: the table " + dbPath_.filename().string() +
                " is protected by a password that is not registered");
}

// The check matches names of the form stem + "." + X or Y + two more characters, ignoring ASCII
// case. "ORDERS.X01" and "ORDERS.YG1" count, while "ORDERS.PX" and "ORDERS.MB" do not. An
// unreadable folder ends the loop through ec and leaves hasIndexes_ false.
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

// rows_ holds the byte offset in data_ of each record, in chain order, skipping each block's
// 6-byte header. With 2048-byte blocks and 40-byte records, block 3 starts its records at 4102,
// and its third record is at 4182.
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
  // Alpha is null when its first byte is 0. Blob fields are null when the length word after the
  // leader and pointer is 0. Every other type is null only when all its stored bytes are zero.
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
  // The text runs up to the first NUL or the full field size, so a field filled to its size has no
  // terminator.
  const void* nul = std::memchr(p, 0, size);
  return std::string_view(p, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : size);
}

std::string TableFile::GetString(const char* rec, int f) const {
  const FieldDef& def = h_.fields[f];
  // An Alpha field is read directly, and a null one comes out empty. Blob fields return their raw
  // content, and every other type goes through Get and its string form.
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
    // A non-null Logical is false only for the byte 0x80; any other value reads as true.
    case FieldType::Logical: return Value(static_cast<std::uint8_t>(p[0]) != 0x80);
    case FieldType::Date: {
      DateTime dt;
      const std::int64_t day = GetInt(p, 4);
      // A day number outside 1 to 31 Dec 9999 leaves the DateTime at its defaults instead of
      // failing.
      if (day >= 1 && day <= DayNumber(9999, 12, 31)) CivilFromDayNumber(day, dt.year, dt.month, dt.day);
      return Value(dt);
    }
    case FieldType::Time: {
      DateTime dt;
      std::int64_t ms = GetInt(p, 4);
      // A value outside one day reads as midnight. 45296789 ms gives 12:34:56.789, since 45296789
      // / 3600000 = 12, 754 % 60 = 34, 45296 % 60 = 56 and 45296789 % 1000 = 789.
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
      // The double counts milliseconds from day number 0. For example, 2 * 86400000 + 5000 gives
      // day 2 at 00:00:05.000. Values before day 1 or after 9999-12-31 leave the DateTime at its
      // defaults.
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
  // Reached only for a type value outside the cases above.
  return Value();
}

// A blob field is laid out as a leader of size bytes, then a 4-byte .mb pointer and a 4-byte
// length, with a 2-byte modification count written by StoreBlobs. A zero pointer means the whole
// content sits in the leader, so a length larger than the leader is damage.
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
    data = mb_.ReadBlob(ptr, len, def.name);
  }
  // Graphic and OLE content may start with an 8-byte prefix: 01 00 00, then the kind (1 or 2),
  // then the remaining length. The prefix is removed only when the length matches, so 108 stored
  // bytes whose prefix says 100 come back as 100 bytes.
  if ((def.type == FieldType::Graphic || def.type == FieldType::Ole) && data.size() >= 8) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::uint8_t kind = def.type == FieldType::Graphic ? 1 : 2;
    if (b[0] == 1 && b[1] == 0 && b[2] == 0 && b[3] == kind && Le32(b + 4) == data.size() - 8)
      data.erase(0, 8);
  }
  return data;
}

// --- writing ------------------------------------------------------------------

void TableFile::CheckWritable() const {
  if (!IsOpen()) throw Error("Table is not open");
  if (readOnly_) throw Error("Table is read only: " + dbPath_.string());
  // Writes are refused for keyed tables (file type 0 or any key fields) and for tables with
  // secondary index files. Changing such a table here would leave its index files out of step with
  // its records.
  if (h_.fileType == 0 || h_.keyFields > 0)
    throw Error("Table " + dbPath_.filename().string() +
                " is keyed: it cannot be changed without rebuilding its primary index");
  if (hasIndexes_)
    throw Error("Table " + dbPath_.filename().string() +
                " has secondary indexes: it cannot be changed without rebuilding them");
  if (h_.key && !engine_->KeyRegistered(h_.key)) throw Error("Invalid password");
}

void TableFile::Prepare() {
  CheckWritable();
  // Inside a batch that already holds header changes or a pending rewrite, the staleness check is
  // skipped, because Reload would drop that unsaved work.
  if (!batch_ || (!dirtyHeader_ && !rewrite_)) {
    if (Stale()) Reload();
  }
}

void TableFile::Reload() {
  const fs::path p = dbPath_;
  const bool ex = exclusive_;
  // Keep the descriptor (and its lock) when the file is the same one.
  struct stat st {}, cur {};
  // When the path still names the file behind fd_, the content is reloaded through the same
  // descriptor, so the lock is never let go. Otherwise the file is reopened and relocked.
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && ::stat(p.c_str(), &cur) == 0 && st.st_ino == cur.st_ino) {
    batch_ = false;
    mb_.DropChanges();
    Load();
    return;
  }
  OpenPath(*engine_, p, ex);
}

std::uint32_t TableFile::NextAutoInc() const { return h_.autoInc + 1; }

// A new block is the head of the free list, or else one appended to data_. Block numbers are
// stored in 16-bit fields, so the table stops at 0xFFFF blocks. The block comes back zeroed and
// marked dirty, and the caller must link it into chain_.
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
  // The next and previous fields of the neighbours are rewritten from chain_ in ChangedBlocks, so
  // they must be marked dirty too.
  if (i > 0) dirtyBlock_[chain_[i - 1]] = true;
  if (i + 1 < static_cast<long>(chain_.size())) dirtyBlock_[chain_[i + 1]] = true;
  chain_.erase(it);
}

// The block leaves the record chain and becomes the new head of the free list, pointing to the
// former head.
void TableFile::FreeBlock(int phys) {
  UnlinkFromChain(phys);
  std::memset(BlockPtr(phys), 0, h_.blockSize);
  count_[phys] = 0;
  freeNext_[phys] = firstFree_;
  firstFree_ = phys;
  dirtyBlock_[phys] = true;
  dirtyHeader_ = true;
}

// For each field in blobs, the leader, pointer, length and count (size + 10 bytes) are cleared
// first, so empty content leaves the field null. The leader always gets the first bytes of the
// content itself. Content that fits the leader is stored by length alone: with a 10-byte leader,
// "hello" gets length 5 and no .mb pointer. Larger content, and every Graphic, goes to the .mb.
void TableFile::StoreBlobs(char* rec, const BlobMap& blobs) {
  for (const auto& [f, content] : blobs) {
    const FieldDef& def = h_.fields[f];
    char* p = rec + h_.offsets[f];
    const int L = def.size;
    std::memset(p, 0, L + 10);
    if (content.empty()) continue;
    std::string stored;
    if (def.type == FieldType::Graphic) {
      // The Graphic prefix is 01 00 00 01 followed by the content length, which GetBlob strips
      // again on reading.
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
    PutLe32(p + L, mb_.Alloc(stored));
    PutLe32(p + L + 4, static_cast<std::uint32_t>(stored.size()));
    PutLe16(p + L + 8, mb_.ModCount());
  }
}

// Every .mb pointer held by the record's blob fields is handed back; leader-only content has a
// zero pointer and needs nothing.
void TableFile::FreeBlobs(const char* rec) {
  for (std::size_t f = 0; f < h_.fields.size(); ++f) {
    const FieldDef& def = h_.fields[f];
    if (!IsBlobType(def.type)) continue;
    const std::uint32_t ptr = Le32(rec + h_.offsets[f] + def.size);
    if (ptr) mb_.Free(ptr);
  }
}

// The record is padded to recordSize and autoincrement fields are filled, then its blobs are
// stored. A row at or past the end goes into the last block, or into a new block when that one is
// full. A row placed earlier is put into its block at its slot, splitting that block when it
// overflows. The return value is the row index the record now has.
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
      // An autoincrement value given by the caller is kept as it is, and it raises the header's
      // last value so later new values do not repeat it.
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
      // The former last block gets a new next pointer, so it must be written as well.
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
  // The block and slot come back from the byte offset. With 2048-byte blocks and 40-byte records,
  // offset 4182 is block 4182 / 2048 + 1 = 3 and slot (86 - 6) / 40 = 2.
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
    // With a capacity of 50, inserting into a full block gives 51 records: 25 stay in the block
    // and 26 move to the new one.
    const int half = static_cast<int>(recs.size()) / 2;
    fill(b, 0, half);
    fill(nb, half, static_cast<int>(recs.size()));
    auto it = std::find(chain_.begin(), chain_.end(), b);
    const auto i = it - chain_.begin();
    chain_.insert(it + 1, nb);
    // The block after the new one now has it as its previous block, so its header needs rewriting.
    // The split block itself is already dirty through fill.
    if (i + 2 < static_cast<long>(chain_.size())) dirtyBlock_[chain_[i + 2]] = true;
  }
  // All offsets after the insertion point have shifted, so rows_ is rebuilt from the chain.
  BuildRows();
  return at;
}

// row must be a valid index. The .mb space of only those blob fields named in blobs is freed
// before they are stored again. Every other byte, including other blob fields' pointers, comes
// from rec as the caller passed it.
void TableFile::UpdateRow(int row, std::string rec, const BlobMap& blobs) {
  rec.resize(h_.recordSize, '\0');
  char* dst = data_.data() + rows_[row];
  for (const auto& [f, content] : blobs) {
    const FieldDef& def = h_.fields[f];
    const std::uint32_t ptr = Le32(dst + h_.offsets[f] + def.size);
    if (ptr) mb_.Free(ptr);
  }
  StoreBlobs(rec.data(), blobs);
  std::memcpy(dst, rec.data(), h_.recordSize);
  dirtyBlock_[rows_[row] / h_.blockSize + 1] = true;
  dirtyHeader_ = true;
}

void TableFile::DeleteRow(int row) {
  if (row < 0 || row >= Rows()) return;
  // Deleting the only row empties the table, which makes the next commit rewrite the whole files.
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
  // The records after the slot move up by one, and the freed last slot is zeroed, so each block
  // keeps its records packed from its start.
  std::memmove(base + slot * rs, base + (slot + 1) * rs, static_cast<std::size_t>(count_[b] - slot - 1) * rs);
  --count_[b];
  std::memset(base + count_[b] * rs, 0, rs);
  dirtyBlock_[b] = true;
  dirtyHeader_ = true;
  if (count_[b] == 0) {
    // An emptied first block stays first: the second block's records are copied into it and the
    // second block is freed. Any other emptied block is freed.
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

// All blocks, free ones included, are dropped, and rewrite_ makes the next commit write the whole
// files. The .mb is cleared and kept when a field is a blob type or a .mb already exists.
void TableFile::Empty() {
  data_.clear();
  rows_.clear();
  chain_.clear();
  count_.assign(1, 0);
  freeNext_.assign(1, 0);
  dirtyBlock_.assign(1, false);
  firstFree_ = 0;
  bool hasBlobs = false;
  for (const auto& f : h_.fields) hasBlobs = hasBlobs || IsBlobType(f.type);
  mb_.Clear(hasBlobs || mb_.Exists());
  rewrite_ = true;
  dirtyHeader_ = true;
}

BlockCounts TableFile::Counts() const {
  BlockCounts c;
  c.records = static_cast<std::uint32_t>(Rows());
  c.usedBlocks = static_cast<int>(chain_.size());
  c.fileBlocks = static_cast<int>(data_.size() / h_.blockSize);
  c.firstBlock = chain_.empty() ? 0 : chain_.front();
  c.lastBlock = chain_.empty() ? 0 : chain_.back();
  c.firstFree = firstFree_;
  return c;
}

// The records in full blocks chained in file order, without free blocks.
std::string TableFile::CompactDb() const {
  Header h = h_;
  // The header copy gets counts for n packed blocks. With 50 records per block and 120 rows, n = 3
  // and the blocks hold 50, 50 and 20 records. Their next fields are 2, 3 and 0, their previous
  // fields 0, 1 and 2, and each count field is (records - 1) * recordSize.
  const int rs = h.recordSize, cap = (h.blockSize - 6) / rs;
  const int n = static_cast<int>((rows_.size() + cap - 1) / cap);
  BlockCounts counts;
  counts.records = static_cast<std::uint32_t>(rows_.size());
  counts.usedBlocks = counts.fileBlocks = counts.lastBlock = n;
  counts.firstBlock = n ? 1 : 0;
  PutBlockCounts(h, counts);
  std::string out = h.raw;
  for (int i = 0; i < n; ++i) {
    std::string blk(h.blockSize, '\0');
    const int first = i * cap;
    const int cnt = std::min<int>(cap, static_cast<int>(rows_.size()) - first);
    PutLe16(blk.data(), i + 1 < n ? i + 2 : 0);
    PutLe16(blk.data() + 2, i);
    PutLe16(blk.data() + 4, static_cast<std::uint16_t>((cnt - 1) * rs));
    for (int r = 0; r < cnt; ++r) std::memcpy(blk.data() + 6 + r * rs, Row(first + r), rs);
    // Each block is encrypted with its new number i + 1, to match the decryption in Load.
    if (h.key) EncryptDbBlock(reinterpret_cast<std::uint8_t*>(blk.data()), blk.size(), h.key, i + 1);
    out += blk;
  }
  return out;
}

void TableFile::BeginBatch() {
  Prepare();
  batch_ = true;
}

// batch_ is cleared first because Commit does nothing while a batch is open.
void TableFile::EndBatch() {
  batch_ = false;
  Commit();
}

void TableFile::Commit() {
  if (batch_) return;
  bool anyBlock = std::find(dirtyBlock_.begin(), dirtyBlock_.end(), true) != dirtyBlock_.end();
  // When nothing at all has changed, no file is touched.
  if (!dirtyHeader_ && !rewrite_ && !anyBlock && !mb_.HasChanges()) return;
  try {
    if (rewrite_) WriteWholeFiles();
    else WriteChangesInPlace();
  } catch (...) {
    // After a failed write, the in-memory state is reloaded from disk so it matches the files. A
    // failure of that reload is swallowed, so the caller sees the original error.
    try {
      Reload();
    } catch (...) {
    }
    throw;
  }
}

void TableFile::WriteWholeFiles() {
  // The current counts go into h_ first. CompactDb then sets its own counts in a copy of the
  // header for the packed blocks.
  PutCommitFields(h_, Counts());
  const std::string db = CompactDb();
  std::optional<std::string> mb;
  if (mb_.Size() > 0) mb = mb_.Whole();
  // Any .mb content goes in whole. The flag is set when there is no content to write but a .mb
  // file exists.
  CommitReplace(dbPath_, db, mb_.Path(), mb, !mb && mb_.Exists(), engine_->SyncWrites());
  // Packing renumbers every block, so the loaded state is read again from the new files.
  Reload();
}

// Each dirty block gets its 6-byte header rebuilt from chain_, count_ and freeNext_, and only a
// copy of it is encrypted. A chained block gets next, previous and last-record offset. A free
// block gets its free-list successor, 0 and -recordSize, which Load reads as no records.
std::vector<PendingWrite> TableFile::ChangedBlocks() {
  std::vector<PendingWrite> writes;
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
    // The write lands after the file header, at headerSize + (phys - 1) * blockSize.
    writes.push_back({0, h_.headerSize + (phys - 1) * static_cast<std::uint64_t>(h_.blockSize),
                      std::move(data)});
  }
  return writes;
}

void TableFile::WriteChangesInPlace() {
  std::vector<PendingWrite> writes;
  mb_.AddPendingWrites(writes);
  std::vector<PendingWrite> blocks = ChangedBlocks();
  std::move(blocks.begin(), blocks.end(), std::back_inserter(writes));
  PutCommitFields(h_, Counts());
  // The header write covers only the first 0x78 bytes of the raw header, in which PutCommitFields
  // updates the counts and pointers.
  writes.push_back({0, 0, h_.raw.substr(0, std::min<std::size_t>(0x78, h_.raw.size()))});
  // The .mb descriptor is passed by reference, so CommitInPlace may open it. hadMb tells Written
  // whether it was open before.
  int& mbFd = mb_.Descriptor();
  const bool hadMb = mbFd >= 0;
  // Counted before writing, so that a reader that looks in between
  // reads again.
  CountWrite(fd_);
  CountWrite(mbFd);
  CommitInPlace(dbPath_, fd_, mb_.Path(), mbFd, writes, engine_->SyncWrites());
  // Counting the .mb again after the commit also covers a descriptor that CommitInPlace has just
  // opened.
  CountWrite(mbFd);
  mb_.Written(hadMb);
  std::fill(dirtyBlock_.begin(), dirtyBlock_.end(), false);
  dirtyHeader_ = false;
  // Stamping after this process's own writes keeps them from making the table look stale.
  Stamp();
}

// The name is checked and ".db" added as in FindFile. A header is built with the password's
// checksum, then the .db, and a fresh .mb when any field is a blob type, are written through
// CommitReplace. After that, old index files of the same stem are removed.
void TableFile::Create(const Engine& engine, const fs::path& folder, std::string_view gbkName,
                       const std::vector<FieldDef>& defs, std::string_view password) {
  std::string name = text::GbkToUtf8(gbkName);
  if (text::Trim(name).empty()) throw Error("a table needs a name");
  files::CheckSafeName(gbkName);
  std::string lower = text::AsciiLower(name);
  if (lower.size() < 3 || lower.compare(lower.size() - 3, 3, ".db") != 0) name += ".db";
  std::string gbkFile = text::Utf8ToGbk(name);
  const std::uint32_t key = PasswordChecksum(password);
  const std::string header = BuildHeader(defs, gbkFile, key);
  if (!fs::is_directory(folder)) throw Error("Folder does not exist: " + folder.string());
  fs::path dbPath = files::FindEntry(folder, name);
  // An existing entry keeps its spelling on disk; otherwise the new name is used as given.
  if (dbPath.empty()) dbPath = folder / name;
  const bool sync = engine.SyncWrites();
  // Recovery comes first, so a journal left for this name is dealt with before the files are
  // replaced.
  Recover(dbPath, sync);
  const std::string stem = dbPath.stem().string();
  fs::path mbPath = files::FindEntry(folder, stem + ".mb");
  const bool mbExisted = !mbPath.empty();
  // A new .mb matches the case of the table's extension: "ORDERS.DB" gets "ORDERS.MB".
  if (mbPath.empty()) mbPath = folder / (stem + (dbPath.extension() == ".DB" ? ".MB" : ".mb"));
  bool hasBlobs = false;
  for (const auto& f : defs) hasBlobs = hasBlobs || IsBlobType(f.type);
  std::optional<std::string> mb;
  if (hasBlobs) {
    mb = FreshMbHeader();
    if (key) EncryptMb(reinterpret_cast<std::uint8_t*>(mb->data()), mb->size(), key);
  }
  // The last flag is set when the new table has no blob fields but a .mb of that name exists.
  CommitReplace(dbPath, header, mbPath, mb, !hasBlobs && mbExisted, sync);
  // Indexes of a former table of this name no longer fit.
  const std::string ustem = text::AsciiUpper(stem);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = text::AsciiUpper(e.path().filename().string());
    // Removed are stem + ".PX" and stem + "." + any 3-character extension starting with X or Y,
    // ignoring ASCII case. For example "ORDERS.PX", "ORDERS.X02" and "ORDERS.YG1" go, while
    // "ORDERS.MB" stays. Errors are ignored through ec.
    if (n.size() >= ustem.size() + 3 && n.compare(0, ustem.size() + 1, ustem + ".") == 0) {
      const std::string ext = n.substr(ustem.size() + 1);
      if (ext == "PX" || (ext.size() == 3 && (ext[0] == 'X' || ext[0] == 'Y')))
        fs::remove(e.path(), ec);
    }
  }
}

}  // namespace paradox::detail
