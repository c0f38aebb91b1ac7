// Restores a named file out of arbitrary package bytes. The bytes are
// written as the package file and also as its second volume, so that volume
// breaks are followed. Errors must come out as BackupError or a false
// result, and nothing may be written but the target. A reader that keeps
// the package's entry index must give, name by name, exactly what a reader
// walking the whole package each time gives.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <string>

#include "brevar/store/backup_file.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Folder() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "fuzz-restore-XXXXXX").string();
    return fs::path(mkdtemp(tmpl.data()));
  }();
  return dir;
}

void Write(const fs::path& p, const uint8_t* data, size_t size) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& dir = Folder();
  const fs::path package = dir / "pk.dat";
  Write(package, data, size);
  Write(dir / "pk.002", data, size);
  store::TBackupFile reader, walker;
  reader.indexSettleNs = 0;
  walker.indexSettleNs = INT64_MAX / 2;
  int asked[2] = {0, 0};
  reader.AskForDisk = [&](const std::string&) { return ++asked[0] < 2; };
  walker.AskForDisk = [&](const std::string&) { return ++asked[1] < 2; };
  reader.ShowErrorMessage = [](const std::string&) {};
  walker.ShowErrorMessage = [](const std::string&) {};
  // What one restore gave: -1 an error raised, else the result; the target.
  auto run = [&](store::TBackupFile& r, const fs::path& target) {
    int result;
    try {
      result = r.RestoreNamedFile(package, target) ? 1 : 0;
    } catch (const store::BackupError&) {
      result = -1;
    }
    std::error_code ec;
    std::string content = "(absent)";
    if (fs::exists(target, ec)) {
      std::ifstream f(target, std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    fs::remove(target, ec);
    return std::make_pair(result, content);
  };
  for (const char* name : {"a.jpg", "A.DB", "a.jpg", "B.db"}) {
    const auto indexed = run(reader, dir / "out" / name);
    const auto walked = run(walker, dir / "out" / name);
    if (indexed != walked) {
      fprintf(stderr, "indexed restore of %s gave %d, walking gave %d\n", name, indexed.first, walked.first);
      abort();
    }
  }
  // The same bytes through the in-memory stream.
  reader.SetStream(std::string(reinterpret_cast<const char*>(data), size));
  try {
    reader.RestoreNamedFile(store::TBackupFile::kStreamPath, dir / "out" / "a.jpg");
  } catch (const store::BackupError&) {
  }
  std::error_code ec;
  fs::remove(dir / "out" / "a.jpg", ec);
  // Nothing but targets is ever written.
  for (const auto& e : fs::directory_iterator(dir / "out", ec)) {
    fprintf(stderr, "unexpected file %s\n", e.path().c_str());
    abort();
  }
  return 0;
}
