// Opens arbitrary bytes as a Paradox table (.db, and .mb when present) and
// reads every record, field and blob, then sorts the rows through SQL; odd-
// sized inputs are also written to. Any damage must end in paradox::Error,
// never in a crash or a hang.
//
// Input: u32 LE length n of the .db part, the .db bytes, then the .mb bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paradox/format.h"
#include "platform/paradox/paradox.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Dir() {
  static const fs::path dir = [] {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path d = base / ("paradox_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void Put(const fs::path& p, const std::uint8_t* data, std::size_t n) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::size_t n = paradox::detail::Le32(data);
  data += 4;
  size -= 4;
  if (n > size) n = size;
  const fs::path& dir = Dir();
  Put(dir / "t.db", data, n);
  if (size > n)
    Put(dir / "t.mb", data + n, size - n);
  else
    fs::remove(dir / "t.mb");
  // Each input has an engine of its own. It lets encrypted inputs decrypt
  // (it has whatever key the header names), and its writes need not survive
  // a power cut.
  paradox::Engine engine;
  engine.SetSyncWrites(false);
  if (n >= 0x60) {
    engine.AddKey(paradox::detail::Le32(data + 0x25));
    engine.AddKey(paradox::detail::Le32(data + 0x5C));
  }
  try {
    paradox::Table t(engine);
    t.Open(dir, "t");
    for (t.First(); !t.Eof(); t.Next()) {
      for (int f = 0; f < t.FieldCount(); ++f) {
        try {
          const paradox::Field fld = t.Fields(f);
          (void)fld.IsNull();
          (void)fld.AsString();
          (void)fld.AsValue();
          (void)fld.AsBytes();
        } catch (const paradox::Error&) {
        }
      }
    }
    // Inputs of odd length also go through the writer: append a record with
    // every field set, change the first record, delete it.
    if (size % 2 == 1 && !t.Keyed()) {
      try {
        t.Append();
        for (int f = 0; f < t.FieldCount(); ++f) {
          const paradox::Field fld = t.Fields(f);
          try {
            switch (fld.Type()) {
              case paradox::FieldType::Alpha: fld.SetString("fuzz"); break;
              case paradox::FieldType::Date:
              case paradox::FieldType::Timestamp: fld.SetString("2024-01-02 03:04:05"); break;
              case paradox::FieldType::Time: fld.SetString("03:04:05"); break;
              case paradox::FieldType::Logical: fld.SetBool(true); break;
              case paradox::FieldType::Bcd: fld.SetString("-1.5"); break;
              default:
                if (paradox::IsBlobType(fld.Type()))
                  fld.SetBytes(std::string(static_cast<std::size_t>(n % 5000), 'b'));
                else
                  fld.SetInt(7);
            }
          } catch (const paradox::Error&) {
          }
        }
        t.Post();
        t.First();
        t.Edit();
        for (int f = 0; f < t.FieldCount(); ++f)
          if (paradox::IsBlobType(t.Fields(f).Type())) t.Fields(f).SetBytes("short");
        t.Post();
        t.Delete();
        for (t.First(); !t.Eof(); t.Next())
          for (int f = 0; f < t.FieldCount(); ++f) (void)t.Fields(f).AsString();
      } catch (const paradox::Error&) {
      }
    }
    if (t.FieldCount() > 0 && t.RecordCount() < 2000) {
      const std::string first = t.Fields(0).Name();
      t.Close();
      paradox::Query q(engine);
      q.SetDatabase(dir);
      q.SetSql("select * from t order by \"" + first + "\"");
      try {
        q.Open();
        for (; !q.Eof(); q.Next()) (void)q.Fields(0).AsString();
      } catch (const paradox::Error&) {
      }
    }
  } catch (const paradox::Error&) {
  } catch (const std::filesystem::filesystem_error&) {
  }
  return 0;
}
