#include "platform/text/csv.h"

namespace text {

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The length of the line end at pos: 2 for CR LF, 1 for LF or a lone CR.
std::size_t LineEndLength(std::string_view s, std::size_t pos) {
  return s[pos] == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n' ? 2 : 1;
}

}  // namespace

std::vector<CsvRecord> ParseCsv(std::string_view s, CsvOptions options) {
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  std::vector<CsvRecord> records;
  CsvRecord record;
  int line = 1;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // At the beginning of a line: an empty one is skipped.
    if (record.empty() && IsLineEnd(s[i])) {
      if (options.keepEmptyLines) records.emplace_back();
      i += LineEndLength(s, i);
      ++line;
      continue;
    }
    // One field, then the comma or line end after it.
    std::string field;
    if (s[i] == '"') {
      const int begins = line;
      ++i;
      for (;;) {
        if (i == n)
          throw CsvError("unclosed quote in the field that begins on line " + std::to_string(begins), begins);
        if (s[i] == '"') {
          if (i + 1 < n && s[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (IsLineEnd(s[i])) {
          const std::size_t len = LineEndLength(s, i);
          field.append(s.substr(i, len));
          i += len;
          ++line;
          continue;
        }
        field += s[i++];
      }
      if (i < n && s[i] != ',' && !IsLineEnd(s[i]))
        throw CsvError("text after the closing quote of a field on line " + std::to_string(line), line);
    } else {
      const std::size_t start = i;
      while (i < n && s[i] != ',' && !IsLineEnd(s[i])) {
        if (s[i] == '"')
          throw CsvError("quote inside a field that is not quoted on line " + std::to_string(line), line);
        ++i;
      }
      field.assign(s.substr(start, i - start));
    }
    record.push_back(std::move(field));
    if (i < n && s[i] == ',') {
      ++i;
      if (i == n) record.emplace_back();  // "a," at the very end: a last, empty field
      continue;
    }
    // A line end or the end of the text ends the record.
    records.push_back(std::move(record));
    record.clear();
    if (i < n) {
      i += LineEndLength(s, i);
      ++line;
    }
  }
  if (!record.empty()) records.push_back(std::move(record));
  return records;
}

}  // namespace text
