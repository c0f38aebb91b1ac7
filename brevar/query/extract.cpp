/*
 * Turns the grid's shown table into CR LF text for the result window. With key columns and a
 * selected column after them, it lists each seen row's key values and the selected value under a
 * heading and a rule, padded by byte counts. Without key columns, it prints the current row title
 * by title. A line of 24 spaces always closes the text, and out.currentRow moves only when rows
 * were listed.
 */
#include "brevar/query/extract.h"

#include "platform/text/text.h"

namespace brevar::query {

namespace {

// A zero or negative count gives no spaces, so a value already past its column is not padded.
std::string Spaces(long n) { return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string(); }

}  // namespace

Extraction ExtractResult(const dataset::MemoryTable& table, const std::vector<GridColumn>& columns, int selected,
                         int keyColumns, int currentRow) {
  Extraction out;
  std::vector<std::string> lines;
  const int k = keyColumns;
  const int columnCount = static_cast<int>(columns.size());
  auto fieldName = [&](int column) { return table.fields().at(static_cast<size_t>(columns[column].field)).name; };
  auto cell = [&](int row, int column) { return dataset::ValueText(table.at(row, columns[column].field)); };

  if (k != 0) {
    // A negative k, a selected key column or a selection outside the grid skips this block and
    // leaves only the closing line.
    if (k > 0 && selected >= k && selected < columnCount) {
      std::string heading = fieldName(0);
      for (int c = 1; c < k; ++c) heading += Spaces(10) + fieldName(c);
      heading += Spaces(30) + fieldName(selected);
      lines.push_back(std::move(heading));
      lines.push_back(std::string(50, '-'));
      // The selected value's byte offset: k = 2 gives 50.
      const long width = 40 + 10L * (k - 1);
      for (int row = 0; row < table.rowCount(); ++row) {
        std::string line = cell(row, 0);
        // Later keys are placed from the trimmed first key: "M6" (2 bytes) puts the second key
        // after 8 spaces, and a first key of 10 bytes or more gets none.
        const long first = static_cast<long>(text::Trim(line).size());
        for (int c = 1; c < k; ++c) line += Spaces(10 - first) + cell(row, c);
        line += Spaces(width - static_cast<long>(line.size())) + cell(row, selected);
        lines.push_back(std::move(line));
      }
      if (table.rowCount() > 0) out.currentRow = table.rowCount() - 1;
    }
  } else {
    // A currentRow outside the seen rows leaves every value empty.
    for (int c = 0; c < columnCount; ++c)
      lines.push_back(columns[c].title + ":    " + (currentRow >= 0 && currentRow < table.rowCount()
                                                          ? cell(currentRow, c)
                                                          : std::string()));
  }
  lines.push_back(Spaces(24));
  for (const auto& line : lines) out.text += line + "\r\n";
  return out;
}

}  // namespace brevar::query
