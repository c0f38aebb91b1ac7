// Restores a named file out of arbitrary package bytes. The bytes are
// written as the package file and also as its second volume, so that volume
// breaks are followed. Errors must come out as BackupError or a false
// result, and nothing may be written but the target.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/backup_file.h"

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
  store::TBackupFile reader;
  int asked = 0;
  reader.AskForDisk = [&](const std::string&) { return ++asked < 2; };
  reader.ShowErrorMessage = [](const std::string&) {};
  for (const char* name : {"a.jpg", "A.DB"}) {
    const fs::path target = dir / "out" / name;
    try {
      reader.RestoreNamedFile(package, target);
    } catch (const store::BackupError&) {
    }
    std::error_code ec;
    fs::remove(target, ec);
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
