// The parts library's data, without windows: the list of part families
// (parts.csv: file, title, standard) and each family's table (a UTF-8 CSV
// file whose first line holds the column titles, "组|列" for a column of a
// group), and the filter of a table's rows by a typed text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace partslib {

struct Family {
  std::string file;      // table name without ".csv"
  std::string title;     // UTF-8
  std::string standard;  // UTF-8
};

struct Table {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;  // each as long as titles
};

// The families and a table from the bytes of their files, read as CSV
// (text::ParseCsv); a file that breaks the format throws text::CsvError.
std::vector<Family> ParseFamilies(std::string_view bytes);
Table ParseTable(std::string_view bytes);
// The families of parts.csv in folder; empty when it is missing. Families
// whose name has path parts are left out.
std::vector<Family> ReadFamilies(const std::filesystem::path& folder);
// A family's table; a missing or empty file gives an empty table. Short
// rows are filled with empty cells, long ones cut.
Table ReadTable(const std::filesystem::path& folder, const std::string& file);
// The indices of the rows any of whose cells contains text (all rows for an
// empty text).
std::vector<int> FilterRows(const Table& table, std::string_view text);

}  // namespace partslib
