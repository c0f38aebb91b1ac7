/*
 * Holds the windowless rules for the user's own library rows: which numbers may be deleted,
 * cutting GBK text to a column's byte width, placing a new row just before the combination root,
 * removing a combination's step table files, regenerating the ".wh" copies of the DATA bitmaps,
 * and where the picture editor may save. The table helpers walk a paradox cursor from its first
 * row, reading column 0 as the number and column 1 as the 公式名. NameInLibrary rewinds the cursor
 * when done. FindDeletableRow leaves the cursor on the row it found. InsertBeforeCombinationRoot
 * posts its insert at once.
 */
#include "calvex/authoring/custom.h"

#include <system_error>

#include "calvex/core/wh_picture.h"
#include "platform/files/files.h"
#include "platform/paradox/paradox.h"
#include "platform/text/text.h"

namespace calvex {
namespace fs = std::filesystem;

// PictureOfCell compares the cell with this text byte for byte, so the panel must offer exactly
// this GBK text.
std::string NamePlaceholder() { return text::G("必填！填写在公式列表中显示的名称"); }
std::string PicturePlaceholder() { return text::G("*.bmp文件"); }
std::string DefaultPictureFileName() { return "Bigsky.bmp"; }

bool IsDeletableNumber(std::string_view number) {
  if (number.starts_with("97")) return number != "97.00.00.00";
  if (number.starts_with("98")) return number != kCombinationRootNumber && number != "98.02.00.00";
  return false;
}

// Advances one character at a time using CharLengthAt and keeps a character only if its end fits.
// For "a轴b" with width 2, 'a' ends at 1 and 轴 would end at 3, so only "a" is kept.
std::string CutToWidth(std::string_view gbk, std::size_t width) {
  std::size_t end = 0;
  while (end < gbk.size()) {
    const std::size_t next = end + text::CharLengthAt(gbk, end);
    if (next > width) break;
    end = next;
  }
  return std::string(gbk.substr(0, end));
}

// Only the exact placeholder maps to the default; a placeholder with a trailing space is kept as a
// file name.
std::string PictureOfCell(std::string_view cell) {
  return cell == PicturePlaceholder() ? DefaultPictureFileName() : std::string(cell);
}

// found is tested in the loop condition, so the walk stops one Next past the match. First() then
// rewinds the cursor whatever the result.
bool NameInLibrary(paradox::Cursor& table, std::string_view name) {
  bool found = false;
  for (table.First(); !table.Eof() && !found; table.Next()) found = table.Fields(1).AsString() == name;
  table.First();
  return found;
}

// Only Alpha columns have a width. Other types and out-of-range indexes give 0, which
// InsertBeforeCombinationRoot reads as "leave uncut".
std::size_t ColumnWidth(paradox::Cursor& table, int column) {
  const std::vector<paradox::FieldDef>& defs = table.FieldDefs();
  if (column < 0 || column >= static_cast<int>(defs.size())) return 0;
  const paradox::FieldDef& d = defs[static_cast<std::size_t>(column)];
  return d.type == paradox::FieldType::Alpha ? static_cast<std::size_t>(d.size) : 0;
}

// cells binds columns 0–4 to row's fields in order, and each cut is written back into row.
// position counts rows from 0. The insert takes the root's place and pushes the root down: with
// the root at 5 the call returns 5 and the root moves to 6.
int InsertBeforeCombinationRoot(paradox::Table& table, jsnode& row) {
  std::string* cells[] = {&row.number, &row.name, &row.formula, &row.file, &row.fifth};
  for (int c = 0; c < 5; ++c)
    if (const std::size_t width = ColumnWidth(table, c)) *cells[c] = CutToWidth(*cells[c], width);
  int position = 0;
  for (table.First(); !table.Eof(); table.Next(), ++position) {
    if (table.Fields(0).AsString() != kCombinationRootNumber) continue;
    table.Insert();
    for (int c = 0; c < 5; ++c) table.Fields(c).SetString(*cells[c]);
    table.Post();
    return position;
  }
  return -1;
}

// Skips same-named rows whose numbers are protected, so a library formula that shares its name
// with a custom one is never the row chosen.
int FindDeletableRow(paradox::Cursor& table, std::string_view name) {
  int position = 0;
  for (table.First(); !table.Eof(); table.Next(), ++position)
    if (table.Fields(1).AsString() == name && IsDeletableNumber(table.Fields(0).AsString())) return position;
  return -1;
}

// An unsafe name is refused before any path is built. A missing file is skipped, so removed ranges
// from 0 to 2, and a second call finishes an interrupted removal.
StepFilesRemoval RemoveStepTableFiles(const fs::path& appFolder, std::string_view gbkName) {
  StepFilesRemoval r;
  if (!files::IsSafeName(gbkName)) {
    r.refused = true;
    return r;
  }
  for (const char* extension : {".db", ".MB"}) {
    const fs::path file = files::ResolveGbk(appFolder, "\\user\\" + std::string(gbkName) + extension);
    if (fs::is_regular_file(file) && fs::remove(file)) ++r.removed;
  }
  return r;
}

// A listing error leaves the loop empty and is reported after it. The ".bmp" test is on the last
// four bytes, ignoring case, so existing ".wh" files are never compressed again. Each file's
// failure is caught on its own, so the other bitmaps are still written.
PictureRefresh RefreshCompressedPictures(const fs::path& dataFolder) {
  PictureRefresh r;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dataFolder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 4 || !text::EqualsIgnoreAsciiCase(std::string_view(name).substr(name.size() - 4), ".bmp"))
      continue;
    std::error_code typeError;
    if (!entry.is_regular_file(typeError)) continue;
    try {
      std::string picture = files::ReadFile(entry.path());
      CompressPicture(picture);
      files::WriteFileAtomic(dataFolder / (name + ".wh"), picture);
      ++r.written;
    } catch (const std::exception& e) {
      r.failures.push_back(name + ": " + e.what());
    }
  }
  if (ec) r.failures.push_back(dataFolder.string() + ": " + ec.message());
  return r;
}

// equivalent reports an error when either folder is missing; the weakly canonical forms are
// compared then. An empty file name, as in a path ending in a separator, is refused. ".bmp" is
// appended to the whole path, so "图.bmp" becomes "图.bmp.bmp", and the cell is that file name in
// GBK.
PictureTarget PictureTargetOf(const fs::path& dataFolder, const fs::path& chosen) {
  PictureTarget t;
  const fs::path folder = chosen.parent_path();
  std::error_code ec;
  bool same = fs::equivalent(folder, dataFolder, ec);
  if (ec) {
    // A folder that does not exist is the same only when spelled the same.
    const fs::path a = fs::weakly_canonical(folder, ec);
    const fs::path b = fs::weakly_canonical(dataFolder, ec);
    same = !ec && a == b;
  }
  if (!same || chosen.filename().empty()) return t;
  t.inDataFolder = true;
  t.file = chosen;
  t.file += ".bmp";
  t.cell = text::Utf8ToGbk(t.file.filename().string());
  return t;
}

}  // namespace calvex
