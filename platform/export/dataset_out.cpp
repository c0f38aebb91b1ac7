/*
 * Turns an in-memory dataset into an OutTable for export. A first pass picks the visible fields
 * and their titles, and a second pass builds one cell row per table row over just those fields, in
 * field order. The chosen field indexes are handed back so that a caller can map each output
 * column to its field.
 */
#include "platform/export/dataset_out.h"

namespace exporting {

OutTable FromMemoryTable(const dataset::MemoryTable& table, const std::vector<std::string>& titles,
                         std::vector<int>* fields) {
  std::vector<int> columns;
  OutTable out;
  for (int f = 0; f < table.fieldCount(); ++f) {
    const dataset::Field& field = table.fields()[static_cast<std::size_t>(f)];
    if (!field.visible) continue;
    columns.push_back(f);
    // titles is indexed by field, not by output column, so it must also leave room for hidden
    // fields; a field past its end falls back to its name.
    out.titles.push_back(static_cast<std::size_t>(f) < titles.size() ? titles[static_cast<std::size_t>(f)] : field.name);
  }
  out.rows.reserve(static_cast<std::size_t>(table.rowCount()));
  for (int r = 0; r < table.rowCount(); ++r) {
    std::vector<Cell> row;
    row.reserve(columns.size());
    for (int f : columns) {
      const dataset::FieldType type = table.fields()[static_cast<std::size_t>(f)].type;
      const dataset::Value& v = table.at(r, f);
      Cell cell;
      // Nulls and binary fields keep a default Cell (empty text, not a number), so each row still
      // has one cell per column.
      if (dataset::IsNull(v) || type == dataset::FieldType::Graphic || type == dataset::FieldType::Blob) {
        row.push_back(std::move(cell));
        continue;
      }
      cell.text = dataset::ValueText(v);
      if (const auto* i = std::get_if<std::int64_t>(&v)) {
        cell.number = true;
        cell.value = static_cast<double>(*i);
      } else if (const auto* d = std::get_if<double>(&v)) {
        cell.number = true;
        cell.value = *d;
      }
      row.push_back(std::move(cell));
    }
    out.rows.push_back(std::move(row));
  }
  if (fields) *fields = std::move(columns);
  return out;
}

}  // namespace exporting
