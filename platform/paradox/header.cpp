/*
 * Reads and checks a .DB header into a Header, builds a complete header with version byte 0x0C for
 * a new empty table, and patches the counts and commit fields of a parsed header. ParseHeader and
 * BuildHeader agree on the variable layout after the fixed part: one type/size pair per field, a
 * 4-byte pointer, one 4-byte pointer per field, a table name area, then the NUL-terminated field
 * names. PutBlockCounts and PutCommitFields change the Header members and its raw copy together,
 * so the two never disagree.
 */
#include "platform/paradox/header.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/paradox/format.h"
#include "platform/text/text.h"

namespace paradox::detail {

namespace {

// Only these type codes are accepted. ParseHeader rejects a descriptor with any other code, and
// BuildHeader falls back on this check for types its own cases do not cover.
bool ValidType(int code) {
  return code == 0x01 || code == 0x02 || code == 0x03 || code == 0x04 || code == 0x05 ||
         code == 0x06 || code == 0x09 || (code >= 0x0C && code <= 0x10) ||
         (code >= 0x14 && code <= 0x18);
}

}  // namespace

Header ParseHeader(const std::uint8_t* d, std::size_t size) {
  // 0x58 bytes is the smallest header allowed, and every fixed-offset read below ends inside it;
  // the last one, firstFree, ends at 0x4F.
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
  // mts counts kilobytes. For example, mts 2 gives 2048 bytes, and the next check then allows
  // records of 1 to 2042 bytes.
  h.blockSize = mts * 1024;
  if (h.recordSize <= 0 || h.recordSize > h.blockSize - 6)
    throw Error("damaged table header: record size " + std::to_string(h.recordSize) +
                " does not fit a block of " + std::to_string(h.blockSize) + " bytes");
  if (nf < 1 || nf > 255)
    throw Error("damaged table header: " + std::to_string(nf) + " fields");
  if (h.headerSize < 0x58)
    throw Error("damaged table header: header size " + std::to_string(h.headerSize));
  // Every later read indexes up to headerSize, so the whole header must lie inside the bytes
  // given.
  if (static_cast<std::size_t>(h.headerSize) > size)
    throw Error("the table file is truncated: its header needs " + std::to_string(h.headerSize) +
                " bytes, the file has " + std::to_string(size));
  h.extension = h.version >= 5;
  const int descStart = h.extension ? 0x78 : 0x58;
  // Each field takes two descriptor bytes. With the extension and 10 fields, headerSize must be at
  // least 0x78 + 20 = 0x8C, which also covers the reads at 0x5C and 0x6A.
  if (h.headerSize < descStart + 2 * nf)
    throw Error("damaged table header: too short for " + std::to_string(nf) + " fields");
  h.key = Le32(d + 0x25);
  // A header with the extension keeps the key at 0x5C. BuildHeader writes a fixed value at 0x25
  // and the real key at 0x5C, so only this read returns it.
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
      // For example, a descriptor size of 20 gives a leader of 10.
      f.size = sz - 10;
    }
    if ((f.type == FieldType::Alpha || f.type == FieldType::Bytes) && sz == 0)
      throw Error("damaged table header: field " + std::to_string(i + 1) + " has width 0");
    // Offsets are a running sum of stored sizes. An Alpha of width 10 followed by another field
    // puts the second field at offset 10.
    h.offsets.push_back(total);
    total += StoredSize(f);
    // Fixed-size types report size 0, as they are defined.
    if (f.type != FieldType::Alpha && f.type != FieldType::Bytes && f.type != FieldType::Bcd &&
        !IsBlobType(f.type))
      f.size = 0;
    h.fields.push_back(f);
  }
  // The summed field sizes must equal the header's record size, which catches descriptors that
  // disagree with the rest of the header.
  if (total != h.recordSize)
    throw Error("damaged table header, it does not add up: the fields take " + std::to_string(total) +
                " bytes but a record has " + std::to_string(h.recordSize));
  // Skips the descriptors, the 4-byte pointer, the per-field pointers and the table name area (261
  // bytes at version 12, the size BuildHeader writes, and 79 otherwise) to reach the field names.
  pos += 2 * nf + 4 + 4 * nf + (h.version == 12 ? 261 : 79);
  for (int i = 0; i < nf; ++i) {
    if (pos >= h.headerSize)
      throw Error("damaged table header: the field names run past the header");
    // Bounding memchr by headerSize makes a name with no terminating NUL throw instead of reading
    // past the header.
    const void* nul = std::memchr(d + pos, 0, static_cast<std::size_t>(h.headerSize - pos));
    if (!nul) throw Error("damaged table header: the field names run past the header");
    const int end = static_cast<int>(static_cast<const std::uint8_t*>(nul) - d);
    h.fields[i].name.assign(reinterpret_cast<const char*>(d + pos), end - pos);
    pos = end + 1;
  }
  // The exact header bytes are kept so that PutBlockCounts and PutCommitFields can patch them in
  // place.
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
    // A pairwise check that ignores ASCII case, so "Name" and "NAME" count as a duplicate.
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
  // Picks the smallest of 2, 4, 16 or 32 KB blocks that fits the record with 6 bytes to spare, the
  // same limit ParseHeader enforces. For example, a 3000-byte record gives mts 4.
  if (recordSize <= 2048 - 6) mts = 2;
  else if (recordSize <= 4096 - 6) mts = 4;
  else if (recordSize <= 16384 - 6) mts = 16;
  else if (recordSize <= 32768 - 6) mts = 32;
  else throw Error("a record of " + std::to_string(recordSize) + " bytes is too large");

  std::string v;  // variable part from 0x78
  // v is copied to 0x78, so at() gives the absolute header offset of whatever is appended next.
  auto at = [&]() { return 0x78 + static_cast<int>(v.size()); };
  for (const auto& f : defs) {
    v.push_back(static_cast<char>(f.type));
    // The descriptor holds the stored size (BCD: its decimals).
    v.push_back(static_cast<char>(f.type == FieldType::Bcd ? f.size : StoredSize(f)));
  }
  const int namePtrPos = at();
  // Space for the table-name pointer, filled in after the layout is known.
  v.append(4, '\0');
  const int fieldPtrPos = at();
  v.append(4 * n, '\0');
  const int tableNamePos = at();
  // The name is cut to 260 bytes and padded to 261, so it always ends in at least one NUL and
  // fills the 261 bytes ParseHeader skips at version 12.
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
  // Rounds up to a multiple of 0x800. For example, 0x1234 becomes 0x1800.
  const int headerSize = (realHeaderSize + 0x7FF) / 0x800 * 0x800;
  // The rounded size is stored in a 16-bit field at 0x02.
  if (headerSize > 0xFFFF) throw Error("the table header is too large");
  std::string h(headerSize, '\0');
  // Bytes of the fixed part that are not set below stay zero.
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
  // Version byte 0x0C makes ParseHeader treat the header as having the extension, so it reads the
  // key from 0x5C and the code page from 0x6A.
  b[0x39] = 0x0C;
  if (key) {
    PutLe32(b + 0x40, numbersPos);
    PutLe32(b + 0x44, numbersPos + n);
  } else {
    b[0x3E] = 0x1F;
    b[0x3F] = 0x0F;
  }
  // The unrounded size goes here, while 0x02 holds the rounded size.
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

// raw must hold at least 0x4F bytes for these writes, which any Header from ParseHeader does.
void PutBlockCounts(Header& h, const BlockCounts& c) {
  auto* b = reinterpret_cast<std::uint8_t*>(h.raw.data());
  h.numRecords = c.records;
  h.fileBlocks = c.fileBlocks;
  h.firstBlock = c.firstBlock;
  h.lastBlock = c.lastBlock;
  h.firstFree = c.firstFree;
  PutLe32(b + 0x06, c.records);
  PutLe16(b + 0x0A, static_cast<std::uint32_t>(c.usedBlocks));
  PutLe16(b + 0x0C, c.fileBlocks);
  PutLe16(b + 0x0E, c.firstBlock);
  PutLe16(b + 0x10, c.lastBlock);
  // fileBlocks is written at a second offset as well.
  PutLe16(b + 0x3A, c.fileBlocks);
  PutLe16(b + 0x4D, c.firstFree);
}

void PutCommitFields(Header& h, const BlockCounts& counts) {
  PutBlockCounts(h, counts);
  auto* b = reinterpret_cast<std::uint8_t*>(h.raw.data());
  bool hasAuto = false;
  // The stored autoincrement value is rewritten only when the table has an autoincrement field;
  // otherwise the parsed bytes stay as they are.
  for (const auto& f : h.fields) hasAuto = hasAuto || f.type == FieldType::AutoInc;
  if (hasAuto) PutLe32(b + 0x49, h.autoInc);
  // The size check keeps the 4-byte write at 0x60 inside raw.
  if (h.extension && h.raw.size() >= 0x78)
    PutLe32(b + 0x60, static_cast<std::uint32_t>(std::time(nullptr)));
}

}  // namespace paradox::detail
