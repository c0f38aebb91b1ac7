// The table a data grid over an in-memory dataset shows, for copying and
// exporting: the rows seen through the filter, the visible fields.
#pragma once

#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/export/table_out.h"

namespace exporting {

// The seen rows (all rows, or the filtered ones while a filter is in force)
// and the visible fields of table, in order. titles[i] is the title of field
// i (the field's name where titles has no entry). Numeric fields give number
// cells; picture and other binary fields give empty cells. fields, when
// given, receives the field of each column.
OutTable FromMemoryTable(const dataset::MemoryTable& table, const std::vector<std::string>& titles,
                         std::vector<int>* fields = nullptr);

}  // namespace exporting
