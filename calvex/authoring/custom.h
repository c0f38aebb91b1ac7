// The user's own formulas in the formula library, without windows: the
// number every custom formula carries, the entry panel's placeholders,
// which rows may be deleted, storing a row just before the combination
// root "98.00.00.00", removing a combination formula's step table files,
// compressing every bitmap of the DATA folder beside itself, and the
// picture editor's rule that a custom picture lives in the DATA folder.
// Text is GBK bytes; file names on disk are UTF-8.
//
// Writes and interruptions: the library row goes in or out with one post
// of the table engine, which leaves the old or the new table. Each *.wh
// is written beside its bitmap and renamed over the old one, and a refresh
// only repeats what an earlier one did. A deletion removes the step table
// "\user\<name>.db", then its memo file ".MB", then the library row: an
// interruption at any point leaves the row in the library, and deleting it
// again finishes the job (missing files are skipped).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "calvex/core/library.h"

namespace paradox {
class Cursor;
class Table;
}  // namespace paradox

namespace calvex {

// The number of every custom formula, and of the row before which new
// ones are inserted (the combination root).
inline constexpr std::string_view kCustomFormulaNumber = "97.01.00.00";
inline constexpr std::string_view kCombinationRootNumber = "98.00.00.00";

// The placeholders the entry panel offers in its name and picture cells.
std::string NamePlaceholder();     // "必填！填写在公式列表中显示的名称"
std::string PicturePlaceholder();  // "*.bmp文件"
// The default picture, stored when the picture cell keeps its placeholder.
std::string DefaultPictureFileName();  // "Bigsky.bmp"

// A custom formula (a number beginning "97" other than the custom root
// "97.00.00.00") or a combination formula (beginning "98" other than the
// combination root and the designer's row "98.02.00.00").
bool IsDeletableNumber(std::string_view number);

// The first bytes of text up to width, never half of a double-byte
// character.
std::string CutToWidth(std::string_view gbk, std::size_t width);

// The 库名 a picture cell stands for: the placeholder stands for the
// default picture; anything else, an empty cell too, is taken as it is.
std::string PictureOfCell(std::string_view cell);

// Whether any row of the table has this 公式名.
bool NameInLibrary(paradox::Cursor& table, std::string_view name);

// The width in bytes of a text column of the table (0 when the column is
// not text or missing).
std::size_t ColumnWidth(paradox::Cursor& table, int column);

// Inserts a row with the five columns of row before the first row
// numbered "98.00.00.00", walking from the first row; each text is cut to
// its column's width first and row is left holding what was stored.
// Returns the new row's 0-based position, or -1 when the table has no such
// row (nothing is inserted then).
int InsertBeforeCombinationRoot(paradox::Table& table, jsnode& row);

// The first row, from the first, whose 公式名 equals name and whose number
// is deletable; -1 when there is none.
int FindDeletableRow(paradox::Cursor& table, std::string_view name);

// Removes "\user\<name>.db" and then "\user\<name>.MB" of the application
// folder where they exist (letters in any case). A name that would lead
// out of the user folder ("/", "\", "..", or empty) forms no path and
// removes nothing.
struct StepFilesRemoval {
  bool refused = false;  // the name forms no path
  int removed = 0;       // files removed
};
StepFilesRemoval RemoveStepTableFiles(const std::filesystem::path& appFolder, std::string_view gbkName);

// Compresses every bitmap of the folder (a regular file whose name ends
// in ".bmp", letters in any case) into the file of the same name with
// ".wh" appended, replacing an older one. Sub-folders are not visited.
struct PictureRefresh {
  int written = 0;
  std::vector<std::string> failures;  // UTF-8: the file and why it failed
};
PictureRefresh RefreshCompressedPictures(const std::filesystem::path& dataFolder);

// Where the picture editor saves a picture whose name was chosen as
// `chosen`: only in the DATA folder. The folder part of the chosen name is
// compared with the DATA folder as paths of this system (the same folder
// reached through another spelling or a link counts as the same), not as
// texts. The picture goes to the chosen name with ".bmp" appended, which
// is also the picture cell's text (a name already ending in ".bmp" ends
// in it twice).
struct PictureTarget {
  bool inDataFolder = false;
  std::filesystem::path file;  // the bitmap to write
  std::string cell;            // GBK: its name, for the picture cell
};
PictureTarget PictureTargetOf(const std::filesystem::path& dataFolder, const std::filesystem::path& chosen);

}  // namespace calvex
