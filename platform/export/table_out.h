// Tables taken out of the programs: the cells a copy takes, tab-separated
// clipboard text, and whole tables written as .csv and .xlsx files. Qt-free.
//
// A table here is what the reader sees of a grid: its column titles, where
// "|" divides the levels of a multi-level title ("尺寸|d"), and its rows of
// cells, each a text (GBK, as the grid shows it) that is also a number when
// the cell comes from a numeric field.
//
// Clipboard text (Tsv): UTF-8; the first line holds the titles, their
// levels joined by "/" ("尺寸/d"); then one line per row; cells separated
// by tabs, lines ended by LF. A cell that holds a tab, a line end or a
// double quote is written in double quotes with its quotes doubled, as
// spreadsheets read pasted text.
//
// Files: the titles fill as many header rows as the deepest title has
// levels; header row i holds level i of each title (empty where a title has
// fewer levels). The rows follow.
//   - .csv: UTF-8 with a byte-order mark (spreadsheets then read the
//     Chinese), commas, CR LF line ends; a field holding a comma, a double
//     quote, CR or LF is quoted with its quotes doubled: what the one CSV
//     reader (platform/text/csv.h) reads back;
//   - .xlsx: one sheet through libxlsxwriter; numeric cells as numbers,
//     the header rows in bold.
// Both are written beside the target under a temporary name, synced and
// renamed over it: a failed write leaves the old file (or none) and no
// temporary behind.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace exporting {

struct Cell {
  std::string text;     // GBK, as the grid shows it; empty for a null cell
  bool number = false;  // a numeric field's value: written as a number
  double value = 0;
};

struct OutTable {
  std::vector<std::string> titles;  // GBK, "|" between title levels
  std::vector<std::vector<Cell>> rows;
};

// A write that failed; what() names the file (UTF-8) and the cause.
class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The levels of a title ("a|b" gives "a", "b"; "" gives one empty level).
std::vector<std::string> TitleLevels(std::string_view title);
// A title on one line: its levels joined by "/".
std::string JoinedTitle(std::string_view title);
// Header rows the titles take: the most levels of any title (at least 1).
int HeaderRowCount(const std::vector<std::string>& titles);
// The header rows: row i holds level i of each title.
std::vector<std::vector<std::string>> HeaderRows(const std::vector<std::string>& titles);

// A cell of a grid: its row and column in the table's order.
struct CellRef {
  int row = 0;
  int column = 0;
};

// What a copy takes of a table: the rows and the columns that hold a
// selected cell, each in the table's order, with the titles of those
// columns; a cell of them that is not selected is left empty. Without a
// selection, the current row with every column (nothing when currentRow is
// outside the table). References outside the table are ignored.
OutTable Pick(const OutTable& table, const std::vector<CellRef>& selected, int currentRow);

// The clipboard text of a table (see above); UTF-8.
std::string Tsv(const OutTable& table);
// The bytes of the .csv file (see above).
std::string Csv(const OutTable& table);

// Writes the table as .csv or .xlsx. Throws ExportError.
void WriteCsv(const std::filesystem::path& file, const OutTable& table);
void WriteXlsx(const std::filesystem::path& file, const OutTable& table);

// The file format a name asks for: .xlsx for a name ending in ".xlsx"
// (any letter case), .csv otherwise.
enum class FileFormat { Csv, Xlsx };
FileFormat FormatOf(const std::filesystem::path& file);
// Writes by FormatOf.
void WriteTable(const std::filesystem::path& file, const OutTable& table);

// A file name made of a topic's name (GBK): the characters that cannot
// stand in a file name ("/", "\", ":", "*", "?", quotes, "<", ">", "|" and
// control characters) become "_", blanks at either end and dots at its end
// go, and an empty name becomes the fallback. Returned in UTF-8, without an
// extension. A double-byte character stays whole, also when its second byte
// is a backslash or a bar.
std::string FileNameOf(std::string_view gbkName, std::string_view fallback = "数据表");

}  // namespace exporting
