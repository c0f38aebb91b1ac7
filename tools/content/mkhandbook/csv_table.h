// The sample catalogue's CSV files as tables: a header row of column names,
// then one row per record, read with the one CSV reader (text/csv.h).
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/csv.h"

namespace mkhandbook {

// A CSV table with a header row: each data row as a map from column name to
// its text.
struct CsvTable {
  std::vector<std::string> columns;
  std::vector<std::map<std::string, std::string>> rows;
  bool Has(const std::string& column) const {
    for (const auto& c : columns)
      if (c == column) return true;
    return false;
  }
};

// Reads the table named name (for messages). A text that is no valid CSV, a
// text without a header row and a row with a different number of fields
// than the header are errors naming the file and the line or row.
inline CsvTable ReadCsvTable(std::string_view s, const std::string& name) {
  std::vector<text::CsvRecord> rows;
  try {
    rows = text::ParseCsv(s);
  } catch (const text::CsvError& e) {
    throw std::runtime_error(name + ": " + e.what());
  }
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
