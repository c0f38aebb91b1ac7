// Test support of the calculator: folders made at run time under the
// system's temporary directory, bitmap files written without a picture
// library, application folders built from tables given as rows, and a
// formula screen held in plain strings. Used by the core, picture and
// window tests alike; Qt-free.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "calvex/authoring/combination.h"
#include "calvex/core/evaluator.h"
#include "calvex/core/library.h"
#include "calvex/core/session.h"
#include "platform/paradox/paradox.h"
#include "platform/testsupport/temp_folder.h"

namespace calvex::testing {

// The suite's temporary folder, made at run time and removed with
// everything in it.
using TempFolder = ::testsupport::TempFolder;

// A 24-bit Windows bitmap file of width × height pixels in one colour
// (0xRRGGBB).
std::string BitmapFile(int width, int height, std::uint32_t rgb = 0xFFFFFF);

// One row of the library table "工程.db"; texts in UTF-8.
struct LibraryRow {
  std::string number, name, formula, file, fifth, flag;
};

// A column of a table: its name in UTF-8, its type and size.
struct Column {
  std::string name;
  paradox::FieldType type = paradox::FieldType::Alpha;
  int size = 0;
};

// A cell of a table row: null, a text (UTF-8 in alpha and memo columns,
// the bytes themselves in graphic and binary ones) or a number.
using Cell = std::variant<std::monostate, std::string, double>;
using TableRows = std::vector<std::vector<Cell>>;

// An application folder of the calculator in a temporary folder: the
// folders data, html, user, temp and picture; the library table holding
// the rows given (protected by the library password, which is removed
// from the engine's list again, so that the code under test registers it
// itself); the default picture "\data\Bigsky.bmp.wh" (64 × 40) and the
// help picture "\about.bmp" (200 × 100).
class AppFolder {
 public:
  explicit AppFolder(const std::vector<LibraryRow>& library,
                     std::string_view libraryPassword = kLibraryPassword);

  const std::filesystem::path& path() const { return folder_.path(); }

  // A table in a folder of the application folder ("data", "user"), its
  // name in UTF-8 without ".db".
  AppFolder& Table(std::string_view folder, std::string_view name, const std::vector<Column>& columns,
                   const TableRows& rows = {});
  // A compressed library picture "\data\" + name + ".wh" (name in UTF-8,
  // ending in ".bmp").
  AppFolder& Picture(std::string_view name, int width, int height, std::uint32_t rgb = 0xC87828);
  // Any file, by its path below the application folder ("html/page.htm").
  AppFolder& File(std::string_view relativePath, std::string_view bytes);
  // Removes a file below the application folder.
  AppFolder& Remove(std::string_view relativePath);

 private:
  TempFolder folder_;
};

// The library of the browsing tests: a row for every display state (from
// the tree, caption by column 4 or 5), rows whose attachments are missing,
// a chapter, a name holding the bytes of «齿» across two characters, and
// the combination rows (the designer's node, a stored combination, one
// without its table, one numbered "98.01.00.00").
std::vector<LibraryRow> BrowseLibrary();
// An application folder with that library and what its rows attach: the
// data tables gear.db and a.db (columns m, z, 系列, a memo 备注, a graphic
// 附图 of 33 × 22 and 图 naming a bitmap; two rows, the second with nulls
// and a bitmap that is missing), the pictures p.BMP (30 × 20) and b.bmp
// (25 × 15), the pages page.htm and note.html, "\picture\gear.bmp"
// (12 × 8) and the combination table "\user\轴组合.db".
class BrowseFolder : public AppFolder {
 public:
  BrowseFolder();
};

// The library of the custom-formula tests: a chapter with two formulas,
// the custom root with one custom formula, the combination root, the
// combination offered in the lists ("98.01.00.00"), the designer's row and
// a stored combination formula.
std::vector<LibraryRow> CustomLibrary();
// An application folder with that library; the step tables "\user\zh.db"
// and "\user\轴组合.db", each with its memo file; and two bitmaps in the
// data folder without their compressed copies, "齿轮.bmp" (30 × 20) and
// "PLATE.BMP" (20 × 10).
class CustomFolder : public AppFolder {
 public:
  CustomFolder();
  explicit CustomFolder(const std::vector<LibraryRow>& library);
  // A step table "\user\" + name + ".db" (UTF-8 name) with its memo file.
  CustomFolder& StepTable(std::string_view name);
};

// A combination formula's step table "\user\" + name + ".db" with its
// memo file, as the calculator writes it: the step table layout,
// encrypted with the user tables' password (which is not left in any
// engine). Names, formulas and remarks in UTF-8; pictures as bytes.
void WriteStepTable(const std::filesystem::path& app, std::string_view utf8Name, const std::vector<Step>& steps);
// The steps of a step table, texts in UTF-8.
std::vector<Step> ReadStepTable(const std::filesystem::path& app, std::string_view utf8Name);

// The formula cell, the variable rows and the result field in plain
// strings, laid out as the main window's grid.
using PlainScreen = calvex::TextScreen;

}  // namespace calvex::testing
