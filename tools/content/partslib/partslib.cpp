/*
 * Reads the parts library's family list and each family's table from CSV files, and filters a
 * table's rows by text. ReadFamilies and ReadTable read a file's bytes, where a missing file gives
 * an empty string, and pass them to ParseFamilies and ParseTable. Those parse with text::ParseCsv
 * and let its CsvError propagate. Rows are padded or cut to a fixed width so callers can index any
 * cell. FilterRows returns indices into Table::rows, which stay valid only while that table is
 * unchanged.
 */
#include "tools/content/partslib/partslib.h"

#include <fstream>
#include <iterator>

#include "platform/text/csv.h"

namespace partslib {

namespace {

// A missing file reads as empty.
std::string ReadAll(const std::filesystem::path& file) {
  // When the open fails, the stream reads nothing, so the two iterators meet at once and the
  // result is "".
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<Family> ReadFamilies(const std::filesystem::path& folder) {
  return ParseFamilies(ReadAll(folder / "parts.csv"));
}

std::vector<Family> ParseFamilies(std::string_view bytes) {
  std::vector<Family> families;
  std::vector<text::CsvRecord> records = text::ParseCsv(bytes);
  // Record 0 is the header row and never becomes a family.
  for (size_t i = 1; i < records.size(); ++i) {
    std::vector<std::string>& cells = records[i];
    // Pads or cuts to file, title and standard, so a row "ljlm,六角螺母" gets an empty standard.
    cells.resize(3);
    const std::string& file = cells[0];
    // ReadTable appends the name to folder, so names holding a slash, a backslash or ".." are
    // dropped rather than reaching files outside folder.
    if (file.empty() || file.find_first_of("/\\") != std::string::npos || file.find("..") != std::string::npos)
      continue;
    families.push_back({cells[0], cells[1], cells[2]});
  }
  return families;
}

Table ReadTable(const std::filesystem::path& folder, const std::string& file) {
  return ParseTable(ReadAll(folder / (file + ".csv")));
}

Table ParseTable(std::string_view bytes) {
  Table t;
  std::vector<text::CsvRecord> records = text::ParseCsv(bytes);
  // Empty input gives a table with no titles and no rows.
  if (records.empty()) return t;
  t.titles = std::move(records[0]);
  for (size_t i = 1; i < records.size(); ++i) {
    // Titles of 3 columns turn "M4,0.7" into {"M4","0.7",""} and cut "M5,0.8,8,extra" to its first
    // three cells.
    records[i].resize(t.titles.size());
    t.rows.push_back(std::move(records[i]));
  }
  return t;
}

std::vector<int> FilterRows(const Table& table, std::string_view text) {
  std::vector<int> shown;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    // An empty text matches every row; otherwise the match is a plain, case-sensitive byte search
    // in each cell.
    bool hit = text.empty();
    for (const std::string& cell : table.rows[r])
      if (!hit && cell.find(text) != std::string::npos) hit = true;
    if (hit) shown.push_back(static_cast<int>(r));
  }
  return shown;
}

}  // namespace partslib
