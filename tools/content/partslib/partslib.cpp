#include "partslib.h"

#include <fstream>
#include <iterator>

namespace partslib {

namespace {

std::vector<std::string> Lines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string line(bytes.substr(pos, end - pos));
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lines.empty() && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);  // a byte-order mark
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<std::string> SplitCsvLine(std::string_view line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cells.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

std::vector<Family> ReadFamilies(const std::filesystem::path& folder) {
  return ParseFamilies(ReadAll(folder / "parts.csv"));
}

std::vector<Family> ParseFamilies(std::string_view bytes) {
  std::vector<Family> families;
  const std::vector<std::string> lines = Lines(bytes);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> cells = SplitCsvLine(lines[i]);
    cells.resize(3);
    const std::string& file = cells[0];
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
  const std::vector<std::string> lines = Lines(bytes);
  if (lines.empty()) return t;
  t.titles = SplitCsvLine(lines[0]);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> row = SplitCsvLine(lines[i]);
    row.resize(t.titles.size());
    t.rows.push_back(std::move(row));
  }
  return t;
}

std::vector<int> FilterRows(const Table& table, std::string_view text) {
  std::vector<int> shown;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    bool hit = text.empty();
    for (const std::string& cell : table.rows[r])
      if (!hit && cell.find(text) != std::string::npos) hit = true;
    if (hit) shown.push_back(static_cast<int>(r));
  }
  return shown;
}

}  // namespace partslib
