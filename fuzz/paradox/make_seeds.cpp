// Writes the seed corpus of paradox_table_fuzz from tables made by our own
// writer: plain and encrypted, with blobs in leaders, in sub-allocated and in
// single-blob blocks, several blocks, a freed block, and an empty table.
//   make_seeds OUTPUT_FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paradox/format.h"
#include "platform/paradox/paradox.h"

namespace fs = std::filesystem;
using namespace paradox;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
static std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lays out one seed as the fuzzer splits it: the .db length as u32 little-endian, the .db bytes,
// then the .mb bytes. The .mb part is empty when the table has no memo file.
static void Seed(const fs::path& dir, const std::string& table, const fs::path& out) {
  const std::string db = Read(dir / (table + ".db"));
  const std::string mb = fs::exists(dir / (table + ".mb")) ? Read(dir / (table + ".mb")) : "";
  char n[4];
  detail::PutLe32(n, static_cast<std::uint32_t>(db.size()));
  std::ofstream o(out, std::ios::binary);
  o.write(n, 4);
  o << db << mb;
}

// Without exactly one argument, nothing is written and the exit code is 2.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path out = argv[1];
  const fs::path dir = fs::temp_directory_path() / "paradox_make_seeds";
  // The tables are built in a work folder emptied first and removed at the end; only the seed
  // files stay in the output folder.
  fs::remove_all(dir);
  fs::create_directories(dir);
  Engine engine;  // seed tables need not survive a power cut
  engine.SetSyncWrites(false);
  const std::vector<FieldDef> all = {
      {"Id", FieldType::AutoInc, 0}, {"Name", FieldType::Alpha, 12},  {"S", FieldType::Short, 0},
      {"L", FieldType::Long, 0},     {"N", FieldType::Number, 0},     {"M", FieldType::Money, 0},
      {"B", FieldType::Logical, 0},  {"D", FieldType::Date, 0},       {"T", FieldType::Time, 0},
      {"TS", FieldType::Timestamp, 0}, {"Dec", FieldType::Bcd, 2},    {"Y", FieldType::Bytes, 3},
      {"Memo", FieldType::Memo, 8},  {"Pic", FieldType::Graphic, 4},  {"Bin", FieldType::Binary, 0},
  };
  // The empty password gives the plain table and "geheim" the encrypted one. The engine learns the
  // password after Create and before Open, so that the encrypted table can be opened for writing.
  for (const char* pw : {"", "geheim"}) {
    const std::string name = *pw ? "crypt" : "plain";
    Table::Create(engine, dir, name, all, pw);
    if (*pw) engine.AddPassword(pw);
    Table t(engine);
    t.Open(dir, name);
    for (int i = 0; i < 6; ++i) {
      t.Append();
      t.Fields(1).SetString("row" + std::to_string(i));
      t.Fields(2).SetInt(-i);
      t.Fields(3).SetInt(100000 * i);
      t.Fields(4).SetFloat(i * 1.5 - 2);
      t.Fields(5).SetFloat(i * 10.25);
      t.Fields(6).SetBool(i % 2);
      t.Fields(7).SetString("2024-05-0" + std::to_string(i + 1));
      t.Fields(8).SetString("12:34:5" + std::to_string(i));
      t.Fields(9).SetString("2020-02-01 01:00:0" + std::to_string(i));
      t.Fields(10).SetString(i % 2 ? "-1.25" : "3.5");
      t.Fields(11).SetBytes("ab");
      // Blob lengths go from 0 to 5000 bytes across the six rows. Pic takes the list shifted by
      // two: row 0 gets "BM" plus 700 bytes, row 3 gets "BM" plus 3. So each row pairs a memo and
      // a graphic of different sizes.
      const std::size_t sizes[] = {3, 20, 700, 2100, 0, 5000};
      t.Fields(12).SetString(std::string(sizes[i], 'm'));
      t.Fields(13).SetBytes(std::string("BM") + std::string(sizes[(i + 2) % 6], 'p'));
      // Bin is set only on rows 0 and 3; the other rows leave it unset.
      if (i % 3 == 0) t.Fields(14).SetBytes(std::string(40, 'b'));
      t.Post();
    }
    t.Close();
    Seed(dir, name, out / ("seed_" + name));
  }
  // Several blocks with a freed one on the free list.
  Table::Create(engine, dir, "blocks", {{"N", FieldType::Long, 0}, {"Pad", FieldType::Alpha, 200}});
  {
    Table t(engine);
    t.Open(dir, "blocks");
    for (int i = 0; i < 30; ++i) {
      t.Append();
      t.Fields(0).SetInt(i);
      t.Fields(1).SetString("pad");
      t.Post();
    }
    // Ten deletions are made in a row, starting at record number 12, out of 30 rows that each
    // carry a 200-character pad.
    t.SetRecNo(12);
    for (int i = 0; i < 10; ++i) t.Delete();
  }
  // The braces end the table object's scope before Seed reads its files.
  Seed(dir, "blocks", out / "seed_blocks");
  // The empty table is created but never opened. Its memo field is there so an .mb file may come
  // with it, and Seed takes that file only if it exists.
  Table::Create(engine, dir, "empty", {{"A", FieldType::Alpha, 5}, {"M", FieldType::Memo, 1}});
  Seed(dir, "empty", out / "seed_empty");
  fs::remove_all(dir);
  std::puts("seeds written");
  return 0;
}
