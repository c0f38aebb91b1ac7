// The browser session's rules for taking the shown data table out: what a
// copy of the grid takes, and the table written to a file.
#include <algorithm>

#include "platform/export/dataset_out.h"
#include "brevar/browser/session.h"

namespace brevar {

exporting::OutTable BrowserSession::ShownTable(std::vector<int>* fields) const {
  if (!CDTable_) {
    if (fields) fields->clear();
    return {};
  }
  return exporting::FromMemoryTable(*CDTable_, titles_, fields);
}

std::string BrowserSession::CopyCells(const std::vector<exporting::CellRef>& cells, int currentRow) const {
  if (!CDTable_) return {};
  std::vector<int> fields;
  const exporting::OutTable shown = ShownTable(&fields);
  // The grid names cells by field; the shown table by visible column.
  std::vector<exporting::CellRef> refs;
  for (const exporting::CellRef& cell : cells) {
    const auto at = std::find(fields.begin(), fields.end(), cell.column);
    if (at != fields.end()) refs.push_back({cell.row, static_cast<int>(at - fields.begin())});
  }
  const exporting::OutTable picked = exporting::Pick(shown, refs, currentRow);
  if (picked.titles.empty()) return {};
  return exporting::Tsv(picked);
}

std::string BrowserSession::ExportFileName() const { return exporting::FileNameOf(topic_.TopicTitle); }

void BrowserSession::ExportShownTable(const fs::path& file) const {
  if (!CanExport()) return;
  exporting::WriteTable(file, ShownTable());
}

}  // namespace brevar
