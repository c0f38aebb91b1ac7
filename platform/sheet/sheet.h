// The reader's own spreadsheet files: the active sheet of a workbook as cell
// texts, and the table a catalogue node takes from them. Qt-free.
//
// Formats, told apart by their content (the file name only for CSV):
//   - .xlsx: a zip of XML parts (libzip, expat); shared and inline strings,
//     numbers, booleans, errors and dates by the cell's number format; the
//     active tab named in workbook.xml;
//   - .ods: a zip of XML parts; the cell's value by its value type; the
//     active table named in settings.xml;
//   - .xls: BIFF in a compound file (FreeXL); the active tab from the
//     workbook's window record;
//   - .csv: UTF-8 (with or without a byte-order mark) or GBK, told apart by
//     whether the bytes are valid UTF-8; read by the project's one CSV
//     reader.
//
// Cell texts are what the sheet shows for a general format, as GBK bytes:
// numbers in their shortest form with at most 15 significant digits ("10",
// "0.1", "1.5E+20"); booleans "TRUE" and "FALSE"; errors as written
// ("#DIV/0!"); dates "yyyy-mm-dd", times "hh:nn:ss", date-times
// "yyyy-mm-dd hh:nn:ss" (by the cell's number format in .xlsx, by the value
// type in .ods, as FreeXL classes them in .xls). Characters GBK cannot hold
// become "?".
//
// Reading stops at the first row without any text (missing or all cells
// empty): no table goes on past such a row, and this bounds what a sheet
// with huge gaps or repeated empty rows costs. Only the first kMaxColumns
// columns are kept.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sheet {

inline constexpr int kMaxColumns = 255;

// A file that cannot be read as a workbook. what() says why in the
// reader's words (GBK), without the file's name; the caller names it.
class SheetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Rows of cell texts (GBK). Row i is the sheet's row i + 1; a row holds its
// cells from column A up to its last cell with text (missing cells are
// empty texts).
using Rows = std::vector<std::vector<std::string>>;

enum class Format { Xlsx, Ods, Xls, Csv, Unknown };

// What a file is, by its first bytes (a zip holding xl/workbook.xml or an
// OpenDocument spreadsheet, a compound file) and for anything else by the
// ".csv" ending of its name.
Format Detect(std::string_view firstBytes, const std::filesystem::path& name);

struct Limits {
  // Non-empty cells a sheet may hold; beyond it the file is refused. Keeps
  // a small zip that unpacks to a vast sheet from exhausting memory.
  std::size_t maxCells = 20'000'000;
  // Run first in the child process that reads a .xls file (fuzzers quiet
  // their crash reports there: a crash of the child is an expected answer).
  std::function<void()> xlsChildStart;
};

// Called now and then with the rows read so far; return false to cancel
// (the read then throws SheetError).
using Progress = std::function<bool(std::size_t rowsRead)>;

// The active sheet of the file. Throws SheetError for a file that does not
// open, is encrypted, is not a spreadsheet or is damaged.
Rows ReadActiveSheet(const std::filesystem::path& file, const Limits& limits = {},
                     const Progress& progress = {});

// The readers on bytes (what ReadActiveSheet uses; fuzzers call them).
Rows ReadXlsx(std::string_view zipBytes, const Limits& limits = {}, const Progress& progress = {});
Rows ReadOds(std::string_view zipBytes, const Limits& limits = {}, const Progress& progress = {});
Rows ReadCsv(std::string_view bytes, const Limits& limits = {});
// .xls needs a file (FreeXL reads by path).
Rows ReadXls(const std::filesystem::path& file, const Limits& limits = {}, const Progress& progress = {});

// One sheet XML part of a .xlsx file scanned by the XML parser alone, for
// the benchmark's reference; returns the number of elements.
std::size_t ScanSheetXml(std::string_view zipBytes, const std::string& partName);

// The table a sheet gives, by the catalogue's rules:
//   - titles: row 1 from column A to the right, stopping at the first cell
//     whose text, trimmed, is empty, or after column 255; n is the number of
//     cells before the stop;
//   - rows: sheet rows 1, 2, 3, ... are taken while the trimmed texts of
//     their first n cells, joined, are not empty; each taken row gives its
//     first n texts, untrimmed.
// Row 0 of the result holds the titles. Empty when the first cell of the
// title row is blank (n = 0).
Rows TakeTable(const Rows& sheet);

// Number texts as a general format shows them (see above).
std::string GeneralNumber(double v);
// True when s is a number written exactly as GeneralNumber writes it: an
// optional "-", an integer part without leading zeros, an optional fraction
// not ending in "0", at most 15 significant digits, and no exponent form
// (GeneralNumber uses one below 0.0001 and from 10^15). The reader takes
// such a stored number as it is, without converting it.
bool IsGeneralNumberText(std::string_view s);
// A serial date of the 1900 (or 1904) date system as "yyyy-mm-dd",
// "hh:nn:ss" or both, rounded to the second.
enum class DateKind { None, Date, Time, DateTime };
std::string SerialDateText(double serial, DateKind kind, bool date1904);
// Whether a number format code shows a date, a time or both.
DateKind KindOfFormatCode(std::string_view code);
DateKind KindOfBuiltinFormat(int numFmtId);

}  // namespace sheet
