/*
 * Splits CSV text into rows in one pass. Characters gather into the current field, an unquoted
 * comma moves the field into the row, and an unquoted LF moves the row into the result. A quote
 * switches to a mode in which commas and line ends are plain text.
 */
#include "calvex/core/csv.h"

#include <stdexcept>

namespace calvex {

std::vector<CsvRow> ParseCsv(std::string_view s) {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  bool quoted = false, fieldStarted = false;
  auto endField = [&] {
    row.push_back(std::move(field));
    field.clear();
    fieldStarted = false;
  };
  auto endRow = [&] {
    if (fieldStarted || !row.empty() || !field.empty()) endField();
    // A row made of one empty field is dropped, so a blank line or a line of just "" adds nothing.
    // "a," keeps its empty second field.
    if (!(row.size() == 1 && row[0].empty())) {
      if (!row.empty()) rows.push_back(std::move(row));
    }
    row.clear();
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
      fieldStarted = true;
    } else if (c == ',') {
      endField();
      fieldStarted = true;
    } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      // CRLF: the LF ends the row.
    } else if (c == '\n') {
      endRow();
    } else {
      field += c;
      fieldStarted = true;
    }
  }
  if (quoted) throw std::runtime_error("CSV text ends inside a quoted field");
  endRow();
  return rows;
}

}  // namespace calvex
