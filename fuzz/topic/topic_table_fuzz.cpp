// The data-table display on arbitrary input: a title file and the bytes of
// an unpacked table (.db, and .mb after it). The table is opened as the
// display opens tmp\aaa, copied into the in-memory dataset, its column
// widths and picture column found, and the title lines split. Input layout:
// int32 LE title length T, T bytes of titles, int32 LE .db length D, D
// bytes of .db, the rest is the .mb.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "brevar/browser/topic.h"

namespace fs = std::filesystem;

namespace {

bool Take(const uint8_t*& p, size_t& n, std::string& out) {
  if (n < 4) return false;
  uint32_t len;
  std::memcpy(&len, p, 4);
  p += 4;
  n -= 4;
  if (len > n) len = static_cast<uint32_t>(n);
  out.assign(reinterpret_cast<const char*>(p), len);
  p += len;
  n -= len;
  return true;
}

void Write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path dir = fs::temp_directory_path() / ("topic_table_fuzz_" + std::to_string(::getpid()));
  static const bool made = fs::create_directories(dir) || true;
  (void)made;
  std::string titles, db;
  if (!Take(data, size, titles) || !Take(data, size, db)) return 0;
  const std::string mb(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = topic::SplitLines(titles);
  for (const std::string& l : lines)
    if (l.find('\r') != std::string::npos || l.find('\n') != std::string::npos) __builtin_trap();
  Write(dir / "aaa.db", db);
  Write(dir / "aaa.mb", mb);
  try {
    paradox::Table t;
    t.Open(dir, "aaa");
    std::unique_ptr<dataset::MemoryTable> copy = topic::CopyToMemoryTable(t);
    if (copy->totalRows() != t.RecordCount() || copy->fieldCount() != t.FieldCount()) __builtin_trap();
    for (int w : topic::ColumnWidths(*copy))
      if (w < 6 || w > 60) __builtin_trap();
    const int g = topic::FirstGraphicField(*copy);
    if (g >= copy->fieldCount()) __builtin_trap();
    for (int r = 0; r < copy->rowCount(); ++r)
      for (int c = 0; c < copy->fieldCount(); ++c) (void)dataset::ValueText(copy->at(r, c));
  } catch (const std::exception&) {
    // A damaged table is refused with a message; the display ends there.
  }
  return 0;
}
