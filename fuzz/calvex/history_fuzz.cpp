// Reads arbitrary bytes as the record folder's binary files: a history
// file (136-byte records) and the journal of an interrupted change. The
// history reader keeps every sound record and names every other one; what
// it keeps is written back byte for byte. The journal reader takes only a
// whole journal with safe names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calvex/core/record_book.h"
#include "calvex/core/records.h"
#include "platform/files/files.h"

using namespace calvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const HistoryFile h = ParseHistory(bytes);
  const std::size_t slots = (size + kHistoryRecordSize - 1) / kHistoryRecordSize;
  if (h.records.size() + h.skipped.size() != slots) std::abort();
  int last = 0;
  for (const HistoryRecord& r : h.records) {
    if (r.name.size() > kShortTextBytes || r.formula.size() > kShortTextBytes) std::abort();
    if (r.number != r.slot || r.slot <= last || r.slot > kMaxHistoryRecords) std::abort();
    if (!IsSoundOleDate(r.date) || DateTimeText(r.date).empty()) std::abort();
    // The record as read is written back unchanged.
    const std::string image = EncodeHistoryRecord(r);
    if (std::memcmp(image.data(), bytes.data() + (r.slot - 1) * kHistoryRecordSize, kHistoryRecordSize) != 0)
      std::abort();
    last = r.slot;
  }
  if (!h.Damaged() && EncodeHistory(h.records) != bytes) std::abort();
  // Cutting a stored text again changes nothing only when it holds whole
  // characters; either way the cut is at most 60 bytes.
  for (const HistoryRecord& r : h.records)
    if (CutShortText(r.name).size() > r.name.size()) std::abort();

  std::vector<record_journal::Op> ops;
  std::size_t progress = 0;
  if (record_journal::Decode(bytes, ops, progress)) {
    if (progress > ops.size()) std::abort();
    for (const record_journal::Op& op : ops) {
      if (!files::IsSafeName(op.name)) std::abort();
      if (op.kind == 'R' && !files::IsSafeName(op.target)) std::abort();
    }
    // A whole journal encodes back to itself, marks aside.
    if (record_journal::Encode(ops) + std::string(progress, '+') != bytes) std::abort();
  }
  return 0;
}
