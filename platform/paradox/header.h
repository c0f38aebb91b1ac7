// The header of a .DB file: parsing and checking it, building a fresh one,
// and writing the counts that change with the records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paradox/paradox.h"

namespace paradox::detail {

struct Header {
  std::string raw;  // the headerSize bytes of the file
  int recordSize = 0;
  int headerSize = 0;
  int fileType = 0;
  int blockSize = 0;
  int version = 0;
  std::uint32_t numRecords = 0;
  int fileBlocks = 0;
  int firstBlock = 0;
  int lastBlock = 0;
  int firstFree = 0;
  int keyFields = 0;
  std::uint32_t key = 0;
  std::uint32_t autoInc = 0;
  int codePage = 0;
  bool extension = false;
  std::vector<FieldDef> fields;
  std::vector<int> offsets;  // of each field in the record
};

// Parses and checks a header; size is what the file holds. Throws Error.
Header ParseHeader(const std::uint8_t* data, std::size_t size);
// A fresh level-7 header (code page 936, language driver "china") for an
// empty unkeyed table; checks the definitions.
std::string BuildHeader(const std::vector<FieldDef>& defs, std::string_view tableName,
                        std::uint32_t key);

// Where the records lie, as the header counts them.
struct BlockCounts {
  std::uint32_t records = 0;
  int usedBlocks = 0;  // blocks in the chain
  int fileBlocks = 0;  // blocks in the file, used or free
  int firstBlock = 0;  // of the chain; 0 when it is empty
  int lastBlock = 0;
  int firstFree = 0;   // of the free list; 0 when it is empty
};
// Writes the counts into the header, its raw bytes and its fields.
void PutBlockCounts(Header& h, const BlockCounts& counts);
// Writes what a commit changes in the header: the counts, the last
// autoincrement value given (when a field is autoincrement) and, in a header
// with the extension, the time of the change.
void PutCommitFields(Header& h, const BlockCounts& counts);

}  // namespace paradox::detail
