// Reads arbitrary bytes as a combination formula's change journal and as
// a step's picture: a journal always reads as one of its three kinds, a
// rename's name is one whole line that writes and reads back the same,
// and a picture's width is never negative; never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "calvex/authoring/step_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s(reinterpret_cast<const char*>(data), size);
  calvex::JournalKind kind = calvex::JournalKind::kNew;
  std::string name = "x";
  calvex::ParseJournal(s, kind, name);
  if (kind == calvex::JournalKind::kRename && (name.empty() || name.find('\n') != std::string::npos)) std::abort();
  if (kind != calvex::JournalKind::kRename && !name.empty()) std::abort();
  calvex::JournalKind again = calvex::JournalKind::kNew;
  std::string againName;
  calvex::ParseJournal(calvex::EncodeJournal(kind, name), again, againName);
  if (again != kind || againName != name) std::abort();
  if (calvex::BitmapWidth(s) < 0) std::abort();
  return 0;
}
