/*
 * Holds the query tools' rules apart from any window: building and applying a filter condition,
 * searching the seen rows cell by cell, saving and listing results in a table file, and reading
 * and writing a CR LF line file. QuerySession keeps the chosen field index that ConditionText
 * reads and the last hit column that SearchNext resumes after. Search starts the walk from the
 * first row. Each result-table method opens the table through OpenOrCreate for its one operation.
 */
#include "brevar/query/query.h"

#include <charconv>
#include <utility>

#include "platform/dataset/filter.h"
#include "platform/files/files.h"
#include "brevar/browser/tables.h"
#include "platform/text/text.h"

namespace brevar::query {

namespace {

const char kResultTable[] = "cx_jl.db";

std::string U(std::string_view utf8) { return text::G(utf8); }

// The bytes the text of a number can hold ("-12.5", "1e+20", "inf",
// "nan"); a search text with any other byte cannot occur in it, and the
// number need not be formatted.
bool MayOccurInNumber(std::string_view t) {
  for (unsigned char c : t)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'i' || c == 'n' ||
          c == 'f' || c == 'a'))
      return false;
  return true;
}

// The same for the text of an integer: digits and a minus sign.
bool MayOccurInInteger(std::string_view t) {
  for (unsigned char c : t)
    if (!((c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// True when t occurs in s at a character boundary (a double-byte
// character is never split).
bool Occurs(std::string_view s, std::string_view t) {
  // Searching again from at + 1 finds overlapping occurrences, so a hit that starts on a trail
  // byte does not hide a valid one one byte later.
  for (size_t at = s.find(t); at != std::string_view::npos; at = s.find(t, at + 1))
    if (!text::IsTrailPosition(s, at)) return true;
  return false;
}

// The same in the text of a number (ASCII, at most kNumberTextSize bytes):
// a plain walk, as the library's search costs more to set up than to run
// on so few bytes.
bool OccursInNumber(std::string_view s, std::string_view t) {
  // An empty search text never matches here; SearchNext rejects it earlier anyway.
  if (t.empty() || s.size() < t.size()) return false;
  const char first = t[0];
  for (size_t at = 0; at + t.size() <= s.size(); ++at)
    if (s[at] == first && s.compare(at, t.size(), t) == 0) return true;
  return false;
}

class CellMatcher {
 public:
  // Both byte checks run once per search, so most number cells are rejected without being
  // formatted.
  explicit CellMatcher(std::string_view t) : t_(t), numeric_(MayOccurInNumber(t)), integer_(MayOccurInInteger(t)) {}

  bool Holds(const dataset::Value& v) const {
    if (auto* s = std::get_if<std::string>(&v)) return Occurs(*s, t_);
    if (auto* i = std::get_if<std::int64_t>(&v)) {
      if (!integer_) return false;
      char buf[32];
      // 32 bytes hold any int64 in decimal, sign included.
      auto r = std::to_chars(buf, buf + sizeof buf, *i);
      return OccursInNumber(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), t_);
    }
    if (auto* d = std::get_if<double>(&v)) {
      if (!numeric_) return false;
      char buf[dataset::kNumberTextSize];
      // NumberText writes the same text the grid shows, so "1e+20" and "12.5" match as displayed.
      return OccursInNumber(std::string_view(buf, dataset::NumberText(*d, buf)), t_);
    }
    if (std::holds_alternative<bool>(v)) return Occurs(dataset::ValueText(v), t_);
    // Any other alternative has no text to search.
    return false;
  }

 private:
  std::string_view t_;
  bool numeric_;
  bool integer_;
};

bool Searchable(const dataset::Field& f) {
  // Picture and binary fields never match, even when their bytes would.
  return f.type != dataset::FieldType::Graphic && f.type != dataset::FieldType::Blob;
}

}  // namespace

const char kImportRule[] = "-------------------------------------------";

std::string MessageText(QueryMessage m) {
  switch (m) {
    case QueryMessage::None: return {};
    case QueryMessage::BadCondition: return U("输入查询条件有误");
    case QueryMessage::NothingFound: return U("没有搜索结果");
    case QueryMessage::Saved: return U("保存完毕");
    case QueryMessage::RecordDeleted: return U("已删除所选中的记录");
    case QueryMessage::RecordsCleared: return U("已清空所有记录");
  }
  return {};
}

bool IsWarning(QueryMessage m) { return m == QueryMessage::BadCondition; }

std::string DeleteQuestion() { return U("确认删除吗?"); }
std::string ClearQuestion() { return U("确认清空吗?"); }

QuerySession::QuerySession(bool secondEdition) : secondEdition_(secondEdition) {}

void QuerySession::SetAppFolder(const fs::path& appFolder) { appFolder_ = appFolder; }

std::vector<std::string> QuerySession::FieldNames(const dataset::MemoryTable* table) {
  std::vector<std::string> names;
  if (!table) return names;
  for (const auto& f : table->fields()) names.push_back(f.name);
  return names;
}

std::string QuerySession::ConditionText(const dataset::MemoryTable& table, std::string_view name,
                                        std::string_view op, std::string_view value) const {
  if (selectedField_ < 0 || selectedField_ >= table.fieldCount())
    throw dataset::FilterError("the chosen field index " + std::to_string(selectedField_) + " names no field");
  // Quoting follows the chosen index, not the typed name: chosen 0 with name "n" gives n='2'.
  const bool quoted = table.fields()[static_cast<size_t>(selectedField_)].type == dataset::FieldType::String;
  std::string v = text::Trim(value);
  if (quoted) v = "'" + v + "'";
  return text::Trim(name) + text::Trim(op) + v;
}

QueryMessage QuerySession::ApplyCondition(dataset::MemoryTable* table, std::string_view name, std::string_view op,
                                          std::string_view value) {
  if (!table) return QueryMessage::BadCondition;
  try {
    // setFilter throws before filtering is switched on, so a rejected condition leaves the table
    // as it was.
    table->setFilter(ConditionText(*table, name, op, value));
    table->setFiltered(true);
  } catch (const dataset::FilterError&) {
    return QueryMessage::BadCondition;
  }
  return QueryMessage::None;
}

void QuerySession::RemoveCondition(dataset::MemoryTable* table) {
  if (table) table->setFiltered(false);
}

SearchResult QuerySession::Search(const dataset::MemoryTable& table, std::string_view typed) {
  return SearchNext(table, typed, -1);
}

SearchResult QuerySession::SearchNext(const dataset::MemoryTable& table, std::string_view typed, int currentRow) {
  SearchResult r;
  const int rows = table.rowCount();
  if (rows == 0) return r;
  // From here on, a miss reports the last seen row.
  r.row = rows - 1;
  const std::string t = text::Trim(typed);
  if (t.empty()) return r;
  const CellMatcher matcher(t);
  const auto& fields = table.fields();
  const int fieldCount = table.fieldCount();
  // Search passes -1: row 0 from field 0. Next resumes in currentRow after lastHitColumn_, so a
  // grid moved by the user changes where the walk continues.
  int row = currentRow < 0 ? 0 : currentRow;
  int from = currentRow < 0 ? 0 : lastHitColumn_ + 1;
  if (row >= rows) return r;
  // The values of the row four ahead are prefetched, one request per 64 bytes of its Value array.
  constexpr int kAhead = 4;  // rows fetched ahead: each row's values are an allocation of their own
  const std::size_t rowBytes = static_cast<std::size_t>(fieldCount) * sizeof(dataset::Value);
  // Only the first row examined starts after the last hit; each later row starts at field 0.
  for (; row < rows; ++row, from = 0) {
    if (row + kAhead < rows) {
      const char* next = reinterpret_cast<const char*>(&table.value(table.sourceRow(row + kAhead), 0));
      for (std::size_t b = 0; b < rowBytes; b += 64) __builtin_prefetch(next + b);
    }
    const int source = table.sourceRow(row);
    for (int f = from < 0 ? 0 : from; f < fieldCount; ++f) {
      if (!Searchable(fields[static_cast<size_t>(f)])) continue;
      const dataset::Value& v = table.value(source, f);
      if (dataset::IsNull(v) || !matcher.Holds(v)) continue;
      r.row = row;
      r.field = f;
      // Only a hit moves lastHitColumn_; a miss keeps it for the next Next.
      lastHitColumn_ = f;
      return r;
    }
  }
  return r;
}

fs::path QuerySession::SaveFolder() const { return appFolder_ / "database"; }

fs::path QuerySession::ListFolder() const {
  if (!secondEdition_) return SaveFolder();
  const fs::path result = files::FindEntry(appFolder_, "result");
  // An existing entry named result is used as found; otherwise appFolder/result is returned, and
  // OpenOrCreate makes the folder when it opens the table.
  return result.empty() ? appFolder_ / "result" : result;
}

namespace {

void OpenOrCreate(paradox::Table& table, const fs::path& folder) {
  // A missing table is made with the record fields before opening, so saving and listing work in a
  // fresh folder.
  if (!paradox::Table::Exists(folder, kResultTable)) {
    files::EnsureFolder(folder);
    paradox::Table::Create(folder, kResultTable, catalog::QueryRecordFields());
  }
  table.Open(folder, kResultTable);
}

}  // namespace

QueryMessage QuerySession::SaveResult(std::string_view topic, std::string_view text,
                                      const paradox::DateTime& day) {
  paradox::Table t;
  OpenOrCreate(t, SaveFolder());
  t.Append();
  t.FieldByName(U("查询主题")).SetString(topic);
  // Every saved record has the same condition text.
  t.FieldByName(U("查询条件")).SetString(U("双击"));
  t.FieldByName(U("查询日期")).SetDateTime(day);
  t.FieldByName(U("查询结果")).SetBytes(text);
  t.Post();
  t.Close();
  return QueryMessage::Saved;
}

void QuerySession::OpenListTable(paradox::Table& table) { OpenOrCreate(table, ListFolder()); }

std::vector<ResultRecord> QuerySession::ListResults() {
  paradox::Table t;
  OpenListTable(t);
  std::vector<ResultRecord> out;
  // IsEmpty stops at once on an empty table; otherwise the loop stops after the record whose RecNo
  // reaches RecordCount.
  for (t.First(); !t.IsEmpty(); t.Next()) {
    ResultRecord r;
    r.topic = t.FieldByName(U("查询主题")).AsString();
    r.condition = t.FieldByName(U("查询条件")).AsString();
    r.date = t.FieldByName(U("查询日期")).AsString();
    r.result = t.FieldByName(U("查询结果")).AsString();
    out.push_back(std::move(r));
    if (t.RecNo() >= t.RecordCount()) break;
  }
  return out;
}

QueryMessage QuerySession::DeleteResult(int row) {
  paradox::Table t;
  OpenListTable(t);
  // An out-of-range row leaves the table untouched and returns None.
  if (row < 0 || row >= t.RecordCount()) return QueryMessage::None;
  // Record numbers start at 1, so list row 0 is record 1.
  t.SetRecNo(row + 1);
  t.Delete();
  t.Close();
  return QueryMessage::RecordDeleted;
}

QueryMessage QuerySession::ClearResults() {
  paradox::Table t;
  OpenListTable(t);
  t.First();
  while (!t.IsEmpty()) t.Delete();
  t.Close();
  return QueryMessage::RecordsCleared;
}

fs::path QuerySession::ListFilePath() const { return appFolder_ / "cx_jg.rst"; }

std::vector<std::string> SplitLines(std::string_view data) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      // CR LF counts as one break; CR or LF alone also ends a line, so "a\nb\rc" gives three
      // lines.
      if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // Text after the last break becomes a line, but a break at the end adds no empty line: "a\r\n"
  // gives {"a"}.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> QuerySession::ReadLines(const fs::path& file) {
  std::error_code ec;
  // A missing file yields no lines instead of reaching ReadFile.
  if (!fs::exists(file, ec)) return {};
  return SplitLines(files::ReadFile(file));
}

void QuerySession::WriteLines(const fs::path& file, const std::vector<std::string>& lines) {
  std::string data;
  for (const auto& l : lines) data += l + "\r\n";
  files::WriteFileAtomic(file, data);
}

std::vector<std::string> QuerySession::ImportLines(std::string_view resultText) {
  // The imported block starts with a line of four spaces, then the rule.
  std::vector<std::string> lines = {"    ", kImportRule};
  for (auto& l : SplitLines(resultText)) lines.push_back(std::move(l));
  lines.push_back(kImportRule);
  return lines;
}

}  // namespace brevar::query
