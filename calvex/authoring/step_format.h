// The small formats of combination formulas' files that are read back:
// the change journal "bf_<name>.do" beside a step table's backup, and the
// width of a step's picture (a Windows bitmap file). Qt-free, text only.
#pragma once

#include <string>
#include <string_view>

namespace calvex {

// What a change journal says is under way: a designed formula's step
// table being copied in, the backup being put back, or a rename to a new
// name.
enum class JournalKind { kNew, kRestore, kRename };

// The journal's bytes: "new", "restore" or "rename" and the new name, one
// a line.
std::string EncodeJournal(JournalKind kind, std::string_view gbkNewName);
// Reads a journal. Anything that is not "new" or a complete "rename" is
// taken as "restore", the one way back that needs no name. A rename's new
// name is the whole second line (without its line end).
void ParseJournal(std::string_view bytes, JournalKind& kind, std::string& gbkNewName);

// The width in pixels of a Windows bitmap file (0 for anything else).
int BitmapWidth(std::string_view picture);

}  // namespace calvex
