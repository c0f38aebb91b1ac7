// Extraction: the shown data table, or its current record, as a block of
// plain text (the result text), built by the byte lengths of its GBK text.
#pragma once

#include <string>
#include <vector>

#include "platform/dataset/dataset.h"

namespace brevar::query {

// A column of the data grid: the table field it shows and its title text.
struct GridColumn {
  int field = 0;
  std::string title;  // GBK
};

struct Extraction {
  std::string text;     // lines ended by CR LF (GBK)
  int currentRow = -1;  // the seen row the grid is left on; -1: unchanged
};

// keyColumns: the topic's key column count; columns: the grid's visible
// columns in order; selected: the position of the selected column among
// them; currentRow: the grid's current (seen) row, -1 when there is none.
//
// With key columns and a selected column after them: a heading (the names
// of the key fields 10 spaces apart, 30 spaces, the name of the selected
// field), 50 hyphens, and per seen row the key values (each further key
// value after 10 - L spaces, L the trimmed length of the first) padded to
// 40 + 10 x (k - 1) bytes and the selected value; the grid ends on the last
// row. With key columns and a key column selected: nothing. Without key
// columns: "title:    value" for each column of the current row. A line
// of 24 spaces ends the text in every case.
Extraction ExtractResult(const dataset::MemoryTable& table, const std::vector<GridColumn>& columns, int selected,
                         int keyColumns, int currentRow);

}  // namespace brevar::query
