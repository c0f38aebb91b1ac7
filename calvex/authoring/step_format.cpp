/*
 * Writes and reads the change journal of one or two lines, and reads a bitmap's pixel width from
 * its header bytes. EncodeJournal and ParseJournal are a pair: a rename puts the new name on the
 * second line, and ParseJournal reads it back up to that line's end. Any journal that cannot be
 * read falls back to a restore.
 */
#include "calvex/authoring/step_format.h"

#include <cstdint>

namespace calvex {

std::string EncodeJournal(JournalKind kind, std::string_view gbkNewName) {
  switch (kind) {
    case JournalKind::kNew: return "new\n";
    case JournalKind::kRestore: return "restore\n";
    case JournalKind::kRename: return "rename\n" + std::string(gbkNewName) + "\n";
  }
  // Reached only for a value outside the three enumerators, and it writes the same bytes as a
  // restore.
  return "restore\n";
}

void ParseJournal(std::string_view bytes, JournalKind& kind, std::string& gbkNewName) {
  gbkNewName.clear();
  const std::size_t nl = bytes.find('\n');
  const std::string_view head = bytes.substr(0, nl);
  if (head == "new") {
    kind = JournalKind::kNew;
    return;
  }
  // A "rename" with no line end or an empty second line falls through to restore. For example,
  // "rename\nabc\nx" gives the name "abc".
  if (head == "rename" && nl != std::string_view::npos) {
    std::string_view rest = bytes.substr(nl + 1);
    if (const std::size_t end = rest.find('\n'); end != std::string_view::npos) rest = rest.substr(0, end);
    if (!rest.empty()) {
      kind = JournalKind::kRename;
      gbkNewName = std::string(rest);
      return;
    }
  }
  kind = JournalKind::kRestore;
}

int BitmapWidth(std::string_view p) {
  // 26 bytes cover the little-endian header size at offsets 14–17 and the width at 18–21.
  if (p.size() < 26 || p[0] != 'B' || p[1] != 'M') return 0;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
  const std::uint32_t header = byte(14) | byte(15) << 8 | byte(16) << 16 | byte(17) << 24;
  // A 12-byte header holds a 16-bit width, so bytes 0x19 0x00 give 25.
  if (header == 12) return static_cast<int>(byte(18) | byte(19) << 8);
  const std::int32_t w = static_cast<std::int32_t>(byte(18) | byte(19) << 8 | byte(20) << 16 | byte(21) << 24);
  // Other headers hold a signed 32-bit width, and a zero or negative width gives 0.
  return w > 0 ? w : 0;
}

}  // namespace calvex
