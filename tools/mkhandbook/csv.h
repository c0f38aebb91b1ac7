// A small reader of the sample sources' CSV files (UTF-8, comma separated,
// double quotes around fields that hold commas, quotes or line breaks).
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mkhandbook {

using CsvRow = std::vector<std::string>;

// Splits the text into rows of fields. A quote left open at the end is an
// error naming the line where the field began.
inline std::vector<CsvRow> ParseCsv(std::string_view s) {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  bool quoted = false, any = false;
  int line = 1, quoteLine = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      quoteLine = line;
      any = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == '\r') {
      // CR LF or a lone CR: the LF (if any) ends the row.
      if (i + 1 >= s.size() || s[i + 1] != '\n') goto endRow;
    } else if (c == '\n') {
    endRow:
      ++line;
      if (any || !field.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
      }
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (quoted) throw std::runtime_error("unterminated quote starting on line " + std::to_string(quoteLine));
  if (any || !field.empty()) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

// A CSV table with a header row: each data row as a map from column name to
// its text. A row with a different number of fields than the header is an
// error naming the row.
struct CsvTable {
  std::vector<std::string> columns;
  std::vector<std::map<std::string, std::string>> rows;
  bool Has(const std::string& column) const {
    for (const auto& c : columns)
      if (c == column) return true;
    return false;
  }
};

inline CsvTable ReadCsvTable(std::string_view s, const std::string& name) {
  if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  std::vector<CsvRow> rows = ParseCsv(s);
  if (rows.empty()) throw std::runtime_error(name + ": no header row");
  CsvTable t;
  t.columns = rows[0];
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].size() != t.columns.size())
      throw std::runtime_error(name + ": row " + std::to_string(r + 1) + " has " +
                               std::to_string(rows[r].size()) + " fields, the header " +
                               std::to_string(t.columns.size()));
    std::map<std::string, std::string> m;
    for (std::size_t c = 0; c < t.columns.size(); ++c) m[t.columns[c]] = rows[r][c];
    t.rows.push_back(std::move(m));
  }
  return t;
}

}  // namespace mkhandbook
